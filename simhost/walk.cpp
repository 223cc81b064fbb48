// Read-only walks over the simulated directory for programs that show it.
#include "simhost/control_walk.h"
#include "simhost/internal.h"

using namespace simhost::detail;

namespace simhost {

// Like the other walks here, this returns a copy made under the lock, so the caller may keep it,
// but an id in it can be gone by the next call.
std::vector<uint32_t> AllEntries() {
  auto lock = LockDir();
  std::vector<uint32_t> ids;
  for (const auto& [id, e] : gDir.entries) ids.push_back(id);
  return ids;
}

// An unknown id gives 0, the same answer as an entry whose parent field is 0.
uint32_t ParentOf(uint32_t id) {
  auto lock = LockDir();
  Entry* e = FindAny(id);
  return e == nullptr ? 0 : e->parent;
}

std::string ObjectClassOf(uint32_t id) {
  auto lock = LockDir();
  Entry* e = FindAny(id);
  return e == nullptr ? std::string() : e->objectClass.str();
}

std::vector<AttributeValues> AttributesOf(uint32_t id) {
  auto lock = LockDir();
  std::vector<AttributeValues> out;
  Entry* e = FindAny(id);
  if (e == nullptr) return out;
  for (const auto& [attr, values] : e->attrs) {
    AttributeValues a;
    a.id = attr;
    auto name = gDir.attrNames.find(attr);
    // An attribute without a registered name is shown by its number, so id 42 becomes "42".
    a.name = name != gDir.attrNames.end() ? Utf8(name->second) : std::to_string(attr);
    // Values marked not present are listed too, with nothing in the result to tell them apart.
    for (const Value& v : values) a.values.push_back({v.syntax(), v.bytes.Vector()});
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<uint32_t> CachedUid(uint32_t id) {
  auto lock = LockDir();
  auto it = gDir.uidCache.find(id);
  if (it == gDir.uidCache.end()) return std::nullopt;
  return it->second;
}

std::string TreeName() {
  auto lock = LockDir();
  return Utf8(gDir.tree);
}

std::vector<std::pair<uint32_t, uint32_t>> Grants() {
  auto lock = LockDir();
  return {gDir.grants.begin(), gDir.grants.end()};
}

// No result means nothing is recorded for the id; a recorded but empty list comes back as an empty
// vector.
std::optional<std::vector<uint32_t>> SecurityEquivalenceOf(uint32_t id) {
  auto lock = LockDir();
  auto it = gDir.sev.find(id);
  if (it == gDir.sev.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<uint32_t, uint32_t>> UidAnswers() {
  auto lock = LockDir();
  return {gDir.uidOverrides.begin(), gDir.uidOverrides.end()};
}

}  // namespace simhost
