// The simulated host's entry timestamps and event reports, and the test controls of this area
// that span several files (reset, probe, attribute spellings).
#include <cstring>
#include <deque>

#include "simhost/control_nameserv.h"
#include "simhost/internal.h"
#include "simhost/internal_nameserv.h"

using namespace simhost::detail;

namespace {

// Guards the queued timestamps.
std::mutex gEventMutex;
std::deque<TIMESTAMP> gQueued;

bool LocalEntryExists(uint32_t id) {
  auto lock = LockDir();
  return FindLocal(id) != nullptr;
}

}  // namespace

namespace simhost::detail {

std::atomic<void (*)(const char*)> gCallProbe{nullptr};

void ResetEvents() {
  std::lock_guard<std::mutex> lock(gEventMutex);
  gQueued.clear();
}

}  // namespace simhost::detail

namespace simhost {

void ResetNameServ() {
  ResetConnections();
  ResetStreams();
  ResetEvents();
  SetCallProbe(nullptr);
}

void SetCallProbe(CallProbe probe) {
  gCallProbe.store(probe, std::memory_order_release);
}

void QueueEntryTimestamp(const TIMESTAMP& timestamp) {
  std::lock_guard<std::mutex> lock(gEventMutex);
  gQueued.push_back(timestamp);
}

uint64_t PackTimestamp(const TIMESTAMP& timestamp) {
  uint64_t word;
  std::memcpy(&word, &timestamp, sizeof word);
  return word;
}

TIMESTAMP EntryModificationTime(uint32_t entry) {
  auto lock = LockDir();
  Entry* e = FindAny(entry);
  return e == nullptr ? TIMESTAMP{} : e->mts;
}

void SetEntryModificationTime(uint32_t entry, const TIMESTAMP& timestamp) {
  auto lock = LockDir();
  if (Entry* e = FindAny(entry)) e->mts = timestamp;
}

std::optional<TIMESTAMP> ValueModificationTime(uint32_t entry, const std::string& attr) {
  auto lock = LockDir();
  Entry* e = FindAny(entry);
  if (e == nullptr) return std::nullopt;
  auto it = e->attrs.find(AttrID(U(attr)));
  if (it == e->attrs.end() || it->second.empty()) return std::nullopt;
  return it->second[0].mts;
}

void RenameAttribute(const std::string& attr, const std::string& shownAs) {
  auto lock = LockDir();
  gDir.attrNames[AttrID(U(attr))] = U(shownAs);
}

}  // namespace simhost

extern "C" {

// A timestamp later than any the directory has handed out, unless a test queued one.
int GetTimeStampsForEntry(int kind, uint32_t entryID, TIMESTAMP* timestamp) {
  SIM_HOOK(kind, entryID, timestamp);
  {
    std::lock_guard<std::mutex> lock(gEventMutex);
    if (!gQueued.empty()) {
      if (!LocalEntryExists(entryID)) return ERR_ENTRY_NOT_FOUND;
      *timestamp = gQueued.front();
      gQueued.pop_front();
      return 0;
    }
  }
  auto lock = LockDir();
  if (FindLocal(entryID) == nullptr) return ERR_ENTRY_NOT_FOUND;
  *timestamp = NextTimestamp();
  return 0;
}

// Seconds first, then the replica number, then the event count.
int CompareTimeStamps(const TIMESTAMP* a, const TIMESTAMP* b) {
  SIM_HOOK(a, b);
  auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = order(a->seconds, b->seconds)) return c;
  if (int c = order(a->replicaNumber, b->replicaNumber)) return c;
  return order(a->event, b->event);
}

// The journal's last argument is the timestamp's 8 bytes as one word.
int ReportValueEvent(int event, uint32_t entryID, uint32_t classID, SchemaH* schema,
                     TIMESTAMP* timestamp, int flags, void* reserved) {
  SIM_HOOK(event, entryID, classID, schema, timestamp, flags, reserved,
           simhost::PackTimestamp(*timestamp));
  return LocalEntryExists(entryID) ? 0 : ERR_ENTRY_NOT_FOUND;
}

int ModifyEntry(int flags, uint32_t entryID, int count, void* first, void* second) {
  SIM_HOOK(flags, entryID, count, first, second);
  return LocalEntryExists(entryID) ? 0 : ERR_ENTRY_NOT_FOUND;
}

// The journal's last argument is the timestamp's 8 bytes as one word.
int ReportStreamCloseEvent(int event, uint32_t entryID, uint32_t attrID, TIMESTAMP* timestamp) {
  SIM_HOOK(event, entryID, attrID, timestamp, simhost::PackTimestamp(*timestamp));
  return 0;
}

int UpdateXRefTime(uint32_t localID) {
  SIM_HOOK(localID);
  return LocalEntryExists(localID) ? 0 : ERR_ENTRY_NOT_FOUND;
}

}  // extern "C"
