// Opening and binding a connection to an LDAP server, as every connection of zarvns-host does:
// one TLS policy and one bind policy for the server directory and the followed directories alike.
#pragma once

#include <ldap.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "base/ldap_owners.h"

namespace zhost {

// A refusal by the server or the network; the message names the URI and the cause.
struct LdapError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The longest password file read, in bytes.
constexpr size_t kMaxPasswordFileBytes = 4096;
// The default cap on one message a server sends (--max-message-size), in bytes.
constexpr size_t kDefaultMaxMessageBytes = size_t{64} << 20;

// The password in FILE: the whole file less its trailing line ends. Throws UsageError when the
// file cannot be read, is readable by its group or others (as ssh refuses such a private key), is
// longer than kMaxPasswordFileBytes, or holds no password (an empty simple bind would be an
// anonymous one). The caller wipes the text (WipeText) once it has bound.
std::string ReadPasswordFile(const std::string& path);
// Overwrites the bytes of `text` with zeros, where the compiler cannot leave the stores out, and
// empties it.
void WipeText(std::string& text);

// How a connection binds: as BIND_DN with its password, by SASL EXTERNAL over an ldapi://
// socket (the server knows the user at the other end), or anonymously.
enum class BindWay { kPassword, kExternal, kAnonymous };
BindWay BindWayFor(const std::string& uri, const std::string& bindDn);

// Whether a connection to `uri` binding as `bindDn` would send the password in clear: a simple
// bind over ldap:// without StartTLS.
bool BindsInClear(const std::string& uri, const std::string& bindDn, bool startTls);

// Where a connection goes and how it is made.
struct ConnectionSettings {
  std::string uri;
  std::string bindDn;               // a simple bind; else as BindWayFor says
  std::string passwordFile;         // with bindDn: read at each connection, wiped after its bind
  std::string caFile;               // the certificates trusted for TLS ("": the system's)
  bool startTls = false;            // StartTLS on ldap:// before the bind
  bool allowCleartextBind = false;  // a simple bind over ldap:// without StartTLS is allowed
  int timeoutSeconds = 10;          // for connecting and for each synchronous operation
  size_t maxMessageBytes = kDefaultMaxMessageBytes;  // the largest message taken from the server
};

// A connection to settings.uri speaking LDAPv3, following no referrals, bound. The connection
// has a TLS context of its own that always verifies the server's certificate (whatever ldap.conf,
// ~/.ldaprc or LDAPTLS_* say), against settings.caFile when given, which must be readable;
// StartTLS when asked, its failure fatal. A message from the server larger than
// settings.maxMessageBytes ends the connection. Throws LdapError naming the URI, the step and
// the cause; UsageError for a password file that cannot be read.
LdapPtr Connect(const ConnectionSettings& settings);

// The server's diagnostic message that LD holds from its last operation, as ServerText; "" for
// none.
std::string DiagnosticOf(LDAP* ld);

// Text a server sent, fit for a terminal: each byte outside printable ASCII (control characters
// above all) written as \xHH.
std::string ServerText(const std::string& text);

// The message of a failure of `what` with libldap's result `rc` on `uri`: the server's
// diagnostic message when LD (null: none) holds one, and the likely cause of a TLS failure.
// `tlsLog`: what libldap logged while connecting, whose TLS trouble (TlsTrouble) is named.
std::string FailureText(LDAP* ld, const std::string& uri, const std::string& what, int rc,
                        const std::string& tlsLog = "");
// Why a TLS handshake failed, from libldap's log of it: the certificate's name, its CA, its
// dates; "" when the log does not say.
std::string TlsTrouble(const std::string& tlsLog);

}  // namespace zhost
