// Names of entries: the DN parsed with libldap into the forms the host compares, cuts and looks up.
#pragma once

#include <optional>
#include <string>

namespace zhost {

// Attribute types, class names and host facts compare without regard to case.
bool SameName(const std::string& a, const char* b);
std::string UpperCase(std::string s);

// A DN in the forms the entry reader needs, from one parse.
struct ParsedDn {
  std::string rdn;     // "CN=u1": the naming type upper-cased, its value with escapes resolved
  std::string normal;  // every type and value upper-cased, escapes resolved: comparable
  size_t parentAt = std::string::npos;  // where the parent's normal form begins in `normal`;
                                        // npos for an entry of one component
};

// Parses a comma-form DN. Nothing, with the message in *problem ("malformed DN '...'", or
// "DN '...': multi-valued names are not supported"), for one the host cannot hold.
std::optional<ParsedDn> ParseDn(const std::string& dn, std::string* problem);

// The name of an entry below a server's base, without the base (`base` as the server writes it:
// a name written with it is cut as text, any other compared component by component). Nothing,
// with the message in *problem, for a malformed DN or one not below the base.
std::optional<std::string> BelowBase(const std::string& dn, const std::string& base,
                                     std::string* problem);

// The comma-form name of a DN without its first component ("" for a top entry or a malformed DN).
std::string ParentDn(const std::string& dn);

// The host's dotted name (".CN=a.OU=b") of a comma-form DN below the base
// ("cn=a,ou=b"), with the delimiters inside values escaped; "" for a malformed DN.
std::string DottedName(const std::string& dn);

}  // namespace zhost
