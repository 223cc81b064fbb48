// Opening and binding a connection to an LDAP server, as every connection of zarvns-host does.
#include "ldap/connection.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/args.h"

namespace zhost {

namespace {

// How long one read of the socket waits for more of a message already begun.
constexpr suseconds_t kReadStallMicroseconds = 200 * 1000;

// Empties `text` on every way out of the scope that holds the guard.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { WipeText(text); }
};

int Bind(LDAP* ld, BindWay way, const std::string& bindDn, const std::string& password) {
  switch (way) {
    case BindWay::kPassword: {
      // libldap copies the credentials into the request it sends and keeps nothing of them.
      berval cred{password.size(), const_cast<char*>(password.data())};
      return ldap_sasl_bind_s(ld, bindDn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr,
                              nullptr);
    }
    case BindWay::kExternal:
      // EXTERNAL asks nothing, so the interaction has nothing to answer.
      return ldap_sasl_interactive_bind_s(
          ld, nullptr, "EXTERNAL", nullptr, nullptr, LDAP_SASL_QUIET,
          [](LDAP*, unsigned, void*, void*) { return LDAP_SUCCESS; }, nullptr);
    case BindWay::kAnonymous:
      break;
  }
  berval none{0, nullptr};
  return ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
}

bool HasScheme(const std::string& uri, const char* scheme) {
  return strncasecmp(uri.c_str(), scheme, std::strlen(scheme)) == 0;
}

// Sets one option of LD, or throws naming it: an option not set would leave libldap's default
// (or ldap.conf's) in force without a word.
void SetOption(LDAP* ld, const std::string& uri, int option, const void* value, const char* name) {
  int rc = ldap_set_option(ld, option, value);
  if (rc != LDAP_OPT_SUCCESS)
    throw LdapError(uri + ": cannot set " + name + ": " + ldap_err2string(rc));
}

void CheckCaFile(const std::string& uri, const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw LdapError(uri + ": cannot read the CA file '" + path +
                    "' (--ca-file): " + std::strerror(errno));
  struct stat st {};
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) throw LdapError(uri + ": the CA file '" + path + "' (--ca-file) is not a file");
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    throw UsageError("cannot read the password file '" + path + "': " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw UsageError("the password file '" + path + "' is not a file");
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    close(fd);
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw UsageError("the password file '" + path + "' is open to others (mode " + mode +
                     "): make it readable by its owner only (chmod 600)");
  }
  // One buffer, never grown, so that no copy of the password is left behind in freed memory.
  std::string p(kMaxPasswordFileBytes + 1, '\0');
  size_t got = 0;
  while (got < p.size()) {
    ssize_t n = read(fd, &p[got], p.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got > kMaxPasswordFileBytes) {
    WipeText(p);
    throw UsageError("the password file '" + path + "' is longer than " +
                     std::to_string(kMaxPasswordFileBytes) + " bytes");
  }
  while (got > 0 && (p[got - 1] == '\n' || p[got - 1] == '\r')) --got;
  if (got == 0) throw UsageError("the password file '" + path + "' is empty");
  p.resize(got);
  return p;
}

void WipeText(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

BindWay BindWayFor(const std::string& uri, const std::string& bindDn) {
  if (!bindDn.empty()) return BindWay::kPassword;
  if (HasScheme(uri, "ldapi://")) return BindWay::kExternal;
  return BindWay::kAnonymous;
}

bool BindsInClear(const std::string& uri, const std::string& bindDn, bool startTls) {
  return BindWayFor(uri, bindDn) == BindWay::kPassword && HasScheme(uri, "ldap://") && !startTls;
}

std::string ServerText(const std::string& text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
      out += c;
      continue;
    }
    static const char* hex = "0123456789abcdef";
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string DiagnosticOf(LDAP* ld) {
  TextPtr diagnostic;
  if (ld == nullptr ||
      ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, diagnostic.out()) != LDAP_OPT_SUCCESS ||
      diagnostic == nullptr)
    return "";
  std::string text = diagnostic.get();
  // What libldap leaves when the server said nothing.
  return text == "(unknown error code)" ? "" : ServerText(text);
}

namespace {

// libldap tells why a TLS handshake failed only in its debug log, and the certificate's
// verification only at its trace level: while a thread connects, the log is at that level and
// its TLS lines go to the thread's capture; the other threads' lines go nowhere.
thread_local std::string* capture = nullptr;
std::atomic<int> capturing{0};  // the threads connecting now

void KeepLogLine(const char* line) {
  if (capture != nullptr && capture->size() < 4096 && std::strstr(line, "TLS") != nullptr)
    capture->append(line);
}

void SetLogLevel(int level) {
  ldap_set_option(nullptr, LDAP_OPT_DEBUG_LEVEL, &level);
}

class TlsLogCapture {
 public:
  TlsLogCapture() {
    // Set each time: the LDIF reader silences the same log with its own function.
    ber_set_option(nullptr, LBER_OPT_LOG_PRINT_FN, reinterpret_cast<void*>(&KeepLogLine));
    capture = &text_;
    if (capturing++ == 0) SetLogLevel(kTrace);
  }
  ~TlsLogCapture() {
    if (--capturing == 0) SetLogLevel(0);
    capture = nullptr;
  }
  TlsLogCapture(const TlsLogCapture&) = delete;
  TlsLogCapture& operator=(const TlsLogCapture&) = delete;
  const std::string& text() const { return text_; }

