// File-server commands: directory look-ups and connection-table pass-throughs,
// each a direct call of the export.
#include <cstdlib>
#include <cstring>

#include "commands/commands.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"
#include "zarvns.h"

namespace zhost {

namespace {

// The export of that name, typed after its declaration (never linked).

// The text of a local-code-page string of at most n bytes.
std::string FromLocal(const char* s, size_t n) {
  // The length stops at n, so a buffer filled to its last byte without a closing zero is not read
  // past its end.
  return std::string(s, strnlen(s, n));
}

// An argument left out counts as 0. The callers pass position 1, since the name stands at 0.
int Flag(const Words& a, size_t i) {
  return a.size() > i ? ParseI32(a[i], "flag") : 0;
}

// ---- Look-ups ----

Reply DnToId(Session& s, const Args& a) {
  std::string name = a[0];  // the local code page is UTF-8
  uint32_t id = 0;
  Reply r = Status(ZHOST_EXPORT(s.plugin, MapDNToID)(Flag(a, 1), name.c_str(), &id));
  // The entry is added only for status 0; otherwise the reply would show the 0 that id started
  // with as if it had been found. The other look-ups that test the status do so for the same
  // reason.
  if (*r.status == 0) r.fields.Add("entry", EntryValue(id));
  return r;
}

Reply UnicodeDnToId(Session& s, const Args& a) {
  std::u16string name = Uni(a[0]);
  uint32_t id = 0;
  // The cast relies on unicode being a 16-bit unit like char16_t. The pointer belongs to name,
  // which has to live until the call returns.
  Reply r = Status(ZHOST_EXPORT(s.plugin, MapUnicodeDNToID)(
      Flag(a, 1), reinterpret_cast<const unicode*>(name.c_str()), &id));
  if (*r.status == 0) r.fields.Add("entry", EntryValue(id));
  return r;
}

Reply DnToIdGuid(Session& s, const Args& a) {
  std::string name = a[0];  // the local code page is UTF-8
  uint32_t id = 0;
  uint8_t guid[16] = {};
  Reply r = Status(ZHOST_EXPORT(s.plugin, MapDNToIDAndGUID)(Flag(a, 1), name.c_str(), &id, guid));
  if (*r.status == 0) {
    r.fields.Add("entry", EntryValue(id));
    r.fields.Add("guid", Value::Text(GuidText(guid)));
  }
  return r;
}

Reply IdToDn(Session& s, const Args& a) {
  char out[1024] = {};
  Reply r = Status(ZHOST_EXPORT(s.plugin, MapIDToDN)(ParseEntry(a[0]), sizeof out, out));
  if (*r.status == 0) r.fields.Add("dn", Value::Text(FromLocal(out, sizeof out)));
  return r;
}

Reply IdToDnGuid(Session& s, const Args& a) {
  // Two measures are in play: the export is told the room in bytes (sizeof out), while Utf8 takes
  // the number of units (kDNUnits). Mixing them up would misstate the buffer's size.
  unicode out[kDNUnits] = {};
  uint8_t guid[16] = {};
  Reply r =
      Status(ZHOST_EXPORT(s.plugin, MapIDToDNAndGUID)(ParseEntry(a[0]), sizeof out, out, guid));
  if (*r.status == 0) {
    r.fields.Add("dn", Value::Text(Utf8(out, kDNUnits)));
    r.fields.Add("guid", Value::Text(GuidText(guid)));
  }
  return r;
}

Reply IdToUnicodeDn(Session& s, const Args& a) {
  // Without SIZE the export is offered the whole buffer.
  int size = a.size() > 1 ? ParseI32(a[1], "size") : static_cast<int>(kDNBytes);
  // SIZE goes to the export as the room in out, so it must not exceed what out really holds.
  // Smaller sizes, 0 included, are passed on unchanged, which lets a user see how the export
  // answers a short buffer.
  if (size < 0 || size > static_cast<int>(kDNBytes)) throw UsageError("the size is 0 to 514 bytes");
  unicode out[kDNUnits] = {};
  Reply r = Status(ZHOST_EXPORT(s.plugin, MapIDToUnicodeDN)(ParseEntry(a[0]), size, out));
  if (*r.status == 0) r.fields.Add("dn", Value::Text(Utf8(out, kDNUnits)));
  return r;
}

Reply IdToTypedDn(Session& s, const Args& a) {
  // The buffer has 3 * 256 + 1 = 769 bytes, and at most 768 of them are read below, which leaves
  // the last for the closing zero.
  char out[3 * 256 + 1] = {};
  Reply r = Status(ZHOST_EXPORT(s.plugin, IDToTypedFullDotDN)(ParseEntry(a[0]), 0, out));
  if (*r.status == 0)
    r.fields.Add("dn", Value::Text(std::string(out, strnlen(out, sizeof out - 1))));
  return r;
}

Reply IdToTypedDnUnicode(Session& s, const Args& a) {
  // The export is handed no size, so the buffer itself has to be large enough for the longest name
  // it writes. SchemaName depends on the same thing.
  unicode out[kDNUnits] = {};
  Reply r = Status(ZHOST_EXPORT(s.plugin, IDToTypedFullDotDNUnicode)(ParseEntry(a[0]), out));
  if (*r.status == 0) r.fields.Add("dn", Value::Text(Utf8(out, kDNUnits)));
  return r;
}

Reply SchemaName(Session& s, const Args& a) {
  unicode out[kDNUnits] = {};
  Reply r = Status(ZHOST_EXPORT(s.plugin, MapSchemaIDToName)(ParseU32(a[0], "schema ID"), out));
  if (*r.status == 0) r.fields.Add("name", Value::Text(Utf8(out, kDNUnits)));
  return r;
}

Reply EntryUid(Session& s, const Args& a) {
  uint32_t uid = 0;
  Reply r = Status(ZHOST_EXPORT(s.plugin, GetEntryUID)(ParseEntry(a[0]), &uid));
  // The uid is shown whatever the status, so beside a failure it may be just the 0 set above.
  r.fields.Add("uid", Value::Int(uid));
  return r;
}

Reply ManagementLevel(Session& s, const Args& a) {
  Reply r;
  // The export returns the level itself and not a status, so it goes into a field and the reply's
  // status is left unset.
  r.fields.Add("level", Value::Int(ZHOST_EXPORT(s.plugin, GetManagementLevel)(ParseEntry(a[0]),
                                                                              ParseEntry(a[1]))));
  return r;
}

Reply IsSupervisor(Session& s, const Args& a) {
  int answer = 0;
  Reply r = Status(ZHOST_EXPORT(s.plugin, IsObjectSupervisor)(ParseEntry(a[0]), &answer));
  // As with the uid, the answer is given beside a failed status too, and starts at 0.
  r.fields.Add("supervisor", Value::Int(answer));
  return r;
}

// An ID list as entries; frees it.
Value IdList(uint32_t* list, int64_t n) {
  Value v = Value::List();
  // A null list gives an empty result whatever n says, and so does a count of 0 or less. The
  // 64-bit n takes both the signed count of ObjectSev and the unsigned one of ConnSev without
  // changing its value.
  for (int64_t i = 0; list != nullptr && i < n; ++i) v.items.push_back(EntryValue(list[i]));
  // The caller gives the list up here and must not touch it afterwards. Freeing null does nothing,
  // so a call that returned no list needs no case of its own.
  std::free(list);
  return v;
}

Reply ObjectSev(Session& s, const Args& a) {
  int count = 0;
  // Has to start as null: IdList runs whatever the status, and would otherwise read and free a
  // stray pointer if the export wrote nothing.
  uint32_t* list = nullptr;
  // The export takes the starting number before the entry, the reverse of the command's own order,
  // where FIRST comes last because it may be left out.
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServGetObjectSEV)(
      a.size() > 1 ? ParseI32(a[1], "first") : 0, ParseEntry(a[0]), &count, &list));
  r.fields.Add("count", Value::Int(count));
  r.fields.Add("entries", IdList(list, count));
  return r;
}

