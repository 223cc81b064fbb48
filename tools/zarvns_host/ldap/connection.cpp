// Opening and binding a connection to an LDAP server, as every connection of zarvns-host does.
#include "ldap/connection.h"

#include <sys/time.h>

#include <fstream>
#include <sstream>

#include "base/args.h"

namespace zhost {

namespace {

int Bind(LDAP* ld, BindWay way, const std::string& bindDn, const std::string& password) {
  switch (way) {
    case BindWay::kPassword: {
      // libldap reads the credentials and keeps nothing of them.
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

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read the password file '" + path + "'");
  std::ostringstream text;
  text << in.rdbuf();
  std::string p = text.str();
  while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
  if (p.empty()) throw UsageError("the password file '" + path + "' is empty");
  return p;
}

BindWay BindWayFor(const std::string& uri, const std::string& bindDn) {
  if (!bindDn.empty()) return BindWay::kPassword;
  if (uri.rfind("ldapi://", 0) == 0) return BindWay::kExternal;
  return BindWay::kAnonymous;
}

std::string DiagnosticOf(LDAP* ld) {
  TextPtr diagnostic;
  if (ld == nullptr ||
      ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, diagnostic.out()) != LDAP_OPT_SUCCESS ||
      diagnostic == nullptr)
    return "";
  std::string text = diagnostic.get();
  // What libldap leaves when the server said nothing.
  return text == "(unknown error code)" ? "" : text;
}

std::string FailureText(LDAP* ld, const std::string& uri, const std::string& what, int rc) {
  std::string message = uri + ": " + what + ": " + ldap_err2string(rc);
  std::string diagnostic = DiagnosticOf(ld);
  if (!diagnostic.empty()) message += " (" + diagnostic + ")";
  // libldap says no more when the TLS handshake of ldaps:// fails.
  if (rc == LDAP_SERVER_DOWN && uri.rfind("ldaps://", 0) == 0)
    message +=
        " (no connection, or a TLS handshake that failed: is the server's certificate "
        "trusted? see --ca-file)";
  return message;
}

LdapPtr Connect(const ConnectionSettings& s) {
  LdapPtr ld;
  int rc = ldap_initialize(ld.out(), s.uri.c_str());
  if (rc != LDAP_SUCCESS) throw LdapError(s.uri + ": not an LDAP URI: " + ldap_err2string(rc));
  int version = LDAP_VERSION3;
  ldap_set_option(ld.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval timeout{s.timeoutSeconds, 0};
  ldap_set_option(ld.get(), LDAP_OPT_NETWORK_TIMEOUT, &timeout);
  ldap_set_option(ld.get(), LDAP_OPT_TIMEOUT, &timeout);
  // The server's certificate is verified, always; the CA file says whom to trust.
  int demand = LDAP_OPT_X_TLS_DEMAND;
  ldap_set_option(ld.get(), LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
  if (!s.caFile.empty()) ldap_set_option(ld.get(), LDAP_OPT_X_TLS_CACERTFILE, s.caFile.c_str());
  // The connection's own TLS context, made from the options just set.
  int isServer = 0;
  ldap_set_option(ld.get(), LDAP_OPT_X_TLS_NEWCTX, &isServer);
  if (s.startTls && (rc = ldap_start_tls_s(ld.get(), nullptr, nullptr)) != LDAP_SUCCESS)
    throw LdapError(FailureText(ld.get(), s.uri,
                                rc == LDAP_CONNECT_ERROR
                                    ? "StartTLS failed: the TLS handshake failed (is the "
                                      "server's certificate trusted? see --ca-file)"
                                    : "StartTLS failed",
                                rc));
  BindWay way = BindWayFor(s.uri, s.bindDn);
  if ((rc = Bind(ld.get(), way, s.bindDn, s.password)) != LDAP_SUCCESS)
    throw LdapError(FailureText(ld.get(), s.uri,
                                way == BindWay::kPassword   ? "cannot bind as '" + s.bindDn + "'"
                                : way == BindWay::kExternal ? "SASL EXTERNAL bind refused"
                                                            : "anonymous bind refused",
                                rc));
  return ld;
}

}  // namespace zhost
