// One directory entry as every source gives it: its name and its attribute values in order.
#pragma once

#include <string>
#include <vector>

namespace zhost {

// One value of one attribute: the attribute's name as the source writes it and the value's bytes
// (base64 already decoded).
struct AttributeValue {
  std::string name;
  std::string value;
};

// An entry as an LDIF file, a paged read of a server or a followed server's change gives it:
// its DN as the source writes it, and one AttributeValue per value, in the source's order (the
// values of one attribute need not stand together). Nothing in it is checked yet: the entry
// reader (directory/) checks and reads it into the host's entry.
struct EntryRecord {
  std::string dn;
  std::vector<AttributeValue> values;
};

}  // namespace zhost
