// The simulated host's write-through hook: a directory behind the model sees each change first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/types.h"

namespace simhost {

// An entry as the model holds it, for a change sent behind it.
struct EntryImage {
  uint32_t id = 0;
  // Relative names from the entry up to its top-level entry ("CN=SRV1", "O=example"),
  // UTF-8, unescaped; the root is not among them.
  std::vector<std::string> rdns;
  std::string objectClass;
  struct Attribute {
    std::string name;                                          // as the schema spells it
    std::vector<std::pair<int, std::vector<uint8_t>>> values;  // syntax, bytes
  };
  std::vector<Attribute> attributes;  // in schema ID order; the GUID and uidNumber included
  TIMESTAMP mts{};
};

// One change of the model. kAdd has no `before`, kRemove no `after`; a
// kTimestamp change gives the entry a new modification time (after.mts).
struct DirectoryChange {
  enum class Kind { kAdd, kModify, kRemove, kTimestamp };
  Kind kind = Kind::kModify;
  EntryImage before, after;
};

// Called with the changes a host function is about to make, in order: one
// change outside a transaction, every change of a transaction when it ends
// (an aborted transaction sends nothing). It returns 0 when the directory
// behind took them all, and the model then keeps them; any other value is the
// host function's status and the model stays as it was (a transaction's
// changes are all undone). The hook takes care of undoing, behind the model,
// what it had already sent when it refuses a later change.
//
// It runs on the calling thread with the model's lock held, so that the
// directory behind and the model change in the same order: it must not call
// back into the host. Changes covered: DCCreateEntry, DCModifyEntry,
// DCRemoveEntry, KovEntry::mts(value), and SetUidNumber (the user-management
// service's change of an entry's uidNumber). An empty function removes the hook.
using WriteThrough = std::function<int(const std::vector<DirectoryChange>& changes)>;
void SetWriteThrough(WriteThrough hook);

}  // namespace simhost
