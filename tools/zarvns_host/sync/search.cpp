// The sync client's searches: the sync search and its message loop, the poll of a directory
// without a sync provider, and each entry they bring applied to the model.
#include "ldap/search.h"

#include <chrono>
#include <memory>
#include <optional>

#include "directory/dn.h"
#include "ldap/entry_decoder.h"
#include "sync/cookie.h"
#include "sync/follower.h"
#include "sync/protocol.h"

namespace zhost {

namespace {

constexpr int kPollMs = 200;  // how often a waiting search looks at the stop flag
// The poll's pages, and the longest wait for each message of the server while polling.
constexpr int kPollPageSize = 1000;
constexpr int kPollTimeoutSeconds = 60;
constexpr size_t kMaxLagSamples = 1000000;

using Clock = std::chrono::system_clock;

// A DN without the base ("" for the base itself or a DN outside it).
std::string NameBelow(const std::string& dn, const std::string& base) {
  std::string problem;
  return BelowBase(dn, base, &problem).value_or("");
}

}  // namespace

void DirectorySync::Entry(EntryRecord record, int state, const std::string& uuid) {
  received_.fetch_add(1, std::memory_order_relaxed);
  if (state == LDAP_SYNC_PRESENT) {
    applier_.MarkPresent(uuid);
    return;
  }
  uint64_t before = applier_.applied();
  std::string csn;
  if (state == LDAP_SYNC_DELETE) {
    applier_.Remove(uuid, NameBelow(record.dn, options_.base));
  } else {
    csn = FirstValue(record, "entryCSN");
    std::string error;
    if (!applier_.Upsert(uuid, std::move(record), &error)) Note("sync: " + error);
  }
  if (applier_.applied() == before) return;
  auto now = Clock::now();
  MutexLock lock(mu_);
  status_.applied = applier_.applied();
  if (auto when = CsnTime(csn); when && loaded_) {
    double lag = std::chrono::duration<double, std::milli>(now - *when).count();
    status_.lastLagMs = lag;
    if (lags_.size() < kMaxLagSamples) lags_.push_back(lag);
  }
}

bool DirectorySync::Intermediate(LDAP* ld, LDAPMessage* msg, std::string* error) {
  std::optional<SyncInfo> info = IntermediateSyncInfo(ld, msg, error);
  if (!info) return error->empty();
  switch (info->kind) {
    case SyncInfo::Kind::kNewCookie:
      SetCookie(info->cookie);
      return true;
    case SyncInfo::Kind::kRefreshDelete:
    case SyncInfo::Kind::kRefreshPresent:
      // The end of a present phase, or of a refresh from scratch (a reload): what was not
      // reported present is gone.
      if (info->kind == SyncInfo::Kind::kRefreshPresent || applier_.fromScratch())
        applier_.EndPresentPhase();
      {
        MutexLock lock(mu_);
        status_.applied = applier_.applied();
      }
      SetCookie(info->cookie);
      if (info->refreshDone) Refreshed("persist");
      changed_.notify_all();
      return true;
    case SyncInfo::Kind::kIdSet:
      if (!TakeIdSet()) return false;
      received_.fetch_add(info->uuids.size(), std::memory_order_relaxed);
      for (const std::string& uuid : info->uuids) {
        if (info->refreshDeletes)
          applier_.Remove(uuid, "");
        else
          applier_.MarkPresent(uuid);
      }
      {
        MutexLock lock(mu_);
        status_.applied = applier_.applied();
      }
      SetCookie(info->cookie);
      return true;
  }
  return true;
}

bool DirectorySync::TakeIdSet() {
  bool persist = false;
  {
    MutexLock lock(mu_);
    persist = refreshed_;
  }
  // The refresh's count ends with it; the persist phase's, with each window.
  auto now = std::chrono::steady_clock::now();
  if (persist != idSetsPersist_ ||
      (persist && now - idSetsSince_ >= std::chrono::seconds(kIdSetWindowSeconds))) {
    idSets_ = 0;
    idSetsSince_ = now;
    idSetsPersist_ = persist;
  }
  if (++idSets_ <= kMaxIdSets) return true;
  leftBecause_ = "it sent more than " + std::to_string(kMaxIdSets) + " sync ID sets " +
                 (persist ? "in " + std::to_string(kIdSetWindowSeconds) + " s" : "in one refresh");
  return false;
}

DirectorySync::Outcome DirectorySync::Follow(LDAP* ld, bool persist) {
  std::string cookie;
  {
    MutexLock lock(mu_);
    cookie = cookie_;
    refreshed_ = false;
    status_.mode = "refresh";
  }
  ControlPtr control =
      SyncRequestControl(persist ? LDAP_SYNC_REFRESH_AND_PERSIST : LDAP_SYNC_REFRESH_ONLY, cookie);
  if (control == nullptr) return Outcome::kLost;
  LDAPControl* controls[] = {control.get(), nullptr};
  char all[] = "*", csnAttr[] = "entryCSN";
  char* attrs[] = {all, csnAttr, nullptr};
  int msgid = 0;
  int rc = ldap_search_ext(ld, options_.base.c_str(), LDAP_SCOPE_SUBTREE, "(objectClass=*)", attrs,
                           0, controls, nullptr, nullptr, 0, &msgid);
  control.reset();
  if (rc != LDAP_SUCCESS) {
    Trouble("sync: the sync search of '" + options_.base + "' failed: " + ldap_err2string(rc));
    return Outcome::kLost;
  }
  applier_.BeginRefresh(cookie.empty());
  idSets_ = 0;
  idSetsPersist_ = false;
  using Steady = std::chrono::steady_clock;
  const Steady::time_point began = Steady::now();
  Steady::time_point heard = began, probed = began;
  const auto idle = std::chrono::seconds(options_.idleSeconds);
  const auto probeTimeout = std::chrono::seconds(options_.probeTimeoutSeconds);
  const auto refreshTimeout = std::chrono::seconds(options_.refreshTimeoutSeconds);
  int probe = -1;  // the message ID of the WhoAmI sent to a silent server, while unanswered
  while (!stop_) {
    timeval tv{0, kPollMs * 1000};
    MessagePtr msg;
    rc = ldap_result(ld, msgid, LDAP_MSG_ONE, &tv, msg.out());
    if (rc < 0) return Outcome::kLost;
    // A server that is there but answers nothing (stopped, or its threads stuck) is left.
    Steady::time_point now = Steady::now();
    if (rc > 0) heard = now;
    if (probe >= 0) {
      timeval poll{0, 0};
      MessagePtr answer;
      int got = ldap_result(ld, probe, LDAP_MSG_ALL, &poll, answer.out());
      if (got < 0) return Outcome::kLost;
      if (got > 0) {
        probe = -1;
        heard = now;
      } else if (now - probed >= probeTimeout) {
        leftBecause_ =
            "no answer for " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - heard).count()) +
            " s";
        return Outcome::kLost;
      }
    } else if (now - heard >= idle) {
      if (ldap_whoami(ld, nullptr, nullptr, &probe) != LDAP_SUCCESS) return Outcome::kLost;
      probed = now;
    }
    if (now - began >= refreshTimeout) {
      bool refreshed = false;
      {
        MutexLock lock(mu_);
        refreshed = refreshed_;
      }
      if (!refreshed) {
        leftBecause_ =
            "the refresh did not end in " + std::to_string(options_.refreshTimeoutSeconds) + " s";
        return Outcome::kLost;
      }
    }
    if (rc == 0) continue;
    // A message that breaks the protocol ends the connection, as a lost server does.
    std::string broken;
    auto breaks = [&] {
      if (broken.empty()) return false;
      std::string uri;
      {
        MutexLock lock(mu_);
        uri = status_.uri;
      }
      Trouble("sync: " + uri + " broke the protocol: " + broken + "; reconnecting");
      return true;
    };
    if (rc == LDAP_RES_SEARCH_ENTRY) {
      if (std::optional<SyncState> state = EntrySyncState(ld, msg.get(), &broken)) {
        EntryRecord record;
        if (DecodeEntry(ld, msg.get(), &record))
          Entry(std::move(record), state->state, state->uuid);
        else
          Note("sync: a malformed entry in the sync search of '" + options_.base + "' is skipped");
        SetCookie(state->cookie);
      } else if (breaks()) {
        return Outcome::kLost;
      }
    } else if (rc == LDAP_RES_INTERMEDIATE) {
      if (!Intermediate(ld, msg.get(), &broken) && (breaks() || !leftBecause_.empty()))
        return Outcome::kLost;
    } else if (rc == LDAP_RES_SEARCH_RESULT) {
      int code = 0;
      TextPtr text;
      ControlsPtr resultControls;
      int parsed = ldap_parse_result(ld, msg.get(), &code, nullptr, text.out(), nullptr,
                                     resultControls.out(), 0);
      if (parsed != LDAP_SUCCESS)
        broken = std::string("a search result that cannot be read: ") + ldap_err2string(parsed);
      std::string diagnostic = text != nullptr ? ServerText(text.get()) : "";
      std::optional<SyncDone> done;
      if (broken.empty() && code == LDAP_SUCCESS)
        done = ResultSyncDone(resultControls.get(), &broken);
      if (done) {
        if (!done->refreshDeletes || applier_.fromScratch()) applier_.EndPresentPhase();
        SetCookie(done->cookie);
      }
      if (breaks()) return Outcome::kLost;
      std::string why = ldap_err2string(code) + (diagnostic.empty() ? "" : " (" + diagnostic + ")");
      // A server that asks for a reload, or refuses the search of a cookie (one newer than its
      // own state after it lost its last changes, or one it cannot read), is read again whole:
      // the IDs stay, as the identity map keeps them.
      if (code == LDAP_SYNC_REFRESH_REQUIRED || (code != LDAP_SUCCESS && !cookie.empty())) {
        Trouble("sync: " + options_.base +
                (code == LDAP_SYNC_REFRESH_REQUIRED
                     ? ": the server asks for a full reload (the cookie is too old)"
                     : ": the server refuses the cookie: " + why + "; reading the tree again"));
        MutexLock lock(mu_);
        cookie_.clear();
        appliedCsns_.clear();
        return Outcome::kReload;
      }
      if (code != LDAP_SUCCESS) {
        Trouble("sync: the sync search ended: " + why);
        return Outcome::kLost;
      }
      {
        MutexLock lock(mu_);
        status_.applied = applier_.applied();
      }
      Refreshed("");
      return Outcome::kPolled;
    }
  }
  ldap_abandon_ext(ld, msgid, nullptr, nullptr);
  return Outcome::kStopped;
}

