// zarvns-host: provides the simulated directory host, seeds it from an LDIF
// file, loads libzarvns.so with dlopen as the directory host does, and sends
// it requests given as arguments or read one per line from standard input.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "directory/identity_map.h"
#include "directory/seed.h"
#include "commands/runner.h"
#include "ldap/server.h"
#include "ldif/reader.h"
#include "program/line_reader.h"
#include "program/options.h"
#include "simhost/control.h"
#include "simhost/control_writes.h"
#include "sync/follower.h"

namespace {

using namespace zhost;

// The exit status one command's reply stands for.
int ReplyExit(const Reply& reply) {
  if (reply.disagreement || (reply.status && *reply.status != 0)) return kExitFailed;
  return kExitOk;
}

// Drops from `log` the lines that the reply already shows as its worker's.
void DropShownWorkerLines(const Reply& reply,
                          std::vector<std::pair<std::string, std::string>>& log) {
  for (const auto& [key, value] : reply.fields.fields) {
    if (key != "worker") continue;
    for (const Value& line : value.items) {
      auto it = std::find_if(log.begin(), log.end(),
                             [&](const auto& l) { return l.second == line.text; });
      if (it != log.end()) log.erase(it);
    }
  }
}

Form FormOf(const Options& options) {
  return options.json ? Form::kJson : options.ldif ? Form::kLdif : Form::kText;
}

// Runs one command; returns its exit status.
int RunOne(Session& session, Words words, const std::string& line, const std::string& where,
           Form form, bool echo) {
  bool json = form == Form::kJson;
  try {
    Invocation invocation = Prepare(words);
    words = invocation.words;
    Reply reply = Run(session, invocation);  // may switch verbose
    size_t logEnd = 0, journalEnd = 0;
    auto lines = NewLogLines(session, &logEnd);
    if (session.output.verbose) {
      DropShownWorkerLines(reply, lines);
      reply.log = std::move(lines);
    }
    auto calls = NewHostCalls(session, &journalEnd);
    if (session.output.trace) reply.hostCalls = std::move(calls);
    session.marks.log = logEnd;
    session.marks.journal = journalEnd;
    Print(line, words, reply, form, echo);
    return ReplyExit(reply);
  } catch (const std::exception& e) {
    NewLogLines(session, &session.marks.log);
    NewHostCalls(session, &session.marks.journal);
    if (echo && !json) {
      const char* lead = form == Form::kLdif ? "# " : "";
      std::cout << lead << "> " << line << '\n'
                << lead << "error: " << e.what() << '\n'
                << std::flush;
    }
    PrintRefusal(where, words, e.what(), json);
    return kExitBadInput;
  }
}

// Runs the commands read from standard input; returns the worst exit status.
// `serving` is asked before each command whether it may run.
int RunScript(Session& session, const Options& options, const std::function<bool()>& serving) {
  bool interactive = isatty(STDIN_FILENO) != 0;
  bool echo = !interactive;
  Form form = FormOf(options);
  // What the transcript shows of a line: as it is, or as a comment in LDIF.
  const char* lead = form == Form::kLdif ? "# " : "";
  int exitStatus = kExitOk;
  LineReader reader(interactive);
  std::string line;
  for (unsigned long number = 1; !session.quit; ++number) {
    if (!reader.Next(line)) break;
    std::string where = "line " + std::to_string(number) + ": ";
    Words words;
    int status = kExitOk;
    try {
      words = SplitWords(line);
    } catch (const UsageError& e) {
      if (echo && !options.json)
        std::cout << lead << "> " << line << '\n'
                  << lead << "error: " << e.what() << '\n'
                  << std::flush;
      PrintRefusal(where, {}, e.what(), options.json);
      status = kExitBadInput;
    }
    if (status == kExitOk && words.empty()) {
      size_t first = line.find_first_not_of(" \t");
      // Comments and blank lines stay in the transcript.
      if (echo && !options.json)
        std::cout << (first == std::string::npos
                          ? std::string()
                          : (line[first] == '#' ? "" : lead) + line.substr(first))
                  << '\n';
      continue;
    }
    if (status == kExitOk && !serving()) {
      PrintRefusal(where, words, "the LDAP server is away (--ldap-strict)", options.json);
      status = kExitFailed;
    }
    if (status == kExitOk) status = RunOne(session, words, line, where, form, echo);
    ForgetSeen(session);
    exitStatus = WorseExit(exitStatus, status);
    if (status != kExitOk && options.stopOnError) break;
  }
  if (interactive) std::cout << '\n';
  return exitStatus;
}

// Follows the live directory: the model catches up with the server before the
// first command. Null (with the message said) for options it cannot use.
std::unique_ptr<DirectorySync> StartSync(const SyncOptions& options, Plugin& plugin) {
  SyncApplier::UidChanged report;
  if (options.reportUidChanges)
    report = [&plugin](uint32_t uid, const std::string& dn) {
      int length = 0;
      try {
        SendUidReport(plugin, uid, dn, &length);
      } catch (const std::exception& e) {
        std::cerr << "zarvns-host: sync: the UID report of " << dn << " failed: " << e.what()
                  << std::endl;
      }
    };
  std::unique_ptr<DirectorySync> sync;
  try {
    sync = std::make_unique<DirectorySync>(options, report);
  } catch (const UsageError& e) {
    std::cerr << "zarvns-host: " << e.what() << std::endl;
    return nullptr;
  }
  sync->Start();
  std::string error;
  if (!sync->WaitSync(30, &error)) std::cerr << "zarvns-host: sync: " << error << std::endl;
  return sync;
}

// Whether the program frees everything before it exits: in a build with a
// sanitizer (its leak check runs at exit), or when ZARVNS_HOST_FULL_EXIT is
// set to anything but 0 (for valgrind and other leak checkers).
bool FullTeardown() {
#if defined(ZARV_HOST_SANITIZED)
  return true;
#else
  const char* full = std::getenv("ZARVNS_HOST_FULL_EXIT");
  return full != nullptr && *full != '\0' && std::string(full) != "0";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "zarvns-host: " << e.what() << std::endl;
    return kExitBadInput;
  }
  if (options.help) {
    PrintHelp();
    return kExitOk;
  }
  if (options.version) {
    PrintVersion();
    return kExitOk;
  }
  if (!options.command.empty() && FindCommand(options.command[0]) == nullptr) {
    std::cerr << "zarvns-host: unknown command '" << options.command[0] << "' (see --help)"
              << std::endl;
    return kExitBadInput;
  }
  if (options.directoryDefaulted)
    std::cerr << "zarvns-host: serving the example directory " << options.directory
              << " (--directory FILE.ldif serves another)" << std::endl;

