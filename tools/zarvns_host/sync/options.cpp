// The options that have the host follow a live directory, read and checked.
#include "sync/options.h"

#include <ldap.h>

#include <cstdint>
#include <sstream>

#include "base/args.h"

namespace zhost {

bool TakeSyncOption(const std::string& arg, const std::function<std::string()>& value,
                    SyncOptions& o) {
  if (arg == "--follow") {
    std::stringstream in(value());
    for (std::string uri; std::getline(in, uri, ',');)
      if (!uri.empty()) o.uris.push_back(uri);
  } else if (arg == "--follow-base") {
    o.base = value();
  } else if (arg == "--follow-bind-dn") {
    o.bindDn = value();
  } else if (arg == "--follow-password-file") {
    o.passwordFile = value();
  } else if (arg == "--sync-interval") {
    uint32_t seconds = ParseU32(value(), "--sync-interval");
    if (seconds == 0 || seconds > 86400)
      throw UsageError("--sync-interval takes 1 to 86400 seconds");
    o.intervalSeconds = static_cast<int>(seconds);
  } else if (arg == "--report-uid-changes") {
    o.reportUidChanges = true;
  } else {
    return false;
  }
  return true;
}

void CheckSyncOptions(const SyncOptions& o) {
  bool any = !o.base.empty() || !o.bindDn.empty() || !o.passwordFile.empty() || o.reportUidChanges;
  if (o.uris.empty()) {
    if (any) throw UsageError("the sync options need --follow URI");
    return;
  }
  if (o.base.empty()) throw UsageError("--follow needs --follow-base DN");
  if (o.bindDn.empty() != o.passwordFile.empty())
    throw UsageError("--follow-bind-dn and --follow-password-file go together");
  for (const std::string& uri : o.uris)
    if (!ldap_is_ldap_url(uri.c_str()) && uri.rfind("ldapi://", 0) != 0 &&
        uri.rfind("ldaps://", 0) != 0)
      throw UsageError("--follow: '" + uri + "' is not an LDAP URI");
}

}  // namespace zhost