// ---- Pass-throughs ----

int Conn(const Words& a) {
  return ParseI32(a[0], "connection");
}

Reply ServerId(Session& s, const Args&) {
  Reply r;
  r.fields.Add("server", EntryValue(ZHOST_EXPORT(s.plugin, NameServCTServerID)()));
  return r;
}
Reply DsConnId(Session& s, const Args&) {
  Reply r;
  r.fields.Add("connection", Value::Int(ZHOST_EXPORT(s.plugin, NameServCTDSConnID)()));
  r.fields.Add("task", Value::Int(ZHOST_EXPORT(s.plugin, NameServCTDSTaskID)()));
  return r;
}
Reply SapTree(Session& s, const Args&) {
  return Status(ZHOST_EXPORT(s.plugin, NameServSAPTree)());
}

Reply ClientScope(Session& s, const Args& a) {
  // Declared outside the calls so that it lives until both the start and the end are done.
  THREADDATA threadData{};
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServDSAClientStart)(
      ParseI32(a[0], "mode"), ParseI32(a[1], "connection"), ParseI32(a[2], "task"), 0,
      &threadData));
  // Noted before the status is overwritten: "opened" tells how the start went, and the status
  // after a good start is that of the end. So opened true with a status other than 0 means that
  // the end failed.
  r.fields.Add("opened", Value::Bool(*r.status == 0));
  // Only a scope that was opened is closed; after a failed start the reply keeps the start's
  // status.
  if (*r.status == 0)
    r.status = ZHOST_EXPORT(s.plugin, NameServDSAClientEnd)(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
  return r;
}