// Without a sync provider: the whole subtree read again, every entry present.
DirectorySync::Outcome DirectorySync::Poll(LDAP* ld) {
  {
    MutexLock lock(mu_);
    ++pollsStarted_;
    pollNow_ = false;
    status_.mode = "poll";
  }
  // Page by page, each entry applied as it comes: the poll holds one message at a time, and no
  // size limit of the server on one search stops it.
  applier_.BeginRefresh(true);
  SubtreeSearch request{
      options_.base,       {"*", "entryUUID", "entryCSN"}, kPollPageSize,
      kPollTimeoutSeconds, options_.readDeadlineSeconds,   options_.maxMessageBytes};
  SearchEnd end = SearchSubtree(
      ld, request,
      [&](EntryRecord record) {
        std::string uuid = FirstValue(record, "entryUUID");
        // An entry the server gives no UUID is keyed by its name's comparable form.
        if (uuid.empty()) {
          std::string key = ComparableName(record.dn);
          uuid = "dn:" + (key.empty() ? record.dn : key);
        }
        Entry(std::move(record), LDAP_SYNC_ADD, uuid);
      },
      [&] { return !stop_; });
  if (end.stopped) return Outcome::kStopped;
  if (!end.ok()) {
    // What was applied stands; what is gone is found by the next poll that reads every page.
    Trouble("sync: the poll of '" + options_.base + "' failed: " +
            (end.refused.empty() ? ldap_err2string(end.rc) : "the server sent " + end.refused));
    // A server that breaks the protocol or the bounds is left, as a lost one is.
    return end.rc == LDAP_SERVER_DOWN || end.rc == LDAP_TIMEOUT || !end.refused.empty()
               ? Outcome::kLost
               : Outcome::kPolled;
  }
  applier_.EndPresentPhase();
  {
    MutexLock lock(mu_);
    status_.applied = applier_.applied();
    ++pollsDone_;
  }
  Refreshed("");
  return Outcome::kPolled;
}

}  // namespace zhost
