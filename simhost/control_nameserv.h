// Test control of the simulated host's connection table, stream files, timestamps and events,
// and a probe called at every hooked host call. The plug-in never includes this header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/types.h"

namespace simhost {

// Clears the connection table, the stream files and the queued timestamps.
void ResetNameServ();

// ---- Connection table ----
struct ConnectionSeed {
  uint32_t identity = 0;  // the logged-in entry (CTGetConnIdentity)
  uint32_t flags = 0;     // ConnTblGetConnFlags' word; bit 8: console operator
  int authLevel = 0;
  bool supervisor = false;
  bool zarv = false;
  std::array<uint8_t, 8> loginTime{};
  std::string name = "conn";  // CTGetConnName's two names, UTF-8
  std::string tree = "T1";
  std::vector<uint32_t> sev;  // CTGetConnSEV's list
};
// Adds a connection and returns its number (from 10 upwards).
int AddConnection(const ConnectionSeed& seed);
bool ConnectionLoggedIn(int connection);
// The logged-in connections by number, each as it was added.
std::vector<std::pair<int, ConnectionSeed>> Connections();
// The text CTGetLocalReferral hands out (a host-owned string).
void SetLocalReferral(const std::string& text);

// ---- Stream files ----
// Opens a host stream valid for the connection and task; returns its handle (never reused).
uint32_t OpenHostStream(int connection, int task);
// Makes the stream also valid for another connection and task.
void ShareHostStream(uint32_t handle, int connection, int task);
// The host closes the stream on its own: FIOValidate refuses it from now on.
void InvalidateHostStream(uint32_t handle);
bool HostStreamOpen(uint32_t handle);
std::vector<uint8_t> HostStreamContents(uint32_t handle);

// ---- Timestamps and events ----
// GetTimeStampsForEntry hands out this timestamp next, instead of a fresh one.
void QueueEntryTimestamp(const TIMESTAMP& timestamp);
// The timestamps as the journal shows them: the 8 bytes as one word.
uint64_t PackTimestamp(const TIMESTAMP& timestamp);
TIMESTAMP EntryModificationTime(uint32_t entry);
void SetEntryModificationTime(uint32_t entry, const TIMESTAMP& timestamp);
// The first value's modification timestamp, if the entry has the attribute.
std::optional<TIMESTAMP> ValueModificationTime(uint32_t entry, const std::string& attr);

// ---- Names ----
// The schema keeps the attribute's ID but reports it under another spelling (DCReadToBuffer).
void RenameAttribute(const std::string& attr, const std::string& shownAs);

// ---- Probe ----
// Called with the function's name at the start of every hooked host call, on the calling
// thread, while the journal is on. Null switches it off.
using CallProbe = void (*)(const char* function);
void SetCallProbe(CallProbe probe);

}  // namespace simhost
