// The seed's own thread: entries read go into the host while the next ones are read.
#include "directory/seed_thread.h"

#include <utility>

namespace zhost {

SeedThread::SeedThread(TreeSeed& seed) : seed_(seed), thread_([this] { Run(); }) {}

void SeedThread::Add(std::vector<DirectoryEntry*> entries) {
  if (entries.empty()) return;
  {
    MutexLock hold(m_);
    room_.wait(hold, [this]() ZARV_REQUIRES(m_) { return batches_.size() < kAhead; });
    batches_.push_back(std::move(entries));
  }
  ready_.notify_one();
}

void SeedThread::Finish() {
  {
    MutexLock hold(m_);
    closed_ = true;
  }
  ready_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SeedThread::Run() {
  for (;;) {
    std::vector<DirectoryEntry*> batch;
    {
      MutexLock hold(m_);
      ready_.wait(hold, [this]() ZARV_REQUIRES(m_) { return closed_ || !batches_.empty(); });
      if (batches_.empty()) return;
      batch = std::move(batches_.front());
      batches_.pop_front();
    }
    room_.notify_one();
    for (DirectoryEntry* e : batch) seed_.AddAndShed(*e);
  }
}

}  // namespace zhost
