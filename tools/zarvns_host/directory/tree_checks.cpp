// The whole tree's checks, after the last entry.
#include "directory/tree_checks.h"

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "directory/dn.h"
#include "directory/error.h"

namespace zhost {

namespace {

// The fault of the entry named `dn` (below the base), at `line`.
[[noreturn]] void FailOf(const std::string& source, unsigned long line, const std::string& what,
                         const std::string& dn, const std::string* namesBase) {
  if (namesBase == nullptr) FailAt(source, line, what);
  // With an entry "cn=a" and a base "o=x" the fault ends in "cn=a,o=x"; with an empty base it ends
  // in plain "cn=a", with no trailing comma.
  FailAt(source, line,
         what + ", in entry '" + (namesBase->empty() ? dn : dn + "," + *namesBase) + "'");
}

}  // namespace

void GuidCheck::Take(const std::string& source, const DirectoryTree& tree, DirectoryEntry& e,
                     int index) {
  // Set before the index can grow: Rehash reads the GUIDs of the entries already held through this
  // pointer.
  tree_ = &tree;
  if (!e.guid) return;
  uint64_t hash = HashOf(*e.guid);
  // Equal hashes only make a candidate; the sixteen bytes decide, so a hash collision is not a
  // duplicate.
  int holder = guids_.Find(hash, [&](int k) { return *tree.entries[k].guid == *e.guid; });
  // A UUID the source gives twice names one entry: the second has no GUID of it.
  if (holder >= 0 && e.guidFromUuid) e.guid.reset();
  // Only the first holder goes in. An entry whose GUID was dropped above had a holder, so each
  // index stored here has a GUID for Rehash to read.
  if (holder < 0) guids_.Add(hash, index, Rehash());
  // Just the first clash is kept. If entries 0, 3 and 5 hold one GUID not made from a UUID, the
  // fault is entry 3's and names entry 0; entry 5 leaves it as it is.
  if (holder < 0 || !e.guid || faultAt_ >= 0) return;
  faultAt_ = index;
  fault_ = source + ":" + std::to_string(e.line) + ": entry '" + e.dn + "' has the GUID of '" +
           tree.entries[holder].dn + "'";
}

void GuidCheck::Reserve(size_t entries) { guids_.Reserve(entries, Rehash()); }

uint64_t GuidCheck::HashOf(const std::array<uint8_t, 16>& guid) {
  return std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(guid.data()), guid.size()));
}

namespace {

// The checks, with `indexOf(normal)` the index of the entry of that name or -1.
template <typename IndexOf>
void CheckWith(const std::string& source, DirectoryTree& tree,
               const std::vector<Reference>& references, IndexOf indexOf, bool serverNeeded,
               const std::string* namesBase, const GuidCheck* guids) {
  // References come before the other checks, so a bad one is reported ahead of them. A throw here
  // leaves the earlier references already added to their entries.
  for (const Reference& r : references) {
    std::string problem;
    std::optional<ParsedDn> name = ParseDn(r.dn, &problem);
    if (!name) FailOf(source, r.line, problem, tree.entries[r.entry].dn, namesBase);
    int target = indexOf(name->normal);
    if (target < 0)
      FailOf(source, r.line, "'" + r.dn + "' names no entry of the file", tree.entries[r.entry].dn,
             namesBase);
    // The target is kept as an index into tree.entries, so it holds only while their order does. A
    // reference given twice is added twice.
    DirectoryEntry& e = tree.entries[r.entry];
    (r.manages ? e.editFacts().manages : e.editFacts().equivalentTo).push_back(target);
  }
  if (tree.server < 0 && serverNeeded)
    throw DirectoryError(source + ": no entry is the server's own (hostServer: TRUE)");
  if (tree.server >= 0 && tree.entries[tree.server].remoteOnly)
    FailOf(source, tree.entries[tree.server].line, "the server's own entry cannot be remote-only",
           tree.entries[tree.server].dn, namesBase);
  GuidCheck own;
  std::map<std::string, int> volumes;
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    DirectoryEntry& e = tree.entries[i];
    int index = static_cast<int>(i);
    // Entries a passed check already took are not taken again: each would find its own GUID held.
    if (guids == nullptr) own.Take(source, tree, e, index);
    const GuidCheck& checked = guids != nullptr ? *guids : own;
    // Waiting for the entry's turn keeps faults in tree order: a volume fault at entry 3 is thrown
    // before a GUID fault at entry 5.
    if (checked.faultAt() == index) throw DirectoryError(checked.fault());
    // Both or neither passes.
    if (e.facts().volumeName.has_value() != e.facts().mountPath.has_value())
      FailOf(source, e.line, "a volume needs both hostVolume and hostMountPath", e.dn, namesBase);
    // Names are compared in upper case, so "Data" and "DATA" clash.
    if (e.facts().volumeName && !volumes.emplace(UpperCase(*e.facts().volumeName), index).second)
      FailOf(source, e.line, "volume '" + *e.facts().volumeName + "' is in the volume table twice",
             e.dn, namesBase);
  }
}

}  // namespace

void CheckTree(const std::string& source, DirectoryTree& tree,
               const std::vector<Reference>& references,
               const std::unordered_map<std::string, int>& byDn, bool serverNeeded,
               const std::string* namesBase, const GuidCheck* guids) {
  auto indexOf = [&](const std::string& normal) {
    auto it = byDn.find(normal);
    // CheckWith takes a negative index as a name not found.
    return it == byDn.end() ? -1 : it->second;
  };
  CheckWith(source, tree, references, indexOf, serverNeeded, namesBase, guids);
}

void CheckTree(const std::string& source, DirectoryTree& tree,
               const std::vector<Reference>& references, const NameIndex& byDn, bool serverNeeded,
               const std::string* namesBase, const GuidCheck* guids) {
  auto indexOf = [&](const std::string& normal) { return byDn.Find(normal); };
  CheckWith(source, tree, references, indexOf, serverNeeded, namesBase, guids);
}

}  // namespace zhost
