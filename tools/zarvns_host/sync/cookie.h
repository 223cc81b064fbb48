// The change sequence numbers (CSNs) an OpenLDAP server puts in its sync
// cookies and entries ("20261218201748.133106Z#000000#001#000000": the time the
// server that made the change accepted it, a count, that server's ID, a
// modifier), read to know when a change was made and what has been applied.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zhost {

// The time a CSN names, or none for a malformed one or one the clock cannot hold (past 2262).
std::optional<std::chrono::system_clock::time_point> CsnTime(const std::string& csn);

// The server ID field of a CSN ("001"), "" when malformed.
std::string CsnSid(const std::string& csn);

// The CSNs a cookie carries ("rid=000,sid=001,csn=A;B"), by server ID. A
// refresh's cookie holds one per server of a replicated directory; a persist
// change's cookie only the one of the server that made the change.
std::map<std::string, std::string> CookieCsns(const std::string& cookie);

// Whether the CSNs applied (by server ID) hold, for every server of `csns`,
// one at least as late (CSNs of one form order as their text does).
bool Covers(const std::map<std::string, std::string>& applied,
            const std::vector<std::string>& csns);

}  // namespace zhost
