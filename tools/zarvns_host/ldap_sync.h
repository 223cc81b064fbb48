// Following a live directory: the host keeps a content-synchronisation search
// open on an LDAP server (refreshAndPersist) and applies every change that
// arrives to its model, resuming from the sync cookie after a lost connection
// and failing over to the next server of a replicated directory.
#pragma once

#include <ldap.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/thread_annotations.h"
#include "simhost/mutex.h"
#include "sync_apply.h"

namespace zhost {

// What --follow and its companions give.
struct SyncOptions {
  std::vector<std::string> uris;  // --follow URI, in failover order (several, or comma-separated)
  std::string base;               // --follow-base DN
  std::string bindDn,
      passwordFile;               // a simple bind; else SASL EXTERNAL on ldapi://, else anonymous
  int intervalSeconds = 5;        // --sync-interval: polling where there is no sync provider
  bool reportUidChanges = false;  // --report-uid-changes
};

// When `arg` is one of the options above, takes it (and its value through
// `value`) and returns true. Throws UsageError for a malformed one.
bool TakeSyncOption(const std::string& arg, const std::function<std::string()>& value,
                    SyncOptions& options);
// --follow-base with --follow, --follow-password-file with --follow-bind-dn, ...
void CheckSyncOptions(const SyncOptions& options);

struct SyncStatus {
  bool connected = false;
  std::string uri;   // the server followed now (or last)
  std::string mode;  // "persist", "refresh", "poll", or "down"
  std::string cookie;
  uint64_t applied = 0;     // changes applied to the model (adds, modifications, renames, deletes)
  uint64_t reconnects = 0;  // connections made after the first
  double lastLagMs = -1;    // from the change's CSN on the server to the model holding it
  size_t lagCount = 0;
  double lagMedianMs = -1, lagP99Ms = -1;
  std::string lastError;
};

// The sync runs on a thread of its own; Status and WaitSync are called from
// the command thread. The sync thread calls into the host (the model's
// changes, and the plug-in's mirk_rpc_handler for a UID report) with none of
// this object's state locked.
class DirectorySync {
 public:
  DirectorySync(SyncOptions options, SyncApplier::UidChanged uidChanged);
  ~DirectorySync();  // stops the sync thread
  DirectorySync(const DirectorySync&) = delete;
  DirectorySync& operator=(const DirectorySync&) = delete;

  void Start() ZARV_EXCLUDES(mu_);
  void Stop() ZARV_EXCLUDES(mu_);
  SyncStatus Status() const ZARV_EXCLUDES(mu_);
  // Returns once the model holds every change the followed server held when it
  // was called (its contextCSN, or, when polling, the next poll's result);
  // false with the reason on timeout or when no server answers.
  bool WaitSync(double timeoutSeconds, std::string* error) ZARV_EXCLUDES(mu_);
  // Forgets the latencies measured so far.
  void ResetLags() ZARV_EXCLUDES(mu_);

 private:
  enum class Outcome { kStopped, kLost, kReload, kPolled };
  void Run();
  LDAP* Connect(const std::string& uri, std::string* error);
  bool HasSyncProvider(LDAP* ld);
  Outcome Follow(LDAP* ld, bool persist);
  Outcome Poll(LDAP* ld);
  void Entry(LDAP* ld, LDAPMessage* msg, int state, const std::string& uuid);
  void Intermediate(LDAP* ld, LDAPMessage* msg);
  void SetCookie(const berval& cookie);
  void Note(const std::string& line);
  void SleepFor(int milliseconds);

  SyncOptions options_;
  std::string password_;
  SyncApplier applier_;  // the sync thread's own
  std::thread thread_;
  std::atomic<bool> stop_{false};

  // Guards what follows; never held while calling into the host or the server.
  mutable simhost::detail::Mutex mu_;
  std::condition_variable_any changed_;  // the cookie, the phase or the polls moved
  SyncStatus status_ ZARV_GUARDED_BY(mu_);
  std::string cookie_ ZARV_GUARDED_BY(mu_);  // the raw cookie to resume from ("" for none)
  // The latest CSN applied, by server ID, from every cookie received.
  std::map<std::string, std::string> appliedCsns_ ZARV_GUARDED_BY(mu_);
  bool refreshed_ ZARV_GUARDED_BY(mu_) = false;
  uint64_t pollsStarted_ ZARV_GUARDED_BY(mu_) = 0;
  uint64_t pollsDone_ ZARV_GUARDED_BY(mu_) = 0;
  bool pollNow_ ZARV_GUARDED_BY(mu_) = false;
  std::vector<double> lags_ ZARV_GUARDED_BY(mu_);
};

}  // namespace zhost
