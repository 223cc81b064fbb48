// Distinguished names written from their components by libldap, which escapes each value.
#pragma once

#include <string>
#include <vector>

#include "directory/dn.h"

namespace zhost {

// The LDAPv3 comma form of `parts`, the entry's own component first, each one attribute-value pair
// whose value libldap escapes as it writes DNs (",", "+", "=", a leading "#" or space, a trailing
// space...), followed by ",`base`" when `base` is not empty. `base` is taken as written, already
// in the comma form. With no parts, or when libldap cannot write one of them, the result is `base`
// ("" without a base).
std::string DnOfParts(const std::vector<NamePart>& parts, const std::string& base);

// The same of components each of one pair or more (a multi-valued name: "cn=a+uid=b"), the
// entry's own first.
std::string DnOfRdns(const std::vector<std::vector<NamePart>>& rdns, const std::string& base);

}  // namespace zhost
