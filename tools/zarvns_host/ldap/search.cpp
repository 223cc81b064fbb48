// The paged subtree search and the single-attribute read, on one connection.
#include "ldap/search.h"

#include <cerrno>
#include <chrono>

#include "base/ldap_owners.h"
#include "ldap/entry_decoder.h"

namespace zhost {

namespace {

// The attribute list as libldap takes it: pointers into `names`, ending with a null.
std::vector<char*> AttributeList(std::vector<std::string>& names) {
  std::vector<char*> out;
  for (std::string& n : names) out.push_back(n.data());
  out.push_back(nullptr);
  return out;
}

// One page: sends the search with the cookie the last page left (empty for the first), reads its
// entries, and leaves the next page's cookie in *cookie (empty after the last).
using Clock = std::chrono::steady_clock;

// What a search has met so far, against the bounds on it.
struct SearchCounts {
  // The maximum stands for no deadline; SearchSubtree replaces it when the request gives one.
  Clock::time_point deadline = Clock::time_point::max();
  int references = 0;
  int emptyPages = 0;
  size_t pageEntries = 0;
};

// The wait for the next message: the request's, or less when the deadline comes first (0 s: it
// has passed).
timeval NextWait(const SubtreeSearch& request, const SearchCounts& counts) {
  timeval wait{request.timeoutSeconds, 0};
  if (counts.deadline == Clock::time_point::max()) return wait;
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(counts.deadline - Clock::now());
  if (left.count() <= 0) return timeval{0, 0};
  // The deadline shortens a wait but never lengthens it: with a timeout of 10 s and 2.5 s left,
  // the wait is 2 s and 500000 µs.
  if (left < std::chrono::seconds(request.timeoutSeconds))
    wait = timeval{static_cast<time_t>(left.count() / 1000000),
                   static_cast<suseconds_t>(left.count() % 1000000)};
  return wait;
}

SearchEnd Refused(LDAP* ld, int msgid, int rc, std::string what) {
  // The request is abandoned first, since the server may still be sending answers to it on a
  // connection that outlives this search.
  ldap_abandon_ext(ld, msgid, nullptr, nullptr);
  SearchEnd end;
  end.rc = rc;
  end.refused = std::move(what);
  return end;
}

// Sends one request, then takes its messages one by one until the result message ends the page.
// `counts` carries over from page to page, so the deadline and the references bound the whole
// search. Entries already given to `entry` are not taken back when a later message fails.
SearchEnd ReadPage(LDAP* ld, const SubtreeSearch& request, char** attributes, OwnedBerval* cookie,
                   SearchCounts& counts, const std::function<void(EntryRecord)>& entry) {
  SearchEnd end;
  ControlPtr page;
  berval* from = cookie->empty() ? nullptr : &cookie->get();
  // The control is not critical (the 0), so a server that does not know paging may ignore it and
  // still answer.
  end.rc = ldap_create_page_control(ld, request.pageSize, from, 0, page.out());
  if (end.rc != LDAP_SUCCESS) return end;
  LDAPControl manage{const_cast<char*>(LDAP_CONTROL_MANAGEDSAIT), berval{0, nullptr}, 0};
  // The array ends at its first null: without referralsAsEntries the second slot already ends it,
  // after the page control.
  LDAPControl* controls[] = {page.get(), request.referralsAsEntries ? &manage : nullptr, nullptr};
  timeval timeout{request.timeoutSeconds, 0};
  int msgid = 0;
  end.rc = ldap_search_ext(ld, request.base.c_str(), request.scope, "(objectClass=*)", attributes,
                           0, controls, nullptr, &timeout, 0, &msgid);
  if (end.rc != LDAP_SUCCESS) return end;
  counts.pageEntries = 0;
  for (;;) {
    MessagePtr message;
    timeout = NextWait(request, counts);
    // Checked before every message, so a server that keeps sending in time is stopped too. The
    // last 100 ms count as passed: a deadline of 600 s refuses from 599.9 s on.
    if (counts.deadline - Clock::now() < std::chrono::milliseconds(100))
      return Refused(ld, msgid, LDAP_TIMEOUT,
                     "no end of the search within its deadline of " +
                         std::to_string(request.deadlineSeconds) + " s");
    // Cleared so that an ERANGE seen below comes from this read and not from an earlier call.
    errno = 0;
    int type = ldap_result(ld, msgid, LDAP_MSG_ONE, &timeout, message.out());
    // liblber's refusal of a message over the connection's cap (LBER_SB_OPT_SET_MAX_INCOMING).
    if (type < 0 && errno == ERANGE)
      return Refused(ld, msgid, LDAP_PROTOCOL_ERROR,
                     "a message larger than " + std::to_string(request.maxMessageBytes) +
                         " bytes (--max-message-size)");
    if (type == 0 && counts.deadline - Clock::now() < std::chrono::milliseconds(100))
      continue;  // the deadline: said at the top of the next turn
    // A 0 that gets here is a plain timeout, with the deadline still ahead; a negative type is a
    // failure of the connection or of libldap.
    if (type <= 0) {
      if (type == 0) ldap_abandon_ext(ld, msgid, nullptr, nullptr);
      end.rc = type == 0 ? LDAP_TIMEOUT : LDAP_SERVER_DOWN;
      // The code libldap recorded says more than LDAP_SERVER_DOWN, which stays when there is none.
      int why = LDAP_SUCCESS;
      if (type < 0 && ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &why) == LDAP_OPT_SUCCESS &&
          why != LDAP_SUCCESS)
        end.rc = why;
      return end;
    }
    if (type == LDAP_RES_SEARCH_ENTRY) {
      EntryRecord record;
      if (!DecodeEntry(ld, message.get(), &record)) {
        ldap_abandon_ext(ld, msgid, nullptr, nullptr);
        end.rc = LDAP_DECODING_ERROR;
        end.malformed = true;
        return end;
      }
      ++counts.pageEntries;
      entry(std::move(record));
    } else if (type == LDAP_RES_SEARCH_RESULT) {
      int code = LDAP_SUCCESS;
      ControlsPtr serverControls;
      end.rc = ldap_parse_result(ld, message.get(), &code, nullptr, nullptr, nullptr,
                                 serverControls.out(), 0);
      // Two results in turn: whether libldap could read the message, then what the server answered
      // in it.
      if (end.rc == LDAP_SUCCESS) end.rc = code;
      // Every return from here on without a new cookie leaves it empty, which SearchSubtree takes
      // as the last page.
      cookie->reset();  // the page's cookie is spent
      if (end.rc != LDAP_SUCCESS) return end;
      LDAPControl* response =
          ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, serverControls.get(), nullptr);
      // Without the response control the server did not page: what came is the whole answer, and
      // the search ends well.
      if (response == nullptr) return end;
      // liblber reads through a value that is not there: none reaches it.
      if (response->ldctl_value.bv_val == nullptr || response->ldctl_value.bv_len == 0) {
        end.rc = LDAP_PROTOCOL_ERROR;
        end.refused = response->ldctl_value.bv_val == nullptr
                          ? "a paged-results control without a value"
                          : "a paged-results control with an empty value";
        return end;
      }
      ber_int_t estimate = 0;
      if (ldap_parse_pageresponse_control(ld, response, &estimate, cookie->out()) != LDAP_SUCCESS) {
        cookie->reset();
        end.rc = LDAP_PROTOCOL_ERROR;
        end.refused = "a paged-results control that cannot be read";
      }
      return end;
    } else if (type == LDAP_RES_SEARCH_REFERENCE) {
      // No referral is followed; a server that sends them without end is not listened to.
      int seen = request.references != nullptr ? ++*request.references : ++counts.references;
      // The 1000th reference is still accepted and the 1001st refused, whether or not the caller
      // asked to be given them.
      if (seen > kMaxSearchReferences)
        return Refused(ld, msgid, LDAP_PROTOCOL_ERROR,
                       "more than " + std::to_string(kMaxSearchReferences) +
                           (request.references != nullptr ? " search references in one read"
                                                          : " search references in one search"));
      TextArrayPtr urls;
      // The final 0 leaves the message to its owner. A reference that cannot be parsed is counted
      // but otherwise passed over.
      if (request.reference &&
          ldap_parse_reference(ld, message.get(), urls.out(), nullptr, 0) == LDAP_SUCCESS) {
        std::vector<std::string> said;
        for (char** url = urls.get(); url != nullptr && *url != nullptr; ++url)
          said.emplace_back(*url);
        request.reference(said);
      }
    }
  }
}

}  // namespace

