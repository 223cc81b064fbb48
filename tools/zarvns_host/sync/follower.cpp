// The content-synchronisation client (RFC 4533) that keeps the model following a live directory:
// its thread, its connections to the servers in failover order, and the wait for a server's state.
#include "sync/follower.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>

#include "base/args.h"
#include "ldap/connection.h"
#include "ldap/search.h"
#include "sync/cookie.h"
#include "sync/protocol.h"

namespace zhost {

namespace {

constexpr int kNetworkTimeoutSeconds = 3;
// The wait before an attempt after a failed one doubles from the first to the longest; a
// refresh that finishes starts it again from the first.
constexpr int kFirstBackoffMs = 100;
constexpr int kMaxBackoffMs = 2000;
constexpr size_t kMaxToldTroubles = 64;

// Over TCP, the kernel probes a silent connection after `idleSeconds` and gives it up after three
// probes unanswered a few seconds apart: a server gone without a word (its host down, the
// network cut) ends the connection even with nothing to send.
void KeepAlive(LDAP* ld, int idleSeconds) {
  int fd = -1;
  if (ldap_get_option(ld, LDAP_OPT_DESC, &fd) != LDAP_OPT_SUCCESS || fd < 0) return;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (address.ss_family != AF_INET && address.ss_family != AF_INET6))
    return;  // a local socket: a server that stopped is found by the idle probe alone
  int on = 1, interval = 2, count = 3;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0 ||
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0)
    std::cerr << "zarvns-host: sync: no TCP keepalive on the connection: " << std::strerror(errno)
              << std::endl;
}

}  // namespace

DirectorySync::DirectorySync(SyncOptions options, SyncApplier::UidChanged uidChanged)
    : options_(std::move(options)), applier_(options_.base, std::move(uidChanged)) {
  // A write to a server that has gone (the unbind after a lost connection, on an ldapi:// socket
  // at once) must fail with EPIPE, not end the program.
  signal(SIGPIPE, SIG_IGN);
  // The password file is read at each connection and wiped after its bind; read once here so
  // that a file that cannot be read is said at the start.
  if (!options_.passwordFile.empty()) {
    std::string password = ReadPasswordFile(options_.passwordFile);
    WipeText(password);
  }
  status_.mode = "down";
}

DirectorySync::~DirectorySync() {
  Stop();
}

void DirectorySync::Start() {
  thread_ = std::thread([this] { Run(); });
}

