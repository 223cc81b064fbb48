// The content-synchronisation operation's control and messages (RFC 4533), written and read with
// liblber: the request the host sends and what the server answers with.
#pragma once

#include <ldap.h>

#include <optional>
#include <string>
#include <vector>

#include "base/ldap_owners.h"

namespace zhost {

// The bytes of `bv` ("" when it holds none).
std::string BervalText(const berval& bv);
// A sync UUID's 16 bytes in the text form the server gives entryUUID; a value of any other
// length as its bytes.
std::string UuidText(const berval& bv);

// The sync request control, critical, for `mode` (LDAP_SYNC_REFRESH_ONLY or
// LDAP_SYNC_REFRESH_AND_PERSIST), resuming from `cookie` unless it is empty. Null when it
// cannot be made.
ControlPtr SyncRequestControl(int mode, const std::string& cookie);

// A search entry's sync state control.
struct SyncState {
  int state = 0;                      // LDAP_SYNC_PRESENT, _ADD, _MODIFY or _DELETE
  std::string uuid;                   // as UuidText
  std::optional<std::string> cookie;  // when the control carries one
};
// The state the entry `entry` carries; nullopt when it has no sync state control or the control
// cannot be read.
std::optional<SyncState> EntrySyncState(LDAP* ld, LDAPMessage* entry);

// The sync done control of a search's result.
struct SyncDone {
  std::optional<std::string> cookie;  // when the control carries one
  bool refreshDeletes = false;        // the refresh sent deletes, not the present entries
};
// The sync done control among `resultControls` (as ldap_parse_result gives them); nullopt without
// one. A control whose value cannot be read counts as one without a cookie or refreshDeletes.
std::optional<SyncDone> ResultSyncDone(LDAPControl** resultControls);

// A sync info message, which the server sends as an intermediate response.
struct SyncInfo {
  enum class Kind { kNewCookie, kRefreshDelete, kRefreshPresent, kIdSet };
  Kind kind = Kind::kNewCookie;
  std::optional<std::string> cookie;  // when the message carries one
  bool refreshDone = true;            // kRefreshDelete, kRefreshPresent: the refresh is over
  bool refreshDeletes = false;        // kIdSet: the UUIDs are deleted, not present
  std::vector<std::string> uuids;     // kIdSet, as UuidText
};
// The sync info message the intermediate response `msg` carries; nullopt for any other
// intermediate response or one that cannot be read (a new cookie without its cookie among them).
std::optional<SyncInfo> IntermediateSyncInfo(LDAP* ld, LDAPMessage* msg);

}  // namespace zhost
