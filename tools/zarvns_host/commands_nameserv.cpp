// File-server commands: directory look-ups, connection-table pass-throughs, the
// open stream registry and the timestamp updates, each a direct call of the export.
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "nameserv/nameserv.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"

namespace zhost {

namespace {

// The export of that name, typed after its declaration (never linked).
#define EXPORT(name) s.plugin.Need<decltype(&::name)>(#name)

// A name in the server's local code page (ISO 8859-1) from UTF-8.
std::string Local(const std::string& utf8) {
  // Code points up to U+00FF equal their ISO 8859-1 bytes, so é (U+00E9) becomes the byte E9.
  // Characters beyond the 16-bit range are refused as well, since both halves of a surrogate pair
  // lie above 0xFF.
  std::u16string u = Uni(utf8);
  std::string out;
  for (char16_t c : u) {
    if (c > 0xFF) throw UsageError("'" + utf8 + "' has a character with no local form");
    out += static_cast<char>(c);
  }
  return out;
}

// UTF-8 of a local-code-page string of at most n bytes.
std::string FromLocal(const char* s, size_t n) {
  std::u16string u;
  // The bound is tested before the byte is read, so a buffer without a terminator is not overrun.
  // The cast through unsigned char keeps E9 as U+00E9 where a signed char would give U+FFE9.
  for (size_t i = 0; i < n && s[i] != '\0'; ++i)
    u += static_cast<char16_t>(static_cast<unsigned char>(s[i]));
  return Utf8(reinterpret_cast<const unicode*>(u.c_str()), u.size());
}

// The optional flag word at position i, or 0 when the command was given without it.
int Flag(const Words& a, size_t i) {
  return a.size() > i ? ParseI32(a[i], "flag") : 0;
}

// Wraps an export's status. Commands that use it can read *r.status at once; those whose export
// gives a plain value build their Reply without a status.
Reply Status(int status) {
  Reply r;
  r.status = status;
  return r;
}

// ---- Look-ups ----

Reply DnToId(Session& s, const Words& a) {
  std::string name = Local(a[0]);
  uint32_t id = 0;
  // The call fills id before the next line reads it, and the entry is added just for status 0, so
  // the initial 0 is not shown as a result after a failure.
  Reply r = Status(EXPORT(MapDNToID)(Flag(a, 1), name.c_str(), &id));
  if (*r.status == 0) r.fields.Add("entry", EntryValue(id));
  return r;
}

// Like DnToId, but the name goes to the export as UTF-16, so characters outside the local code
// page are accepted. The string is held in a variable so that its buffer lives through the call.
Reply UnicodeDnToId(Session& s, const Words& a) {
  std::u16string name = Uni(a[0]);
  uint32_t id = 0;
  Reply r = Status(
      EXPORT(MapUnicodeDNToID)(Flag(a, 1), reinterpret_cast<const unicode*>(name.c_str()), &id));
  if (*r.status == 0) r.fields.Add("entry", EntryValue(id));
  return r;
}

// Both results come from one call and are reported together or not at all.
Reply DnToIdGuid(Session& s, const Words& a) {
  std::string name = Local(a[0]);
  uint32_t id = 0;
  uint8_t guid[16] = {};
  Reply r = Status(EXPORT(MapDNToIDAndGUID)(Flag(a, 1), name.c_str(), &id, guid));
  if (*r.status == 0) {
    r.fields.Add("entry", EntryValue(id));
    r.fields.Add("guid", Value::Text(GuidText(guid)));
  }
  return r;
}

Reply IdToDn(Session& s, const Words& a) {
  char out[1024] = {};
  // A numeric ENTRY is passed on even if no such entry exists, so the export's own status for an
  // unknown ID can be seen. An unknown name is refused by ParseEntry before the call.
  Reply r = Status(EXPORT(MapIDToDN)(ParseEntry(a[0]), sizeof out, out));
  if (*r.status == 0) r.fields.Add("dn", Value::Text(FromLocal(out, sizeof out)));
  return r;
}

Reply IdToDnGuid(Session& s, const Words& a) {
  unicode out[kDNUnits] = {};
  uint8_t guid[16] = {};
  // The export is given the room in bytes, while Utf8 below takes the length in units; the two
  // must not be swapped.
  Reply r = Status(EXPORT(MapIDToDNAndGUID)(ParseEntry(a[0]), sizeof out, out, guid));
  if (*r.status == 0) {
    r.fields.Add("dn", Value::Text(Utf8(out, kDNUnits)));
    r.fields.Add("guid", Value::Text(GuidText(guid)));
  }
  return r;
}

Reply IdToUnicodeDn(Session& s, const Words& a) {
  int size = a.size() > 1 ? ParseI32(a[1], "size") : static_cast<int>(kDNBytes);
  // The size is passed on as the room in the buffer, so a larger one has to be refused here.
  // Smaller ones, down to 0, are let through to show how the export treats a short buffer.
  if (size < 0 || size > static_cast<int>(kDNBytes)) throw UsageError("the size is 0 to 514 bytes");
  unicode out[kDNUnits] = {};
  Reply r = Status(EXPORT(MapIDToUnicodeDN)(ParseEntry(a[0]), size, out));
  if (*r.status == 0) r.fields.Add("dn", Value::Text(Utf8(out, kDNUnits)));
  return r;
}

Reply IdToTypedDn(Session& s, const Words& a) {
  // A UTF-16 unit takes at most three bytes in UTF-8, so 256 units need up to 768 bytes, and one
  // more holds the terminator.
  char out[3 * 256 + 1] = {};
  Reply r = Status(EXPORT(IDToTypedFullDotDN)(ParseEntry(a[0]), 0, out));
  // The text is already UTF-8 and is not converted. The length search stops one byte short of the
  // buffer's end, so it ends even if no terminator was written.
  if (*r.status == 0)
    r.fields.Add("dn", Value::Text(std::string(out, strnlen(out, sizeof out - 1))));
  return r;
}

Reply IdToTypedDnUnicode(Session& s, const Words& a) {
  unicode out[kDNUnits] = {};
  // This export is told no size, so the buffer must be large enough for the longest name it
  // writes.
  Reply r = Status(EXPORT(IDToTypedFullDotDNUnicode)(ParseEntry(a[0]), out));
  if (*r.status == 0) r.fields.Add("dn", Value::Text(Utf8(out, kDNUnits)));
  return r;
}

Reply SchemaName(Session& s, const Words& a) {
  unicode out[kDNUnits] = {};
  // Takes a schema ID such as the schema_id that show prints for each attribute. Here too the
  // export gets no buffer size.
  Reply r = Status(EXPORT(MapSchemaIDToName)(ParseU32(a[0], "schema ID"), out));
  if (*r.status == 0) r.fields.Add("name", Value::Text(Utf8(out, kDNUnits)));
  return r;
}

Reply EntryUid(Session& s, const Words& a) {
  uint32_t uid = 0;
  Reply r = Status(EXPORT(GetEntryUID)(ParseEntry(a[0]), &uid));
  // The UID is added whatever the status, so a failed call that leaves the variable alone shows 0;
  // the status tells this from a real UID of 0.
  r.fields.Add("uid", Value::Int(uid));
  return r;
}

// The export returns the level itself, so the reply has no status, and the order of the two
// entries matters: FIRST is the one whose level over SECOND is asked.
Reply ManagementLevel(Session& s, const Words& a) {
  Reply r;
  r.fields.Add("level", Value::Int(EXPORT(GetManagementLevel)(ParseEntry(a[0]), ParseEntry(a[1]))));
  return r;
}

Reply IsSupervisor(Session& s, const Words& a) {
  int answer = 0;
  Reply r = Status(EXPORT(IsObjectSupervisor)(ParseEntry(a[0]), &answer));
  // The answer is kept as the number the export gave, not reduced to true or false, and is shown
  // on failure too.
  r.fields.Add("supervisor", Value::Int(answer));
  return r;
}

// An ID list as entries; frees it.
Value IdList(uint32_t* list, int64_t n) {
  Value v = Value::List();
  // A null list or a count of zero or less gives an empty list. The 64-bit count takes both the
  // signed count of ObjectSev and the unsigned one of ConnSev without loss.
  for (int64_t i = 0; list != nullptr && i < n; ++i) v.items.push_back(EntryValue(list[i]));
  // The list passes to this function, so callers must not use it afterwards. Freeing null does
  // nothing, so a call that returned no list needs no special case.
  std::free(list);
  return v;
}

Reply ObjectSev(Session& s, const Words& a) {
  int count = 0;
  uint32_t* list = nullptr;
  // The export takes the starting position before the entry, the reverse of the command's word
  // order; without the second word it starts at 0.
  Reply r = Status(EXPORT(NameServGetObjectSEV)(a.size() > 1 ? ParseI32(a[1], "first") : 0,
                                                ParseEntry(a[0]), &count, &list));
  r.fields.Add("count", Value::Int(count));
  // Done whatever the status, so that a list handed out along with an error is freed too.
  r.fields.Add("entries", IdList(list, count));
  return r;
}

// ---- Pass-throughs ----

int Conn(const Words& a) {
  return ParseI32(a[0], "connection");
}

Reply ServerId(Session& s, const Words&) {
  Reply r;
  r.fields.Add("server", EntryValue(EXPORT(NameServCTServerID)()));
  return r;
}
// Two separate exports are called, one for the connection and one for the task, and their results
// are joined in one reply.
Reply DsConnId(Session& s, const Words&) {
  Reply r;
  r.fields.Add("connection", Value::Int(EXPORT(NameServCTDSConnID)()));
  r.fields.Add("task", Value::Int(EXPORT(NameServCTDSTaskID)()));
  return r;
}
Reply SapTree(Session& s, const Words&) {
  return Status(EXPORT(NameServSAPTree)());
}

Reply ClientScope(Session& s, const Words& a) {
  THREADDATA threadData{};
  Reply r =
      Status(EXPORT(NameServDSAClientStart)(ParseI32(a[0], "mode"), ParseI32(a[1], "connection"),
                                            ParseI32(a[2], "task"), 0, &threadData));
  // Recorded before the status is replaced below, so that a failed start can be told from a failed
  // end: "opened" is false only for the first.
  r.fields.Add("opened", Value::Bool(*r.status == 0));
  // The end call is made only after a successful start, to keep the two paired. Its status then
  // becomes the command's.
  if (*r.status == 0) r.status = EXPORT(NameServDSAClientEnd)(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
  return r;
}

// The connection's counterpart of ObjectSev: the list is shown and freed whatever the status.
Reply ConnSev(Session& s, const Words& a) {
  uint32_t count = 0;
  uint32_t* list = nullptr;
  Reply r = Status(EXPORT(NameServCTGetConnSEV)(Conn(a), &count, &list));
  r.fields.Add("count", Value::Int(count));
  r.fields.Add("entries", IdList(list, count));
  return r;
}

// The return value is the answer and not a status, so it goes into a field and a nonzero value
// does not count as a failure.
Reply ConsoleOperator(Session& s, const Words& a) {
  Reply r;
  r.fields.Add("console_operator", Value::Int(EXPORT(NameServCTIsConsoleOperator)(Conn(a))));
  return r;
}
Reply ZarvConnection(Session& s, const Words& a) {
  Reply r;
  r.fields.Add("zarv_connection", Value::Int(EXPORT(NameServCTIsZarvConnection)(Conn(a))));
  return r;
}
Reply Logout(Session& s, const Words& a) {
  return Status(EXPORT(NameServCTLogoutConnection)(Conn(a)));
}

Reply LocalReferral(Session& s, const Words&) {
  char* referral = nullptr;
  Reply r = Status(EXPORT(NameServCTGetLocalReferral)(&referral));
  // Status 0 may still leave the pointer null, and making a string from null is undefined, so the
  // field is then left out.
  if (*r.status == 0 && referral != nullptr) r.fields.Add("referral", Value::Text(referral));
  return r;
}

Reply HostUnloaded(Session& s, const Words&) {
  EXPORT(SetKeshUnloadedFlag)();
  Reply r;
  // The flag is read back from the library's own exported variable after the call, so the reply
  // shows what the library now holds and not an assumed value.
  r.fields.Add("KeshHasUnloaded", Value::Int(*s.plugin.Need<int32_t*>("KeshHasUnloaded")));
  return r;
}

Reply LoginTime(Session& s, const Words& a) {
  unsigned char t[8] = {};
  Reply r = Status(EXPORT(NameServCTGetConnLoginTime)(Conn(a), t));
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each += yields the string, so one statement appends both digits, high one first. The eight
  // bytes give 16 digits in memory order, with no byte swapping: 05 A0 begins "05a0".
  for (unsigned char c : t) (hex += kHex[c >> 4]) += kHex[c & 15];
  if (*r.status == 0) r.fields.Add("login_time", Value::Text(hex));
  return r;
}
// The status carries the level here, so a nonzero one is not by itself an error.
Reply AuthLevel(Session& s, const Words& a) {
  return Status(EXPORT(NameServCTGetConnAuthLevel)(Conn(a)));
}
Reply ConnIdentity(Session& s, const Words& a) {
  uint32_t id = 0;
  Reply r = Status(EXPORT(NameServCTGetConnIdentity)(Conn(a), &id));
  if (*r.status == 0) r.fields.Add("identity", EntryValue(id));
  return r;
}
Reply ConnSupervisor(Session& s, const Words& a) {
  Reply r;
  r.fields.Add("supervisor", Value::Int(EXPORT(NameServCTIsSupervisor)(Conn(a))));
  return r;
}
Reply ConnName(Session& s, const Words& a) {
  unicode name[kDNUnits] = {}, tree[kDNUnits] = {};
  // Just one size is passed although two buffers are filled. Both are declared with the same
  // length, so the figure holds for either.
  Reply r = Status(EXPORT(NameServCTGetConnName)(Conn(a), sizeof name, name, tree));
  if (*r.status == 0) {
    r.fields.Add("name", Value::Text(Utf8(name, kDNUnits)));
    r.fields.Add("tree", Value::Text(Utf8(tree, kDNUnits)));
  }
  return r;
}
Reply ConnAddress(Session& s, const Words& a) {
  NETADDRESS* address = nullptr;
  Reply r = Status(EXPORT(NameServCTGetConnAddress)(Conn(a), &address));
  // Only the presence of an address is reported; the structure behind the pointer is not read.
  if (*r.status == 0) r.fields.Add("has_address", Value::Bool(address != nullptr));
  return r;
}
Reply AdvertiseSlp(Session& s, const Words& a) {
  // A copy, because the export takes a writable character pointer and the command's words are
  // const.
  std::string text = a[0];
  uint32_t value = a.size() > 1 ? ParseU32(a[1], "value") : 0;
  return Status(EXPORT(NameServAdvertiseThruSLP)(0, 0, text.data(), &value, nullptr));
}

// ---- Streams ----

uint32_t Handle(const std::string& w) {
  return ParseU32(w, "stream handle");
}

// Acts on the simulated host and not on the library: the handle it returns is unknown to the
// stream registry until stream-validate is run with it.
Reply HostOpenStream(Session&, const Words& a) {
  Reply r;
  r.fields.Add("handle", Value::Int(simhost::OpenHostStream(ParseI32(a[0], "connection"),
                                                            ParseI32(a[1], "task"))));
  return r;
}
// Closes the stream behind the library's back. The library's registry is not touched, so an entry
// for the handle can still be listed by streams.
Reply HostCloseStream(Session&, const Words& a) {
  simhost::InvalidateHostStream(Handle(a[0]));
  return Reply{};
}

Reply StreamValidate(Session& s, const Words& a) {
  // The connection and task should be those given to host-open-stream, and the handle the one it
  // returned.
  return Status(EXPORT(NameServFIOValidate)(ParseI32(a[0], "connection"), ParseI32(a[1], "task"),
                                            Handle(a[2])));
}
Reply StreamWrite(Session& s, const Words& a) {
  const std::string& data = a[2];
  // The text goes out as its UTF-8 bytes without a terminator, so "é" writes two bytes.
  return Status(
      EXPORT(NameServFIOWrite)(Handle(a[0]), ParseU32(a[1], "offset"), data.size(), data.data()));
}
Reply StreamRead(Session& s, const Words& a) {
  uint64_t count = ParseU32(a[2], "count");
  // Checked before the buffer is made, since a 32-bit count could otherwise ask for almost 4 GiB.
  if (count > 65536) throw UsageError("read at most 65536 bytes at once");
  std::string buffer(count, '\0');
  uint64_t done = 0;
  Reply r = Status(
      EXPORT(NameServFIORead)(Handle(a[0]), ParseU32(a[1], "offset"), count, buffer.data(), &done));
  // The byte count reported by the export is capped at the one asked for: of 100 bytes asked, 40
  // read give 40, and a reported 200 would still give 100.
  if (*r.status == 0)
    r.fields.Add("data", Value::Text(buffer.substr(0, done < count ? done : count)));
  return r;
}
Reply StreamSize(Session& s, const Words& a) {
  uint32_t size = 0;
  Reply r = Status(EXPORT(NameServFIOGetSize)(Handle(a[0]), &size));
  if (*r.status == 0) r.fields.Add("size", Value::Int(size));
  return r;
}
// The closes reported to the host (CloseStream calls in its journal) since `before` of them.
Value CloseReports(size_t before) {
  Value list = Value::List();
  // The journal is read as a growing list: with 3 calls before and 5 now, those at positions 3 and
  // 4 are new. It must not be cleared between the count and this call.
  std::vector<simhost::Call> calls = simhost::CallsOf("CloseStream");
  for (size_t i = before; i < calls.size(); ++i) {
    const auto& args = calls[i].args;
    // The four arguments below are read by position, so a shorter record is passed over.
    if (args.size() < 4) continue;
    Value rec = Value::Record();
    // Connection, task and modified mark are shown as signed numbers, so a -1 stays -1; the handle
    // is unsigned.
    rec.Add("connection", Value::Int(static_cast<int32_t>(args[0])));
    rec.Add("task", Value::Int(static_cast<int32_t>(args[1])));
    rec.Add("handle", Value::Int(static_cast<uint32_t>(args[2])));
    rec.Add("modified", Value::Int(static_cast<int32_t>(args[3])));
    list.items.push_back(rec);
  }
  return list;
}

Reply StreamClose(Session& s, const Words& a) {
  // Has to be counted before the close, or the report that the close itself makes would be taken
  // for an old one.
  size_t before = simhost::CountCalls("CloseStream");
  Reply r = Status(EXPORT(NameServFIOClose)(Handle(a[0])));
  // Added whatever the status. An empty list means that the library reported no close to the host,
  // as for a stream that was not registered.
  r.fields.Add("close_reported", CloseReports(before));
  return r;
}
Reply CloseConnection(Session& s, const Words& a) {
  size_t before = simhost::CountCalls("CloseStream");
  // The call yields no status to show, so the closes it reported are the command's whole result,
  // one record for each.
  EXPORT(NameServCheckForOpenStreamFiles)(ParseI32(a[0], "connection"));
  Reply r;
  r.fields.Add("close_reported", CloseReports(before));
  return r;
}

// The registry as the library holds it, read under its mutex.
Reply Streams(Session& s, const Words&) {
  // A data symbol's address is what Need returns, so for the list head, itself a pointer, it is a
  // pointer to a pointer. The head is read only once the mutex is held.
  auto* head = s.plugin.Need<OpenStreamRecord**>("OpenStreamFiles");
  auto* mutex = s.plugin.Need<pthread_mutex_t*>("OpenStreamsMutex");
  Value list = Value::List();
  pthread_mutex_lock(mutex);
  // The fields are copied into the reply during the walk, so no node is touched after the unlock,
  // when another thread may change or free it.
  for (const OpenStreamRecord* r = *head; r != nullptr; r = r->link) {
    Value rec = Value::Record();
    rec.Add("handle", Value::Int(r->handle));
    rec.Add("connection", Value::Int(r->connection));
    rec.Add("task", Value::Int(r->task));
    rec.Add("modified", Value::Int(r->modified));
    list.items.push_back(rec);
  }
  pthread_mutex_unlock(mutex);
  Reply out;
  out.fields.Add("streams", list);
  return out;
}

// ---- Timestamps ----

// The updates return nothing: their outcome is the lines they log.
Value Outcome(const Session& s) {
  Value lines = Value::List();
  // The lines are kept in the order they come, and their level is dropped.
  for (const auto& [level, text] : NewLogLines(s)) lines.items.push_back(Value::Text(text));
  return lines;
}

std::string TimestampText(const TIMESTAMP& t) {
  // The three parts in a fixed order, so that two stamps can be compared by eye: 1000 seconds,
  // replica 1 and event 2 give "1000/1/2".
  return std::to_string(t.seconds) + "/" + std::to_string(t.replicaNumber) + "/" +
         std::to_string(t.event);
}

Reply StreamTimestamp(Session& s, const Words& a) {
  uint32_t id = ParseEntry(a[0]);
  // A leading digit decides that the word is an attribute ID; ParseU32 then reads the whole word.
  // Other words are looked up as attribute names.
  bool numeric = !a[1].empty() && a[1][0] >= '0' && a[1][0] <= '9';
  uint32_t attr = numeric ? ParseU32(a[1], "attribute ID") : simhost::AttributeID(a[1]);
  // Read before the export runs, since the update overwrites it; the reply sets the old and new
  // stamps side by side.
  const TIMESTAMP before = simhost::EntryModificationTime(id);
  EXPORT(UpdateTimestampOnStream)(id, attr);
  Reply r;
  r.fields.Add("entry_modified_before", Value::Text(TimestampText(before)));
  r.fields.Add("entry_modified", Value::Text(TimestampText(simhost::EntryModificationTime(id))));
  // The value's stamp is looked up by attribute name, so it is left out when the attribute was
  // given as a number, and also when the host has none for it.
  if (!numeric)
    if (auto t = simhost::ValueModificationTime(id, a[1]))
      r.fields.Add("value_modified", Value::Text(TimestampText(*t)));
  r.fields.Add("outcome", Outcome(s));
  return r;
}

Reply ReferenceTimestamp(Session& s, const Words& a) {
  // No stamp is read back here: the lines logged during the call are the only result shown.
  EXPORT(UpdateLocalIDReferenceTimestamp)(ParseEntry(a[0]));
  Reply r;
  r.fields.Add("outcome", Outcome(s));
  return r;
}

#undef EXPORT

}  // namespace

// Rows with a bracketed word have a higher upper count than lower, and their handlers test
// a.size() before reading that word. Change the usage text, the counts and the handler together.
void AddNameservCommands(std::vector<Command>& t) {
  t.push_back({"dn-to-id", "NAME [FLAG]", "MapDNToID: the entry ID of a local-code-page name", 1, 2,
               DnToId});
  t.push_back({"unicode-dn-to-id", "NAME [FLAG]",
               "MapUnicodeDNToID: the entry ID of a Unicode name", 1, 2, UnicodeDnToId});
  t.push_back({"dn-to-id-guid", "NAME [FLAG]", "MapDNToIDAndGUID: entry ID and GUID of a name", 1,
               2, DnToIdGuid});
  t.push_back({"id-to-dn", "ENTRY",
               "MapIDToDN: the name in the local code page, one leading dot removed", 1, 1,
               IdToDn});
  t.push_back(
      {"id-to-dn-guid", "ENTRY", "MapIDToDNAndGUID: the full name and the GUID", 1, 1, IdToDnGuid});
  t.push_back({"id-to-unicode-dn", "ENTRY [SIZE]",
               "MapIDToUnicodeDN: the full name in SIZE bytes (514)", 1, 2, IdToUnicodeDn});
  t.push_back({"id-to-typed-dn", "ENTRY", "IDToTypedFullDotDN: the typed full dotted name in UTF-8",
               1, 1, IdToTypedDn});
  t.push_back({"id-to-typed-dn-unicode", "ENTRY", "IDToTypedFullDotDNUnicode: the same in Unicode",
               1, 1, IdToTypedDnUnicode});
  t.push_back({"schema-name", "SCHEMA-ID", "MapSchemaIDToName: the name of a schema ID (see show)",
               1, 1, SchemaName});
  t.push_back({"entry-uid", "ENTRY",
               "GetEntryUID: the entry's uidNumber as a directory read gives it", 1, 1, EntryUid});
  t.push_back({"management-level", "FIRST SECOND",
               "GetManagementLevel: the host's level of FIRST over SECOND", 2, 2, ManagementLevel});
  t.push_back({"is-supervisor", "ENTRY", "IsObjectSupervisor: does the entry manage the server", 1,
               1, IsSupervisor});
  t.push_back({"object-sev", "ENTRY [FIRST]",
               "NameServGetObjectSEV: the entry's security-equivalence vector", 1, 2, ObjectSev});
  t.push_back({"server-id", "", "NameServCTServerID: the server's own entry", 0, 0, ServerId});
  t.push_back({"ds-conn-id", "",
               "NameServCTDSConnID, NameServCTDSTaskID: the host's own connection and task", 0, 0,
               DsConnId});
  t.push_back({"sap-tree", "", "NameServSAPTree", 0, 0, SapTree});
  t.push_back({"client-scope", "MODE CONNECTION TASK",
               "NameServDSAClientStart, then NameServDSAClientEnd", 3, 3, ClientScope});
  t.push_back({"conn-sev", "CONNECTION",
               "NameServCTGetConnSEV: a connection's security-equivalence list", 1, 1, ConnSev});
  t.push_back(
      {"console-operator", "CONNECTION", "NameServCTIsConsoleOperator", 1, 1, ConsoleOperator});
  t.push_back(
      {"zarv-connection", "CONNECTION", "NameServCTIsZarvConnection", 1, 1, ZarvConnection});
  t.push_back({"logout", "CONNECTION", "NameServCTLogoutConnection", 1, 1, Logout});
  t.push_back({"local-referral", "", "NameServCTGetLocalReferral (refused once the host unloaded)",
               0, 0, LocalReferral});
  t.push_back({"host-unloaded", "",
               "SetKeshUnloadedFlag: the host's directory service has unloaded", 0, 0,
               HostUnloaded});
  t.push_back({"login-time", "CONNECTION", "NameServCTGetConnLoginTime", 1, 1, LoginTime});
  t.push_back({"auth-level", "CONNECTION", "NameServCTGetConnAuthLevel: the level is the status", 1,
               1, AuthLevel});
  t.push_back({"conn-identity", "CONNECTION", "NameServCTGetConnIdentity: the logged-in entry", 1,
               1, ConnIdentity});
  t.push_back({"conn-supervisor", "CONNECTION", "NameServCTIsSupervisor", 1, 1, ConnSupervisor});
  t.push_back({"conn-name", "CONNECTION", "NameServCTGetConnName: the connection's name and tree",
               1, 1, ConnName});
  t.push_back({"conn-address", "CONNECTION", "NameServCTGetConnAddress", 1, 1, ConnAddress});
  t.push_back({"advertise-slp", "TEXT [VALUE]", "NameServAdvertiseThruSLP", 1, 2, AdvertiseSlp});
  // The stream commands build on each other: host-open-stream gives the handle, stream-validate
  // registers it, and stream-write, stream-read, stream-size and stream-close then take it.
  t.push_back({"host-open-stream", "CONNECTION TASK",
               "the host opens a stream file for a connection and task", 2, 2, HostOpenStream});
  t.push_back({"host-close-stream", "HANDLE",
               "the host closes a stream on its own (validation refuses it)", 1, 1,
               HostCloseStream});
  t.push_back({"stream-validate", "CONNECTION TASK HANDLE",
               "NameServFIOValidate: validate and register a stream", 3, 3, StreamValidate});
  t.push_back({"stream-write", "HANDLE OFFSET TEXT",
               "NameServFIOWrite: write TEXT at OFFSET, marking the stream", 3, 3, StreamWrite});
  t.push_back({"stream-read", "HANDLE OFFSET COUNT", "NameServFIORead", 3, 3, StreamRead});
  t.push_back({"stream-size", "HANDLE", "NameServFIOGetSize", 1, 1, StreamSize});
  t.push_back({"stream-close", "HANDLE",
               "NameServFIOClose: close, reporting a registered stream's close", 1, 1,
               StreamClose});
  t.push_back({"close-connection", "CONNECTION",
               "NameServCheckForOpenStreamFiles: close a connection's streams", 1, 1,
               CloseConnection});
  t.push_back({"streams", "", "the open stream registry (OpenStreamFiles)", 0, 0, Streams});
  t.push_back({"stream-timestamp", "ENTRY ATTRIBUTE",
               "UpdateTimestampOnStream: renew a stream attribute's timestamps", 2, 2,
               StreamTimestamp});
  t.push_back({"reference-timestamp", "ENTRY", "UpdateLocalIDReferenceTimestamp", 1, 1,
               ReferenceTimestamp});
}

}  // namespace zhost
