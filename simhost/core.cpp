// Journal, fault injection, captured log and balance counters of the simulated host.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "simhost/control_faults.h"
#include "simhost/internal.h"
#include "simhost/mutex.h"

namespace simhost::detail {

// ThrowIfArmed tests this before it takes gHookMutex, so a log line costs no lock while the hooks
// are off. Enter does not test it: a call that reaches Enter is journalled whatever it says.
// SetJournalEnabled sets it and Reset turns it on again.
std::atomic<bool> gHooksOn{true};
Counters gCounters;

// Gives each thread a fixed shard, dealt out round robin on its first call. The value kShards can
// never be a real shard, so it marks a thread that has none yet. Relaxed order is enough, as only
// the drawn number matters.
unsigned TallyShard() {
  static std::atomic<unsigned> next{0};
  thread_local unsigned shard = Tally::kShards;
  if (shard == Tally::kShards)
    shard = next.fetch_add(1, std::memory_order_relaxed) % Tally::kShards;
  return shard;
}

namespace {

// A rule works in one of two ways: with nth above 0 it counts calls in seen and is erased when it
// hits; otherwise remaining decides, and a spent rule stays in the map, without effect, until
// ClearFaults.
struct FaultRule {
  int status = 0;
  int remaining = 0;  // FailNext: calls left to fail; -1: always
  int nth = 0;        // FailNth / ThrowNth: the call to hit, counted from arming
  int seen = 0;
  bool throws = false;
  std::thread::id thread{};  // ThrowNth: the thread whose calls count
};

// Guards the journal and the fault rules.
Mutex gHookMutex;
std::vector<Call> gJournal ZARV_GUARDED_BY(gHookMutex);
// Calls trimmed from the front: gJournal[0] is call number gJournalBase.
size_t gJournalBase ZARV_GUARDED_BY(gHookMutex) = 0;
// The _any form is needed because WaitForCalls waits on a MutexLock, while std::condition_variable
// accepts only a std::unique_lock<std::mutex>.
std::condition_variable_any gJournalGrew;  // notified under gHookMutex at each new entry
// Rules with the same key keep the order in which they were armed, so the oldest one that applies
// to a call decides it.
std::multimap<std::string, FaultRule> gFaults ZARV_GUARDED_BY(gHookMutex);
// Functions seen through SIM_RECORD: their result is not a status.
std::set<std::string> gRecordOnly ZARV_GUARDED_BY(gHookMutex);

// Guards the captured log.
Mutex gLogMutex;
std::vector<LogLine> gLogs ZARV_GUARDED_BY(gLogMutex);
// Lines trimmed from the front: gLogs[0] is line number gLogBase.
size_t gLogBase ZARV_GUARDED_BY(gLogMutex) = 0;
// Read without the lock by AddLog, to skip the formatting of a line nobody keeps.
std::atomic<bool> gEcho{false};
std::atomic<bool> gCapture{true};

// Guards the names of the unpaired releases.
Mutex gUnpairedMutex;
std::vector<std::string> gUnpaired ZARV_GUARDED_BY(gUnpairedMutex);

std::atomic<void (*)(void*)> gHandOutObserver{nullptr};

// The records numbered `from` on of a list whose first held record is number
// `base`; *end (when given) receives the number after the last one.
template <typename T>
std::vector<T> Since(const std::vector<T>& held, size_t base, size_t from, size_t* end) {
  // Set even when nothing is returned, so a polling reader can always pass it back.
  if (end != nullptr) *end = base + held.size();
  // With base 5 and three records held, from 6 starts at index 1 and gives records 6 and 7; from 2
  // asks for trimmed records and starts at the oldest held.
  size_t first = from > base ? from - base : 0;
  if (first >= held.size()) return {};
  return std::vector<T>(held.begin() + static_cast<std::ptrdiff_t>(first), held.end());
}

// Drops the records numbered below `upTo`; the numbers of the others stay.
template <typename T>
void Trim(std::vector<T>& held, size_t& base, size_t upTo) {
  // Also keeps the unsigned subtraction below from wrapping.
  if (upTo <= base) return;
  // An upTo past the end drops only what is held: with base 5, three records and upTo 20, base
  // becomes 8, the number the next record gets.
  size_t n = std::min(upTo - base, held.size());
  held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
  base += n;
}

}  // namespace

void NoteUnpaired(const char* function) {
  MutexLock lock(gUnpairedMutex);
  gUnpaired.emplace_back(function);
}

void HandOut(void* block) {
  if (block == nullptr) return;
  ++gCounters.hostBlocksHandedOut;
  // The acquire load pairs with the release store in SetHandOutObserver, so what was written
  // before the observer was set is visible to it.
  if (auto observer = gHandOutObserver.load(std::memory_order_acquire)) observer(block);
}

// Returns the status to give back instead of running the function, or nullopt when no rule
// applies. An armed throw leaves from here, and unwinding releases the lock.
std::optional<int> Enter(const char* function, std::vector<uint64_t>&& args, bool injectable) {
  MutexLock lock(gHookMutex);
  if (!injectable && gRecordOnly.count(function) == 0) gRecordOnly.insert(function);
  const std::thread::id self = std::this_thread::get_id();
  // Journalled before the rules are looked at, so calls that are made to fail or throw are listed
  // and counted too.
  gJournal.push_back(Call{function, std::move(args), self});
  gJournalGrew.notify_all();
  auto range = gFaults.equal_range(function);
  for (auto it = range.first; it != range.second; ++it) {
    FaultRule& rule = it->second;
    if (rule.throws && rule.thread != self) continue;
    if (rule.nth > 0) {
      // For nth 3, seen becomes 1 and 2 on calls that pass, and the third call hits.
      if (++rule.seen != rule.nth) continue;
      // Copied out first, because the erase destroys the rule that the reference names.
      bool throws = rule.throws;
      int status = rule.status;
      gFaults.erase(it);
      if (throws) throw HostException{function};
      return status;
    }
    if (rule.remaining == 0) continue;
    // A negative count is never lowered, which is how FailAlways lasts. With times 2, two calls
    // fail and the third finds 0.
    if (rule.remaining > 0) --rule.remaining;
    return rule.status;
  }
  return std::nullopt;
}

// The throwing half of Enter, for the log sink: nothing is journalled, and rules that carry a
// status are passed over.
void ThrowIfArmed(const char* function) {
  if (!gHooksOn.load(std::memory_order_relaxed)) return;
  MutexLock lock(gHookMutex);
  const std::thread::id self = std::this_thread::get_id();
  auto range = gFaults.equal_range(function);
  for (auto it = range.first; it != range.second; ++it) {
    FaultRule& rule = it->second;
    if (!rule.throws || rule.thread != self || rule.nth <= 0) continue;
    if (++rule.seen != rule.nth) continue;
    gFaults.erase(it);
    throw HostException{function};
  }
}

void AddLog(Level level, const char* format, va_list ap) {
  if (!gEcho.load(std::memory_order_relaxed) && !gCapture.load(std::memory_order_relaxed)) return;
  char stackBuffer[1024];
  va_list copy;
  // The first vsnprintf uses up ap, so the copy for a second pass must be made before it.
  va_copy(copy, ap);
  int n = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, ap);
  std::string text;
  // n leaves out the terminator: 1023 characters fit the buffer, 1024 need the second pass. A
  // negative n leaves text empty, and the line is still recorded.
  if (n >= 0 && static_cast<size_t>(n) >= sizeof stackBuffer) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, copy);
    text.resize(static_cast<size_t>(n));
  } else if (n >= 0) {
    text.assign(stackBuffer, static_cast<size_t>(n));
  }
  va_end(copy);
  // Taken only after the formatting, so that threads do not wait for each other's formatting.
  MutexLock lock(gLogMutex);
  if (gEcho) {
    // Indexed by Level, so the order must follow that enum.
    static const char* const kNames[] = {"debug", "info", "error", "debug-output"};
    std::fprintf(stderr, "[%s] %s\n", kNames[static_cast<int>(level)], text.c_str());
  }
  if (gCapture) gLogs.push_back(LogLine{level, std::move(text)});
}

}  // namespace simhost::detail

