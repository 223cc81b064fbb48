// Distinguished names written from their components by libldap, which escapes each value.
#include "ldap/names.h"

#include <ldap.h>

#include "base/ldap_owners.h"

namespace zhost {

std::string DnOfParts(const std::vector<NamePart>& parts, const std::string& base) {
  // libldap's DN form: one single-valued RDN per part, ending with a null RDN. The AVAs point
  // into `parts`, which outlive the call.
  std::vector<LDAPAVA> avas(parts.size());
  std::vector<LDAPAVA*> rdnParts(parts.size() * 2);
  std::vector<LDAPRDN> rdns(parts.size() + 1, nullptr);
  for (size_t i = 0; i < parts.size(); ++i) {
    avas[i].la_attr = berval{parts[i].first.size(), const_cast<char*>(parts[i].first.data())};
    avas[i].la_value = berval{parts[i].second.size(), const_cast<char*>(parts[i].second.data())};
    avas[i].la_flags = LDAP_AVA_STRING;
    avas[i].la_private = nullptr;
    rdnParts[2 * i] = &avas[i];
    rdnParts[2 * i + 1] = nullptr;
    rdns[i] = &rdnParts[2 * i];
  }
  TextPtr text;
  if (parts.empty() ||
      ldap_dn2str(rdns.data(), text.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS ||
      text == nullptr)
    return base;
  std::string dn(text.get());
  return base.empty() ? dn : dn + "," + base;
}

}  // namespace zhost
