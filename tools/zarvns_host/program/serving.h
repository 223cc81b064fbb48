// The session kept in step with the directory it serves: at the start, and
// before each command, when the source was read again.
#pragma once

#include <string>

#include "commands/session.h"
#include "program/directory_source.h"

namespace zhost {

// The session begins on the directory as loaded: its volume facts, and the
// host's journal and log past what the load and the start made.
void BeginServing(Session& session, const DirectorySource& source);

// Before each command: whether it may run (false with the refusal's text).
// When the source was read again, the session takes its new volume facts and
// passes what the reseed made.
bool ServeNextCommand(Session& session, DirectorySource& source, std::string* refusal);

}  // namespace zhost