using namespace simhost::detail;

void ZarvServLog::debug(const char* format, ...) {
  // Comes before any formatting, so a line that throws is neither echoed nor captured.
  ThrowIfArmed("ZarvServLog");
  va_list ap;
  va_start(ap, format);
  AddLog(simhost::Level::kDebug, format, ap);
  va_end(ap);
}
void ZarvServLog::info(const char* format, ...) {
  ThrowIfArmed("ZarvServLog");
  va_list ap;
  va_start(ap, format);
  AddLog(simhost::Level::kInfo, format, ap);
  va_end(ap);
}
void ZarvServLog::error(const char* format, ...) {
  ThrowIfArmed("ZarvServLog");
  va_list ap;
  va_start(ap, format);
  AddLog(simhost::Level::kError, format, ap);
  va_end(ap);
}
// Has no ThrowIfArmed, so these lines do not count towards a ThrowNth on "ZarvServLog".
extern "C" void Rix_DebugOutput(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  AddLog(simhost::Level::kDebugOutput, format, ap);
  va_end(ap);
}

namespace simhost {

void FailNext(const std::string& function, int status, int times) {
  MutexLock lock(gHookMutex);
  FaultRule rule;
  rule.status = status;
  rule.remaining = times;
  gFaults.emplace(function, rule);
}
void FailAlways(const std::string& function, int status) {
  FailNext(function, status, -1);
}
void FailNth(const std::string& function, int k, int status) {
  MutexLock lock(gHookMutex);
  FaultRule rule;
  rule.status = status;
  rule.nth = k;
  gFaults.emplace(function, rule);
}
void ThrowNth(const std::string& function, int k) {
  MutexLock lock(gHookMutex);
  FaultRule rule;
  rule.nth = k;
  rule.throws = true;
  // The rule is bound to the arming thread, so arm it on the thread that is to meet the exception.
  rule.thread = std::this_thread::get_id();
  gFaults.emplace(function, rule);
}
void ClearFaults() {
  MutexLock lock(gHookMutex);
  gFaults.clear();
}

std::vector<Call> Journal() {
  MutexLock lock(gHookMutex);
  return gJournal;
}
std::vector<Call> CallsOf(const std::string& function) {
  MutexLock lock(gHookMutex);
  std::vector<Call> out;
  for (const Call& c : gJournal)
    if (c.function == function) out.push_back(c);
  return out;
}
size_t CountCalls(const std::string& function) {
  return CallsOf(function).size();
}
// Counts calls already in the journal as well as new ones, but not those trimmed or cleared.
bool WaitForCalls(const std::string& function, size_t count, int timeoutMs) {
  MutexLock lock(gHookMutex);
  // The predicate runs inside the wait, with the lock held.
  return gJournalGrew.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&]() ZARV_REQUIRES(gHookMutex) {
                                 size_t n = 0;
                                 for (const Call& c : gJournal) n += c.function == function ? 1 : 0;
                                 return n >= count;
                               });
}
void ClearJournal() {
  MutexLock lock(gHookMutex);
  gJournal.clear();
  // Numbering restarts, so a reader must drop its saved position and begin at 0.
  gJournalBase = 0;
}
std::vector<Call> JournalSince(size_t from, size_t* end) {
  MutexLock lock(gHookMutex);
  return Since(gJournal, gJournalBase, from, end);
}
void TrimJournal(size_t upTo) {
  MutexLock lock(gHookMutex);
  Trim(gJournal, gJournalBase, upTo);
}
void SetJournalEnabled(bool on) {
  gHooksOn.store(on);
}
// The set behind this answer survives Reset and ClearFaults, so a function once recorded keeps its
// answer for the rest of the run.
bool ReturnsStatus(const std::string& function) {
  MutexLock lock(gHookMutex);
  return gRecordOnly.count(function) == 0;
}