Reply ConnSev(Session& s, const Args& a) {
  uint32_t count = 0;
  uint32_t* list = nullptr;
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServCTGetConnSEV)(Conn(a), &count, &list));
  r.fields.Add("count", Value::Int(count));
  r.fields.Add("entries", IdList(list, count));
  return r;
}

Reply ConsoleOperator(Session& s, const Args& a) {
  Reply r;
  r.fields.Add("console_operator",
               Value::Int(ZHOST_EXPORT(s.plugin, NameServCTIsConsoleOperator)(Conn(a))));
  return r;
}
Reply ZarvConnection(Session& s, const Args& a) {
  Reply r;
  r.fields.Add("zarv_connection",
               Value::Int(ZHOST_EXPORT(s.plugin, NameServCTIsZarvConnection)(Conn(a))));
  return r;
}
Reply Logout(Session& s, const Args& a) {
  return Status(ZHOST_EXPORT(s.plugin, NameServCTLogoutConnection)(Conn(a)));
}

Reply LocalReferral(Session& s, const Args&) {
  char* referral = nullptr;
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServCTGetLocalReferral)(&referral));
  // Both tests are needed, as a status of 0 may come with no referral; the reply then has only its
  // status.
  if (*r.status == 0 && referral != nullptr) r.fields.Add("referral", Value::Text(referral));
  return r;
}

Reply HostUnloaded(Session& s, const Args&) {
  ZHOST_EXPORT(s.plugin, SetKeshUnloadedFlag)();
  Reply r;
  // KeshHasUnloaded is an exported variable, not a function, hence the dereference. It is read
  // after the call above, so the reply shows the value the plug-in now holds.
  r.fields.Add("KeshHasUnloaded", Value::Int(*ZHOST_EXPORT(s.plugin, KeshHasUnloaded)));
  return r;
}