  // The whole directory is read and checked before the plug-in is loaded. A
  // server's entries go into the host as they come; the program leaves
  // without serving anything when one of them is refused.
  DirectoryTree tree;
  std::unique_ptr<LdapDirectory> server;
  std::vector<uint32_t> ids;
  try {
    if (options.ldap.uri.empty()) {
      tree = ReadLdif(options.directory);
      ids = Seed(tree);
    } else {
      server = std::make_unique<LdapDirectory>(options.ldap);
      server->Connect();
      TreeSeed seed;
      tree = server->ReadTree(!options.json, &seed);
      ids = seed.Finish(tree);
    }
  } catch (const std::exception& e) {  // DirectoryError, LdapError, UsageError
    std::cerr << "zarvns-host: " << e.what() << std::endl;
    return kExitBadInput;
  }
  // Which host entry each of the server's entries is, for a reload.
  IdentityMap identities;
  identities.PairTree(tree, ids);

  std::unique_ptr<Plugin> plugin;
  try {
    plugin = std::make_unique<Plugin>(options.library);
  } catch (const LoadError& e) {
    std::cerr << "zarvns-host: " << e.what() << std::endl;
    return kExitBadInput;
  }
  Session session{*plugin};
  session.output.verbose = options.verbose;
  session.output.stable = options.stable;
  session.output.progress = !options.json && isatty(STDERR_FILENO) != 0;
  session.output.ldif = options.ldif;
  auto volumesOf = [&](const DirectoryTree& t, const std::vector<uint32_t>& loadedIds) {
    session.directory.volumes.clear();
    std::vector<LdapDirectory::VolumeRow> rows;
    for (size_t i = 0; i < t.entries.size(); ++i)
      if (const DirectoryEntry& e = t.entries[i]; e.volumeName) {
        session.directory.volumes.push_back(
            {*e.volumeName, *e.mountPath, simhost::DistName(loadedIds[i])});
        if (server) rows.push_back({*e.volumeName, *e.mountPath, e.dn + "," + options.ldap.base});
      }
    if (server) server->SetVolumeTable(std::move(rows));
  };
  volumesOf(tree, ids);
  if (server) simhost::SetWriteThrough([&server](const auto& c) { return server->Send(c); });
  // Before each command: a server that went away is looked for again, and
  // its tree read again when it is back. Returns false when a command may
  // not run (--ldap-strict with the server away).
  auto serving = [&]() {
    if (!server || server->Alive()) return true;
    if (server->Reconnect()) {
      // A followed directory keeps the model itself: it resumes from its
      // cookie, entry by entry under the name-base lock, which a reseed of
      // the model beside it would undercut.
      if (session.services.follower != nullptr) {
        std::cerr << "zarvns-host: the followed directory brings the host's copy up to date"
                  << std::endl;
        return true;
      }
      std::cerr << "zarvns-host: reading the tree again" << std::endl;
      try {
        // Read whole before the model changes: it serves reads meanwhile.
        // The entries keep their IDs for the run.
        DirectoryTree again = server->ReadTree(!options.json);
        std::vector<uint32_t> kept = identities.Keep(again);
        ids = Seed(again, &kept);
        identities.PairTree(again, ids);
        tree = std::move(again);
        volumesOf(tree, ids);
        simhost::JournalSince(SIZE_MAX, &session.marks.journal);
        simhost::LogsSince(SIZE_MAX, &session.marks.log);
        ForgetSeen(session);
        return true;
      } catch (const std::exception& e) {
        std::cerr << "zarvns-host: " << e.what() << std::endl;
      }
    }
    std::cerr << "zarvns-host: the LDAP server " << options.ldap.uri << " is away; "
              << (options.ldap.strict ? "the command is not run (--ldap-strict)"
                                      : "reads come from the host's copy, changes fail")
              << std::endl;
    return !options.ldap.strict;
  };

