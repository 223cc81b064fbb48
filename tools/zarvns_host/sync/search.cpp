// The sync client's searches: the sync search and its message loop, the poll of a directory
// without a sync provider, and each entry they bring applied to the model.
#include <strings.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>

#include "sync/cookie.h"
#include "sync/follower.h"
#include "sync/protocol.h"

namespace zhost {

namespace {

constexpr int kPollMs = 200;  // how often a waiting search looks at the stop flag
constexpr size_t kMaxLagSamples = 1000000;

using Clock = std::chrono::system_clock;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A DN without the base ("" for the base itself or a DN outside it).
std::string BelowBase(const std::string& dn, const std::string& base) {
  std::string suffix = "," + Lower(base);
  std::string lower = Lower(dn);
  if (lower.size() <= suffix.size() ||
      lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
    return "";
  return dn.substr(0, dn.size() - suffix.size());
}

std::string DnOf(LDAP* ld, LDAPMessage* msg) {
  char* dn = ldap_get_dn(ld, msg);
  std::string out = dn ? dn : "";
  ldap_memfree(dn);
  return out;
}

// The entry as the server sent it, as the tree's reader takes it; its entryCSN in *csn.
EntryRecord RecordOf(LDAP* ld, LDAPMessage* msg, std::string* csn) {
  EntryRecord record{DnOf(ld, msg), {}};
  BerElement* ber = nullptr;
  for (char* attr = ldap_first_attribute(ld, msg, &ber); attr != nullptr;
       attr = ldap_next_attribute(ld, msg, ber)) {
    berval** values = ldap_get_values_len(ld, msg, attr);
    for (int k = 0; values != nullptr && values[k] != nullptr; ++k) {
      std::string v(values[k]->bv_val, values[k]->bv_len);
      if (strcasecmp(attr, "entryCSN") == 0) *csn = v;
      record.values.push_back(AttributeValue{attr, std::move(v)});
    }
    ldap_value_free_len(values);
    ldap_memfree(attr);
  }
  ber_free(ber, 0);
  return record;
}

std::string FirstValue(LDAP* ld, LDAPMessage* msg, const char* attr) {
  berval** values = ldap_get_values_len(ld, msg, attr);
  std::string out = values != nullptr && values[0] != nullptr ? BervalText(*values[0]) : "";
  ldap_value_free_len(values);
  return out;
}

}  // namespace

void DirectorySync::Entry(LDAP* ld, LDAPMessage* msg, int state, const std::string& uuid) {
  std::string dn = DnOf(ld, msg);
  if (state == LDAP_SYNC_PRESENT) {
    applier_.MarkPresent(uuid);
    return;
  }
  uint64_t before = applier_.applied();
  std::string csn;
  if (state == LDAP_SYNC_DELETE) {
    applier_.Remove(uuid, BelowBase(dn, options_.base));
  } else {
    std::string error;
    if (!applier_.Upsert(uuid, RecordOf(ld, msg, &csn), &error)) Note("sync: " + error);
  }
  if (applier_.applied() == before) return;
  auto now = Clock::now();
  MutexLock lock(mu_);
  status_.applied = applier_.applied();
  if (auto when = CsnTime(csn)) {
    double lag = std::chrono::duration<double, std::milli>(now - *when).count();
    status_.lastLagMs = lag;
    if (lags_.size() < kMaxLagSamples) lags_.push_back(lag);
  }
}

void DirectorySync::Intermediate(LDAP* ld, LDAPMessage* msg) {
  std::optional<SyncInfo> info = IntermediateSyncInfo(ld, msg);
  if (!info) return;
  switch (info->kind) {
    case SyncInfo::Kind::kNewCookie:
      SetCookie(info->cookie);
      return;
    case SyncInfo::Kind::kRefreshDelete:
    case SyncInfo::Kind::kRefreshPresent:
      // The end of a present phase: what was not reported present is gone.
      if (info->kind == SyncInfo::Kind::kRefreshPresent) applier_.EndPresentPhase();
      {
        MutexLock lock(mu_);
        status_.applied = applier_.applied();
        if (info->refreshDone) {
          refreshed_ = true;
          status_.mode = "persist";
        }
      }
      SetCookie(info->cookie);
      changed_.notify_all();
      return;
    case SyncInfo::Kind::kIdSet:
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
      return;
  }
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
    Note("sync: the sync search of '" + options_.base + "' failed: " + ldap_err2string(rc));
    return Outcome::kLost;
  }
  applier_.BeginRefresh(cookie.empty());
  while (!stop_) {
    timeval tv{0, kPollMs * 1000};
    LDAPMessage* raw = nullptr;
    rc = ldap_result(ld, msgid, LDAP_MSG_ONE, &tv, &raw);
    MessagePtr msg(raw);
    if (rc == 0) continue;
    if (rc < 0) return Outcome::kLost;
    if (rc == LDAP_RES_SEARCH_ENTRY) {
      if (std::optional<SyncState> state = EntrySyncState(ld, raw)) {
        Entry(ld, raw, state->state, state->uuid);
        SetCookie(state->cookie);
      }
    } else if (rc == LDAP_RES_INTERMEDIATE) {
      Intermediate(ld, raw);
    } else if (rc == LDAP_RES_SEARCH_RESULT) {
      int code = 0;
      char* text = nullptr;
      LDAPControl** resultControls = nullptr;
      ldap_parse_result(ld, raw, &code, nullptr, &text, nullptr, &resultControls, 0);
      std::string diagnostic = text ? text : "";
      ldap_memfree(text);
      if (code == LDAP_SUCCESS) {
        if (std::optional<SyncDone> done = ResultSyncDone(resultControls)) {
          if (!done->refreshDeletes) applier_.EndPresentPhase();
          SetCookie(done->cookie);
        }
      }
      ldap_controls_free(resultControls);
      if (code == LDAP_SYNC_REFRESH_REQUIRED) {
        Note("sync: " + options_.base +
             ": the server asks for a full reload (the cookie is too old)");
        MutexLock lock(mu_);
        cookie_.clear();
        appliedCsns_.clear();
        return Outcome::kReload;
      }
      if (code != LDAP_SUCCESS) {
        Note("sync: the sync search ended: " + std::string(ldap_err2string(code)) +
             (diagnostic.empty() ? "" : " (" + diagnostic + ")"));
        return Outcome::kLost;
      }
      MutexLock lock(mu_);
      status_.applied = applier_.applied();
      refreshed_ = true;
      changed_.notify_all();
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
  char all[] = "*", uuidAttr[] = "entryUUID", csnAttr[] = "entryCSN";
  char* attrs[] = {all, uuidAttr, csnAttr, nullptr};
  LDAPMessage* raw = nullptr;
  timeval timeout{60, 0};
  int rc = ldap_search_ext_s(ld, options_.base.c_str(), LDAP_SCOPE_SUBTREE, "(objectClass=*)",
                             attrs, 0, nullptr, nullptr, &timeout, 0, &raw);
  MessagePtr res(raw);
  if (rc != LDAP_SUCCESS) {
    Note("sync: the poll of '" + options_.base + "' failed: " + ldap_err2string(rc));
    return rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT ? Outcome::kLost : Outcome::kPolled;
  }
  applier_.BeginRefresh(true);
  for (LDAPMessage* e = ldap_first_entry(ld, raw); e != nullptr; e = ldap_next_entry(ld, e)) {
    std::string uuid = FirstValue(ld, e, "entryUUID");
    if (uuid.empty()) uuid = "dn:" + Lower(DnOf(ld, e));
    Entry(ld, e, LDAP_SYNC_ADD, uuid);
  }
  applier_.EndPresentPhase();
  {
    MutexLock lock(mu_);
    status_.applied = applier_.applied();
    refreshed_ = true;
    ++pollsDone_;
  }
  changed_.notify_all();
  return Outcome::kPolled;
}

}  // namespace zhost
