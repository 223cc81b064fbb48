// A bounded hand-over of batches from one thread to the next, in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <utility>

#include "base/mutex.h"

namespace zhost {

// Batches handed from one thread to the next, in order, at most kAhead waiting, so that a thread
// faster than the next waits rather than fill memory (the records of a page, as strings, take some
// four times their bytes). Any thread may call each.
template <typename Batch>
class Handoff {
 public:
  static constexpr size_t kAhead = 4;
  void Push(Batch batch) ZARV_EXCLUDES(m_) {
    {
      MutexLock hold(m_);
      room_.wait(hold, [this]() ZARV_REQUIRES(m_) { return closed_ || batches_.size() < kAhead; });
      batches_.push_back(std::move(batch));
    }
    ready_.notify_one();
  }
  // No more batches come: Pop then gives those left, then false.
  void Close() ZARV_EXCLUDES(m_) {
    {
      MutexLock hold(m_);
      closed_ = true;
    }
    ready_.notify_one();
    room_.notify_all();
  }
  // Waits for the next batch; false once closed and empty.
  bool Pop(Batch* batch) ZARV_EXCLUDES(m_) {
    MutexLock hold(m_);
    ready_.wait(hold, [this]() ZARV_REQUIRES(m_) { return closed_ || !batches_.empty(); });
    if (batches_.empty()) return false;
    *batch = std::move(batches_.front());
    batches_.pop_front();
    room_.notify_one();
    return true;
  }

 private:
  Mutex m_;
  std::condition_variable_any ready_, room_;
  std::deque<Batch> batches_ ZARV_GUARDED_BY(m_);
  bool closed_ ZARV_GUARDED_BY(m_) = false;
};

}  // namespace zhost