std::vector<LogLine> Logs() {
  MutexLock lock(gLogMutex);
  return gLogs;
}
std::vector<std::string> LogTexts() {
  std::vector<std::string> out;
  for (const LogLine& l : Logs()) out.push_back(l.text);
  return out;
}
void ClearLogs() {
  MutexLock lock(gLogMutex);
  gLogs.clear();
  gLogBase = 0;
}
std::vector<LogLine> LogsSince(size_t from, size_t* end) {
  MutexLock lock(gLogMutex);
  return Since(gLogs, gLogBase, from, end);
}
void TrimLogs(size_t upTo) {
  MutexLock lock(gLogMutex);
  Trim(gLogs, gLogBase, upTo);
}
void SetLogEcho(bool on) {
  MutexLock lock(gLogMutex);
  gEcho = on;
}
void SetLogCapture(bool on) {
  MutexLock lock(gLogMutex);
  gCapture = on;
}

Balance GetBalance() {
  Counters& c = gCounters;
  MutexLock lock(gUnpairedMutex);
  // The values are positional and must follow the field order of Balance. The lock covers only
  // gUnpaired; the tallies are read one by one, so the figures agree with each other only while no
  // other thread is changing them.
  return Balance{c.scopesOpened.load(),       c.scopesEnded.load(),
                 c.contextsCreated.load(),    c.contextsFreed.load(),
                 c.locksTaken.load(),         c.locksReleased.load(),
                 c.transactionsBegun.load(),  c.transactionsFinished.load(),
                 c.liveHandles.load(),        c.tasksRequested.load(),
                 c.tasksFinished.load(),      c.mutexesAcquired.load(),
                 c.mutexesReleased.load(),    static_cast<int64_t>(gUnpaired.size()),
                 c.hostBlocksHandedOut.load()};
}

std::vector<std::string> UnpairedReleases() {
  MutexLock lock(gUnpairedMutex);
  return gUnpaired;
}

void SetHandOutObserver(void (*observer)(void* block)) {
  gHandOutObserver.store(observer, std::memory_order_release);
}

// liveHandles is not in the list and keeps its value.
void ResetCounters() {
  Counters& c = gCounters;
  for (Tally* a :
       {&c.scopesOpened, &c.scopesEnded, &c.contextsCreated, &c.contextsFreed, &c.locksTaken,
        &c.locksReleased, &c.transactionsBegun, &c.transactionsFinished, &c.tasksRequested,
        &c.tasksFinished, &c.mutexesAcquired, &c.mutexesReleased, &c.hostBlocksHandedOut})
    a->store(0);
  MutexLock lock(gUnpairedMutex);
  gUnpaired.clear();
}

void Reset() {
  // Must come first: a task still running could add calls, log lines and counts after they were
  // cleared. Held tasks are waited for too, so they must be released or this does not return.
  WaitForTasks();
  ClearFaults();
  ClearJournal();
  ClearLogs();
  ResetParsing();
  ResetCounters();
  gHooksOn.store(true);
  ResetDirectory();
}

}  // namespace simhost