SearchEnd SearchSubtree(LDAP* ld, const SubtreeSearch& request,
                        const std::function<void(EntryRecord)>& entry,
                        const std::function<bool()>& pageDone) {
  // libldap takes plain char pointers, so the list points into this copy of the names; both must
  // stay unchanged until the last page is read.
  std::vector<std::string> names = request.attributes;
  std::vector<char*> attributes = AttributeList(names);
  OwnedBerval cookie;
  SearchCounts counts;
  // A `since` left at its default means the clock starts now. With `since` 40 s ago and a limit of
  // 600 s, this search has 560 s left.
  if (request.deadlineSeconds > 0)
    counts.deadline = (request.since == Clock::time_point{} ? Clock::now() : request.since) +
                      std::chrono::seconds(request.deadlineSeconds);
  for (;;) {
    SearchEnd end = ReadPage(ld, request, attributes.data(), &cookie, counts, entry);
    if (!end.ok()) return end;
    // Called before the cookie is looked at, so the last page is reported too; a false there does
    // not set `stopped`, as nothing was left to read.
    bool more = pageDone();
    if (cookie.empty()) return end;
    // Only empty pages in a row count: pages of 0, 0, 5 and 0 entries give 1, 2, 0 and 1.
    counts.emptyPages = counts.pageEntries == 0 ? counts.emptyPages + 1 : 0;
    if (counts.emptyPages > kMaxEmptyPages) {
      end.rc = LDAP_PROTOCOL_ERROR;
      end.refused = "more than " + std::to_string(kMaxEmptyPages) +
                    " empty pages in a row, each with a cookie for another";
      return end;
    }
    if (!more) {
      // rc stays LDAP_SUCCESS and ok() true, so only `stopped` tells the caller that the tree was
      // not read to its end.
      end.stopped = true;
      return end;
    }
  }
}

std::vector<std::string> ReadAttribute(LDAP* ld, const std::string& dn, const char* attribute,
                                       int timeoutSeconds, int* rc) {
  std::string name = attribute;
  char* attributes[] = {name.data(), nullptr};
  timeval timeout{timeoutSeconds, 0};
  MessagePtr result;
  *rc = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0,
                          nullptr, nullptr, &timeout, 1, result.out());
  std::vector<std::string> out;
  // A failure and an attribute without values both give an empty list; *rc tells them apart.
  if (*rc != LDAP_SUCCESS) return out;
  LDAPMessage* e = ldap_first_entry(ld, result.get());
  if (e == nullptr) return out;
  ValuesPtr values(ldap_get_values_len(ld, e, attribute));
  // Each value is copied by its length, so binary values with zero bytes inside come whole.
  for (berval** v = values.get(); v != nullptr && *v != nullptr; ++v)
    out.emplace_back((*v)->bv_val != nullptr ? (*v)->bv_val : "", (*v)->bv_len);
  return out;
}

}  // namespace zhost
