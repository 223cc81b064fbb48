// Identity-broker commands: the seven verbs sent as request messages through
// zarv_idbroker_handler, the two tree-wide look-ups, the error counter and the log switch.
#include <atomic>
#include <cstring>

#include "commands/commands.h"
#include "host/host.h"
#include "host/scope.h"
#include "simhost/control.h"

namespace zhost {

namespace {

// Sends a message and hands the status and reply to the decoder.
template <typename Decode>
Reply Send(Session& s, Request& m, Decode decode) {
  std::vector<char> reply;
  Reply out;
  out.status = CallIdbroker(s, m, reply);
  out.fields.Add("reply_length", Value::Int(static_cast<int64_t>(reply.size())));
  // The length is reported whatever the outcome, but the decoder runs only on status 0 with bytes
  // to read. A successful empty reply therefore shows length 0 and is not called malformed.
  if (*out.status == 0 && !reply.empty()) decode(reply.data(), reply.size(), out.fields);
  return out;
}

// An unreadable reply becomes a field beside the status, which stays as the handler returned it:
// status 0 and malformed_reply can appear together.
void Malformed(Value& fields) {
  fields.Add("malformed_reply", Value::Bool(true));
}

// A Unicode string reply, as `key`.
void DecodeName(const char* key, const char* data, size_t length, Value& fields) {
  std::optional<std::u16string> name = ReadNameReply(data, length);
  if (!name) return Malformed(fields);
  fields.Add(key, Value::Text(simhost::Utf8(*name)));
}

// Without a key parameter this has the very signature Send calls, so it is passed as it is; the
// name and word decoders need a lambda to supply their key.
void DecodeGuid(const char* data, size_t length, Value& fields) {
  std::optional<GuidBytes> g = ReadGuidReply(data, length);
  if (!g) return Malformed(fields);
  fields.Add("guid", Value::Text(GuidText(*g)));
}

// A 32-bit word reply, as `key`.
void DecodeWord(const char* key, const char* data, size_t length, Value& fields) {
  std::optional<uint32_t> v = ReadWordReply(data, length);
  if (!v) return Malformed(fields);
  fields.Add(key, Value::Int(*v));
}

Reply GuidToDn(Session& s, const Args& a) {
  Guid g = ParseGuid(a[0]);
  Request m(kBroxGuidToDN);
  m.Raw(g.data(), g.size());
  return Send(s, m, [](const char* d, size_t n, Value& f) { DecodeName("dn", d, n, f); });
}

Reply DnToGuid(Session& s, const Args& a) {
  int32_t flag = a.size() > 1 ? ParseI32(a[1], "resolution flag") : 0;
  Request m(kBroxDNToGuid);
  // The flag goes ahead of the name in the payload, the reverse of their order on the command
  // line.
  m.Int(flag).Unicode(Uni(a[0]));
  return Send(s, m, DecodeGuid);
}

// The object comes first on the command line but last in the message, after the count and the
// other GUIDs. Arguments O S E are sent as 2, S, E, O; O alone is sent as 0, O.
Reply MgtLevel(Session& s, const Args& a) {
  Guid object = ParseGuid(a[0]);
  std::vector<Guid> list;
  for (size_t i = 1; i < a.size(); ++i) list.push_back(ParseGuid(a[i]));
  Request m(kBroxGuidToMgtLevel);
  m.Int(static_cast<int32_t>(list.size()));
  for (const Guid& g : list) m.Raw(g.data(), g.size());
  m.Raw(object.data(), object.size());
  return Send(s, m, [](const char* d, size_t n, Value& f) { DecodeWord("level", d, n, f); });
}

Reply DnToSev(Session& s, const Args& a) {
  Request m(kBroxDNToSEV);
  m.Unicode(Uni(a[0]));
  return Send(s, m, [](const char* d, size_t n, Value& f) {
    std::optional<SevReply> sev = ReadSevReply(d, n);
    // The list is decoded as a whole: if it cannot be read, neither the server flag nor a partial
    // list is added.
    if (!sev) return Malformed(f);
    f.Add("manages_server", Value::Bool(sev->managesServer));
    Value guids = Value::List();
    for (const GuidBytes& g : sev->guids) guids.items.push_back(Value::Text(GuidText(g)));
    f.Add("count", Value::Int(static_cast<int64_t>(sev->guids.size())));
    f.Add("guids", guids);
  });
}

Reply UidToGuid(Session& s, const Args& a) {
  uint32_t uid = ParseU32(a[0], "UID");
  Request m(kBroxUIDToGuid);
  // The cast keeps the 32 bits, so UID 4294967295 travels as -1 and is the same word in the
  // message.
  m.Int(static_cast<int32_t>(uid));
  return Send(s, m, DecodeGuid);
}

Reply GuidToUid(Session& s, const Args& a) {
  Guid g = ParseGuid(a[0]);
  Request m(kBroxGuidToUID);
  m.Raw(g.data(), g.size());
  return Send(s, m, [](const char* d, size_t n, Value& f) { DecodeWord("uid", d, n, f); });
}

Reply LocalTree(Session& s, const Args&) {
  Request m(kBroxLocalTree);
  m.Int(0);  // unused: the dispatcher wants four payload bytes
  return Send(s, m, [](const char* d, size_t n, Value& f) { DecodeName("tree", d, n, f); });
}

// The tree-wide look-up of a name; not in the verb table, and it opens no
// scope of its own, so the host runs it inside one as it runs the verbs.
Reply GuidToDnTws(Session& s, const Args& a) {
  Guid g = ParseGuid(a[0]);
  auto fn = ZHOST_EXPORT(s.plugin, ZarvMapGUIDToDN_TWS);
  Reply out;
  zarv::HostScope scope(1);
  // Without a started scope the look-up must not run, so the reply carries the start's status and
  // nothing else.
  if (!scope.Started()) {
    out.status = scope.StartStatus();
    return out;
  }
  HeapReply r;
  const int status = fn(16, reinterpret_cast<char*>(g.data()), &r.length, &r.data);
  // The scope is ended with the look-up's status, and what End returns is what the command
  // reports. The test for decoding below uses the look-up's own status instead.
  out.status = scope.End(status);
  out.fields.Add("reply_length", Value::Int(r.length));
  if (status == 0 && r.data != nullptr && r.length > 0)
    DecodeName("dn", r.data, static_cast<size_t>(r.length), out.fields);
  return out;
}

Reply GuidToIdTws(Session& s, const Args& a) {
  Guid g = ParseGuid(a[0]);
  auto fn = ZHOST_EXPORT(s.plugin, ZarvMapGUIDToID_TWS);
  uint32_t id = 0;
  Reply out;
  out.status = fn(16, g.data(), &id);
  // The entry is shown only on success; otherwise id may still hold its initial 0, which would
  // read as a result.
  if (*out.status == 0) out.fields.Add("entry", EntryValue(id));
  return out;
}

// The form verbs 1 and 3 bring a requested name into before resolving it.
Reply StandardizeDn(Session& s, const Args& a) {
  auto fn = ZHOST_EXPORT(s.plugin, StandardizeDN);
  std::u16string name = Uni(a[0]);
  // The buffer starts zeroed because the name is added whatever the status is: units the function
  // does not write are then read as zeros, not as leftover stack contents.
  unicode out[kDNUnits] = {};
  Reply r;
  r.status = fn(reinterpret_cast<const unicode*>(name.c_str()), out);
  r.fields.Add("standard", Value::Text(Utf8(out, kDNUnits)));
  return r;
}

// Any bytes as a message, malformed ones included, to either request entry.
Reply RawRequest(Session& s, const Args& a) {
  if (a[0] != "idbroker" && a[0] != "mirk")
    throw UsageError("raw-request sends to 'idbroker' or 'mirk', not '" + a[0] + "'");
  // The arguments are joined before decoding, so spaces may fall anywhere, even inside a byte:
  // "0a0 b" is the same message as "0a0b". With no digits at all the message is empty.
  std::string hex;
  for (size_t i = 1; i < a.size(); ++i) hex += a[i];
  // An even count is also what keeps hex[i + 1] within the string in the loop below.
  if (hex.size() % 2 != 0)
    throw UsageError("malformed message: an odd number of hexadecimal digits");
  std::vector<char> bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto digit = [&](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      throw UsageError("malformed message: '" + std::string(1, c) + "' is no hexadecimal digit");
    };
    // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31. A bad digit throws here,
    // before either handler has been called.
    bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  auto handler = a[0] == "idbroker" ? ZHOST_EXPORT(s.plugin, zarv_idbroker_handler)
                                    : ZHOST_EXPORT(s.plugin, mirk_rpc_handler);
  HeapReply r;
  Reply out;
  // An empty message is passed as length 0 with a null pointer.
  out.status = handler(static_cast<int>(bytes.size()), bytes.empty() ? nullptr : bytes.data(),
                       &r.length, &r.data);
  out.fields.Add("reply_length", Value::Int(r.length));
  // Unlike in Send, the reply is shown whatever the status, and as plain hexadecimal, since
  // arbitrary request bytes give no verb to choose a decoder by.
  if (r.data != nullptr && r.length > 0) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // The shift needs the unsigned cast because a plain char may be negative and would index
    // before the table; the mask with 15 gives 0 to 15 either way.
    for (int i = 0; i < r.length; ++i)
      (text += kHex[static_cast<unsigned char>(r.data[i]) >> 4]) += kHex[r.data[i] & 15];
    out.fields.Add("reply", Value::Text(text));
  }
  // For mirk the command returns only after this wait, so the next command does not start ahead of
  // it.
  if (a[0] == "mirk") simhost::WaitForTasks();
  return out;
}

Reply Errors(Session& s, const Args&) {
  auto* errs = ZHOST_EXPORT(s.plugin, idbroker_errs);
  Reply out;
  // The counter is a plain integer inside the plug-in; atomic_ref gives an atomic load without
  // changing its declared type.
  out.fields.Add("idbroker_errs", Value::Int(std::atomic_ref<int32_t>(*errs).load()));
  return out;
}

Reply Log(Session& s, const Args& a) {
  // This points at the plug-in's own variable, so a change applies there directly. Any word but on
  // or off throws before the flag is touched, and the reply reads the flag back after the change.
  auto* flag = ZHOST_EXPORT(s.plugin, log_idbroker_flag);
  if (!a.empty()) {
    if (a[0] == "on")
      *flag = 1;
    else if (a[0] == "off")
      *flag = 0;
    else
      throw UsageError("log takes 'on' or 'off', not '" + a[0] + "'");
  }
  Reply out;
  out.fields.Add("log_idbroker_flag", Value::Int(*flag));
  return out;
}

}  // namespace

