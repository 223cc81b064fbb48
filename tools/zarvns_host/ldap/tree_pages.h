// The searches that read a server's tree: one subtree search, or the base entry and each child's
// subtree spread over several connections, the pages given in one order whatever the spread.
#pragma once

#include <ldap.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/ldap_owners.h"
#include "directory/entry_record.h"
#include "ldap/search.h"

namespace zhost {

// A base with 2 to this many children has each child's subtree read by a search of its own; a
// base with fewer or more is read by one subtree search.
constexpr int kMaxSplitChildren = 256;
// The connections a split read of the tree uses: ZARVNS_LDAP_CONNECTIONS when it holds 1 to
// kMaxLdapConnections, the one already made among them; else 0, for one subtree search. Any
// thread may call it.
constexpr int kMaxLdapConnections = 16;
int LdapConnections();
// Pages read ahead of the one the caller is given, waiting between the connections' threads and
// the caller's, at most, whatever the number of connections: kPagesAhead of the subtree the caller
// is reading, kPagesAside of those after it.
constexpr size_t kPagesAhead = 2;
constexpr size_t kPagesAside = 6;

// A DN's comparable normal form and its parent's (directory/dn.h); for a DN that does not parse,
// its text and no parent.
std::pair<std::string, std::string> NormalAndParent(const std::string& dn);

// Reads the tree of request.base (its scope is not looked at), as SearchSubtree reads a subtree,
// and gives its entries to `page` a page at a time on the calling thread; false from `page` stops
// the read (the result says `stopped`). With `connections` 0, the tree is one subtree search on
// `ld`. Else a one-level search of the base lists its children first (their names only,
// kMaxSplitChildren + 1 at most). With 2 to kMaxSplitChildren of them, each directly below the
// base, and a tree larger than the first page of its subtree search (whose entries are then
// dropped), the base entry is read by itself and then each child's subtree by a search of its
// own, these spread over `connections` connections: `ld` and those `connect` makes on the
// threads that use them (one that cannot be made is said once on standard error, and the others
// read its share). Otherwise, and when the server refuses the one-level search with a result of
// its own (a size limit, an unwilling server), the tree is one subtree search on `ld`. A child
// gone by the time its search starts gives nothing.
// The order of the entries: the base's, then each child's subtree in the one-level search's order,
// each in its own search's order; or the one search's order (a tree of one page, or not split). The
// number of connections and their timing change nothing in it. Entries are decoded on the thread of
// the connection that reads them; at most kPagesAhead + kPagesAside pages wait for the caller. The
// bounds hold across the whole read: request.deadlineSeconds from its start, one count of search
// references against kMaxSearchReferences, each connection's cap on a message. The first failure of
// any search (by time) ends the read, the other searches stopped at their next page, and is
// returned; request.reference is called on any of the threads, one call at a time.
SearchEnd ReadTreePages(LDAP* ld, const SubtreeSearch& request, int connections,
                        const std::function<LdapPtr()>& connect,
                        const std::function<bool(std::vector<EntryRecord>)>& page);

}  // namespace zhost
