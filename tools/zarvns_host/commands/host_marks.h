// What a command made on the host, read from the session's marks (commands/session.h): the
// host's log lines and the calls it was made, as the replies show them; and letting the host
// forget what nobody will show.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "commands/session.h"

namespace zhost {

// The host's log lines written since the current command began, as (level, text);
// with `stable`, addresses (hexadecimal numbers of 9 to 16 digits) read 0xADDRESS.
// *end (when given) receives the log's end they were read up to.
std::vector<std::pair<std::string, std::string>> NewLogLines(const Session& session,
                                                             size_t* end = nullptr);
std::vector<std::pair<std::string, std::string>> LogLinesFrom(const Session& session, size_t from,
                                                              size_t* end = nullptr);

// The host calls made since the current command began, as "Function(arg, ...)";
// calls without arguments are left out.
// *end receives the journal's length they were read up to.
std::vector<std::string> NewHostCalls(const Session& session, size_t* end);

// Lets the host forget the calls and log lines the current command made that
// nobody will show (no trace, no verbose, no worker waited for), so that a long
// command (check) holds only what is new. Read only what is new either way:
// nothing here copies the whole journal or log.
void ForgetSeen(Session& session);

}  // namespace zhost
