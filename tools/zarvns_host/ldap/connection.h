// Opening and binding a connection to an LDAP server, as every connection of zarvns-host does:
// one TLS policy and one bind policy for the server directory and the followed directories alike.
#pragma once

#include <ldap.h>

#include <stdexcept>
#include <string>

#include "base/ldap_owners.h"

namespace zhost {

// A refusal by the server or the network; the message names the URI and the cause.
struct LdapError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The password in FILE: the whole file less its trailing line ends. Throws UsageError when the
// file cannot be read or holds no password (an empty simple bind would be an anonymous one).
std::string ReadPasswordFile(const std::string& path);

// How a connection binds: as BIND_DN with its password, by SASL EXTERNAL over an ldapi://
// socket (the server knows the user at the other end), or anonymously.
enum class BindWay { kPassword, kExternal, kAnonymous };
BindWay BindWayFor(const std::string& uri, const std::string& bindDn);

// Where a connection goes and how it is made.
struct ConnectionSettings {
  std::string uri;
  std::string bindDn, password;  // a simple bind; else as BindWayFor says
  std::string caFile;            // the certificates trusted for TLS ("": the system's)
  bool startTls = false;         // StartTLS on ldap:// before the bind
  int timeoutSeconds = 10;       // for connecting and for each synchronous operation
};

// A connection to settings.uri speaking LDAPv3, following no referrals, bound. TLS (ldaps://,
// or StartTLS when asked) always verifies the server's certificate, against settings.caFile
// when given. Throws LdapError naming the URI, the step and the cause.
LdapPtr Connect(const ConnectionSettings& settings);

// The server's diagnostic message that LD holds from its last operation; "" for none.
std::string DiagnosticOf(LDAP* ld);

// The message of a failure of `what` with libldap's result `rc` on `uri`: the server's
// diagnostic message when LD (null: none) holds one, and the likely cause of a TLS failure.
std::string FailureText(LDAP* ld, const std::string& uri, const std::string& what, int rc);

}  // namespace zhost
