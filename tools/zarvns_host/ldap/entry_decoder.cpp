// The one decoder of a server's search entry into the record every source gives.
#include "ldap/entry_decoder.h"

#include <strings.h>

#include "base/ldap_owners.h"

namespace zhost {

bool DecodeEntry(LDAP* ld, LDAPMessage* entry, EntryRecord* record) {
  // One pass over the entry's encoding, as ldapsearch reads it: the DN and each attribute's
  // values point into the message's buffer, copied out as they come.
  EntryBerPtr ber;
  berval dn{0, nullptr};
  if (ldap_get_dn_ber(ld, entry, ber.out(), &dn) != LDAP_SUCCESS) return false;
  record->dn.assign(dn.bv_val != nullptr ? dn.bv_val : "", dn.bv_len);
  record->values.clear();
  record->values.reserve(8);
  for (;;) {
    berval attr{0, nullptr};
    ValueViewsPtr values;
    int rc = ldap_get_attribute_ber(ld, entry, ber.get(), &attr, values.out());
    if (rc != LDAP_SUCCESS) return false;
    if (attr.bv_val == nullptr) return true;  // the attributes' end
    std::string type(attr.bv_val, attr.bv_len);
    for (const berval* v = values.get(); v != nullptr && v->bv_val != nullptr; ++v)
      record->values.push_back(AttributeValue{type, std::string(v->bv_val, v->bv_len)});
  }
}

std::string FirstValue(const EntryRecord& record, const char* name) {
  for (const AttributeValue& v : record.values)
    if (strcasecmp(v.name.c_str(), name) == 0) return v.value;
  return "";
}

}  // namespace zhost
