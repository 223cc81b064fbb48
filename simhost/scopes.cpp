// DSA client scopes, the name-base lock and transactions, background tasks and host mutexes.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <shared_mutex>
#include <thread>

#include "simhost/internal.h"
#include "simhost/internal_writes.h"

using namespace simhost::detail;

namespace {

constexpr int kHostConnection = 0;
constexpr int kHostTask = 1;

thread_local int tScopeDepth = 0;

// The name-base lock: a real reader/writer lock. Each thread remembers the
// modes it holds so that EndNameBaseLock releases the right one.
std::shared_mutex gNameBase;
thread_local std::vector<int> tLockModes;

// A transaction saves the directory when it begins; an abort puts it back.
thread_local std::unique_ptr<Directory> tSnapshot;

// Guards the task count and the hold.
std::mutex gTaskMutex;
std::condition_variable gTaskDone;
int64_t gTasksRunning = 0;
// While set, a started task waits before running its procedure (HoldTasks).
bool gTasksHeld = false;
std::condition_variable gTaskRelease;
int64_t gTasksWaitingAtHold = 0;
int64_t gTaskWaiters = 0;  // threads inside WaitForTasks()

// A host mutex remembers its owner so that it can be destroyed while held.
struct HostMutex {
  std::mutex m;
  std::atomic<std::thread::id> owner{};
  std::string name;
};

}  // namespace

std::shared_mutex& simhost::detail::NameBaseLock() {
  return gNameBase;
}

bool simhost::detail::InTransaction() {
  return tSnapshot != nullptr;
}