 private:
  static constexpr int kTrace = 1;  // libldap's LDAP_DEBUG_TRACE
  std::string text_;
};

}  // namespace

std::string TlsTrouble(const std::string& log) {
  if (log.find("does not match") != std::string::npos)
    return "the server's certificate is not for this host name";
  // GnuTLS's verification status, as libldap writes it: "peer cert untrusted or revoked (0x42)".
  size_t at = log.find("untrusted or revoked (0x");
  if (at != std::string::npos) {
    unsigned long status = std::strtoul(log.c_str() + at + 24, nullptr, 16);
    if (status & 0x400) return "the server's certificate has expired";
    if (status & 0x200) return "the server's certificate is not valid yet";
    if (status & 0x40)
      return "the server's certificate is signed by a CA not trusted (see --ca-file)";
    if (status & 0x20) return "the server's certificate has been revoked";
    return "the server's certificate is not trusted (see --ca-file)";
  }
  // OpenSSL's words, where libldap is built with it.
  if (log.find("certificate has expired") != std::string::npos)
    return "the server's certificate has expired";
  if (log.find("unable to get local issuer") != std::string::npos ||
      log.find("self-signed certificate") != std::string::npos ||
      log.find("self signed certificate") != std::string::npos)
    return "the server's certificate is signed by a CA not trusted (see --ca-file)";
  return "";
}

std::string FailureText(LDAP* ld, const std::string& uri, const std::string& what, int rc,
                        const std::string& tlsLog) {
  std::string message = uri + ": " + what + ": " + ldap_err2string(rc);
  std::string diagnostic = DiagnosticOf(ld);
  if (!diagnostic.empty()) message += " (" + diagnostic + ")";
  std::string trouble = TlsTrouble(tlsLog);
  if (!trouble.empty()) return message + ": the TLS handshake failed: " + trouble;
  // libldap says no more when the TLS handshake of ldaps:// fails.
  if (rc == LDAP_SERVER_DOWN && HasScheme(uri, "ldaps://"))
    message +=
        " (no connection, or a TLS handshake that failed: is the server's certificate "
        "trusted? see --ca-file)";
  return message;
}

LdapPtr Connect(const ConnectionSettings& s) {
  if (BindsInClear(s.uri, s.bindDn, s.startTls) && !s.allowCleartextBind)
    throw LdapError(s.uri +
                    ": a simple bind over ldap:// without StartTLS would send the password in "
                    "clear: use StartTLS, ldaps:// or ldapi://, or give --allow-cleartext-bind");
  if (!s.caFile.empty()) CheckCaFile(s.uri, s.caFile);
  LdapPtr ld;
  int rc = ldap_initialize(ld.out(), s.uri.c_str());
  if (rc != LDAP_SUCCESS) throw LdapError(s.uri + ": not an LDAP URI: " + ldap_err2string(rc));
  LDAP* h = ld.get();
  // A message larger than the cap ends the connection before libldap holds it all in memory.
  Sockbuf* sb = nullptr;
  ber_len_t maxIncoming = s.maxMessageBytes;
  if (ldap_get_option(h, LDAP_OPT_SOCKBUF, &sb) != LDAP_OPT_SUCCESS || sb == nullptr ||
      ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &maxIncoming) != 1)
    throw LdapError(s.uri + ": cannot set the cap on an incoming message");
  int version = LDAP_VERSION3;
  SetOption(h, s.uri, LDAP_OPT_PROTOCOL_VERSION, &version, "the protocol version");
  SetOption(h, s.uri, LDAP_OPT_REFERRALS, LDAP_OPT_OFF, "referrals off");
  timeval timeout{s.timeoutSeconds, 0};
  SetOption(h, s.uri, LDAP_OPT_NETWORK_TIMEOUT, &timeout, "the network timeout");
  SetOption(h, s.uri, LDAP_OPT_TIMEOUT, &timeout, "the operation timeout");
  // The server's certificate is verified, always: this overrides TLS_REQCERT of ldap.conf,
  // ~/.ldaprc and LDAPTLS_REQCERT, which libldap copied into the handle's defaults.
  int hard = LDAP_OPT_X_TLS_HARD;
  SetOption(h, s.uri, LDAP_OPT_X_TLS_REQUIRE_CERT, &hard, "certificate checking");
  if (!s.caFile.empty())
    SetOption(h, s.uri, LDAP_OPT_X_TLS_CACERTFILE, s.caFile.c_str(), "the CA file");
  // The connection's own TLS context, made from the options just set. Were it not made, libldap
  // would use its global context, which obeys the environment instead.
  int isServer = 0;
  SetOption(h, s.uri, LDAP_OPT_X_TLS_NEWCTX, &isServer, "a TLS context");
  TlsLogCapture tls;  // the handshake is made by StartTLS, or by the bind's connection
  if (s.startTls && (rc = ldap_start_tls_s(h, nullptr, nullptr)) != LDAP_SUCCESS)
    throw LdapError(FailureText(h, s.uri,
                                rc == LDAP_CONNECT_ERROR && TlsTrouble(tls.text()).empty()
                                    ? "StartTLS failed: the TLS handshake failed (is the "
                                      "server's certificate trusted? see --ca-file)"
                                    : "StartTLS failed",
                                rc, tls.text()));
  BindWay way = BindWayFor(s.uri, s.bindDn);
  std::string password;
  WipeOnExit wipe{password};
  if (way == BindWay::kPassword) password = ReadPasswordFile(s.passwordFile);
  rc = Bind(h, way, s.bindDn, password);
  WipeText(password);
  if (rc != LDAP_SUCCESS)
    throw LdapError(FailureText(h, s.uri,
                                way == BindWay::kPassword   ? "cannot bind as '" + s.bindDn + "'"
                                : way == BindWay::kExternal ? "SASL EXTERNAL bind refused"
                                                            : "anonymous bind refused",
                                rc, tls.text()));
  // libldap waits for a message in poll(), bounded by the caller's timeout, and then reads the
  // socket until the message is whole. A server that sends part of a message and stops would hold
  // that read for ever; with a receive timeout the read gives up after a short while, libldap
  // keeps the part it has and goes back to its poll, and the caller's deadline is checked again.
  int fd = -1;
  timeval stall{0, kReadStallMicroseconds};
  if (ldap_get_option(h, LDAP_OPT_DESC, &fd) != LDAP_OPT_SUCCESS || fd < 0 ||
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall) != 0)
    throw LdapError(s.uri + ": cannot bound the connection's reads");
  // The socket is read a buffer at a time: the messages of a search (a few hundred bytes each)
  // then come from the buffer, not from a poll and two reads each. The layer sits on the socket
  // itself, below TLS, and the cap on a message holds above it as before.
  Sockbuf* open = nullptr;
  if (ldap_get_option(h, LDAP_OPT_SOCKBUF, &open) == LDAP_OPT_SUCCESS && open != nullptr &&
      ber_sockbuf_add_io(open, &ber_sockbuf_io_readahead, LBER_SBIOD_LEVEL_PROVIDER, nullptr) != 0)
    throw LdapError(s.uri + ": cannot buffer the connection's reads");
  return ld;
}

}  // namespace zhost
