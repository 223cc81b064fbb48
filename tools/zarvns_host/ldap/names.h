// Distinguished names written from their components by libldap, which escapes each value.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zhost {

// One name component: an attribute type and its value as the entry holds it, unescaped
// ({"cn", "Smith, John"}).
using NamePart = std::pair<std::string, std::string>;

// The LDAPv3 comma form of `parts`, the entry's own component first, each one attribute-value pair
// whose value libldap escapes as it writes DNs (",", "+", "=", a leading "#" or space, a trailing
// space...), followed by ",`base`" when `base` is not empty. `base` is taken as written, already
// in the comma form. With no parts, or when libldap cannot write one of them, the result is `base`
// ("" without a base).
std::string DnOfParts(const std::vector<NamePart>& parts, const std::string& base);

}  // namespace zhost
