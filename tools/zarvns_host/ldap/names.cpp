// Distinguished names written from their components by libldap, which escapes each value.
#include "ldap/names.h"

#include <ldap.h>

#include "base/ldap_owners.h"

namespace zhost {

std::string DnOfRdns(const std::vector<std::vector<NamePart>>& rdns, const std::string& base) {
  // libldap's DN form: an array of RDNs ending with a null one, each an array of AVAs ending
  // with a null one. The AVAs point into `rdns`, which outlive the call.
  size_t pairs = 0;
  for (const std::vector<NamePart>& rdn : rdns) pairs += rdn.size();
  std::vector<LDAPAVA> avas(pairs);
  std::vector<LDAPAVA*> rdnParts(pairs + rdns.size());
  std::vector<LDAPRDN> parts(rdns.size() + 1, nullptr);
  size_t a = 0, p = 0;
  for (size_t i = 0; i < rdns.size(); ++i) {
    if (rdns[i].empty()) return base;
    parts[i] = &rdnParts[p];
    for (const NamePart& part : rdns[i]) {
      avas[a].la_attr = berval{part.first.size(), const_cast<char*>(part.first.data())};
      avas[a].la_value = berval{part.second.size(), const_cast<char*>(part.second.data())};
      avas[a].la_flags = LDAP_AVA_STRING;
      avas[a].la_private = nullptr;
      rdnParts[p++] = &avas[a++];
    }
    rdnParts[p++] = nullptr;
  }
  TextPtr text;
  if (rdns.empty() ||
      ldap_dn2str(parts.data(), text.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS ||
      text == nullptr)
    return base;
  std::string dn(text.get());
  return base.empty() ? dn : dn + "," + base;
}

std::string DnOfParts(const std::vector<NamePart>& parts, const std::string& base) {
  std::vector<std::vector<NamePart>> rdns;
  rdns.reserve(parts.size());
  for (const NamePart& part : parts) rdns.push_back({part});
  return DnOfRdns(rdns, base);
}

}  // namespace zhost
