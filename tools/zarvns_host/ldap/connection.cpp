// Opening and binding a connection to an LDAP server, as every connection of zarvns-host does.
#include "ldap/connection.h"

#include <sys/time.h>

#include <fstream>
#include <sstream>

#include "base/args.h"

namespace zhost {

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

LDAP* OpenConnection(const std::string& uri, int timeoutSeconds, int* rc) {
  LDAP* ld = nullptr;
  *rc = ldap_initialize(&ld, uri.c_str());
  if (*rc != LDAP_SUCCESS) return nullptr;
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval timeout{timeoutSeconds, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout);
  return ld;
}

BindWay BindWayFor(const std::string& uri, const std::string& bindDn) {
  if (!bindDn.empty()) return BindWay::kPassword;
  if (uri.rfind("ldapi://", 0) == 0) return BindWay::kExternal;
  return BindWay::kAnonymous;
}

int BindConnection(LDAP* ld, BindWay way, const std::string& bindDn, std::string& password) {
  switch (way) {
    case BindWay::kPassword: {
      berval cred{password.size(), password.data()};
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

}  // namespace zhost
