// The host's facts on an entry (directory/tree.h): which a value's type names, and reading its
// value into the entry.
#pragma once

#include <string>
#include <vector>

#include "directory/tree.h"

namespace zhost {

// A line's meaning on an entry, by the host's name of its type.
enum class Fact {
  kChangeType,
  kDn,
  kObjectClass,
  kGuid,
  kUid,
  kServer,
  kRemoteOnly,
  kManages,
  kSecurityEquals,
  kAnswersUid,
  kConnection,
  kVolume,
  kMountPath,
  kUnknownHost,  // a name of the host facts' form ("host" and a capital) that is none of them
  kValue         // an attribute of the entry
};
Fact FactOf(const std::string& hostName);

// Where a value of a record stood in its source, for messages, and how the source wrote it.
struct ValueLine {
  unsigned long line;
  bool base64, url;  // written in base64 ("::"), or by URL (":<")
};

// A DN a fact names (hostManages, hostSecurityEquals), resolved once the tree is whole.
struct Reference {
  int entry;  // the index of the entry that holds the fact
  unsigned long line;
  std::string dn;
  bool manages;  // else a security equivalence
};

// Reads one value (its type the host's name) of the entry at index `index` of its tree into `e`;
// `fact` is FactOf(v.name). The value moves to the entry; a DN reference goes to *references.
// Throws DirectoryError naming `source` and the value's line for a value the fact does not take.
void ReadFact(const std::string& source, DirectoryEntry& e, int index, AttributeValue& v,
              const ValueLine& where, Fact fact, std::vector<Reference>* references);

}  // namespace zhost
