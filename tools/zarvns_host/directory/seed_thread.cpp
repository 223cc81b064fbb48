// The seed's own thread: entries read go into the host while the next ones are read.
#include "directory/seed_thread.h"

#include <utility>

namespace zhost {

SeedThread::SeedThread(TreeSeed& seed) : seed_(seed), thread_([this] { Run(); }) {}

void SeedThread::Add(std::vector<DirectoryEntry*> entries) {
  if (!entries.empty()) batches_.Push(std::move(entries));
}

void SeedThread::Finish() {
  batches_.Close();
  if (thread_.joinable()) thread_.join();
}

void SeedThread::Run() {
  std::vector<DirectoryEntry*> batch;
  while (batches_.Pop(&batch))
    for (DirectoryEntry* e : batch) seed_.AddAndShed(*e);
}

}  // namespace zhost
