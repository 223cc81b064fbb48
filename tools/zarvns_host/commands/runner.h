// One command line run against a session, the same way for a script's line, a
// one-shot command and a look-up thread's request: the command found in the
// table, its words checked against its row, then its handler run.
#pragma once

#include "commands/table.h"

namespace zhost {

// A command line checked against its row, ready to run (again and again: the
// look-up threads prepare each request once).
struct Invocation {
  const Command* command = nullptr;  // a row of Commands(), never a heading
  Words words;                       // as run: COMMAND ... --help reads as help COMMAND
  Args args;                         // the arguments, and the flags given
};

// Finds the command and checks the words against its row, left to right: a
// flag the row declares is taken out wherever it stands (its number checked),
// another word beginning with '-' is refused when the row says so, and the
// arguments left must be as many as the row takes. Throws UsageError with the
// message the user sees; `words` must not be empty.
Invocation Prepare(Words words);

// Runs the prepared command's handler on `session`; throws what the handler
// throws (UsageError, MissingExport, ...).
Reply Run(Session& session, const Invocation& invocation);

}  // namespace zhost
