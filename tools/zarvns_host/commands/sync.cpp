// Commands about the live directory the host follows: its state, and waiting for it.
#include "commands/commands.h"
#include "simhost/control.h"
#include "sync/follower.h"

namespace zhost {

namespace {

// Both handlers call this before anything else, so without a follower they are refused with no
// reply built. The reference is to an object the session owns.
DirectorySync& Need(Session& s) {
  if (s.services.follower == nullptr)
    throw UsageError("the host follows no directory (start it with --follow URI)");
  return *s.services.follower;
}

// Milliseconds become whole microseconds, the fraction cut off: 2.5 gives 2500 and 0.0004 gives 0.
// Any negative input gives -1.
Value Micros(double ms) {
  return Value::Int(ms < 0 ? -1 : static_cast<int64_t>(ms * 1000));
}

Reply SyncStatusCommand(Session& s, const Args& a) {
  DirectorySync& sync = Need(s);
  // One copy of the status serves every field below.
  SyncStatus st = sync.Status();
  Reply out;
  out.fields.Add("connected", Value::Bool(st.connected));
  out.fields.Add("server", Value::Text(st.uri));
  out.fields.Add("mode", Value::Text(st.mode));
  out.fields.Add("cookie", Value::Text(st.cookie));
  out.fields.Add("applied", Value::Int(static_cast<int64_t>(st.applied)));
  out.fields.Add("reconnects", Value::Int(static_cast<int64_t>(st.reconnects)));
  out.fields.Add("last_lag_us", Micros(st.lastLagMs));
  out.fields.Add("lags", Value::Int(static_cast<int64_t>(st.lagCount)));
  out.fields.Add("lag_median_us", Micros(st.lagMedianMs));
  out.fields.Add("lag_p99_us", Micros(st.lagP99Ms));
  if (!st.lastError.empty()) out.fields.Add("last_note", Value::Text(st.lastError));
  // Reset after the status was taken, so this reply still shows the lags being cleared.
  if (a.Has("--reset-lags")) sync.ResetLags();
  return out;
}

Reply WaitSyncCommand(Session& s, const Args& a) {
  DirectorySync& sync = Need(s);
  double timeout = a.empty() ? 30 : ParseU32(a[0], "TIMEOUT (seconds)");
  std::string error;
  Reply out;
  // A failed wait does not end the command: the error is added, and the count and worker lines
  // still follow.
  bool ok = sync.WaitSync(timeout, &error);
  out.fields.Add("synced", Value::Bool(ok));
  if (!ok) {
    out.fields.Add("error", Value::Text(error));
    out.disagreement = true;
  }
  out.fields.Add("applied", Value::Int(static_cast<int64_t>(sync.Status().applied)));
  // The worker's lines for the UID reports that the changes sent (--report-uid-changes).
  simhost::WaitForTasks();
  // The tasks are waited for first so that their lines are in the log. The mark then moves to the
  // log's end: if it stood at 40 and the log now has 55 lines, the next wait-sync starts at 55.
  out.fields.Add("worker", WorkerLines(s, s.marks.syncWorker));
  s.marks.syncWorker = simhost::Logs().size();
  return out;
}

}  // namespace

void AddSyncCommands(std::vector<Command>& t) {
  t.push_back({"sync-status",
               "",
               "the followed server, mode, cookie, changes applied and their latency",
               0,
               0,
               SyncStatusCommand,
               {{"--reset-lags"}}});
  // At most one argument, which is why the handler tests only for an empty list before it reads
  // a[0].
  t.push_back({"wait-sync", "[TIMEOUT]",
               "wait until the host holds what the server held when asked (exit 1 on timeout)", 0,
               1, WaitSyncCommand});
}

}  // namespace zhost
