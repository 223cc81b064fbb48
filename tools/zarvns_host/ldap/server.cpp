// The connection to the LDAP server: the options that name it, the host status of its answers,
// connecting, watching and reconnecting.
#include "ldap/server.h"

#include <poll.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <iostream>
#include <thread>

#include "base/args.h"

namespace zhost {

namespace {

// Reconnection: attempts and the first delay, doubled each time (0.2 s to 1.6 s).
constexpr int kReconnectAttempts = 4;
constexpr int kFirstDelayMs = 200;

}  // namespace

bool TakeLdapOption(const std::string& arg, const std::function<std::string()>& value,
                    LdapOptions& o) {
  if (arg == "--ldap")
    o.uri = value();
  else if (arg == "--base")
    o.base = value();
  else if (arg == "--server-entry")
    o.serverEntry = value();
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
  else if (arg == "--allow-cleartext-bind")
    o.allowCleartextBind = true;
  else if (arg == "--tree-deadline") {
    uint32_t seconds = ParseU32(value(), "--tree-deadline");
    if (seconds == 0 || seconds > 86400 * 7)
      throw UsageError("--tree-deadline takes 1 to 604800 seconds");
    o.readDeadlineSeconds = static_cast<int>(seconds);
  } else if (arg == "--max-message-size") {
    uint32_t bytes = ParseU32(value(), "--max-message-size");
    if (bytes < 4096) throw UsageError("--max-message-size takes 4096 bytes or more");
    o.maxMessageBytes = bytes;
  } else if (arg == "--password" || arg.rfind("--password=", 0) == 0)
    throw UsageError("a password is never given on the command line: use --password-file FILE");
  else
    return false;
  return true;
}

void CheckLdapOptions(const LdapOptions& o) {
  // --base and --server-entry go with --directory too (a server's export).
  if (o.uri.empty()) {
    if (!o.bindDn.empty() || !o.passwordFile.empty() || !o.caFile.empty() || o.startTls || o.strict)
      throw UsageError(
          "--bind-dn, --password-file, --ca-file, --starttls and "
          "--ldap-strict go with --ldap URI");
    return;
  }
  if (o.base.empty()) throw UsageError("--ldap needs --base DN, the top of the host's tree");
  if (o.bindDn.empty() != o.passwordFile.empty())
    throw UsageError("--bind-dn and --password-file go together");
  if (o.startTls && o.uri.rfind("ldaps://", 0) == 0)
    throw UsageError("--starttls is for ldap:// (ldaps:// is TLS already)");
  if (BindsInClear(o.uri, o.bindDn, o.startTls) && !o.allowCleartextBind)
    throw UsageError("--bind-dn over " + o.uri +
                     " would send the password in clear: give --starttls, use ldaps:// or "
                     "ldapi://, or give --allow-cleartext-bind");
}

std::string RefusalText(int rc, const std::string& diagnostic) {
  std::string said = diagnostic.empty() ? "" : ": the server says '" + diagnostic + "'";
  std::string lower;
  for (char c : diagnostic) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  switch (rc) {
    case LDAP_INSUFFICIENT_ACCESS:
      return std::string("Insufficient access: the bind may not make this change") + said;
    case LDAP_UNWILLING_TO_PERFORM:
      // slapd's answer for a database set read-only, or a consumer's copy that takes no writes.
      if (lower.find("restricted") != std::string::npos ||
          lower.find("read-only") != std::string::npos ||
          lower.find("readonly") != std::string::npos || lower.find("shadow") != std::string::npos)
        return "the server's database is read-only" + said;
      return std::string("Server is unwilling to perform") + said;
    case LDAP_STRONG_AUTH_REQUIRED:
      return "the server asks for a stronger bind (TLS, or SASL)" + said;
    default:
      return ldap_err2string(rc) + said;
  }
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
  settings_.uri = options_.uri;
  settings_.bindDn = options_.bindDn;
  // The password file is read at each connection and wiped after its bind; read once here so
  // that a file that cannot be read is said at the start.
  if (!options_.passwordFile.empty()) {
    std::string password = ReadPasswordFile(options_.passwordFile);
    WipeText(password);
  }
  settings_.passwordFile = options_.passwordFile;
  settings_.caFile = options_.caFile;
  settings_.startTls = options_.startTls;
  settings_.allowCleartextBind = options_.allowCleartextBind;
  settings_.maxMessageBytes = options_.maxMessageBytes;
  settings_.timeoutSeconds = kTimeoutSeconds;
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
  ld_.reset();
}

void LdapDirectory::Fail(const std::string& what, int rc, const std::string& diagnostic) {
  // Another connection's diagnostic stands where this one's would (FailureText).
  std::string message = diagnostic.empty() ? FailureText(ld_.get(), options_.uri, what, rc)
                                           : options_.uri + ": " + what + ": " +
                                                 ldap_err2string(rc) + " (" + diagnostic + ")";
  Close();
  throw LdapError(message);
}

void LdapDirectory::Connect() {
  MutexLock hold(lock_);
  ConnectLocked();
}

void LdapDirectory::ConnectLocked() {
  Close();
  ld_ = zhost::Connect(settings_);
  gone_ = false;
}

bool LdapDirectory::Alive() {
  MutexLock hold(lock_);
  if (gone_) return false;
  int fd = -1;
  if (ld_ == nullptr || ldap_get_option(ld_.get(), LDAP_OPT_DESC, &fd) != LDAP_OPT_SUCCESS ||
      fd < 0) {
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

void LdapDirectory::MarkHung() {
  gone_ = true;
  checkedAt_ = std::chrono::steady_clock::now();
  if (!hung_)
    std::cerr << "zarvns-host: the LDAP server " << options_.uri << " does not answer; checked "
              << "again at most every " << kRecheckSeconds << " s" << std::endl;
  hung_ = true;
}

int LdapDirectory::Await(int msgid) {
  using Steady = std::chrono::steady_clock;
  const Steady::time_point began = Steady::now();
  int probe = -1;      // the WhoAmI sent when the answer is slow
  bool there = false;  // the probe was answered: the server is slow, not hung
  for (;;) {
    timeval tick{0, 100 * 1000};
    MessagePtr result;
    int got = ldap_result(ld_.get(), msgid, LDAP_MSG_ALL, &tick, result.out());
    if (got < 0) {
      int rc = LDAP_SERVER_DOWN;
      ldap_get_option(ld_.get(), LDAP_OPT_RESULT_CODE, &rc);
      return rc;
    }
    if (got > 0) {
      if (probe >= 0 && !there) ldap_abandon_ext(ld_.get(), probe, nullptr, nullptr);
      // The result's code, and its diagnostic message kept on the connection (DiagnosticOf).
      int code = LDAP_OTHER;
      int parsed =
          ldap_parse_result(ld_.get(), result.get(), &code, nullptr, nullptr, nullptr, nullptr, 0);
      return parsed == LDAP_SUCCESS ? code : parsed;
    }
    Steady::duration waited = Steady::now() - began;
    if (probe < 0 && waited >= std::chrono::milliseconds(kCheckTimeoutSeconds * 500)) {
      if (ldap_whoami(ld_.get(), nullptr, nullptr, &probe) != LDAP_SUCCESS) return LDAP_SERVER_DOWN;
    } else if (probe >= 0 && !there) {
      timeval now{0, 0};
      MessagePtr answer;
      int heard = ldap_result(ld_.get(), probe, LDAP_MSG_ALL, &now, answer.out());
      if (heard < 0) return LDAP_SERVER_DOWN;
      there = heard > 0;
    }
    if (!there && waited >= std::chrono::seconds(kCheckTimeoutSeconds)) {
      MarkHung();
      return LDAP_TIMEOUT;
    }
    if (waited >= std::chrono::seconds(kTimeoutSeconds)) return LDAP_TIMEOUT;
  }
}

bool LdapDirectory::Reconnect() {
  MutexLock hold(lock_);
  using Steady = std::chrono::steady_clock;
  if (hung_ && Steady::now() - checkedAt_ < std::chrono::seconds(kRecheckSeconds)) return false;
  // A server known to hang gets one short check; one that refused gets the attempts with backoff.
  int attempts = hung_ ? 1 : kReconnectAttempts;
  ConnectionSettings check = settings_;
  check.timeoutSeconds = kCheckTimeoutSeconds;
  int delay = kFirstDelayMs;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    Steady::time_point began = Steady::now();
    try {
      Close();
      ld_ = zhost::Connect(check);
      // The connection back, with the timeouts of every other connection to the server.
      timeval timeout{kTimeoutSeconds, 0};
      if (ldap_set_option(ld_.get(), LDAP_OPT_NETWORK_TIMEOUT, &timeout) != LDAP_OPT_SUCCESS ||
          ldap_set_option(ld_.get(), LDAP_OPT_TIMEOUT, &timeout) != LDAP_OPT_SUCCESS)
        throw LdapError(options_.uri + ": cannot set the connection's timeouts");
      gone_ = false;
      hung_ = false;
      std::cerr << "zarvns-host: reconnected to " << options_.uri << " (attempt " << attempt << ")"
                << std::endl;
      return true;
    } catch (const LdapError& e) {
      std::cerr << "zarvns-host: reconnect " << attempt << "/" << attempts
                << " failed: " << e.what() << std::endl;
    }
    gone_ = true;
    checkedAt_ = Steady::now();
    // No answer within the timeout: the server is there but hung, and the next attempt would
    // wait as long again.
    if (checkedAt_ - began >= std::chrono::milliseconds(kCheckTimeoutSeconds * 1000 - 100)) {
      MarkHung();
      return false;
    }
    if (attempt < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    delay *= 2;
  }
  return false;
}

}  // namespace zhost
