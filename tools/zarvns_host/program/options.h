// The program's options, its exit statuses and its --help and --version texts.
#pragma once

#include <string>
#include <vector>

#include "base/output.h"
#include "commands/session.h"
#include "ldap/server.h"
#include "sync/options.h"

namespace zhost {

// Exit statuses, as --help, the README and the manual page state them.
enum ExitStatus : int {
  kExitOk = 0,        // every command succeeded
  kExitFailed = 1,    // a failure status, a disagreement found by check, or a partial answer
  kExitBadInput = 2,  // bad options, directory, command or argument; missing library or export
};

// The worse of two exit statuses: bad input outweighs a failure, which outweighs success.
inline int WorseExit(int a, int b) {
  return a > b ? a : b;
}

struct Options {
  std::string directory, library;
  bool directoryDefaulted = false;  // no --directory: the example tree is served
  bool json = false, ldif = false, verbose = false, stable = false;
  bool showSecrets = false;  // --show-secrets
  bool help = false, version = false;
  bool stopOnError = false;  // a script ends at its first command that does not succeed
  std::vector<std::string> command;
  LdapOptions ldap;  // --ldap: the directory is on an LDAP server
  SyncOptions sync;  // --follow: the directory's changes are followed while the host runs
};

// Parses the options; the first word that is not an option begins the command.
// Throws UsageError for an unknown option or a missing value; `json`, when given,
// is set as soon as --json is read, so that a refusal of a later option can be
// written as JSON.
Options ParseOptions(int argc, char** argv, bool* json = nullptr);

// The form of the replies the options ask for: JSON, LDIF or readable text.
Form OutputForm(const Options& options);
// How the session shows its replies, as the options ask; a progress line only
// on a terminal, and never beside JSON.
OutputOptions OutputOptionsOf(const Options& options);

// The text of --help: the options, the exit statuses, then every command.
void PrintHelp();
// The text of --version.
void PrintVersion();

}  // namespace zhost
