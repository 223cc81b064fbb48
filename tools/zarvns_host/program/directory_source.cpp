// What every directory source shares: the reload that keeps the entries' IDs, and the volume table.
#include "program/directory_source.h"

#include "directory/seed.h"
#include "simhost/control.h"

namespace zhost {

// Holds the tree last read and its host IDs as two vectors matched by index, which the listings
// walk together to give entries their host names. A reload calls ReadWhole first, so a throw there
// changes nothing held here. The identity map then picks the IDs for SeedAndShed to reuse, and
// Keep stores the outcome.
void DirectorySource::Reload() {
  DirectoryTree again = ReadWhole();
  std::vector<uint32_t> kept = identities_.Keep(again);
  std::vector<uint32_t> ids = SeedAndShed(again, &kept);
  Keep(std::move(again), std::move(ids));
}

void DirectorySource::Keep(DirectoryTree tree, std::vector<uint32_t> ids) {
  tree_ = std::move(tree);
  ids_ = std::move(ids);
  // Uses the members because the parameters are already moved from; Seeded() runs last since an
  // override may read tree().
  identities_.PairTree(tree_, ids_);
  Seeded();
}

std::vector<VolumeFact> DirectorySource::Volumes() const {
  std::vector<VolumeFact> out;
  for (size_t i = 0; i < tree_.entries.size(); ++i)
    if (const DirectoryEntry& e = tree_.entries[i]; e.facts().volumeName)
      out.push_back({*e.facts().volumeName, *e.facts().mountPath, simhost::DistName(ids_[i])});
  return out;
}

std::vector<std::string> DirectorySource::WithoutGuid() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < tree_.entries.size(); ++i)
    if (!tree_.entries[i].guid) out.push_back(simhost::DistName(ids_[i]));
  return out;
}

std::vector<std::string> DirectorySource::UidsOutOfRange() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < tree_.entries.size(); ++i)
    if (const DirectoryEntry& e = tree_.entries[i]; e.facts().uidOutOfRange)
      out.push_back(simhost::DistName(ids_[i]) + ": uidNumber " + *e.facts().uidOutOfRange);
  return out;
}

}  // namespace zhost