extern "C" {

int CTDSConnID(void) {
  SIM_RECORD();
  return kHostConnection;
}
int CTDSTaskID(void) {
  SIM_RECORD();
  return kHostTask;
}

int DSAClientStart(int mode, int connection, int task, int reserved, THREADDATA* threadData) {
  SIM_HOOK(mode, connection, task, reserved, threadData);
  if (mode != 1 && mode != 5) return ERR_INVALID_REQUEST;
  if (threadData != nullptr) threadData->words[0] = static_cast<uint64_t>(mode);
  ++tScopeDepth;
  ++gCounters.scopesOpened;
  return 0;
}

int DSAClientEnd(int status, uint64_t first, uint64_t second) {
  // The scope closes even when a fault is injected into the result.
  const bool open = tScopeDepth > 0;
  if (open) {
    --tScopeDepth;
    ++gCounters.scopesEnded;
  } else {
    NoteUnpaired(__func__);
  }
  SIM_HOOK(status, first, second);
  return open ? status : ERR_INVALID_REQUEST;
}

int BeginNameBaseLock(int mode, void* first, void* second, int priority) {
  SIM_HOOK(mode, first, second, priority);
  if (mode == 1)
    gNameBase.lock();
  else
    gNameBase.lock_shared();
  tLockModes.push_back(mode);
  ++gCounters.locksTaken;
  return 0;
}

int EndNameBaseLock(void) {
  SIM_RECORD();
  if (tLockModes.empty()) {
    NoteUnpaired(__func__);
    return ERR_INVALID_REQUEST;
  }
  int mode = tLockModes.back();
  tLockModes.pop_back();
  if (mode == 1)
    gNameBase.unlock();
  else
    gNameBase.unlock_shared();
  ++gCounters.locksReleased;
  return 0;
}

int BeginNameBaseTransaction(int kind) {
  SIM_HOOK(kind);
  if (tSnapshot) return ERR_NO_TRANSACTION;
  auto lock = LockDir();
  tSnapshot = std::make_unique<Directory>(gDir);
  ++gCounters.transactionsBegun;
  return 0;
}

// The transaction's changes go to the directory behind the model, if there is
// one; when it refuses them the model goes back to where the transaction began.
// An injected failure is a refused commit too: the transaction ends undone, as
// a host ends one it cannot commit, and nothing is sent.
int EndNameBaseTransaction(void) {
  std::optional<int> refused = simhost::detail::Hook(__func__);
  if (!tSnapshot) {
    NoteUnpaired(__func__);
    return refused.value_or(ERR_NO_TRANSACTION);
  }
  int status = 0;
  {
    auto lock = LockDir();
    if (refused && *refused != 0) {
      DropPending();
      status = *refused;
    } else {
      status = SendPending();
    }
    if (status != 0) {
      gDir = std::move(*tSnapshot);
      ModelChanged();
    }
  }
  tSnapshot.reset();
  ++gCounters.transactionsFinished;
  return status;
}

int AbortNameBaseTransaction(int reason) {
  SIM_RECORD(reason);
  if (!tSnapshot) {
    NoteUnpaired(__func__);
    return ERR_NO_TRANSACTION;
  }
  {
    auto lock = LockDir();
    DropPending();
    gDir = std::move(*tSnapshot);
    ModelChanged();
  }
  tSnapshot.reset();
  ++gCounters.transactionsFinished;
  return 0;
}

int DSScheduleBackgroundTask(int first, BackgroundTaskProc proc, int second) {
  SIM_HOOK(first, reinterpret_cast<void*>(proc), second);
  {
    std::lock_guard<std::mutex> lock(gTaskMutex);
    ++gTasksRunning;
  }
  ++gCounters.tasksRequested;
  std::thread([proc] {
    {
      std::unique_lock<std::mutex> lock(gTaskMutex);
      ++gTasksWaitingAtHold;
      gTaskDone.notify_all();  // HeldTasks() readers may wait for this
      gTaskRelease.wait(lock, [] { return !gTasksHeld; });
      --gTasksWaitingAtHold;
    }
    proc();
    ++gCounters.tasksFinished;
    std::lock_guard<std::mutex> lock(gTaskMutex);
    if (--gTasksRunning == 0) gTaskDone.notify_all();
  }).detach();
  return 0;
}

int Rix_MutexCreate(const char* name, RixMutex* mutex) {
  SIM_HOOK(name, mutex);
  auto* m = new HostMutex;
  m->name = name != nullptr ? name : "";
  *mutex = m;
  return 0;
}

int Rix_MutexAcquire(RixMutex mutex) {
  SIM_HOOK(mutex);
  if (mutex == nullptr) return ERR_INVALID_REQUEST;
  auto* m = static_cast<HostMutex*>(mutex);
  m->m.lock();
  m->owner.store(std::this_thread::get_id());
  ++gCounters.mutexesAcquired;
  return 0;
}

int Rix_MutexRelease(RixMutex mutex) {
  SIM_HOOK(mutex);
  if (mutex == nullptr) return ERR_INVALID_REQUEST;
  auto* m = static_cast<HostMutex*>(mutex);
  if (m->owner.load() != std::this_thread::get_id()) {
    NoteUnpaired(__func__);
    return ERR_INVALID_REQUEST;
  }
  m->owner.store(std::thread::id{});
  m->m.unlock();
  ++gCounters.mutexesReleased;
  return 0;
}

// Destroying a mutex that the caller holds is accepted: it is released first.
int Rix_MutexDestroy(RixMutex* mutex) {
  SIM_HOOK(mutex);
  if (mutex == nullptr || *mutex == nullptr) return ERR_INVALID_REQUEST;
  auto* m = static_cast<HostMutex*>(*mutex);
  if (m->owner.load() == std::this_thread::get_id()) {
    m->owner.store(std::thread::id{});
    m->m.unlock();
    ++gCounters.mutexesReleased;
  }
  delete m;
  *mutex = nullptr;
  return 0;
}

}  // extern "C"

namespace simhost {

int ThreadScopeDepth() {
  return tScopeDepth;
}

void WaitForTasks() {
  std::unique_lock<std::mutex> lock(gTaskMutex);
  ++gTaskWaiters;
  gTaskDone.notify_all();  // TaskWaiters() readers may wait for this
  gTaskDone.wait(lock, [] { return gTasksRunning == 0; });
  --gTaskWaiters;
}

void HoldTasks() {
  std::lock_guard<std::mutex> lock(gTaskMutex);
  gTasksHeld = true;
}

void ReleaseTasks() {
  std::lock_guard<std::mutex> lock(gTaskMutex);
  gTasksHeld = false;
  gTaskRelease.notify_all();
}

bool WaitUntilTasks(int64_t held, int64_t waiters, int timeoutMs) {
  std::unique_lock<std::mutex> lock(gTaskMutex);
  return gTaskDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return gTasksWaitingAtHold >= held && gTaskWaiters >= waiters; });
}

}  // namespace simhost
