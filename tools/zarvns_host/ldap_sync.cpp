// The content-synchronisation client (RFC 4533) that keeps the model following a live directory.
#include "ldap_sync.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "args.h"
#include "ldap_export.h"
#include "sync_cookie.h"

namespace zhost {

namespace {

constexpr int kPollMs = 200;  // how often a waiting search looks at the stop flag
// Bounds connecting, the bind, the root DSE read and the contextCSN read. The search in Poll
// passes its own limit of 60 seconds, since it fetches a whole subtree.
constexpr int kNetworkTimeoutSeconds = 3;
constexpr int kMaxBackoffMs = 2000;
// At 8 bytes a sample the lag list stops growing at about 8 MB. Status copies and sorts that list
// with mu_ held, so the cap also bounds how long a status request can hold up the sync thread.
constexpr size_t kMaxLagSamples = 1000000;

using Clock = std::chrono::system_clock;
using simhost::detail::MutexLock;

struct MessageFree {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
// The 1 frees the buffer along with the element, which suits elements made by ber_init and
// ber_alloc_t. The element in RecordOf is different: its buffer belongs to the message, so it is
// freed there with 0.
struct BerFree {
  void operator()(BerElement* b) const { ber_free(b, 1); }
};
using BerPtr = std::unique_ptr<BerElement, BerFree>;

// Copies by length, so a value with zero bytes inside survives whole. A null value becomes an
// empty string.
std::string Text(const berval& bv) {
  return bv.bv_val ? std::string(bv.bv_val, bv.bv_len) : std::string();
}

// A sync UUID's 16 bytes in the text form the server gives entryUUID.
std::string UuidText(const berval& bv) {
  // Bytes of another length pass through unchanged instead of being read past their end.
  if (bv.bv_len != 16) return Text(bv);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (ber_len_t i = 0; i < 16; ++i) {
    // Dashes go in before bytes 4, 6, 8 and 10, which gives groups of 8-4-4-4-12 digits. Poll
    // takes entryUUID as text from the server, so both paths must produce the same spelling for
    // the applier to see one identity.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    auto b = static_cast<unsigned char>(bv.bv_val[i]);
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A DN without the base ("" for the base itself or a DN outside it).
std::string BelowBase(const std::string& dn, const std::string& base) {
  // The comma in the suffix makes the match fall on a component boundary: with base "O=Acme",
  // "cn=Bob,o=acme" gives "cn=Bob", while "cn=Bob,oo=acme" gives "". The comparison is textual and
  // ignores only letter case; the part returned keeps the case the server sent.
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

// The entry as an LDIF record in the server's form, as the tree's reader takes it.
std::string RecordOf(LDAP* ld, LDAPMessage* msg, std::string* csn) {
  std::string record = LdifLine("dn", DnOf(ld, msg));
  BerElement* ber = nullptr;
  // Each attribute name and each value array is allocated by the library and released inside the
  // loop. An attribute with several values becomes one LDIF line per value. The entryCSN is also
  // copied to *csn, which Entry later uses to work out the lag.
  for (char* attr = ldap_first_attribute(ld, msg, &ber); attr != nullptr;
       attr = ldap_next_attribute(ld, msg, ber)) {
    berval** values = ldap_get_values_len(ld, msg, attr);
    for (int k = 0; values != nullptr && values[k] != nullptr; ++k) {
      std::string v(values[k]->bv_val, values[k]->bv_len);
      if (strcasecmp(attr, "entryCSN") == 0) *csn = v;
      record += LdifLine(attr, v);
    }
    ldap_value_free_len(values);
    ldap_memfree(attr);
  }
  ber_free(ber, 0);
  return record;
}

std::string FirstValue(LDAP* ld, LDAPMessage* msg, const char* attr) {
  berval** values = ldap_get_values_len(ld, msg, attr);
  std::string out = values != nullptr && values[0] != nullptr ? Text(*values[0]) : "";
  ldap_value_free_len(values);
  return out;
}

}  // namespace

// Returns false only for an argument that is not a sync option, so the caller can offer it
// elsewhere. The value is fetched only in the branches that need one, because value() may consume
// the next argument.
bool TakeSyncOption(const std::string& arg, const std::function<std::string()>& value,
                    SyncOptions& o) {
  if (arg == "--follow") {
    // The list is split at commas and empty pieces are dropped, so "a,,b" gives a and b. A second
    // --follow adds to the list, and the order given is the order in which Run tries the servers.
    std::stringstream in(value());
    for (std::string uri; std::getline(in, uri, ',');)
      if (!uri.empty()) o.uris.push_back(uri);
  } else if (arg == "--follow-base") {
    o.base = value();
  } else if (arg == "--follow-bind-dn") {
    o.bindDn = value();
  } else if (arg == "--follow-password-file") {
    o.passwordFile = value();
  } else if (arg == "--sync-interval") {
    uint32_t seconds = ParseU32(value(), "--sync-interval");
    // The upper bound also keeps the later conversion to milliseconds within an int: 86400 * 1000
    // is 86,400,000.
    if (seconds == 0 || seconds > 86400)
      throw UsageError("--sync-interval takes 1 to 86400 seconds");
    o.intervalSeconds = static_cast<int>(seconds);
  } else if (arg == "--report-uid-changes") {
    o.reportUidChanges = true;
  } else {
    return false;
  }
  return true;
}

void CheckSyncOptions(const SyncOptions& o) {
  bool any = !o.base.empty() || !o.bindDn.empty() || !o.passwordFile.empty() || o.reportUidChanges;
  if (o.uris.empty()) {
    if (any) throw UsageError("the sync options need --follow URI");
    return;
  }
  if (o.base.empty()) throw UsageError("--follow needs --follow-base DN");
  // The two emptiness tests differ exactly when one of the pair is given without the other.
  if (o.bindDn.empty() != o.passwordFile.empty())
    throw UsageError("--follow-bind-dn and --follow-password-file go together");
  for (const std::string& uri : o.uris)
    if (!ldap_is_ldap_url(uri.c_str()) && uri.rfind("ldapi://", 0) != 0 &&
        uri.rfind("ldaps://", 0) != 0)
      throw UsageError("--follow: '" + uri + "' is not an LDAP URI");
}

// The applier takes its base from options_, not from the parameter, which has been moved from by
// then. This relies on options_ being declared before applier_ in the class.
DirectorySync::DirectorySync(SyncOptions options, SyncApplier::UidChanged uidChanged)
    : options_(std::move(options)), applier_(options_.base, std::move(uidChanged)) {
  if (!options_.passwordFile.empty()) {
    std::ifstream in(options_.passwordFile);
    if (!in) throw UsageError("cannot read the password file " + options_.passwordFile);
    // Only the first line is the password, and its newline is not part of it.
    std::getline(in, password_);
  }
  status_.mode = "down";
}

// The thread runs on this object's members, so it has to be joined before they are destroyed.
DirectorySync::~DirectorySync() {
  Stop();
}

void DirectorySync::Start() {
  thread_ = std::thread([this] { Run(); });
}

void DirectorySync::Stop() {
  {
    // The flag is set under mu_ although it is atomic. Otherwise a waiter could test its
    // condition, miss the notification and then sleep for its full time. The lock is released
    // before the join, because the thread needs mu_ to finish.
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
    // The median is the element at size / 2, the upper of the two middle ones for an even count:
    // of 4 samples it is the third smallest. The 99th percentile of 200 samples is at index 198,
    // and a single sample serves as both.
    s.lagMedianMs = sorted[sorted.size() / 2];
    s.lagP99Ms = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  }
  return s;
}

// Lets a measurement start afresh. Entries read in a first load count with the age of their last
// change, so one written an hour earlier adds a sample of about 3,600,000 ms.
void DirectorySync::ResetLags() {
  MutexLock lock(mu_);
  lags_.clear();
}

// Takes mu_ itself, so callers in this class call it before they lock. The line is kept as the
// last error in the status and also printed.
void DirectorySync::Note(const std::string& line) {
  {
    MutexLock lock(mu_);
    status_.lastError = line;
  }
  std::cerr << "zarvns-host: " << line << std::endl;
}

void DirectorySync::SleepFor(int milliseconds) {
  MutexLock lock(mu_);
  // Ends early for a stop or for a poll requested by WaitSync. The condition is tested before
  // waiting, so a request made while the thread was busy is not lost.
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                    [&]() ZARV_REQUIRES(mu_) { return stop_.load() || pollNow_; });
}

// Returns a bound handle that the caller must unbind, or null with the cause in *error. Both the
// sync thread and callers of WaitSync use it, each with a handle of its own.
LDAP* DirectorySync::Connect(const std::string& uri, std::string* error) {
  LDAP* ld = nullptr;
  int rc = ldap_initialize(&ld, uri.c_str());
  if (rc != LDAP_SUCCESS) {
    *error = uri + ": " + ldap_err2string(rc);
    return nullptr;
  }
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  // Referrals are not chased, so what is read comes from the server that was named.
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval timeout{kNetworkTimeoutSeconds, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout);
  if (!options_.bindDn.empty()) {
    berval cred{password_.size(), password_.data()};
    rc = ldap_sasl_bind_s(ld, options_.bindDn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr,
                          nullptr);
  } else if (uri.rfind("ldapi://", 0) == 0) {
    // The server knows the user at the other end of the socket; EXTERNAL asks nothing.
    rc = ldap_sasl_interactive_bind_s(
        ld, nullptr, "EXTERNAL", nullptr, nullptr, LDAP_SASL_QUIET,
        [](LDAP*, unsigned, void*, void*) { return LDAP_SUCCESS; }, nullptr);
  } else {
    // No DN and an empty credential make an anonymous bind.
    berval none{0, nullptr};
    rc = ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
  }
  if (rc != LDAP_SUCCESS) {
    *error = uri + ": bind failed: " + ldap_err2string(rc);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return nullptr;
  }
  return ld;
}

// Asks the root DSE, the entry with the empty DN, which controls the server supports. A failed or
// empty answer counts as no provider, and Run then falls back to polling.
bool DirectorySync::HasSyncProvider(LDAP* ld) {
  char attr[] = "supportedControl";
  char* attrs[] = {attr, nullptr};
  LDAPMessage* res = nullptr;
  timeval timeout{kNetworkTimeoutSeconds, 0};
  int rc = ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr,
                             &timeout, 0, &res);
  std::unique_ptr<LDAPMessage, MessageFree> own(res);
  if (rc != LDAP_SUCCESS) return false;
  LDAPMessage* e = ldap_first_entry(ld, res);
  if (e == nullptr) return false;
  berval** values = ldap_get_values_len(ld, e, attr);
  bool found = false;
  for (int k = 0; values != nullptr && values[k] != nullptr; ++k)
    if (Text(*values[k]) == LDAP_CONTROL_SYNC) found = true;
  ldap_value_free_len(values);
  return found;
}

// A null cookie means the message carried none, and the old one stays. Callers apply a message's
// changes before they pass its cookie here: WaitSync takes appliedCsns_ as proof that the model
// holds the changes, and a reconnect resumes after the cookie.
void DirectorySync::SetCookie(const berval& cookie) {
  if (cookie.bv_val == nullptr) return;
  {
    MutexLock lock(mu_);
    cookie_ = Text(cookie);
    for (auto& [sid, csn] : CookieCsns(cookie_))
      if (appliedCsns_[sid] < csn) appliedCsns_[sid] = csn;
  }
  changed_.notify_all();
}

// Applies one entry by its sync state: present only marks it, delete removes it, and the rest goes
// through Upsert as a full record. Poll also comes this way, passing the add state for every entry
// it reads.
void DirectorySync::Entry(LDAP* ld, LDAPMessage* msg, int state, const std::string& uuid) {
  std::string dn = DnOf(ld, msg);
  if (state == LDAP_SYNC_PRESENT) {
    applier_.MarkPresent(uuid);
    return;
  }
  // The applier's counter shows whether the entry changed anything. If it has not moved, neither
  // the status nor the lag samples are touched.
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
    // The lag is this host's clock minus the time in the CSN, so any difference between the two
    // machines' clocks is part of it and can even make it negative.
    double lag = std::chrono::duration<double, std::milli>(now - *when).count();
    status_.lastLagMs = lag;
    if (lags_.size() < kMaxLagSamples) lags_.push_back(lag);
  }
}

// Handles the sync info messages that arrive between entries: a new cookie, the end of a refresh
// phase, or a set of UUIDs. The tag of the value picks the case, and messages with another OID are
// ignored.
void DirectorySync::Intermediate(LDAP* ld, LDAPMessage* msg) {
  char* oid = nullptr;
  berval* data = nullptr;
  if (ldap_parse_intermediate(ld, msg, &oid, &data, nullptr, 0) != LDAP_SUCCESS) return;
  bool sync = oid != nullptr && std::strcmp(oid, LDAP_SYNC_INFO) == 0 && data != nullptr;
  ldap_memfree(oid);
  std::unique_ptr<berval, void (*)(berval*)> freeData(data, [](berval* b) { ber_bvfree(b); });
  if (!sync) return;
  BerPtr ber(ber_init(data));
  if (!ber) return;
  ber_len_t len = 0;
  ber_tag_t tag = ber_peek_tag(ber.get(), &len);
  berval cookie{0, nullptr};
  switch (tag) {
    case LDAP_TAG_SYNC_NEW_COOKIE:
      if (ber_scanf(ber.get(), "m", &cookie) != LBER_ERROR) SetCookie(cookie);
      return;
    case LDAP_TAG_SYNC_REFRESH_DELETE:
    case LDAP_TAG_SYNC_REFRESH_PRESENT: {
      // The flag defaults to true in the protocol and is then left out of the encoding, so an
      // absent flag means the refresh is complete.
      ber_int_t done = 1;
      if (ber_scanf(ber.get(), "{") == LBER_ERROR) return;
      if (ber_peek_tag(ber.get(), &len) == LDAP_TAG_SYNC_COOKIE) ber_scanf(ber.get(), "m", &cookie);
      if (ber_peek_tag(ber.get(), &len) == LDAP_TAG_REFRESHDONE) ber_scanf(ber.get(), "b", &done);
      // The end of a present phase: what was not reported present is gone.
      if (tag == LDAP_TAG_SYNC_REFRESH_PRESENT) applier_.EndPresentPhase();
      {
        MutexLock lock(mu_);
        status_.applied = applier_.applied();
        if (done) {
          refreshed_ = true;
          status_.mode = "persist";
        }
      }
      SetCookie(cookie);
      changed_.notify_all();
      return;
    }
    case LDAP_TAG_SYNC_ID_SET: {
      ber_int_t deletes = 0;
      BerVarray uuids = nullptr;
      if (ber_scanf(ber.get(), "{") == LBER_ERROR) return;
      if (ber_peek_tag(ber.get(), &len) == LDAP_TAG_SYNC_COOKIE) ber_scanf(ber.get(), "m", &cookie);
      if (ber_peek_tag(ber.get(), &len) == LDAP_TAG_REFRESHDELETES)
        ber_scanf(ber.get(), "b", &deletes);
      if (ber_scanf(ber.get(), "[W]", &uuids) == LBER_ERROR) return;
      for (int k = 0; uuids != nullptr && uuids[k].bv_val != nullptr; ++k) {
        // One flag covers the whole set: either the entries are all deleted or they are all
        // unchanged and still present. Only UUIDs are sent, so Remove gets an empty name.
        if (deletes)
          applier_.Remove(UuidText(uuids[k]), "");
        else
          applier_.MarkPresent(UuidText(uuids[k]));
      }
      ber_bvarray_free(uuids);
      {
        MutexLock lock(mu_);
        status_.applied = applier_.applied();
      }
      SetCookie(cookie);
      return;
    }
    default:
      return;
  }
}

// Runs one sync search on an open connection until it ends, the connection fails or a stop is
// asked for. The outcome tells Run what to do: reconnect, search again at once, search again after
// the interval, or finish.
DirectorySync::Outcome DirectorySync::Follow(LDAP* ld, bool persist) {
  std::string cookie;
  {
    MutexLock lock(mu_);
    cookie = cookie_;
    refreshed_ = false;
    status_.mode = "refresh";
  }
  int mode = persist ? LDAP_SYNC_REFRESH_AND_PERSIST : LDAP_SYNC_REFRESH_ONLY;
  BerPtr ber(ber_alloc_t(LBER_USE_DER));
  berval cookieValue{cookie.size(), cookie.data()};
  // Without a cookie the field is left out entirely, which asks for the full content. With one,
  // the server sends what changed since.
  int printed = cookie.empty() ? ber_printf(ber.get(), "{e}", mode)
                               : ber_printf(ber.get(), "{eO}", mode, &cookieValue);
  berval* value = nullptr;
  if (printed == -1 || ber_flatten(ber.get(), &value) != 0) return Outcome::kLost;
  LDAPControl* control = nullptr;
  // The control is marked critical, so a server that cannot honour it must refuse the search
  // rather than answer it as a plain one. The value is copied into the control, which is why it
  // can be freed on the next line.
  int rc = ldap_control_create(LDAP_CONTROL_SYNC, 1, value, 1, &control);
  ber_bvfree(value);
  if (rc != LDAP_SUCCESS) return Outcome::kLost;
  LDAPControl* controls[] = {control, nullptr};
  char all[] = "*", csnAttr[] = "entryCSN";
  char* attrs[] = {all, csnAttr, nullptr};
  int msgid = 0;
  rc = ldap_search_ext(ld, options_.base.c_str(), LDAP_SCOPE_SUBTREE, "(objectClass=*)", attrs, 0,
                       controls, nullptr, nullptr, 0, &msgid);
  ldap_control_free(control);
  if (rc != LDAP_SUCCESS) {
    Note("sync: the sync search of '" + options_.base + "' failed: " + ldap_err2string(rc));
    return Outcome::kLost;
  }
  applier_.BeginRefresh(cookie.empty());
  while (!stop_) {
    timeval tv{0, kPollMs * 1000};
    LDAPMessage* raw = nullptr;
    rc = ldap_result(ld, msgid, LDAP_MSG_ONE, &tv, &raw);
    std::unique_ptr<LDAPMessage, MessageFree> msg(raw);
    // Zero means nothing arrived within 200 ms; the loop then looks at stop_ again.
    if (rc == 0) continue;
    if (rc < 0) return Outcome::kLost;
    if (rc == LDAP_RES_SEARCH_ENTRY) {
      LDAPControl** entryControls = nullptr;
      ldap_get_entry_controls(ld, raw, &entryControls);
      LDAPControl* state = ldap_control_find(LDAP_CONTROL_SYNC_STATE, entryControls, nullptr);
      if (state != nullptr) {
        BerPtr sber(ber_init(&state->ldctl_value));
        ber_int_t kind = 0;
        berval uuid{0, nullptr}, entryCookie{0, nullptr};
        ber_len_t len = 0;
        if (sber && ber_scanf(sber.get(), "{em", &kind, &uuid) != LBER_ERROR) {
          if (ber_peek_tag(sber.get(), &len) == LDAP_TAG_SYNC_COOKIE)
            ber_scanf(sber.get(), "m", &entryCookie);
          // The uuid and the cookie point into sber's buffer, so both must be used before sber
          // goes out of scope.
          Entry(ld, raw, kind, UuidText(uuid));
          SetCookie(entryCookie);
        }
      }
      ldap_controls_free(entryControls);
    } else if (rc == LDAP_RES_INTERMEDIATE) {
      Intermediate(ld, raw);
    } else if (rc == LDAP_RES_SEARCH_RESULT) {
      int code = 0;
      char* text = nullptr;
      LDAPControl** resultControls = nullptr;
      ldap_parse_result(ld, raw, &code, nullptr, &text, nullptr, &resultControls, 0);
      std::string diagnostic = text ? text : "";
      ldap_memfree(text);
      LDAPControl* done = ldap_control_find(LDAP_CONTROL_SYNC_DONE, resultControls, nullptr);
      if (code == LDAP_SUCCESS && done != nullptr) {
        BerPtr dber(ber_init(&done->ldctl_value));
        berval doneCookie{0, nullptr};
        ber_int_t deletes = 0;
        ber_len_t len = 0;
        if (dber && ber_scanf(dber.get(), "{") != LBER_ERROR) {
          if (ber_peek_tag(dber.get(), &len) == LDAP_TAG_SYNC_COOKIE)
            ber_scanf(dber.get(), "m", &doneCookie);
          if (ber_peek_tag(dber.get(), &len) == LDAP_TAG_REFRESHDELETES)
            ber_scanf(dber.get(), "b", &deletes);
        }
        // With refreshDeletes set, the server has named the deletions itself. Without it, entries
        // that were not reported present are the ones that are gone, and ending the phase removes
        // them.
        if (!deletes) applier_.EndPresentPhase();
        SetCookie(doneCookie);
      }
      ldap_controls_free(resultControls);
      if (code == LDAP_SYNC_REFRESH_REQUIRED) {
        Note("sync: " + options_.base +
             ": the server asks for a full reload (the cookie is too old)");
        MutexLock lock(mu_);
        // The next Follow sends no cookie and so loads everything. The applied CSNs go as well, so
        // that WaitSync cannot be satisfied by progress made before the reload.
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
  std::unique_ptr<LDAPMessage, MessageFree> res(raw);
  if (rc != LDAP_SUCCESS) {
    Note("sync: the poll of '" + options_.base + "' failed: " + ldap_err2string(rc));
    // A dead or silent server leads to a new connection. Other errors keep this one, and Run tries
    // again after the interval. In both cases the return comes before BeginRefresh, so a failed
    // read removes nothing from the model.
    return rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT ? Outcome::kLost : Outcome::kPolled;
  }
  applier_.BeginRefresh(true);
  for (LDAPMessage* e = ldap_first_entry(ld, raw); e != nullptr; e = ldap_next_entry(ld, e)) {
    std::string uuid = FirstValue(ld, e, "entryUUID");
    // Without an entryUUID the lowercased DN stands in as the identity, as in "dn:cn=bob,o=acme".
    // A renamed entry then appears as a new one, and the old one is missing from the read.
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

// The body of the sync thread. The outer loop connects to one server after another, and the inner
// loop follows or polls on that connection until it is lost or a stop is asked for. cookie_
// outlives the connection, so the next search resumes where the last one stopped.
void DirectorySync::Run() {
  size_t index = 0;
  int backoff = 100;
  bool first = true;
  std::vector<bool> toldNoProvider(options_.uris.size(), false);
  while (!stop_) {
    const std::string& uri = options_.uris[index];
    std::string error;
    LDAP* ld = Connect(uri, &error);
    if (ld == nullptr) {
      Note("sync: " + error);
      index = (index + 1) % options_.uris.size();
      // The pause comes once per round of the list, when the index wraps to 0; with a single URI
      // that is after each failure. The waits go 100, 200, 400, 800, 1600 and then 2000 ms, and a
      // successful connection resets them.
      if (index == 0) {
        SleepFor(backoff);
        backoff = std::min(backoff * 2, kMaxBackoffMs);
      }
      continue;
    }
    backoff = 100;
    bool provider = HasSyncProvider(ld);
    {
      MutexLock lock(mu_);
      status_.connected = true;
      status_.uri = uri;
      status_.reconnects += first ? 0 : 1;
    }
    if (!first) std::cerr << "zarvns-host: sync: following " << uri << std::endl;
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
      // The connection is still good after a reload request, so the full search starts on it
      // without waiting.
      if (outcome == Outcome::kReload) continue;
      if (outcome != Outcome::kPolled) break;
      SleepFor(options_.intervalSeconds * 1000);
    }
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    {
      MutexLock lock(mu_);
      status_.connected = false;
      status_.mode = "down";
      // Holds back WaitSync until a refresh has finished on the next connection; the applied CSNs
      // are kept and could otherwise satisfy it alone.
      refreshed_ = false;
    }
    changed_.notify_all();
    if (outcome == Outcome::kLost) {
      Note("sync: lost " + uri + "; resuming from the cookie");
      index = (index + 1) % options_.uris.size();
      // With several servers the next one is tried at once. With one, a short pause keeps the loop
      // from spinning.
      if (options_.uris.size() == 1) SleepFor(backoff);
    }
  }
}

// Waits until the model holds what the server held at the time of the call. With a provider it
// reads the server's contextCSN and waits for the applied CSNs to cover it; in poll mode it
// requests another read of the tree. On failure *error says why.
bool DirectorySync::WaitSync(double timeoutSeconds, std::string* error) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(static_cast<int64_t>(timeoutSeconds * 1e6));
  std::string uri;
  {
    MutexLock lock(mu_);
    // Until a server answers, there is nothing to ask it.
    if (!changed_.wait_until(lock, deadline, [&]() ZARV_REQUIRES(mu_) {
          return status_.connected || stop_.load();
        })) {
      *error = "no server of the directory answers";
      return false;
    }
    if (status_.mode == "poll") {
      uint64_t target = pollsStarted_ + 1;
      // Wakes the thread from its pause between polls. If a poll is already running, the flag
      // stays set until the next one clears it, so that one follows without a pause.
      pollNow_ = true;
      changed_.notify_all();
      if (changed_.wait_until(lock, deadline,
                              [&]() ZARV_REQUIRES(mu_) { return pollsDone_ >= target; }))
        return true;
      *error = "no poll finished in time";
      return false;
    }
    // Copied under the lock, because the sync thread may move to another server once mu_ is
    // released.
    uri = status_.uri;
  }
  // What the server holds now: its contextCSN, one per server of a replicated directory.
  std::vector<std::string> csns;
  std::string connectError;
  // A separate connection, because the sync thread is using its own. mu_ is not held during the
  // network calls, so changes go on being applied meanwhile.
  LDAP* ld = Connect(uri, &connectError);
  if (ld == nullptr) {
    *error = connectError;
    return false;
  }
  char attr[] = "contextCSN";
  char* attrs[] = {attr, nullptr};
  LDAPMessage* res = nullptr;
  timeval timeout{kNetworkTimeoutSeconds, 0};
  int rc = ldap_search_ext_s(ld, options_.base.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs,
                             0, nullptr, nullptr, &timeout, 0, &res);
  if (rc == LDAP_SUCCESS) {
    if (LDAPMessage* e = ldap_first_entry(ld, res)) {
      berval** values = ldap_get_values_len(ld, e, attr);
      for (int k = 0; values != nullptr && values[k] != nullptr; ++k)
        csns.push_back(Text(*values[k]));
      ldap_value_free_len(values);
    }
  }
  ldap_msgfree(res);
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  if (rc != LDAP_SUCCESS) {
    *error = uri + ": cannot read the base's contextCSN: " + ldap_err2string(rc);
    return false;
  }
  MutexLock lock(mu_);
  if (changed_.wait_until(lock, deadline, [&]() ZARV_REQUIRES(mu_) {
        // Both are needed: refreshed_ is false while a refresh runs or the connection is down,
        // even if CSNs recorded earlier already cover the target.
        return refreshed_ && Covers(appliedCsns_, csns);
      }))
    return true;
  *error = "the host had not caught up with " + uri + " in time";
  return false;
}

}  // namespace zhost