Reply LoginTime(Session& s, const Args& a) {
  unsigned char t[8] = {};
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServCTGetConnLoginTime)(Conn(a), t));
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives two digits, the high half first: 0x4f becomes "4f". The eight bytes make 16
  // digits in the order they lie in memory, with no reordering into a number. The bytes are
  // unsigned, which keeps the index within 0 to 15.
  for (unsigned char c : t) (hex += kHex[c >> 4]) += kHex[c & 15];
  if (*r.status == 0) r.fields.Add("login_time", Value::Text(hex));
  return r;
}
// The answer is a level (0 or more) or a negative status.
Reply AuthLevel(Session& s, const Args& a) {
  int answer = ZHOST_EXPORT(s.plugin, NameServCTGetConnAuthLevel)(Conn(a));
  // One return value carries both meanings, parted by its sign: -601 becomes the reply's status,
  // with no auth_level field, while 2 becomes auth_level 2 with no status set.
  if (answer < 0) return Status(answer);
  Reply r;
  r.fields.Add("auth_level", Value::Int(answer));
  return r;
}
Reply ConnIdentity(Session& s, const Args& a) {
  uint32_t id = 0;
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServCTGetConnIdentity)(Conn(a), &id));
  if (*r.status == 0) r.fields.Add("identity", EntryValue(id));
  return r;
}
Reply ConnSupervisor(Session& s, const Args& a) {
  Reply r;
  r.fields.Add("supervisor", Value::Int(ZHOST_EXPORT(s.plugin, NameServCTIsSupervisor)(Conn(a))));
  return r;
}
Reply ConnName(Session& s, const Args& a) {
  unicode name[kDNUnits] = {}, tree[kDNUnits] = {};
  // One size is passed for two buffers, so name and tree must stay equally long.
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServCTGetConnName)(Conn(a), sizeof name, name, tree));
  if (*r.status == 0) {
    r.fields.Add("name", Value::Text(Utf8(name, kDNUnits)));
    r.fields.Add("tree", Value::Text(Utf8(tree, kDNUnits)));
  }
  return r;
}
Reply ConnAddress(Session& s, const Args& a) {
  NETADDRESS* address = nullptr;
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServCTGetConnAddress)(Conn(a), &address));
  // Only whether an address came back is told; the pointer is not followed.
  if (*r.status == 0) r.fields.Add("has_address", Value::Bool(address != nullptr));
  return r;
}
Reply AdvertiseSlp(Session& s, const Args& a) {
  // The export wants a pointer to writable text, and the arguments are const, so it gets a copy.
  // VALUE is likewise passed by the address of a local.
  std::string text = a[0];
  uint32_t value = a.size() > 1 ? ParseU32(a[1], "value") : 0;
  return Status(
      ZHOST_EXPORT(s.plugin, NameServAdvertiseThruSLP)(0, 0, text.data(), &value, nullptr));
}

}  // namespace

void AddNameservCommands(std::vector<Command>& t) {
  // The two numbers before the handler are the fewest and the most arguments a command takes. The
  // handlers build on the first: they read required arguments without a check and test a.size()
  // only for optional ones. Here 1, 2 means that NAME is there and FLAG may be missing. Whoever
  // changes a handler's arguments has to change these numbers with it.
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
  // Exactly three, because ClientScope reads a[0] to a[2] unchecked.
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
  // This affects later commands: local-referral is refused from then on, and no command in this
  // table clears the flag again.
  t.push_back({"host-unloaded", "",
               "SetKeshUnloadedFlag: the host's directory service has unloaded", 0, 0,
               HostUnloaded});
  t.push_back({"login-time", "CONNECTION", "NameServCTGetConnLoginTime", 1, 1, LoginTime});
  t.push_back({"auth-level", "CONNECTION",
               "NameServCTGetConnAuthLevel: the level, or a negative status", 1, 1, AuthLevel});
  t.push_back({"conn-identity", "CONNECTION", "NameServCTGetConnIdentity: the logged-in entry", 1,
               1, ConnIdentity});
  t.push_back({"conn-supervisor", "CONNECTION", "NameServCTIsSupervisor", 1, 1, ConnSupervisor});
  t.push_back({"conn-name", "CONNECTION", "NameServCTGetConnName: the connection's name and tree",
               1, 1, ConnName});
  t.push_back({"conn-address", "CONNECTION", "NameServCTGetConnAddress", 1, 1, ConnAddress});
  t.push_back({"advertise-slp", "TEXT [VALUE]", "NameServAdvertiseThruSLP", 1, 2, AdvertiseSlp});
}

}  // namespace zhost
