// Following a live directory: the host keeps a content-synchronisation search
// open on an LDAP server (refreshAndPersist) and applies every change that
// arrives to its model, resuming from the sync cookie after a lost connection
// and failing over to the next server of a replicated directory.
#pragma once

#include <ldap.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ldap_owners.h"
#include "base/mutex.h"
#include "host/thread_annotations.h"
#include "sync/applier.h"
#include "sync/options.h"

namespace zhost {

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
  // A server that sends more sync ID sets than this in one refresh, or in one window of the
  // persist phase, keeps the host busy for nothing: it is left as a lost one is.
  static constexpr uint64_t kMaxIdSets = 10000;
  static constexpr int kIdSetWindowSeconds = 60;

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
  // What the servers followed have sent so far, entries and present marks of entries, counted
  // by the sync thread: while a refresh goes on, it grows.
  uint64_t Received() const { return received_.load(std::memory_order_relaxed); }
  // Forgets the latencies measured so far.
  void ResetLags() ZARV_EXCLUDES(mu_);

 private:
  // How one search of a connection ended: stopped, connection lost, a full reload asked for (the
  // server asked for one, or refused the cookie), or done (a refresh or a poll finished; the next
  // one comes after the interval).
  enum class Outcome { kStopped, kLost, kReload, kPolled };

  // The sync thread (sync/follower.cpp): connects to the servers in failover order, with a backoff
  // once every one has failed, and runs Follow or Poll on each connection until it is lost.
  void Run();
  // A connection to `uri` made as every connection of the host is (ldap/connection.h): TLS as
  // the options say, then a simple bind, SASL EXTERNAL on ldapi://, or an anonymous one; over
  // TCP, with keepalive probes after --sync-idle seconds of silence. Null with the reason in
  // `error`.
  LdapPtr Connect(const std::string& uri, std::string* error);
  // Whether the server's root DSE lists the sync control.
  bool HasSyncProvider(LDAP* ld);

  // The searches (sync/search.cpp), on the sync thread with no lock held.
  // One sync search from the cookie held, refreshOnly or refreshAndPersist, until it ends, the
  // connection is lost or Stop is called. A server silent for --sync-idle seconds is probed
  // (WhoAmI); one that does not answer within --sync-probe-timeout, or whose refresh does not end
  // within --sync-refresh-timeout, is left (kLost, the reason in leftBecause_).
  Outcome Follow(LDAP* ld, bool persist);
  // Without a sync provider: the whole subtree read again, every entry present.
  Outcome Poll(LDAP* ld);
  // Applies one entry the server sent in `state` (an LDAP_SYNC_* state) to the model and records
  // its lag (from its entryCSN).
  void Entry(EntryRecord record, int state, const std::string& uuid);
  // Applies a sync info message (any other intermediate response is ignored); false when the
  // message breaks the protocol (*error says how) or passes a bound (leftBecause_ says which).
  bool Intermediate(LDAP* ld, LDAPMessage* msg, std::string* error);
  // Counts a sync ID set against its bound (kMaxIdSets in one refresh, or in one
  // kIdSetWindowSeconds of the persist phase); false, with leftBecause_ set, past it.
  bool TakeIdSet();

  // Keeps `cookie`, when there is one, to resume from, with the CSNs it names as applied.
  void SetCookie(const std::optional<std::string>& cookie) ZARV_EXCLUDES(mu_);
  // Sets the last error and writes it to stderr.
  void Note(const std::string& line) ZARV_EXCLUDES(mu_);
  // A state of the connection that is not following (a server down, a search or a cookie
  // refused): sets the last error, and writes it to stderr once until a refresh finishes again,
  // so that a server away for long costs a line per state, not one per attempt.
  void Trouble(const std::string& line) ZARV_EXCLUDES(mu_);
  // A refresh finished on the server followed now: the phase moves on (to `mode`, unless empty), a
  // wait for the server's state may end, and after a trouble stderr says which server is followed.
  void Refreshed(const std::string& mode) ZARV_EXCLUDES(mu_);
  // Waits `milliseconds`, or less when Stop is called or WaitSync asks for a poll.
  void SleepFor(int milliseconds) ZARV_EXCLUDES(mu_);

  SyncOptions options_;
  // Why the last connection was left, when the sync thread left it (a probe unanswered, a
  // refresh past its deadline); the sync thread's own.
  std::string leftBecause_;
  // The sync ID sets taken since the search's refresh began, or, after it, since idSetsSince_;
  // whether they are counted in the persist phase. The sync thread's own.
  uint64_t idSets_ = 0;
  std::chrono::steady_clock::time_point idSetsSince_;
  bool idSetsPersist_ = false;
  SyncApplier applier_;  // the sync thread's own
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> received_{0};  // written by the sync thread only (Received)

  // Guards what follows; never held while calling into the host or the server.
  mutable Mutex mu_;
  std::condition_variable_any changed_;  // the cookie, the phase or the polls moved
  SyncStatus status_ ZARV_GUARDED_BY(mu_);
  std::string cookie_ ZARV_GUARDED_BY(mu_);  // the raw cookie to resume from ("" for none)
  // The latest CSN applied, by server ID, from every cookie received.
  std::map<std::string, std::string> appliedCsns_ ZARV_GUARDED_BY(mu_);
  bool refreshed_ ZARV_GUARDED_BY(mu_) = false;
  // The first refresh or poll has ended: what comes after it is a change, whose lag counts;
  // before, the entries brought are the first load, whose CSNs tell their age, not a lag.
  bool loaded_ ZARV_GUARDED_BY(mu_) = false;
  uint64_t pollsStarted_ ZARV_GUARDED_BY(mu_) = 0;
  uint64_t pollsDone_ ZARV_GUARDED_BY(mu_) = 0;
  bool pollNow_ ZARV_GUARDED_BY(mu_) = false;
  std::vector<double> lags_ ZARV_GUARDED_BY(mu_);
  // The troubles written to stderr since the last refresh finished; a refresh after any of them,
  // or after a reconnect, writes which server is followed.
  std::set<std::string> told_ ZARV_GUARDED_BY(mu_);
  bool reconnected_ ZARV_GUARDED_BY(mu_) = false;
};

}  // namespace zhost