  // The host creates the report queue when it loads the plug-in and destroys it at the end.
  if (auto init = reinterpret_cast<StatusFn>(plugin->Find("InitializeMirkQueue"))) {
    int status = init();
    if (status != 0)
      std::cerr << "zarvns-host: InitializeMirkQueue failed: " << status << std::endl;
  }
  if (!options.sync.uris.empty()) {
    session.services.follower = StartSync(options.sync, *plugin);
    if (!session.services.follower) return kExitBadInput;
  }
  simhost::JournalSince(SIZE_MAX, &session.marks.journal);
  simhost::LogsSince(SIZE_MAX, &session.marks.log);
  session.marks.syncWorker = session.marks.log;
  ForgetSeen(session);

  int exitStatus = kExitOk;
  if (!options.command.empty()) {
    std::string line;
    for (const std::string& w : options.command) line += (line.empty() ? "" : " ") + w;
    exitStatus = serving() ? RunOne(session, options.command, line, "", FormOf(options), false)
                           : kExitFailed;
  } else {
    exitStatus = RunScript(session, options, serving);
  }

  session.services.End();  // look-up threads and the follower end before the host does
  simhost::WaitForTasks();
  simhost::SetWriteThrough(nullptr);
  if (auto cleanup = reinterpret_cast<VoidFn>(plugin->Find("CleanupMirkQueue"))) cleanup();
  // The plug-in has cleaned up and the server is told goodbye; what is left
  // is memory the system takes back at once. Freeing a large model entry by
  // entry costs as much as a good part of loading it, so the program leaves
  // without, unless a leak checker is to see the whole teardown.
  if (server) server->Disconnect();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  if (!FullTeardown()) std::_Exit(exitStatus);
  server.reset();
  return exitStatus;
}
