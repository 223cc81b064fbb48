// One LDIF value line, written by OpenLDAP's LDIF writer.
#include "ldif/line.h"

#include <lber.h>
#include <ldif.h>

#include "base/ldap_owners.h"

namespace zhost {

std::string LdifLine(const std::string& type, const std::string& value, bool binary) {
  TextPtr line(ldif_put_wrap(binary ? LDIF_PUT_BINARY : LDIF_PUT_VALUE, type.c_str(), value.data(),
                             value.size(), LDIF_LINE_WIDTH_MAX));
  if (line == nullptr) return type + ":\n";
  return std::string(line.get());
}

}  // namespace zhost
