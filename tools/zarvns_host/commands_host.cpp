// Commands about the simulated host itself: its entries as it holds them, and its faults.
#include <dlfcn.h>

#include <cstring>

#include "commands.h"
#include "simhost/control.h"
#include "simhost/control_faults.h"
#include "simhost/control_walk.h"

namespace zhost {

namespace {

// A stored value in readable form: a GUID, a number, a string, or hex bytes.
Value StoredValue(const std::string& attr, const simhost::AttributeValues::Item& v) {
  const auto& b = v.bytes;
  // The GUID test comes first because 16 bytes that happen to end in two zeros would otherwise
  // pass for a string below. A GUID attribute of another length falls through to the later forms.
  if (strcasecmp(attr.c_str(), "GUID") == 0 && b.size() == 16)
    return Value::Text(GuidText(b.data()));
  // A number needs both four bytes and syntax 8. The bytes are taken in the machine's own order,
  // and memcpy works at any alignment.
  if (b.size() == 4 && v.syntax == 8) {
    uint32_t n;
    std::memcpy(&n, b.data(), 4);
    return Value::Int(n);
  }
  // An even length that ends in a zero unit is taken for terminated UTF-16, whatever the syntax.
  // On a little-endian machine the bytes 41 00 00 00 give "A", and 00 00 gives an empty string.
  if (b.size() >= 2 && b.size() % 2 == 0 && b[b.size() - 1] == 0 && b[b.size() - 2] == 0) {
    std::u16string s(b.size() / 2 - 1, u'\0');
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return Value::Text(simhost::Utf8(s));
  }
  // Whatever is left is shown as hex, high digit first: 0A FF becomes 0x0aff, and a value of no
  // bytes becomes a bare 0x.
  static const char kHex[] = "0123456789abcdef";
  std::string hex = "0x";
  for (uint8_t c : b) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return Value::Text(hex);
}

// The short form, used for lists and after a change, adds just the first GUID and uidNumber value.
// The full form adds the parent and each attribute that has a value.
Value EntryRecord(uint32_t id, bool withAttributes) {
  Value r = Value::Record();
  r.Add("id", Value::Int(id));
  r.Add("dn", Value::Text(simhost::DistName(id)));
  r.Add("class", Value::Text(simhost::ObjectClassOf(id)));
  if (simhost::IsRemoteOnly(id)) r.Add("remote_only", Value::Bool(true));
  // The host's cached UID has a field of its own because it can differ from the uidNumber in the
  // directory, as after set-uid.
  if (auto uid = simhost::CachedUid(id)) r.Add("uid_cached", Value::Int(*uid));
  if (!withAttributes) {
    for (const auto& a : simhost::AttributesOf(id))
      if ((strcasecmp(a.name.c_str(), "GUID") == 0 ||
           strcasecmp(a.name.c_str(), "uidNumber") == 0) &&
          !a.values.empty())
        r.Add(a.name == "GUID" ? "guid" : "uid", StoredValue(a.name, a.values[0]));
    return r;
  }
  r.Add("parent", Value::Int(simhost::ParentOf(id)));
  Value attrs = Value::List();
  for (const auto& a : simhost::AttributesOf(id)) {
    if (a.values.empty()) continue;
    Value values = Value::List();
    for (const auto& v : a.values) values.items.push_back(StoredValue(a.name, v));
    Value one = Value::Record();
    one.Add("name", Value::Text(a.name));
    one.Add("schema_id", Value::Int(a.id));
    one.Add("values", values);
    attrs.items.push_back(one);
  }
  r.Add("attributes", attrs);
  return r;
}

Reply Entries(Session&, const Words&) {
  Reply out;
  Value list = Value::List();
  for (uint32_t id : simhost::AllEntries()) list.items.push_back(EntryRecord(id, false));
  out.fields.Add("server", Value::Int(simhost::ServerEntry()));
  out.fields.Add("entries", list);
  return out;
}

Reply Show(Session&, const Words& a) {
  uint32_t id = ParseEntry(a[0]);
  // ParseEntry returns a numeric word as an ID without looking it up, so the entry must be checked
  // before its record is built.
  if (!simhost::EntryExists(id)) throw UsageError("no entry with ID " + a[0]);
  Reply out;
  out.fields = EntryRecord(id, true);
  return out;
}

// The user-management service's side: the entry's uidNumber in the directory
// changes; the host's local UID map keeps what it had cached.
Reply SetUid(Session&, const Words& a) {
  uint32_t id = ParseEntry(a[0]);
  // Left empty when no UID word is given, which asks for the uidNumber to be removed.
  std::optional<uint32_t> uid;
  if (a.size() > 1) uid = ParseU32(a[1], "UID");
  int status = simhost::SetUidNumber(id, uid);
  Reply out;
  // A directory behind the host may refuse the change.
  if (status != 0) return Status(status);
  // The short record puts the new uidNumber beside uid_cached, so a stale cache shows at once.
  out.fields = EntryRecord(id, false);
  return out;
}

// Whether the simulated host has a function of this name that a fault can
// reach: one of its exported functions, or a member of its store handle
// classes as the journal names them ("KovEntry::mts(value)").
bool IsHostFunction(const std::string& name) {
  static const char* const kClasses[] = {
      "KovEntry::",      "KovPartition::",  "NBEntryH::",          "NBValueH::",
      "SMEntryHandle::", "SMValueHandle::", "SMPartitionHandle::", "SchemaH::"};
  // A class member is accepted by its prefix alone, without a symbol look-up; the bare prefix
  // "KovEntry::" is refused because no member name follows it.
  for (const char* c : kClasses)
    if (name.rfind(c, 0) == 0) return name.size() > std::strlen(c);
  // A plain name is searched in the whole process, so a C library function such as malloc is found
  // too. Comparing the load address of its object with that of simhost::ClearFaults keeps just the
  // host's own.
  void* symbol = dlsym(RTLD_DEFAULT, name.c_str());
  Dl_info where{}, host{};
  if (symbol == nullptr || dladdr(symbol, &where) == 0) return false;
  // The host's own symbol, not one of the C library's or the plug-in's.
  if (dladdr(reinterpret_cast<void*>(&simhost::ClearFaults), &host) == 0) return false;
  return where.dli_fbase == host.dli_fbase;
}

Reply Fail(Session&, const Words& a) {
  int status = ParseI32(a[1], "status");
  int times = a.size() > 2 ? ParseI32(a[2], "count") : 1;
  // Zero would inject nothing, and -1 is the one negative count with a meaning. All checks come
  // before the fault is set, so a refused command changes nothing.
  if (times == 0 || times < -1)
    throw UsageError("the count is a positive number, or -1 for always");
  if (!IsHostFunction(a[0]))
    throw UsageError("'" + a[0] +
                     "' is not a function of the simulated host (trace on shows "
                     "the host calls a command makes)");
  // A function can belong to the host and still have no status to replace, so this is a second
  // test after the name.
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

// Without a word the setting is just reported; with one it is changed first, so the reply shows
// the state now in force. The words are matched exactly, in lower case.
Reply Verbose(Session& s, const Words& a) {
  if (!a.empty()) {
    if (a[0] != "on" && a[0] != "off")
      throw UsageError("verbose takes 'on' or 'off', not '" + a[0] + "'");
    s.verbose = a[0] == "on";
  }
  Reply out;
  out.fields.Add("verbose", Value::Bool(s.verbose));
  return out;
}

Reply Trace(Session& s, const Words& a) {
  if (!a.empty()) {
    if (a[0] != "on" && a[0] != "off")
      throw UsageError("trace takes 'on' or 'off', not '" + a[0] + "'");
    s.trace = a[0] == "on";
  }
  Reply out;
  out.fields.Add("trace", Value::Bool(s.trace));
  return out;
}

Reply ClearFaults(Session&, const Words&) {
  simhost::ClearFaults();
  return Reply{};
}

}  // namespace

// The two numbers in a row are the least and most words a command takes. Handlers read their
// required words without a size check, so the lower number must cover each of them.
void AddHostCommands(std::vector<Command>& t) {
  t.push_back({"entries", "", "the host's entries: ID, name, class, GUID, UID", 0, 0, Entries});
  t.push_back(
      {"show", "ENTRY", "one entry as the host holds it, with every attribute", 1, 1, Show});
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
