// zarvns-host: provides the simulated directory host, seeds it from an LDIF
// file or an LDAP server, loads libzarvns.so with dlopen as the directory host
// does, and sends it requests given as arguments or read one per line from
// standard input. Here the program's parts are put together, in their order.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "program/follow.h"
#include "program/line_reader.h"
#include "program/options.h"
#include "program/report_queue.h"
#include "program/script_runner.h"
#include "program/serving.h"
#include "program/source_choice.h"
#include "program/teardown.h"
#include "simhost/control.h"
#include "simhost/control_writes.h"

namespace {

using namespace zhost;

// Says why the program cannot serve, for its exit status 2: on standard error, and under
// --json also as one object on standard output, as a refused command is written.
int Refuse(const std::string& message, bool json, const Words& command = {}) {
  PrintRefusal("", command, message, json);
  return kExitBadInput;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool json = false;  // --json read before an option that is refused
  try {
    options = ParseOptions(argc, argv, &json);
  } catch (const UsageError& e) {
    return Refuse(e.what(), json);
  }
  if (options.help) {
    PrintHelp();
    return kExitOk;
  }
  if (options.version) {
    PrintVersion();
    return kExitOk;
  }
  if (!options.command.empty() && FindCommand(options.command[0]) == nullptr)
    return Refuse("unknown command '" + options.command[0] + "' (see --help)", json,
                  options.command);
  if (IsHelp(options.command)) return RunHelp(options.command, OutputForm(options));

  // The whole directory is read and checked before the plug-in is loaded.
  std::unique_ptr<DirectorySource> source = ChooseSource(options);
  try {
    source->Load();
  } catch (const std::exception& e) {  // DirectoryError, LdapError, UsageError
    return Refuse(e.what(), json, options.command);
  }
  std::unique_ptr<Plugin> plugin;
  try {
    plugin = std::make_unique<Plugin>(options.library);
  } catch (const LoadError& e) {
    return Refuse(e.what(), json, options.command);
  }

  Session session{*plugin, OutputOptionsOf(options)};
  simhost::SetWriteThrough(source->WriteThrough());
  ReportQueue queue(*plugin);  // the host creates it when it loads the plug-in
  if (!options.sync.uris.empty()) {
    session.services.follower = StartFollowing(options.sync, *plugin);
    if (!session.services.follower) return kExitBadInput;
  }
  BeginServing(session, *source);

  CommandGate gate = [&](std::string* refusal) {
    return ServeNextCommand(session, *source, refusal);
  };
  int exitStatus = kExitOk;
  if (!options.command.empty()) {
    exitStatus = RunOneShot(session, options.command, OutputForm(options), gate);
  } else {
    LineReader reader(isatty(STDIN_FILENO) != 0);
    exitStatus = RunScript(session, reader, OutputForm(options), options.stopOnError, gate);
  }

  session.services.End();  // look-up threads and the follower end before the host does
  simhost::WaitForTasks();
  simhost::SetWriteThrough(nullptr);
  queue.Destroy();
  source->Close();
  EndUnlessFullTeardown(exitStatus);
  return exitStatus;
}
