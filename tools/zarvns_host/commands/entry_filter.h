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
  // extensible match, which the host's entries cannot answer.
  explicit EntryFilter(const std::string& text);
  ~EntryFilter();
  EntryFilter(EntryFilter&&) noexcept;

  // Matching is without letter case; >= and <= order numbers as numbers.
  // Approximate match (~=) is equality.
  bool Matches(const FilterEntry& entry) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace zhost
