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
// The state a sync state control's value holds; nullopt, with *error saying why, for a value that
// is missing, empty or cannot be read (a protocol error of the message that carried it).
std::optional<SyncState> DecodeSyncState(const berval& value, std::string* error);
// The state the entry `entry` carries; nullopt when it has no sync state control (*error left
// empty) or the control cannot be read (as DecodeSyncState).
std::optional<SyncState> EntrySyncState(LDAP* ld, LDAPMessage* entry, std::string* error);

// The sync done control of a search's result.
struct SyncDone {
  std::optional<std::string> cookie;  // when the control carries one
  bool refreshDeletes = false;        // the refresh sent deletes, not the present entries
};
// What a sync done control's value holds; nullopt, with *error saying why, for a value that is
// missing, empty (the value is a sequence, never nothing) or cannot be read.
std::optional<SyncDone> DecodeSyncDone(const berval& value, std::string* error);
// The sync done control among `resultControls` (as ldap_parse_result gives them); nullopt
// without one (*error left empty) or for one that cannot be read (as DecodeSyncDone).
std::optional<SyncDone> ResultSyncDone(LDAPControl** resultControls, std::string* error);

// A sync info message, which the server sends as an intermediate response.
struct SyncInfo {
  enum class Kind { kNewCookie, kRefreshDelete, kRefreshPresent, kIdSet };
  Kind kind = Kind::kNewCookie;
  std::optional<std::string> cookie;  // when the message carries one
  bool refreshDone = true;            // kRefreshDelete, kRefreshPresent: the refresh is over
  bool refreshDeletes = false;        // kIdSet: the UUIDs are deleted, not present
  std::vector<std::string> uuids;     // kIdSet, as UuidText
};
// What a sync info message's value holds; nullopt, with *error saying why, for a value that is
// missing, empty or cannot be read.
std::optional<SyncInfo> DecodeSyncInfo(const berval& value, std::string* error);
// The sync info message the intermediate response `msg` carries; nullopt for any other
// intermediate response (*error left empty) or a sync info message that cannot be read (as
// DecodeSyncInfo).
std::optional<SyncInfo> IntermediateSyncInfo(LDAP* ld, LDAPMessage* msg, std::string* error);

}  // namespace zhost
