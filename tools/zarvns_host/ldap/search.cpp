// The paged subtree search and the single-attribute read, on one connection.
#include "ldap/search.h"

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
SearchEnd ReadPage(LDAP* ld, const SubtreeSearch& request, char** attributes, OwnedBerval* cookie,
                   const std::function<void(EntryRecord)>& entry) {
  SearchEnd end;
  ControlPtr page;
  berval* from = cookie->empty() ? nullptr : &cookie->get();
  end.rc = ldap_create_page_control(ld, request.pageSize, from, 0, page.out());
  if (end.rc != LDAP_SUCCESS) return end;
  LDAPControl* controls[] = {page.get(), nullptr};
  timeval timeout{request.timeoutSeconds, 0};
  int msgid = 0;
  end.rc = ldap_search_ext(ld, request.base.c_str(), LDAP_SCOPE_SUBTREE, "(objectClass=*)",
                           attributes, 0, controls, nullptr, &timeout, 0, &msgid);
  if (end.rc != LDAP_SUCCESS) return end;
  for (;;) {
    MessagePtr message;
    int type = ldap_result(ld, msgid, LDAP_MSG_ONE, &timeout, message.out());
    if (type <= 0) {
      if (type == 0) ldap_abandon_ext(ld, msgid, nullptr, nullptr);
      end.rc = type == 0 ? LDAP_TIMEOUT : LDAP_SERVER_DOWN;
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
      entry(std::move(record));
    } else if (type == LDAP_RES_SEARCH_RESULT) {
      int code = LDAP_SUCCESS;
      ControlsPtr serverControls;
      end.rc = ldap_parse_result(ld, message.get(), &code, nullptr, nullptr, nullptr,
                                 serverControls.out(), 0);
      if (end.rc == LDAP_SUCCESS) end.rc = code;
      cookie->reset();  // the page's cookie is spent
      if (end.rc != LDAP_SUCCESS) return end;
      LDAPControl* response =
          ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, serverControls.get(), nullptr);
      ber_int_t estimate = 0;
      if (response != nullptr &&
          ldap_parse_pageresponse_control(ld, response, &estimate, cookie->out()) != LDAP_SUCCESS)
        cookie->reset();
      return end;
    }
    // A search reference: no referral is followed.
  }
}

}  // namespace

SearchEnd SearchSubtree(LDAP* ld, const SubtreeSearch& request,
                        const std::function<void(EntryRecord)>& entry,
                        const std::function<bool()>& pageDone) {
  std::vector<std::string> names = request.attributes;
  std::vector<char*> attributes = AttributeList(names);
  OwnedBerval cookie;
  for (;;) {
    SearchEnd end = ReadPage(ld, request, attributes.data(), &cookie, entry);
    if (!end.ok()) return end;
    bool more = pageDone();
    if (cookie.empty()) return end;
    if (!more) {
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
  if (*rc != LDAP_SUCCESS) return out;
  LDAPMessage* e = ldap_first_entry(ld, result.get());
  if (e == nullptr) return out;
  ValuesPtr values(ldap_get_values_len(ld, e, attribute));
  for (berval** v = values.get(); v != nullptr && *v != nullptr; ++v)
    out.emplace_back((*v)->bv_val != nullptr ? (*v)->bv_val : "", (*v)->bv_len);
  return out;
}

}  // namespace zhost
