// Test control of the simulated host's store: store error numbers, value presence and
// partitions that the store handles read and write (timestamps: control_nameserv.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/types.h"

namespace simhost {

// Store error numbers, as fsmiMakeErr receives them (it returns storeError - 10000).
enum : int {
  kStoreNotInUse = -320,  // the handle holds no store object
  kStoreNoMore = -321,    // a walk reached its end
  kStoreNotFound = -323,  // no such partition or change-cache record
  kStoreBufferTooSmall = -324,
};

// Syntax of a value that refers to an entry: exactly 4 bytes holding the entry ID.
constexpr int kSyntaxEntryReference = 1;

// Marks one value (by its index in the attribute) present or not present.
void SetValuePresent(uint32_t entry, const std::string& attr, size_t index, bool present);
// The modification timestamps of an entry and of one of its values (by index).
TIMESTAMP EntryMts(uint32_t entry);
std::optional<TIMESTAMP> ValueMts(uint32_t entry, const std::string& attr, size_t index);
// The entry IDs of the change cache of a partition, in order.
std::vector<uint32_t> ChangeCacheIDs(uint32_t partition);
// The default tree's partition.
constexpr uint32_t kDefaultPartition = 1;

}  // namespace simhost