void DirectorySync::Stop() {
  {
    MutexLock lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

SyncStatus DirectorySync::Status() const {
  MutexLock lock(mu_);
  SyncStatus s = status_;
  s.cookie = cookie_;
  s.lagCount = lags_.size();
  if (!lags_.empty()) {
    std::vector<double> sorted = lags_;
    std::sort(sorted.begin(), sorted.end());
    s.lagMedianMs = sorted[sorted.size() / 2];
    s.lagP99Ms = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  }
  return s;
}

void DirectorySync::ResetLags() {
  MutexLock lock(mu_);
  lags_.clear();
}

void DirectorySync::Note(const std::string& line) {
  {
    MutexLock lock(mu_);
    status_.lastError = line;
  }
  std::cerr << "zarvns-host: " << line << std::endl;
}

void DirectorySync::Trouble(const std::string& line) {
  bool tell = false;
  {
    MutexLock lock(mu_);
    status_.lastError = line;
    // Bounded: a server whose every answer differs is told of until the set is full.
    if (told_.size() < kMaxToldTroubles) tell = told_.insert(line).second;
  }
  if (tell) std::cerr << "zarvns-host: " << line << std::endl;
}

void DirectorySync::Refreshed(const std::string& mode) {
  std::string line;
  {
    MutexLock lock(mu_);
    refreshed_ = true;
    loaded_ = true;
    if (!mode.empty()) status_.mode = mode;
    if (!told_.empty() || reconnected_) line = "sync: following " + status_.uri;
    told_.clear();
    reconnected_ = false;
  }
  changed_.notify_all();
  if (!line.empty()) std::cerr << "zarvns-host: " << line << std::endl;
}

void DirectorySync::SleepFor(int milliseconds) {
  MutexLock lock(mu_);
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                    [&]() ZARV_REQUIRES(mu_) { return stop_.load() || pollNow_; });
}

LdapPtr DirectorySync::Connect(const std::string& uri, std::string* error) {
  if (options_.connect) return options_.connect(uri, error);
  ConnectionSettings settings;
  settings.uri = uri;
  settings.bindDn = options_.bindDn;
  settings.passwordFile = options_.passwordFile;
  settings.caFile = options_.caFile;
  settings.startTls = options_.startTls && uri.rfind("ldap://", 0) == 0;
  settings.allowCleartextBind = options_.allowCleartextBind;
  settings.maxMessageBytes = options_.maxMessageBytes;
  settings.timeoutSeconds = kNetworkTimeoutSeconds;
  LdapPtr ld;
  try {
    ld = zhost::Connect(settings);
  } catch (const LdapError& e) {
    *error = e.what();
    return nullptr;
  }
  KeepAlive(ld.get(), options_.idleSeconds);
  return ld;
}

bool DirectorySync::HasSyncProvider(LDAP* ld) {
  int rc = LDAP_SUCCESS;
  for (const std::string& oid :
       ReadAttribute(ld, "", "supportedControl", kNetworkTimeoutSeconds, &rc))
    if (oid == LDAP_CONTROL_SYNC) return true;
  return false;
}

void DirectorySync::SetCookie(const std::optional<std::string>& cookie) {
  if (!cookie) return;
  {
    MutexLock lock(mu_);
    cookie_ = *cookie;
    for (auto& [sid, csn] : CookieCsns(cookie_))
      if (appliedCsns_[sid] < csn) appliedCsns_[sid] = csn;
  }
  changed_.notify_all();
}

void DirectorySync::Run() {
  size_t index = 0;
  int backoff = kFirstBackoffMs;
  // Waits before the next attempt, from the second failed one on.
  auto backOff = [&] {
    SleepFor(backoff);
    backoff = std::min(backoff * 2, kMaxBackoffMs);
  };
  bool first = true;
  std::vector<bool> toldNoProvider(options_.uris.size(), false);
  while (!stop_) {
    const std::string& uri = options_.uris[index];
    std::string error;
    LdapPtr connection = Connect(uri, &error);
    if (connection == nullptr) {
      Trouble("sync: " + error);
      index = (index + 1) % options_.uris.size();
      if (index == 0) backOff();
      continue;
    }
    LDAP* ld = connection.get();
    bool provider = HasSyncProvider(ld);
    {
      MutexLock lock(mu_);
      status_.connected = true;
      status_.uri = uri;
      status_.reconnects += first ? 0 : 1;
      reconnected_ = reconnected_ || !first;
    }
    first = false;
    if (!provider && !toldNoProvider[index]) {
      std::cerr << "zarvns-host: sync: " << uri
                << " offers no sync provider; reading the tree again every "
                << options_.intervalSeconds << " s" << std::endl;
      toldNoProvider[index] = true;
    }
    Outcome outcome = Outcome::kPolled;
    while (!stop_) {
      outcome = provider ? Follow(ld, true) : Poll(ld);
      bool refreshed = false;
      {
        MutexLock lock(mu_);
        refreshed = refreshed_;
      }
      if (refreshed) backoff = kFirstBackoffMs;
      if (outcome == Outcome::kReload) {
        // A server that asks for a reload again and again is asked less and less often.
        if (!refreshed && backoff > kFirstBackoffMs) SleepFor(backoff);
        backoff = std::min(backoff * 2, kMaxBackoffMs);
        continue;
      }
      if (outcome != Outcome::kPolled) break;
      SleepFor(options_.intervalSeconds * 1000);
    }
    connection.reset();
    {
      MutexLock lock(mu_);
      status_.connected = false;
      status_.mode = "down";
      refreshed_ = false;
    }
    changed_.notify_all();
    if (outcome == Outcome::kLost) {
      Trouble("sync: lost " + uri + (leftBecause_.empty() ? "" : " (" + leftBecause_ + ")") +
              "; resuming from the cookie");
      leftBecause_.clear();
      index = (index + 1) % options_.uris.size();
      if (options_.uris.size() == 1 || index == 0) backOff();
    }
  }
}

bool DirectorySync::WaitSync(double timeoutSeconds, std::string* error) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(static_cast<int64_t>(timeoutSeconds * 1e6));
  std::vector<std::string> csns;
  std::string uri;  // the server asked last, on its connection `askedAt` of the sync thread
  uint64_t askedAt = 0;
  // What the server followed holds now: its contextCSN, one per server of a replicated
  // directory. A server that does not answer is asked again once the sync thread has left it.
  for (;;) {
    {
      MutexLock lock(mu_);
      // Until a server answers, there is nothing to ask it.
      if (!changed_.wait_until(lock, deadline, [&]() ZARV_REQUIRES(mu_) {
            return (status_.connected &&
                    (uri.empty() || status_.uri != uri || status_.reconnects != askedAt)) ||
                   stop_.load();
          })) {
        if (error->empty()) *error = "no server of the directory answers";
        return false;
      }
      if (stop_) {
        *error = "the sync is stopped";
        return false;
      }
      if (status_.mode == "poll") {
        uint64_t target = pollsStarted_ + 1;
        pollNow_ = true;
        changed_.notify_all();
        if (changed_.wait_until(lock, deadline,
                                [&]() ZARV_REQUIRES(mu_) { return pollsDone_ >= target; }))
          return true;
        *error = "no poll finished in time";
        return false;
      }
      uri = status_.uri;
      askedAt = status_.reconnects;
    }
    std::string connectError;
    LdapPtr ld = Connect(uri, &connectError);
    if (ld == nullptr) {
      *error = connectError;
      continue;
    }
    int rc = LDAP_SUCCESS;
    csns = ReadAttribute(ld.get(), options_.base, "contextCSN", kNetworkTimeoutSeconds, &rc);
    if (rc == LDAP_SUCCESS) break;
    *error = uri + ": cannot read the base's contextCSN: " + ldap_err2string(rc);
    if (rc != LDAP_SERVER_DOWN && rc != LDAP_TIMEOUT && rc != LDAP_TIMELIMIT_EXCEEDED) return false;
  }
  MutexLock lock(mu_);
  if (changed_.wait_until(lock, deadline, [&]() ZARV_REQUIRES(mu_) {
        return refreshed_ && Covers(appliedCsns_, csns);
      }))
    return true;
  *error = "the host had not caught up with " + uri + " in time";
  return false;
}

}  // namespace zhost