// The numbers in each row are the least and the most arguments, with -1 for no upper limit. The
// handlers rely on them: they read a[0] without a check wherever the minimum is 1, so lowering a
// minimum means adding a test in the handler.
void AddIdbrokerCommands(std::vector<Command>& t) {
  t.push_back({"guid-to-dn", "GUID", "verb 0: the entry's distinguished name", 1, 1, GuidToDn});
  t.push_back({"dn-to-guid", "NAME [FLAG]",
               "verb 1: the GUID of a named entry (FLAG: resolution flag, 0)", 1, 2, DnToGuid});
  t.push_back({"mgt-level", "OBJECT-GUID [SUBJECT-GUID [EQUIVALENT-GUID...]]",
               "verb 2: the subject's management level over the object, 0 to 3", 1, -1, MgtLevel});
  t.push_back({"dn-to-sev", "NAME", "verb 3: a user's security-equivalence vector as GUIDs", 1, 1,
               DnToSev});
  t.push_back({"uid-to-guid", "UID", "verb 4: the GUID of the entry the host maps a UID to", 1, 1,
               UidToGuid});
  t.push_back({"guid-to-uid", "GUID", "verb 5: the UID of the entry of a GUID", 1, 1, GuidToUid});
  t.push_back({"local-tree", "", "verb 6: the local tree's name", 0, 0, LocalTree});
  t.push_back({"guid-to-dn-tws", "GUID", "tree-wide: the name of a GUID, searching remote replicas",
               1, 1, GuidToDnTws});
  t.push_back({"guid-to-id-tws", "GUID",
               "tree-wide: a local entry ID for a GUID, searching remote replicas", 1, 1,
               GuidToIdTws});
  t.push_back({"standardize-dn", "NAME", "StandardizeDN: the name verbs 1 and 3 resolve", 1, 1,
               StandardizeDn});
  t.push_back({"raw-request", "idbroker|mirk HEX...",
               "send these bytes as a message (header and payload, native byte order)", 1, -1,
               RawRequest});
  t.push_back({"errors", "", "the identity-broker error counter (idbroker_errs)", 0, 0, Errors});
  t.push_back({"log", "[on|off]", "show or set the identity-broker log switch (log_idbroker_flag)",
               0, 1, Log});
}

}  // namespace zhost
