// Seeding the host on a thread of its own while the tree is still being read.
#pragma once

#include <thread>
#include <vector>

#include "base/handoff.h"
#include "directory/seed.h"
#include "directory/tree.h"

namespace zhost {

// Gives the entries a reader has read (EntryReader::TakeRead) to a TreeSeed on a thread of its
// own, in the order given, each entry keeping only the values its groups are found by once seeded
// (TreeSeed::AddAndShed), while the reader reads the next ones. The entries must stay where they
// are, and their values untouched by anyone else, until Finish returns; the seed is used by this
// thread only until then. Add and Finish are called from one thread, the reader's.
class SeedThread {
 public:
  explicit SeedThread(TreeSeed& seed);
  ~SeedThread() { Finish(); }  // every entry given is seeded even when the reading stopped
  SeedThread(const SeedThread&) = delete;
  SeedThread& operator=(const SeedThread&) = delete;

  // Waits while Handoff's kAhead batches wait to be seeded: entries not yet seeded hold all their
  // values.
  void Add(std::vector<DirectoryEntry*> entries);
  // Waits until every entry given is in the model. Called again, it does nothing.
  void Finish();

 private:
  void Run();

  TreeSeed& seed_;  // used by the seed's thread only, until it is joined
  Handoff<std::vector<DirectoryEntry*>> batches_;
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace zhost
