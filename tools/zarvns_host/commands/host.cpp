// Commands about the simulated host itself: its entries as it holds them, and its faults.
#include <dlfcn.h>

#include <cstring>

#include "commands/commands.h"
#include "commands/entry_view.h"
#include "simhost/control.h"
#include "simhost/control_faults.h"
#include "simhost/control_walk.h"

namespace zhost {

namespace {

// The user-management service's side: the entry's uidNumber in the directory
// changes; the host's local UID map keeps what it had cached.
Reply SetUid(Session&, const Args& a) {
  uint32_t id = ParseEntry(a[0]);
  std::optional<uint32_t> uid;
  if (a.size() > 1) uid = ParseU32(a[1], "UID");
  int status = simhost::SetUidNumber(id, uid);
  Reply out;
  // A directory behind the host may refuse the change.
  if (status != 0) return Status(status);
  out.fields = ShownEntry(id, false);
  return out;
}

// Whether the simulated host has a function of this name that a fault can
// reach: one of its exported functions, or a member of its store handle
// classes as the journal names them ("KovEntry::mts(value)").
bool IsHostFunction(const std::string& name) {
  static const char* const kClasses[] = {
      "KovEntry::",      "KovPartition::",  "NBEntryH::",          "NBValueH::",
      "SMEntryHandle::", "SMValueHandle::", "SMPartitionHandle::", "SchemaH::"};
  for (const char* c : kClasses)
    if (name.rfind(c, 0) == 0) return name.size() > std::strlen(c);
  void* symbol = dlsym(RTLD_DEFAULT, name.c_str());
  Dl_info where{}, host{};
  if (symbol == nullptr || dladdr(symbol, &where) == 0) return false;
  // The host's own symbol, not one of the C library's or the plug-in's.
  if (dladdr(reinterpret_cast<void*>(&simhost::ClearFaults), &host) == 0) return false;
  return where.dli_fbase == host.dli_fbase;
}

Reply Fail(Session&, const Args& a) {
  int status = ParseI32(a[1], "status");
  int times = a.size() > 2 ? ParseI32(a[2], "count") : 1;
  if (times == 0 || times < -1)
    throw UsageError("the count is a positive number, or -1 for always");
  if (!IsHostFunction(a[0]))
    throw UsageError("'" + a[0] +
                     "' is not a function of the simulated host (trace on shows "
                     "the host calls a command makes)");
  if (!simhost::ReturnsStatus(a[0])) throw UsageError(a[0] + " returns no status that could fail");
  if (times == -1)
    simhost::FailAlways(a[0], status);
  else
    simhost::FailNext(a[0], status, times);
  Reply out;
  out.fields.Add("function", Value::Text(a[0]));
  out.fields.Add("fails_with", Value::Int(status));
  out.fields.Add("times", times == -1 ? Value::Text("always") : Value::Int(times));
  return out;
}

Reply Verbose(Session& s, const Args& a) {
  if (!a.empty()) {
    if (a[0] != "on" && a[0] != "off")
      throw UsageError("verbose takes 'on' or 'off', not '" + a[0] + "'");
    s.output.verbose = a[0] == "on";
  }
  Reply out;
  out.fields.Add("verbose", Value::Bool(s.output.verbose));
  return out;
}

Reply Trace(Session& s, const Args& a) {
  if (!a.empty()) {
    if (a[0] != "on" && a[0] != "off")
      throw UsageError("trace takes 'on' or 'off', not '" + a[0] + "'");
    s.output.trace = a[0] == "on";
  }
  Reply out;
  out.fields.Add("trace", Value::Bool(s.output.trace));
  return out;
}

Reply ClearFaults(Session&, const Args&) {
  simhost::ClearFaults();
  return Reply{};
}

}  // namespace

void AddHostCommands(std::vector<Command>& t) {
  t.push_back({"set-uid", "ENTRY [UID]",
               "change (or remove) the entry's uidNumber; the host's UID cache stays", 1, 2,
               SetUid});
  t.push_back({"fail", "HOST-FUNCTION STATUS [COUNT|-1]",
               "make the next COUNT calls (1; -1: every call) of a host function fail", 2, 3,
               Fail});
  t.push_back({"clear-faults", "", "remove every injected host fault", 0, 0, ClearFaults});
  t.push_back(
      {"verbose", "[on|off]", "show or set whether the host's log lines are shown", 0, 1, Verbose});
  t.push_back({"trace", "[on|off]", "show or set whether the host calls of each command are shown",
               0, 1, Trace});
  t.push_back({"check", "",
               "verify through the library's calls that the identity maps agree; exit 1 if not", 0,
               0, RunCheck});
}

}  // namespace zhost
