// LDAP search filters (RFC 4515) over the host's entries: libldap encodes the
// text, and the encoded filter is decoded with liblber and evaluated here.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zhost {

// An entry as a filter sees it: its attributes by name, each value as text
// (GUIDs as UUID text, numbers in decimal).
struct FilterEntry {
  struct Attribute {
    std::string name;
    std::vector<std::string> values;
    bool numeric = false;  // ordered as numbers (uidNumber)
  };
  std::vector<Attribute> attributes;
};

class EntryFilter {
 public:
  // Parses a filter such as "(&(objectClass=inetOrgPerson)(uidNumber>=1000))"; the
  // parentheses of a single item may be left out ("cn=ada"). Throws
  // UsageError naming the filter when libldap refuses it or when it uses an
  // extensible or an approximate match, which the host cannot answer as the server does.
  explicit EntryFilter(const std::string& text);
  ~EntryFilter();
  EntryFilter(EntryFilter&&) noexcept;

  // The standard types match by the server's rules for them: without letter
  // case (Unicode's) and insignificant spaces for names and text, case-exact
  // paths, telephone numbers without their spaces and hyphens, names by their
  // components, integers as numbers; an item a type has no rule for (cn>=m,
  // member=a*) is undefined, also under a not, as on the server. The host's
  // own types match without letter case, numbers ordered as numbers. Presence
  // holds for an attribute with any value.
  bool Matches(const FilterEntry& entry) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace zhost
