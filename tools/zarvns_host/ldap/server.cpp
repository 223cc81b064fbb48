// The connection to the LDAP server and the paged read of its tree.
#include "ldap/server.h"

#include <lber.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <thread>
#include <unordered_set>

#include "base/args.h"
#include "directory/entry_reader.h"
#include "ldap/connection.h"
#include "ldif/server_form.h"

namespace zhost {

namespace {

constexpr int kPageSize = 1000;
constexpr int kTimeoutSeconds = 10;
// Reconnection: attempts and the first delay, doubled each time (0.2 s to 1.6 s).
constexpr int kReconnectAttempts = 4;
constexpr int kFirstDelayMs = 200;

// A DN and its parent's DN in one comparable form (upper-cased), from the
// text the server sends: the server writes every name in its one pretty form,
// so the text after the first unescaped comma is the parent's name as the
// server writes it.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ParentText(const std::string& dn) {
  for (size_t i = 0; i < dn.size(); ++i) {
    if (dn[i] == '\\') {
      ++i;
      continue;
    }
    if (dn[i] == ',') return dn.substr(i + 1);
  }
  return "";
}

// Records in the server's order, each child after its parent: a child the
// server sends before its parent waits for it.
class ParentsFirst {
 public:
  ParentsFirst(const std::string& base, EntryReader& reader) : reader_(reader) {
    done_.insert(Upper(base));
  }
  void Add(EntryRecord entry) {
    std::string key = Upper(entry.dn), parent = Upper(ParentText(entry.dn));
    if (done_.count(parent) == 0 && count > 0) {
      waiting_[parent].emplace_back(key, std::move(entry));
      return;
    }
    Emit(key, std::move(entry));
  }
  // Those whose parent never came, for the reader to refuse.
  void Flush() {
    for (auto& [parent, children] : waiting_)
      for (auto& [key, entry] : children) reader_.Add(std::move(entry));
    waiting_.clear();
  }
  size_t count = 0;

 private:
  void Emit(std::string key, EntryRecord entry) {
    reader_.Add(std::move(entry));
    ++count;
    auto it = waiting_.find(key);
    done_.insert(std::move(key));
    if (it == waiting_.end()) return;
    auto children = std::move(it->second);
    waiting_.erase(it);
    for (auto& [child, e] : children) Emit(std::move(child), std::move(e));
  }
  std::unordered_set<std::string> done_;
  std::map<std::string, std::vector<std::pair<std::string, EntryRecord>>> waiting_;
  EntryReader& reader_;
};

// Seeding the host on a thread of its own, with the entries the reader has
// read (each stays where it is until the tree is finished), while the reader
// reads the next ones.
class SeedThread {
 public:
  explicit SeedThread(TreeSeed& seed) : seed_(seed), thread_([this] { Run(); }) {}
  ~SeedThread() { Finish(); }
  SeedThread(const SeedThread&) = delete;
  SeedThread& operator=(const SeedThread&) = delete;

