// File-server commands: the open stream registry (with the host's side of the
// stream files) and the timestamp updates, each a direct call of the export.
#include <pthread.h>

#include <cstring>

#include "commands/commands.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"
#include "zarvns.h"

namespace zhost {

namespace {

// The export of that name, typed after its declaration (never linked).

// ---- Streams ----

uint32_t Handle(const std::string& w) {
  return ParseU32(w, "stream handle");
}

Reply HostOpenStream(Session&, const Args& a) {
  Reply r;
  // Both numbers are parsed as signed, unlike the handle, which Handle reads as unsigned.
  r.fields.Add("handle", Value::Int(simhost::OpenHostStream(ParseI32(a[0], "connection"),
                                                            ParseI32(a[1], "task"))));
  return r;
}
Reply HostCloseStream(Session&, const Args& a) {
  simhost::InvalidateHostStream(Handle(a[0]));
  return Reply{};
}

Reply StreamValidate(Session& s, const Args& a) {
  return Status(ZHOST_EXPORT(s.plugin, NameServFIOValidate)(ParseI32(a[0], "connection"),
                                                            ParseI32(a[1], "task"), Handle(a[2])));
}
Reply StreamWrite(Session& s, const Args& a) {
  const std::string& data = a[2];
  // The length goes beside the pointer, so the terminator is not counted: the text "abc" is passed
  // with a length of 3.
  return Status(ZHOST_EXPORT(s.plugin, NameServFIOWrite)(Handle(a[0]), ParseU32(a[1], "offset"),
                                                         data.size(), data.data()));
}
Reply StreamRead(Session& s, const Args& a) {
  uint64_t count = ParseU32(a[2], "count");
  // Checked before the buffer is allocated, so a count such as 4000000000 is refused without
  // reserving that much memory.
  if (count > 65536) throw UsageError("read at most 65536 bytes at once");
  std::string buffer(count, '\0');
  uint64_t done = 0;
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServFIORead)(Handle(a[0]), ParseU32(a[1], "offset"),
                                                           count, buffer.data(), &done));
  // The buffer is count bytes of zeros beforehand, so only the part reported in done is shown:
  // with a count of 100 and done at 12, the reply holds 12 bytes. A done above count is cut to
  // count. On a nonzero status no data field is added.
  if (*r.status == 0)
    r.fields.Add("data", Value::Text(buffer.substr(0, done < count ? done : count)));
  return r;
}
Reply StreamSize(Session& s, const Args& a) {
  uint32_t size = 0;
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServFIOGetSize)(Handle(a[0]), &size));
  // The size is shown only on status 0; otherwise the 0 it started with would look like a real
  // size.
  if (*r.status == 0) r.fields.Add("size", Value::Int(size));
  return r;
}
// The closes reported to the host (CloseStream calls in its journal) since `before` of them.
Value CloseReports(size_t before) {
  // The index `before` is a count taken by the caller ahead of its call. If it was 2 and the call
  // added one close, only calls[2] is listed; if nothing was added, the list is empty.
  Value list = Value::List();
  std::vector<simhost::Call> calls = simhost::CallsOf("CloseStream");
  for (size_t i = before; i < calls.size(); ++i) {
    const auto& args = calls[i].args;
    // A journal call with fewer than four arguments is passed over, since args[3] is read below.
    if (args.size() < 4) continue;
    Value rec = Value::Record();
    // The casts give back each argument's sign: connection, task and modified are read as signed
    // 32-bit values, the handle as unsigned.
    rec.Add("connection", Value::Int(static_cast<int32_t>(args[0])));
    rec.Add("task", Value::Int(static_cast<int32_t>(args[1])));
    rec.Add("handle", Value::Int(static_cast<uint32_t>(args[2])));
    rec.Add("modified", Value::Int(static_cast<int32_t>(args[3])));
    list.items.push_back(rec);
  }
  return list;
}

