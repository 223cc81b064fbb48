// The options that have the host follow a live directory (--follow and its companions).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/ldap_owners.h"

namespace zhost {

// What --follow and its companions give.
struct SyncOptions {
  std::vector<std::string> uris;  // --follow URI, in failover order (several, or comma-separated)
  std::string base;               // --follow-base DN
  std::string bindDn,
      passwordFile;  // a simple bind; else SASL EXTERNAL on ldapi://, else anonymous
  // --follow-ca-file, --follow-starttls (default: --ca-file, --starttls): the certificates
  // trusted, and StartTLS on the ldap:// URIs.
  std::string caFile;
  bool startTls = false;
  bool allowCleartextBind = false;            // as --allow-cleartext-bind
  int readDeadlineSeconds = 600;              // as --tree-deadline, for each poll
  size_t maxMessageBytes = size_t{64} << 20;  // as --max-message-size
  int intervalSeconds = 5;        // --sync-interval: polling where there is no sync provider
  bool reportUidChanges = false;  // --report-uid-changes
  // A server that is there but answers nothing is left for the next URI: after --sync-idle
  // seconds with nothing from it, a probe (WhoAmI) that must be answered within
  // --sync-probe-timeout seconds, and a refresh that must end within --sync-refresh-timeout.
  int idleSeconds = 30;
  int probeTimeoutSeconds = 10;
  int refreshTimeoutSeconds = 600;
  // Opens the connection to one URI in place of the host's own way (ldap/connection.h, with TCP
  // keepalive): a test's or a fuzz target's connection of its own (one end of a socket pair).
  // Called on the sync thread and on WaitSync's; null with the reason in *error when it fails.
  // Empty for the host's own way.
  std::function<LdapPtr(const std::string& uri, std::string* error)> connect;
};

// When `arg` is one of the options above, takes it (and its value through
// `value`) and returns true. Throws UsageError for a malformed one.
bool TakeSyncOption(const std::string& arg, const std::function<std::string()>& value,
                    SyncOptions& options);
// --follow-base with --follow, --follow-password-file with --follow-bind-dn, ...
void CheckSyncOptions(const SyncOptions& options);

}  // namespace zhost
