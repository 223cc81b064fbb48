// The options that have the host follow a live directory, read and checked.
#include "sync/options.h"

#include <ldap.h>
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "base/args.h"
#include "ldap/connection.h"

namespace zhost {

namespace {

// The scheme matches in upper or lower case. `at` must lie within the text; the closing zero of
// c_str() ends the comparison when less than a scheme is left.
bool StartsUri(const std::string& text, size_t at) {
  for (const char* scheme : {"ldap://", "ldaps://", "ldapi://"})
    if (strncasecmp(text.c_str() + at, scheme, std::strlen(scheme)) == 0) return true;
  return false;
}

// A list of URIs split at the commas that come before a URI (spaces after them skipped): a comma
// inside a URI, as in the DN of ldap://host/ou=a,dc=b, stays in it.
std::vector<std::string> SplitUris(const std::string& list) {
  std::vector<std::string> uris;
  // One piece, without the commas and spaces that end it (no DN ends with a comma).
  auto take = [&](size_t from, size_t to) {
    while (to > from && (list[to - 1] == ',' || list[to - 1] == ' ')) --to;
    // Pieces left empty are dropped, so an empty list gives no URIs.
    if (to > from) uris.push_back(list.substr(from, to - from));
  };
  size_t start = 0;
  for (size_t at = list.find(','); at != std::string::npos; at = list.find(',', at + 1)) {
    size_t next = list.find_first_not_of(' ', at + 1);
    if (next == std::string::npos || !StartsUri(list, next)) continue;
    take(start, at);
    start = next;
  }
  take(start, list.size());
  return uris;
}

}  // namespace

// `value` is called only in the branches that take one, so flags and unknown options ask for no
// value.
bool TakeSyncOption(const std::string& arg, const std::function<std::string()>& value,
                    SyncOptions& o) {
  if (arg == "--follow") {
    // Each --follow adds to the list, so repeating it extends the failover order.
    for (std::string& uri : SplitUris(value())) o.uris.push_back(std::move(uri));
  } else if (arg == "--follow-base") {
    o.base = value();
  } else if (arg == "--follow-bind-dn") {
    o.bindDn = value();
  } else if (arg == "--follow-password-file") {
    o.passwordFile = value();
  } else if (arg == "--follow-ca-file") {
    o.caFile = value();
  } else if (arg == "--follow-starttls") {
    o.startTls = true;
  } else if (arg == "--sync-interval") {
    uint32_t seconds = ParseU32(value(), "--sync-interval");
    // The bound is checked on the unsigned value, before the cast, so the result fits an int.
    if (seconds == 0 || seconds > 86400)
      throw UsageError("--sync-interval takes 1 to 86400 seconds");
    o.intervalSeconds = static_cast<int>(seconds);
  } else if (arg == "--sync-idle" || arg == "--sync-probe-timeout" ||
             arg == "--sync-refresh-timeout") {
    uint32_t seconds = ParseU32(value(), arg.c_str());
    // The conditional below picks the field itself, so one range check serves the three options.
    if (seconds == 0 || seconds > 86400) throw UsageError(arg + " takes 1 to 86400 seconds");
    (arg == "--sync-idle"            ? o.idleSeconds
     : arg == "--sync-probe-timeout" ? o.probeTimeoutSeconds
                                     : o.refreshTimeoutSeconds) = static_cast<int>(seconds);
  } else if (arg == "--report-uid-changes") {
    o.reportUidChanges = true;
  } else {
    return false;
  }
  return true;
}

// Meant for when all the arguments are taken, since its rules tie together options that may come
// in any order.
void CheckSyncOptions(const SyncOptions& o) {
  // The interval and the timeouts are not counted: they have defaults of their own, so a value
  // that was given cannot be told from one that was not.
  bool any = !o.base.empty() || !o.bindDn.empty() || !o.passwordFile.empty() || !o.caFile.empty() ||
             o.startTls || o.reportUidChanges;
  if (o.uris.empty()) {
    if (any) throw UsageError("the sync options need --follow URI");
    return;
  }
  if (o.base.empty()) throw UsageError("--follow needs --follow-base DN");
  // Unequal exactly when one of the two is given without the other.
  if (o.bindDn.empty() != o.passwordFile.empty())
    throw UsageError("--follow-bind-dn and --follow-password-file go together");
  for (const std::string& uri : o.uris)
    if (!ldap_is_ldap_url(uri.c_str()) && uri.rfind("ldapi://", 0) != 0 &&
        uri.rfind("ldaps://", 0) != 0)
      throw UsageError("--follow: '" + uri + "' is not an LDAP URI");
  // Every URI is checked, not just the first, since failover may reach each of them.
  for (const std::string& uri : o.uris)
    if (BindsInClear(uri, o.bindDn, o.startTls) && !o.allowCleartextBind)
      throw UsageError("--follow " + uri +
                       ": a simple bind over it would send the password in clear: give "
                       "--follow-starttls (or --starttls), use ldaps:// or ldapi://, or give "
                       "--allow-cleartext-bind");
}

}  // namespace zhost