Reply StreamClose(Session& s, const Args& a) {
  // The count must be taken before the export runs, or the close it reports would fall below the
  // starting index and be left out.
  size_t before = simhost::CountCalls("CloseStream");
  Reply r = Status(ZHOST_EXPORT(s.plugin, NameServFIOClose)(Handle(a[0])));
  // Added whatever the status, so a failed close still shows whether the host was told of one.
  r.fields.Add("close_reported", CloseReports(before));
  return r;
}
Reply CloseConnection(Session& s, const Args& a) {
  size_t before = simhost::CountCalls("CloseStream");
  // No status is set in this reply; the closes found in the journal are its result, and an empty
  // list means none was reported.
  ZHOST_EXPORT(s.plugin, NameServCheckForOpenStreamFiles)(ParseI32(a[0], "connection"));
  Reply r;
  r.fields.Add("close_reported", CloseReports(before));
  return r;
}

// The registry as the library holds it, read under its mutex.
Reply Streams(Session& s, const Args&) {
  // The export is a variable, so head is its address. It is dereferenced only once the mutex is
  // held, because the first record may change until then.
  auto* head = ZHOST_EXPORT(s.plugin, OpenStreamFiles);
  auto* mutex = ZHOST_EXPORT(s.plugin, OpenStreamsMutex);
  Value list = Value::List();
  pthread_mutex_lock(mutex);
  for (const OpenStreamRecord* r = *head; r != nullptr; r = r->link) {
    Value rec = Value::Record();
    rec.Add("handle", Value::Int(r->handle));
    rec.Add("connection", Value::Int(r->connection));
    rec.Add("task", Value::Int(r->task));
    rec.Add("modified", Value::Int(r->modified));
    // Each record's numbers are copied into the list, so nothing in the reply points into the
    // registry after the unlock.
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
  // Each line's level is dropped and its text kept, in log order.
  for (const auto& [level, text] : NewLogLines(s)) lines.items.push_back(Value::Text(text));
  return lines;
}

// Gives seconds/replicaNumber/event, for example "1000/1/3".
std::string TimestampText(const TIMESTAMP& t) {
  return std::to_string(t.seconds) + "/" + std::to_string(t.replicaNumber) + "/" +
         std::to_string(t.event);
}

Reply StreamTimestamp(Session& s, const Args& a) {
  uint32_t id = ParseEntry(a[0]);
  // The first character alone decides: "12" is parsed as an attribute ID, and so is "12x", while
  // any other word, even an empty one, is looked up as a name.
  bool numeric = !a[1].empty() && a[1][0] >= '0' && a[1][0] <= '9';
  uint32_t attr = numeric ? ParseU32(a[1], "attribute ID") : simhost::AttributeID(a[1]);
  // Copied before the update, so that the reply can show the old time beside the new one.
  const TIMESTAMP before = simhost::EntryModificationTime(id);
  ZHOST_EXPORT(s.plugin, UpdateTimestampOnStream)(id, attr);
  Reply r;
  r.fields.Add("entry_modified_before", Value::Text(TimestampText(before)));
  r.fields.Add("entry_modified", Value::Text(TimestampText(simhost::EntryModificationTime(id))));
  // The value's time is looked up by attribute name, so it is left out when the attribute was
  // given as a number, and also when the host has none to return.
  if (!numeric)
    if (auto t = simhost::ValueModificationTime(id, a[1]))
      r.fields.Add("value_modified", Value::Text(TimestampText(*t)));
  r.fields.Add("outcome", Outcome(s));
  return r;
}

Reply ReferenceTimestamp(Session& s, const Args& a) {
  // Only the logged lines are shown here; no times are compared as stream-timestamp does.
  ZHOST_EXPORT(s.plugin, UpdateLocalIDReferenceTimestamp)(ParseEntry(a[0]));
  Reply r;
  r.fields.Add("outcome", Outcome(s));
  return r;
}

}  // namespace

// The two numbers in each row are the fewest and most arguments. The handlers index their
// arguments without checking, so the minimum must cover the highest index used: StreamValidate
// reads a[2], hence 3. The order of the rows is their order in --help.
void AddStreamCommands(std::vector<Command>& t) {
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
