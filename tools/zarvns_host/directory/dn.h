// Names of entries: the DN parsed with libldap into the forms the host compares, cuts and looks up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zhost {

// One attribute-value pair of a name component: the type and the value as the entry holds it,
// unescaped ({"cn", "Smith, John"}).
using NamePart = std::pair<std::string, std::string>;

// Attribute types, class names and host facts compare without regard to case.
bool SameName(std::string_view a, const char* b);
std::string UpperCase(std::string s);

// A DN in the forms the entry reader needs, from one parse.
struct ParsedDn {
  std::string rdn;     // the host's relative name (HostRdnParts reads it back): "CN=u1", the
                       // naming type upper-cased, its value with escapes resolved; a
                       // multi-valued name's pairs in one order whatever the writing's
                       // ("CN=a+UID=b"), each '+' and '\' inside their values escaped
  std::string normal;  // every type and value upper-cased, each value's special characters
                       // escaped one way ("CN=A\,B"), a multi-valued component's pairs in
                       // one order: equal for equal names however written
  size_t parentAt = std::string::npos;  // where the parent's normal form begins in `normal`;
                                        // npos for an entry of one component
  bool multiValued = false;             // the first component has more than one pair
};

// Parses a comma-form DN. Nothing, with "malformed DN '...'" in *problem, for one libldap does
// not read, and for the empty one.
std::optional<ParsedDn> ParseDn(const std::string& dn, std::string* problem);

// The pairs of a host's relative name as ParsedDn::rdn writes it ("CN=a+UID=b": two, their
// values unescaped; "CN=a+b": one). A one-pair name whose value reads as more than one pair
// ("cn=a\+UID\=b") is not one the host tells from that other name: the entry reader leaves
// it out.
std::vector<NamePart> HostRdnParts(const std::string& rdn);

// The pairs of the host entry's relative name, type and value ({"CN", "Smith, John"}; a
// multi-valued name's each); none for the root or an entry the host does not hold.
std::vector<NamePart> NamingOf(uint32_t id);

// The name of an entry below a server's base, without the base (`base` as the server writes it:
// a name written with it is cut as text, any other compared component by component). Nothing,
// with the message in *problem, for a malformed DN or one not below the base.
std::optional<std::string> BelowBase(const std::string& dn, const std::string& base,
                                     std::string* problem);

// The host's comma form ("cn=Smith\, Ann,o=x": values unescaped, then the host's delimiters
// and escape escaped with a backslash) of an RFC 4514 DN, as the host's own calls and the
// UID reports take it; "" for a malformed DN.
std::string HostName(const std::string& dn);

// The base of the served server's names (its --base), so that a full server DN is taken where
// a name below the base is. Set before the commands run; any thread may read it.
void SetServedBase(const std::string& base);

// The comparable form (ParsedDn::normal's) of a DN's components below the served base: equal
// for a name written with the base and without it; "" for a malformed DN.
std::string ComparableName(const std::string& dn);

// An entry ID given as a number, or as a name: an RFC 4514 DN below the base or with it
// (`cn=Smith\2C Ann,o=x` and `cn=Smith\, Ann,o=x` alike), else one in the host's own forms
// (dotted ".CN=u1.O=org.T1." or comma). Throws UsageError when no entry has the name.
uint32_t ParseEntry(const std::string& text);

// The comma-form name of a DN without its first component ("" for a top entry or a malformed DN).
std::string ParentDn(const std::string& dn);

// The host's dotted name (".CN=a.OU=b") of a comma-form DN below the base
// ("cn=a,ou=b"), with the delimiters inside values escaped; "" for a malformed DN.
std::string DottedName(const std::string& dn);

}  // namespace zhost
