// Walking the simulated host's directory, for programs that show what it holds
// (the command-line host). Reads only: nothing here is journalled or changes the model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace simhost {

struct AttributeValues {
  uint32_t id;       // the schema ID
  std::string name;  // as the schema first saw it
  struct Item {
    int syntax;
    std::vector<uint8_t> bytes;
  };
  std::vector<Item> values;
};

// Every entry, remote-only ones included, in ID order; the root first.
std::vector<uint32_t> AllEntries();
// The entry's parent (0 for the root or an unknown entry) and object class.
uint32_t ParentOf(uint32_t id);
std::string ObjectClassOf(uint32_t id);
// The entry's attributes in schema-ID order, each with its values.
std::vector<AttributeValues> AttributesOf(uint32_t id);
// The UID that the local UID map holds for the entry, if it holds one.
std::optional<uint32_t> CachedUid(uint32_t id);

// The host's facts about the directory, as seeded (for writing it out again).
std::string TreeName();
// Every management grant as (trustee, target), in that order.
std::vector<std::pair<uint32_t, uint32_t>> Grants();
// The security-equivalence vector set for the entry, if one was set.
std::optional<std::vector<uint32_t>> SecurityEquivalenceOf(uint32_t id);
// The UIDs MapUIDToLocalID answers a fixed entry for (MapUidTo), as (UID, entry).
std::vector<std::pair<uint32_t, uint32_t>> UidAnswers();

}  // namespace simhost
