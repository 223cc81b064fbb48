// Opening and binding a connection to an LDAP server, as every connection of zarvns-host does.
#pragma once

#include <ldap.h>

#include <string>

namespace zhost {

// The password in FILE: the whole file less its trailing line ends. Throws UsageError when the
// file cannot be read or holds no password (an empty simple bind would be an anonymous one).
std::string ReadPasswordFile(const std::string& path);

// A handle for URI speaking LDAPv3, following no referrals, with TIMEOUT seconds for connecting
// and for each synchronous operation; not yet connected or bound (TLS options may still be set).
// Null when libldap refuses the URI, with its result in *rc. The caller unbinds the handle.
LDAP* OpenConnection(const std::string& uri, int timeoutSeconds, int* rc);

// How a connection binds: as BIND_DN with its password, by SASL EXTERNAL over an ldapi://
// socket (the server knows the user at the other end), or anonymously.
enum class BindWay { kPassword, kExternal, kAnonymous };
BindWay BindWayFor(const std::string& uri, const std::string& bindDn);

// Binds LD the given way and returns libldap's result. PASSWORD is read, not kept.
int BindConnection(LDAP* ld, BindWay way, const std::string& bindDn, std::string& password);

}  // namespace zhost
