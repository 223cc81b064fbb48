// Running the session's commands: a script read line by line, or the one-shot
// command of the command line, each through the command runner
// (commands/runner.h), its reply or refusal printed, and the exit status kept.
#pragma once

#include <functional>
#include <string>

#include "base/output.h"
#include "commands/session.h"
#include "commands/table.h"
#include "program/line_reader.h"

namespace zhost {

// Asked before each command whether it may run: false, with the refusal's
// text, when it may not (the served directory's server away, --ldap-strict).
using CommandGate = std::function<bool(std::string* refusal)>;

// Runs one command line and prints its reply, or its refusal (standard error,
// `where` before the message: "line 3: "; in JSON also on standard output);
// `echo` writes the line first (a script not typed on a terminal). Returns the
// line's exit status (program/options.h).
int RunLine(Session& session, const Words& words, const std::string& line, const std::string& where,
            Form form, bool echo);

// Runs the lines `reader` gives until their end or quit; comments and blank
// lines stay in the transcript. The gate is asked before every line but quit
// and help, which always run. Returns the worst exit status; with
// `stopOnError`, ends at the first line that does not succeed.
int RunScript(Session& session, LineReader& reader, Form form, bool stopOnError,
              const CommandGate& gate);

// Runs the command given on the command line (its words as the shell split
// them); exit status 1, the command not run, when the gate refuses it (quit
// and help are not asked of the gate).
int RunOneShot(Session& session, const Words& command, Form form, const CommandGate& gate);

// Whether the command line asks for help (help, help COMMAND, COMMAND --help):
// it is answered before any directory is read or library loaded.
bool IsHelp(const Words& command);
// Answers a help command line (IsHelp) without a session; returns its exit status.
int RunHelp(const Words& command, Form form);

}  // namespace zhost
