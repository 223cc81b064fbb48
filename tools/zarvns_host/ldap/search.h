// The searches every reader of an LDAP server makes: the paged read of a subtree, entry by
// entry, and the read of one attribute of one entry.
#pragma once

#include <ldap.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "directory/entry_record.h"

namespace zhost {

// What a subtree search reads.
struct SubtreeSearch {
  std::string base;
  std::vector<std::string> attributes;  // "*" for the user attributes, then operational ones
  int pageSize = 1000;                  // entries asked for in each page
  int timeoutSeconds = 10;              // the longest wait for each message of the server
  int deadlineSeconds = 0;              // the longest the whole search may take (0: no limit)
  size_t maxMessageBytes = 0;           // the connection's cap on a message, for the refusal
  int scope = LDAP_SCOPE_SUBTREE;       // or LDAP_SCOPE_BASE, LDAP_SCOPE_ONELEVEL
  // When set, deadlineSeconds counts from here (the start of a read made of several searches),
  // else from the search's own start.
  std::chrono::steady_clock::time_point since{};
  // When set, the search references of every search given the same counter count together
  // against kMaxSearchReferences (any thread may share it); else each search counts its own.
  std::atomic<int>* references = nullptr;
  // Asked with the ManageDsaIT control (not critical): a referral object comes as the entry it
  // is, as an export holds it, not as a search reference.
  bool referralsAsEntries = false;
  // Given the URLs of each search reference the server sends instead of entries (none is
  // followed); null: they are passed over in silence.
  std::function<void(const std::vector<std::string>&)> reference;
};

// Bounds on what a server may send in one subtree search, past which the search is refused.
constexpr int kMaxSearchReferences = 1000;  // search references (no referral is followed)
constexpr int kMaxEmptyPages = 100;         // pages in a row without an entry, each with a cookie

// How a subtree search ended.
struct SearchEnd {
  int rc = LDAP_SUCCESS;   // the server's result, or libldap's for a request it could not send
                           // or an answer it could not read (LDAP_TIMEOUT for a wait too long)
  bool malformed = false;  // an entry libldap could not decode (rc is LDAP_DECODING_ERROR)
  bool stopped = false;    // `pageDone` asked to stop before the last page
  // What the server sent that broke the protocol or the bounds above (rc is then
  // LDAP_PROTOCOL_ERROR, or LDAP_TIMEOUT for the deadline passed); "" for none.
  std::string refused;
  // The server's diagnostic message with the failure when it came on a connection the caller
  // does not hold (ldap/tree_pages.h); "" otherwise: the caller's connection holds it.
  std::string diagnostic;
  bool ok() const { return rc == LDAP_SUCCESS && !malformed; }
};

// Reads the subtree of request.base (or what request.scope names) with the paged-results control,
// page after page, so that no size limit of the server on one search stops it (a server without
// paged results sends the whole subtree as one page). Each entry is decoded (ldap/entry_decoder.h)
// and given to `entry` as it arrives, each message freed before the next is read: the caller
// decides what it keeps. After each page that came whole, the last too, `pageDone` is called; false
// stops the search before the next page. The first failure ends the search, and so does the first
// of: a paged-results control without a value, more than kMaxSearchReferences references, more than
// kMaxEmptyPages empty pages in a row, request.deadlineSeconds passed.
SearchEnd SearchSubtree(LDAP* ld, const SubtreeSearch& request,
                        const std::function<void(EntryRecord)>& entry,
                        const std::function<bool()>& pageDone);

// The values of ATTRIBUTE of the entry DN ("" for the server's root DSE), as the server sends
// them; none when the entry holds none. Returns the search's result in *rc.
std::vector<std::string> ReadAttribute(LDAP* ld, const std::string& dn, const char* attribute,
                                       int timeoutSeconds, int* rc);

}  // namespace zhost
