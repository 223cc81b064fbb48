// User-management commands: UID reports sent as request messages through
// mirk_rpc_handler, waiting for the background worker, and the report queue.
#include <cstring>

#include "commands/commands.h"
#include "host/host.h"
#include "simhost/control.h"
#include "simhost/control_walk.h"
#include "zarvns.h"

namespace zhost {

int SendUidReport(Plugin& plugin, uint32_t uid, const std::string& dn, int* replyLength) {
  auto handler = ZHOST_EXPORT(plugin, mirk_rpc_handler);

  // Verb 0: the UID as an Int32 field, the DN as a Data field with its terminator,
  // in the host's own comma form when libldap reads it (the server's escapes are
  // not the host's), else as given.
  std::string name = HostName(dn);
  if (name.empty()) name = dn;
  Request m(kMirkReportUIDEvent);
  m.Int(static_cast<int32_t>(uid)).Data(name.c_str(), static_cast<uint32_t>(name.size() + 1));
  HeapReply r;
  int status = handler(m.size(), m.data(), &r.length, &r.data);
  *replyLength = r.length;
  return status;
}

Value WorkerLines(const Session& s, size_t from) {
  Value lines = Value::List();
  for (const auto& [level, text] : LogLinesFrom(s, from))
    if (text.rfind("MirkQueueProc:", 0) == 0 || text.rfind("ProcessUIDEvent:", 0) == 0 ||
        text.rfind("RemoveDNFromQueue:", 0) == 0)
      lines.items.push_back(Value::Text(text));
  return lines;
}

namespace {

Reply ReportUid(Session& s, const Args& a) {
  bool wait = !a.Has("--no-wait");
  uint32_t uid = ParseU32(a[0], "UID");
  Reply out;
  int replyLength = 0;
  out.status = SendUidReport(s.plugin, uid, a[1], &replyLength);
  out.fields.Add("reply_length", Value::Int(replyLength));
  if (wait) {
    simhost::WaitForTasks();
    out.fields.Add("worker", WorkerLines(s, s.marks.worker.value_or(s.marks.log)));
    s.marks.worker.reset();
  } else if (!s.marks.worker) {
    // The worker runs on; wait shows its lines, also those written meanwhile.
    s.marks.worker = s.marks.log;
  }
  return out;
}

Reply Wait(Session& s, const Args&) {
  simhost::WaitForTasks();
  Reply out;
  out.fields.Add("worker", WorkerLines(s, s.marks.worker.value_or(s.marks.log)));
  s.marks.worker.reset();
  return out;
}

Reply Queue(Session& s, const Args&) {
  auto* head = ZHOST_EXPORT(s.plugin, MirkQueue);
  auto* mutex = ZHOST_EXPORT(s.plugin, MirkQueueMutex);
  Reply out;
  out.fields.Add("queue_exists", Value::Bool(*mutex != nullptr));
  Value list = Value::List();
  if (*mutex != nullptr) {
    Rix_MutexAcquire(*mutex);
    for (const UidQueueElement* e = *head; e != nullptr; e = e->link) {
      Value rec = Value::Record();
      rec.Add("uid", Value::Int(e->uid));
      rec.Add("dn", Value::Text(std::string(e->dn, strnlen(e->dn, sizeof e->dn))));
      list.items.push_back(rec);
    }
    Rix_MutexRelease(*mutex);
  }
  out.fields.Add("reports", list);
  return out;
}

// The queue's life-cycle calls must not overlap a running worker: both wait for the workers.
Reply QueueInit(Session& s, const Args&) {
  simhost::WaitForTasks();
  Reply out;
  out.status = ZHOST_EXPORT(s.plugin, InitializeMirkQueue)();
  return out;
}

Reply QueueCleanup(Session& s, const Args&) {
  simhost::WaitForTasks();
  ZHOST_EXPORT(s.plugin, CleanupMirkQueue)();
  return Reply{};
}

Reply UidCache(Session&, const Args& a) {
  uint32_t id = ParseEntry(a[0]);
  Reply out;
  out.fields.Add("entry", EntryValue(id));
  auto uid = simhost::CachedUid(id);
  out.fields.Add("cached", Value::Bool(uid.has_value()));
  if (uid) out.fields.Add("uid", Value::Int(*uid));
  return out;
}

}  // namespace

void AddUidCommands(std::vector<Command>& t) {
  t.push_back({"report-uid",
               "UID DN",
               "a UID report (DN in comma form) through mirk_rpc_handler; waits for the worker",
               2,
               2,
               ReportUid,
               {{"--no-wait"}}});
  t.push_back({"wait", "", "wait for the background workers and show their lines", 0, 0, Wait});
  t.push_back({"queue", "", "the UID reports waiting in the queue (MirkQueue)", 0, 0, Queue});
  t.push_back({"queue-init", "", "InitializeMirkQueue (run at start)", 0, 0, QueueInit});
  t.push_back({"queue-cleanup", "", "CleanupMirkQueue (run at exit)", 0, 0, QueueCleanup});
  t.push_back({"uid-cache", "ENTRY", "the host's local UID map for an entry", 1, 1, UidCache});
}

}  // namespace zhost