  void Add(std::vector<const DirectoryEntry*> entries) {
    if (entries.empty()) return;
    {
      std::lock_guard<std::mutex> hold(m_);
      batches_.push_back(std::move(entries));
    }
    ready_.notify_one();
  }
  // Waits until every entry given is in the model.
  void Finish() {
    {
      std::lock_guard<std::mutex> hold(m_);
      closed_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    for (;;) {
      std::vector<const DirectoryEntry*> batch;
      {
        std::unique_lock<std::mutex> hold(m_);
        ready_.wait(hold, [this] { return closed_ || !batches_.empty(); });
        if (batches_.empty()) return;
        batch = std::move(batches_.front());
        batches_.pop_front();
      }
      for (const DirectoryEntry* e : batch) seed_.Add(*e);
    }
  }

  TreeSeed& seed_;  // used by the seed's thread only
  std::mutex m_;    // guards batches_ and closed_
  std::condition_variable ready_;
  std::deque<std::vector<const DirectoryEntry*>> batches_;
  bool closed_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

// The reader's side of the load on a thread of its own: the pages of
// entries as they are decoded, read while the next page comes from the
// server, and given to the seed's thread when there is a seed. The first
// refusal stops it; the pages after it are dropped.
class PageReader {
 public:
  PageReader(const std::string& name, const std::string& base, TreeSeed* seed)
      : reader_(name, base),
        records_(base, reader_),
        seeder_(seed != nullptr ? std::make_unique<SeedThread>(*seed) : nullptr),
        thread_([this] { Run(); }) {}
  ~PageReader() { Stop(); }
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  void Add(std::vector<EntryRecord> page) {
    {
      std::lock_guard<std::mutex> hold(m_);
      pages_.push_back(std::move(page));
    }
    ready_.notify_one();
  }
  // Whether an entry was refused (the load stops at the next page).
  bool failed() const { return failed_.load(); }
  // Once every page is given: waits for the reader, rethrows its refusal.
  DirectoryTree Finish() {
    Stop();
    if (error_) std::rethrow_exception(error_);
    records_.Flush();
    if (seeder_) {
      seeder_->Add(reader_.TakeRead());
      seeder_->Finish();  // before the tree leaves the reader
    }
    return reader_.Finish();
  }
  // The reader's refusal of an entry given before a failure of the read,
  // which comes first: rethrown here when there is one.
  void RethrowRefusal() {
    Stop();
    if (error_) std::rethrow_exception(error_);
  }
  size_t count() const { return records_.count; }

 private:
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(m_);
      closed_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void Run() {
    for (;;) {
      std::vector<EntryRecord> page;
      {
        std::unique_lock<std::mutex> hold(m_);
        ready_.wait(hold, [this] { return closed_ || !pages_.empty(); });
        if (pages_.empty()) return;
        page = std::move(pages_.front());
        pages_.pop_front();
      }
      if (error_) continue;
      try {
        for (EntryRecord& entry : page) records_.Add(std::move(entry));
        if (seeder_) seeder_->Add(reader_.TakeRead());
      } catch (...) {
        error_ = std::current_exception();
        failed_ = true;
      }
    }
  }

  EntryReader reader_;
  ParentsFirst records_;
  std::mutex m_;  // guards pages_ and closed_
  std::condition_variable ready_;
  std::deque<std::vector<EntryRecord>> pages_;
  bool closed_ = false;
  std::exception_ptr error_;  // the reader thread's, read after it is joined
  std::atomic<bool> failed_{false};
  std::unique_ptr<SeedThread> seeder_;  // null: no seeding while reading
  std::thread thread_;                  // last: starts once the rest is made
};

}  // namespace

bool TakeLdapOption(const std::string& arg, const std::function<std::string()>& value,
                    LdapOptions& o) {
  if (arg == "--ldap")
    o.uri = value();
  else if (arg == "--base")
    o.base = value();
  else if (arg == "--bind-dn")
    o.bindDn = value();
  else if (arg == "--password-file")
    o.passwordFile = value();
  else if (arg == "--ca-file")
    o.caFile = value();
  else if (arg == "--starttls")
    o.startTls = true;
  else if (arg == "--ldap-strict")
    o.strict = true;
  else if (arg == "--password" || arg.rfind("--password=", 0) == 0)
    throw UsageError("a password is never given on the command line: use --password-file FILE");
  else
    return false;
  return true;
}

void CheckLdapOptions(const LdapOptions& o) {
  if (o.uri.empty()) {
    if (!o.base.empty() || !o.bindDn.empty() || !o.passwordFile.empty() || !o.caFile.empty() ||
        o.startTls || o.strict)
      throw UsageError(
          "--base, --bind-dn, --password-file, --ca-file, --starttls and "
          "--ldap-strict go with --ldap URI");
    return;
  }
  if (o.base.empty()) throw UsageError("--ldap needs --base DN, the top of the host's tree");
  if (o.bindDn.empty() != o.passwordFile.empty())
    throw UsageError("--bind-dn and --password-file go together");
  if (o.startTls && o.uri.rfind("ldaps://", 0) == 0)
    throw UsageError("--starttls is for ldap:// (ldaps:// is TLS already)");
}

int HostStatusOf(int rc) {
  switch (rc) {
    case LDAP_SUCCESS:
      return 0;
    case LDAP_INSUFFICIENT_ACCESS:
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_INVALID_CREDENTIALS:
    case LDAP_UNWILLING_TO_PERFORM:
      return kStatusNoAccess;
    case LDAP_NO_SUCH_OBJECT:
      return ERR_ENTRY_NOT_FOUND;
    case LDAP_ALREADY_EXISTS:
      return ERR_ENTRY_EXISTS;
    case LDAP_NO_SUCH_ATTRIBUTE:
      return ERR_NO_SUCH_ATTRIBUTE;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
    case LDAP_TIMEOUT:
    case LDAP_UNAVAILABLE:
    case LDAP_BUSY:
      return kStatusServerGone;
    default:
      return ERR_INVALID_REQUEST;  // constraint, schema and syntax refusals
  }
}

LdapDirectory::LdapDirectory(LdapOptions options) : options_(std::move(options)) {
  // A write to a server that has gone must fail with EPIPE, not end the program.
  signal(SIGPIPE, SIG_IGN);
  if (!options_.passwordFile.empty()) password_ = ReadPasswordFile(options_.passwordFile);
}

LdapDirectory::~LdapDirectory() {
  Disconnect();
  if (release_.joinable()) release_.join();
}

void LdapDirectory::Disconnect() {
  MutexLock hold(lock_);
  Close();
}

void LdapDirectory::Close() {
  if (ld_ != nullptr) ldap_unbind_ext_s(ld_, nullptr, nullptr);
  ld_ = nullptr;
}

void LdapDirectory::Fail(const std::string& what, int rc) {
  std::string message = options_.uri + ": " + what + ": " + ldap_err2string(rc);
  if (ld_ != nullptr) {
    char* diagnostic = nullptr;
    if (ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
        diagnostic != nullptr) {
      if (*diagnostic && std::string(diagnostic) != "(unknown error code)")
        message += std::string(" (") + diagnostic + ")";
      ldap_memfree(diagnostic);
    }
  }
  // libldap says no more when the TLS handshake of ldaps:// fails.
  if (rc == LDAP_SERVER_DOWN && options_.uri.rfind("ldaps://", 0) == 0)
    message +=
        " (no connection, or a TLS handshake that failed: is the server's certificate "
        "trusted? see --ca-file)";
  Close();
  throw LdapError(message);
}

void LdapDirectory::Connect() {
  MutexLock hold(lock_);
  ConnectLocked();
}

void LdapDirectory::ConnectLocked() {
  Close();
  int rc = 0;
  ld_ = OpenConnection(options_.uri, kTimeoutSeconds, &rc);
  if (ld_ == nullptr) throw LdapError(options_.uri + ": not an LDAP URI: " + ldap_err2string(rc));
  // The server's certificate is verified, always; --ca-file says whom to trust.
  int demand = LDAP_OPT_X_TLS_DEMAND;
  ldap_set_option(ld_, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
  if (!options_.caFile.empty())
    ldap_set_option(ld_, LDAP_OPT_X_TLS_CACERTFILE, options_.caFile.c_str());
  // The connection's own TLS context, made from the options just set.
  int isServer = 0;
  ldap_set_option(ld_, LDAP_OPT_X_TLS_NEWCTX, &isServer);
  if (options_.startTls && (rc = ldap_start_tls_s(ld_, nullptr, nullptr)) != LDAP_SUCCESS)
    Fail(rc == LDAP_CONNECT_ERROR
             ? "StartTLS failed: the TLS handshake failed (is the server's certificate "
               "trusted? see --ca-file)"
             : "StartTLS failed",
         rc);
  BindWay way = BindWayFor(options_.uri, options_.bindDn);
  if ((rc = BindConnection(ld_, way, options_.bindDn, password_)) != LDAP_SUCCESS)
    Fail(way == BindWay::kPassword   ? "cannot bind as '" + options_.bindDn + "'"
         : way == BindWay::kExternal ? "SASL EXTERNAL bind refused"
                                     : "anonymous bind refused",
         rc);
  gone_ = false;
}

DirectoryTree LdapDirectory::ReadTree(bool progress, TreeSeed* seed) {
  MutexLock hold(lock_);
  // Each entry's values in the server's form, read as a file's records are
  // (directory/schema_map.h), so that both sources follow one set of rules.
  auto reader = std::make_unique<PageReader>(options_.uri, options_.base, seed);
  PageReader& records = *reader;
  std::vector<EntryRecord> entries;  // of the page being read
  size_t received = 0;
  berval* cookie = nullptr;
  std::unique_ptr<berval*, void (*)(berval**)> freeCookie(&cookie,
                                                          [](berval** c) { ber_bvfree(*c); });
  bool terminal = progress && isatty(STDERR_FILENO);
  auto last = std::chrono::steady_clock::now();
  try {
    do {
      LDAPControl* page = nullptr;
      int rc = ldap_create_page_control(ld_, kPageSize, cookie, 0, &page);
      if (rc != LDAP_SUCCESS) Fail("cannot make the paged-results control", rc);
      LDAPControl* controls[] = {page, nullptr};
      int msgid = 0;
      timeval timeout{kTimeoutSeconds, 0};
      // The user attributes, and the UUID that keeps an entry's ID across a reload.
      char all[] = "*", uuid[] = "entryUUID";
      char* attributes[] = {all, uuid, nullptr};
      rc = ldap_search_ext(ld_, options_.base.c_str(), LDAP_SCOPE_SUBTREE, "(objectClass=*)",
                           attributes, 0, controls, nullptr, &timeout, 0, &msgid);
      ldap_control_free(page);
      if (rc != LDAP_SUCCESS) Fail("search of '" + options_.base + "' failed", rc);
      for (bool done = false; !done;) {
        LDAPMessage* result = nullptr;
        rc = ldap_result(ld_, msgid, LDAP_MSG_ONE, &timeout, &result);
        if (rc <= 0) {
          ldap_msgfree(result);
          Fail("search of '" + options_.base + "' failed", rc == 0 ? LDAP_TIMEOUT : rc);
        }
        std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> own(result, &ldap_msgfree);
        if (rc == LDAP_RES_SEARCH_ENTRY) {
          // One pass over the entry's encoding, as ldapsearch reads it.
          BerElement* ber = nullptr;
          berval dn{};
          if (ldap_get_dn_ber(ld_, result, &ber, &dn) != LDAP_SUCCESS) {
            ber_free(ber, 0);
            Fail("a malformed entry in the search of '" + options_.base + "'", LDAP_DECODING_ERROR);
          }
          EntryRecord entry{std::string(dn.bv_val, dn.bv_len), {}};
          entry.values.reserve(8);
          berval attr{};
          berval* values = nullptr;
          while (ldap_get_attribute_ber(ld_, result, ber, &attr, &values) == LDAP_SUCCESS &&
                 attr.bv_val != nullptr) {
            std::string type(attr.bv_val, attr.bv_len);
            for (berval* v = values; v != nullptr && v->bv_val != nullptr; ++v)
              entry.values.push_back(AttributeValue{type, std::string(v->bv_val, v->bv_len)});
            ber_memfree(values);
            values = nullptr;
          }
          ber_free(ber, 0);
          entries.push_back(std::move(entry));
          ++received;
          if (terminal &&
              std::chrono::steady_clock::now() - last > std::chrono::milliseconds(200)) {
            std::cerr << "\rreading " << options_.base << ": " << received << " entries"
                      << std::flush;
            last = std::chrono::steady_clock::now();
          }
        } else if (rc == LDAP_RES_SEARCH_RESULT) {
          int code = 0;
          LDAPControl** serverControls = nullptr;
          char* matched = nullptr;
          char* text = nullptr;
          rc = ldap_parse_result(ld_, result, &code, &matched, &text, nullptr, &serverControls, 0);
          ldap_memfree(matched);
          std::string diagnostic = text ? text : "";
          ldap_memfree(text);
          if (rc != LDAP_SUCCESS || code != LDAP_SUCCESS) {
            ldap_controls_free(serverControls);
            if (code == LDAP_NO_SUCH_OBJECT)
              throw LdapError(options_.uri + ": the base '" + options_.base +
                              "' is not on the server");
            Fail("search of '" + options_.base + "' failed", rc != LDAP_SUCCESS ? rc : code);
          }
          ber_bvfree(cookie);
          cookie = nullptr;
          LDAPControl* response =
              ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, serverControls, nullptr);
          ber_int_t estimate = 0;
          berval next{};
          if (response != nullptr &&
              ldap_parse_pageresponse_control(ld_, response, &estimate, &next) == LDAP_SUCCESS &&
              next.bv_len > 0)
            cookie = ber_bvdup(&next);
          if (response != nullptr) ber_memfree(next.bv_val);
          ldap_controls_free(serverControls);
          done = true;
        }
      }
      records.Add(std::move(entries));
      entries.clear();
    } while (cookie != nullptr && !records.failed());
  } catch (const LdapError&) {
    records.RethrowRefusal();
    throw;
  }
  DirectoryTree tree = records.Finish();
  if (terminal)
    std::cerr << "\rreading " << options_.base << ": " << records.count() << " entries, done\n";
  // The reader's name index of a large tree takes a second to free: that
  // happens beside the host's first commands.
  if (release_.joinable()) release_.join();
  release_ = std::thread([done = std::move(reader)]() mutable { done.reset(); });
  return tree;
}

bool LdapDirectory::Alive() {
  MutexLock hold(lock_);
  if (gone_) return false;
  int fd = -1;
  if (ld_ == nullptr || ldap_get_option(ld_, LDAP_OPT_DESC, &fd) != LDAP_OPT_SUCCESS || fd < 0) {
    gone_ = true;
    return false;
  }
  // No request is outstanding between commands: a readable socket is a closed one.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    gone_ = true;
    Log("the LDAP server " + options_.uri + " closed the connection");
  }
  return !gone_;
}

bool LdapDirectory::Reconnect() {
  MutexLock hold(lock_);
  int delay = kFirstDelayMs;
  for (int attempt = 1; attempt <= kReconnectAttempts; ++attempt) {
    try {
      ConnectLocked();
      std::cerr << "zarvns-host: reconnected to " << options_.uri << " (attempt " << attempt << ")"
                << std::endl;
      return true;
    } catch (const LdapError& e) {
      std::cerr << "zarvns-host: reconnect " << attempt << "/" << kReconnectAttempts
                << " failed: " << e.what() << std::endl;
    }
    gone_ = true;
    if (attempt < kReconnectAttempts) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    delay *= 2;
  }
  return false;
}

}  // namespace zhost
