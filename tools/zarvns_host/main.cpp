// zarvns-host: provides the simulated directory host, seeds it from an LDIF
// file, loads libzarvns.so with dlopen as the directory host does, and sends
// it requests given as arguments or read one per line from standard input.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "commands.h"
#include "ldap_directory.h"
#include "ldif_loader.h"
#include "simhost/control.h"
#include "simhost/control_writes.h"

namespace {

namespace fs = std::filesystem;
using namespace zhost;

// Exit statuses.
constexpr int kOk = 0;
// Also the status of a command that --ldap-strict keeps from running while the server is away.
constexpr int kDisagreement = 1;  // check found maps that disagree
constexpr int kBadInput = 2;  // bad options, LDIF, command or argument; missing library or export

// An empty `directory` or `library` means not given until ParseOptions fills in the defaults;
// `directory` stays empty with --ldap. An empty `command` makes main read commands from standard
// input.
struct Options {
  std::string directory, library;
  bool json = false, verbose = false, stable = false, help = false;
  std::vector<std::string> command;
  LdapOptions ldap;  // --ldap: the directory is on an LDAP server
};

// Follows the link the kernel keeps to the running program, so the result depends on neither the
// working directory nor argv[0]. If the link cannot be read, the working directory stands in.
fs::path ProgramDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : self.parent_path();
}

// The first of the candidates that exists, else the first.
std::string FirstExisting(const std::vector<fs::path>& candidates) {
  for (const fs::path& p : candidates)
    if (fs::exists(p)) return p.string();
  // The list must not be empty. With none present the first path still comes back, so that a
  // failed load can name the place where the library was expected.
  return candidates.front().string();
}

// The library built beside the program, or installed beside its bin/.
std::string DefaultLibrary() {
  fs::path dir = ProgramDir();
  // If ZARV_INSTALL_LIBDIR is an absolute path, the / operator drops what stands before it, and
  // the second candidate is then that directory itself.
  return FirstExisting({dir / "libzarvns.so", dir / ".." / ZARV_INSTALL_LIBDIR / "libzarvns.so"});
}

std::string DefaultDirectory() {
  fs::path dir = ProgramDir();
  return FirstExisting({dir / ".." / ZARV_INSTALL_DATADIR / "zarvns" / "tree.ldif",
                        fs::path(ZARV_SOURCE_DIRECTORY)});
}

void PrintHelp() {
  std::cout
      << "usage: zarvns-host [--directory FILE.ldif] [--library PATH] [--json] [--verbose]\n"
         "                   [COMMAND [ARG...]]\n\n"
         "Seeds a simulated directory host from FILE.ldif (default: the example tree),\n"
         "loads the plug-in into it and sends it COMMAND, or, without one, every command\n"
         "read from standard input, one per line ('#' begins a comment; quote arguments\n"
         "that hold blanks).\n\n"
         "  --directory FILE  the directory to serve, in LDIF\n"
         "  --ldap URI        the directory to serve, on an LDAP server (ldap://, ldaps://,\n"
         "                    ldapi:// with SASL EXTERNAL); changes are written to it first\n"
         "  --base DN         with --ldap: the entry that stands for the tree's root\n"
         "  --bind-dn DN      with --ldap: bind as DN, the password read from --password-file "
         "FILE\n"
         "  --starttls        with --ldap: StartTLS; --ca-file FILE: the certificates trusted\n"
         "  --ldap-strict     with --ldap: while the server is away, commands fail\n"
         "  --library PATH    the plug-in to load (default: the libzarvns.so beside the program)\n"
         "  --json            one JSON object per command on standard output\n"
         "  --verbose         show the host's log lines of each command\n"
         "  --help            this list\n\n"
         "Arguments: GUID as UUID text (00112233-4455-6677-8899-aabbccddeeff); ENTRY as an\n"
         "entry ID or a name (cn=u1,o=org); numbers in decimal or 0x hexadecimal.\n\n"
         "Exit status: 0, 1 when check finds maps that disagree, 2 for bad input (options,\n"
         "directory, command, argument) or a library or export that is missing.\n\n"
         "Commands:\n";
  for (const Command& c : Commands()) {
    // A table row without a function is a section heading, its title held in `usage`.
    if (c.run == nullptr) {
      std::cout << "\n" << c.usage << ":\n";
      continue;
    }
    std::string head = std::string(c.name) + (c.usage[0] ? " " : "") + c.usage;
    std::cout << "  " << head;
    // Summaries line up after 44 characters: a head of 10 gets 32 blanks after its two-blank
    // indent, and one of 40 gets 2. A longer head stands alone, and its summary goes on the next
    // line at the same column.
    if (head.size() > 40)
      std::cout << "\n  " << std::string(42, ' ');
    else
      std::cout << std::string(42 - head.size(), ' ');
    std::cout << c.summary << '\n';
  }
}

// Parses the options; the first word that is not an option begins the command.
Options ParseOptions(int argc, char** argv) {
  Options o;
  int i = 1;
  // Takes the next word by moving `i` onto it, so the loop's own ++i then steps past it. The word
  // is taken whatever it looks like: "--library --json" sets the library to "--json".
  auto value = [&](const std::string& name) -> std::string {
    if (i + 1 >= argc) throw UsageError("option " + name + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h")
      o.help = true;
    else if (a == "--json")
      o.json = true;
    else if (a == "--verbose" || a == "-v")
      o.verbose = true;
    else if (a == "--stable")
      o.stable = true;
    else if (a == "--directory")
      o.directory = value(a);
    else if (a.rfind("--directory=", 0) == 0)
      o.directory = a.substr(12);
    else if (a == "--library")
      o.library = value(a);
    else if (a.rfind("--library=", 0) == 0)
      o.library = a.substr(10);
    else if (TakeLdapOption(
                 a, [&] { return value(a); }, o.ldap))
      continue;
    else if (a == "--") {
      // Steps over the "--" itself; what follows is the command even if it begins with dashes.
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-')
      throw UsageError("unknown option '" + a + "' (see --help)");
    else
      break;
  }
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  CheckLdapOptions(o.ldap);
  if (!o.ldap.uri.empty() && !o.directory.empty())
    throw UsageError("give --directory FILE or --ldap URI, not both");
  // The default comes only after the check for both sources; filled in earlier, it would make each
  // use of --ldap look like a conflict.
  if (o.directory.empty() && o.ldap.uri.empty()) o.directory = DefaultDirectory();
  if (o.library.empty()) o.library = DefaultLibrary();
  return o;
}

// Runs one command; returns its exit status.
int RunOne(Session& session, const Words& words, const std::string& line, const std::string& where,
           bool json, bool echo) {
  // `words` must hold at least the command's name; both callers make sure of it. An unknown name
  // is thrown inside the try below, so it is reported like any other refusal.
  const Command* c = FindCommand(words[0]);
  try {
    if (c == nullptr) throw UsageError("unknown command '" + words[0] + "' (see --help)");
    int n = static_cast<int>(words.size()) - 1;
    // `n` leaves out the command's name, and a negative maxArgs means no upper limit.
    if (n < c->minArgs || (c->maxArgs >= 0 && n > c->maxArgs))
      throw UsageError("usage: " + std::string(c->name) + (c->usage[0] ? " " : "") + c->usage);
    Words args(words.begin() + 1, words.end());
    Reply reply = c->run(session, args);  // may switch verbose
    // The new lines are collected and the mark moved even when they are not shown; otherwise a
    // later verbose command would show them as its own. The count is added before the lines are
    // moved into the reply.
    auto lines = NewLogLines(session);
    session.logMark += lines.size();
    if (session.verbose) reply.log = std::move(lines);
    size_t journalEnd = 0;
    auto calls = NewHostCalls(session, &journalEnd);
    session.journalMark = journalEnd;
    if (session.trace) reply.hostCalls = std::move(calls);
    Print(line, words, reply, json, echo);
    return reply.disagreement ? kDisagreement : kOk;
  } catch (const std::exception& e) {
    // A failed command moves both marks too, so its log lines and host calls do not turn up in the
    // next command's reply.
    session.logMark += NewLogLines(session).size();
    NewHostCalls(session, &session.journalMark);
    if (echo && !json)
      std::cout << "> " << line << '\n' << "error: " << e.what() << '\n' << std::flush;
    PrintRefusal(where, words, e.what(), json);
    return kBadInput;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "zarvns-host: " << e.what() << std::endl;
    return kBadInput;
  }
  if (options.help) {
    PrintHelp();
    return kOk;
  }
  // Checked before the directory is read and the library loaded, so a mistyped command fails at
  // once and changes nothing.
  if (!options.command.empty() && FindCommand(options.command[0]) == nullptr) {
    std::cerr << "zarvns-host: unknown command '" << options.command[0] << "' (see --help)"
              << std::endl;
    return kBadInput;
  }

  // The whole directory is read and checked before the host is touched.
  LdifTree tree;
  std::unique_ptr<LdapDirectory> server;
  try {
    if (options.ldap.uri.empty()) {
      tree = ReadLdif(options.directory);
    } else {
      server = std::make_unique<LdapDirectory>(options.ldap);
      server->Connect();
      tree = server->ReadTree(!options.json);
    }
  } catch (const std::exception& e) {  // LdifError, LdapError, UsageError
    std::cerr << "zarvns-host: " << e.what() << std::endl;
    return kBadInput;
  }
  // `ids` runs parallel to tree.entries: volumesOf pairs the two by index.
  std::vector<uint32_t> ids = Seed(tree);

  std::unique_ptr<Plugin> plugin;
  try {
    plugin = std::make_unique<Plugin>(options.library);
  } catch (const LoadError& e) {
    std::cerr << "zarvns-host: " << e.what() << std::endl;
    return kBadInput;
  }
  Session session{*plugin, options.verbose, options.stable};
  auto volumesOf = [&](const LdifTree& t, const std::vector<uint32_t>& entryIds) {
    // The list is rebuilt from nothing, since this runs again after a reconnect and would
    // otherwise keep the old tree's volumes. An entry with a volumeName must have a mountPath as
    // well, as both are dereferenced.
    session.volumes.clear();
    for (size_t i = 0; i < t.entries.size(); ++i)
      if (t.entries[i].volumeName)
        session.volumes.push_back(
            {*t.entries[i].volumeName, *t.entries[i].mountPath, simhost::DistName(entryIds[i])});
  };
  volumesOf(tree, ids);
  // The callback refers to the local `server`, so it is taken out again before main returns.
  if (server) simhost::SetWriteThrough([&server](const auto& c) { return server->Send(c); });
  // Before each command: a server that went away is looked for again, and
  // its tree read again when it is back. Returns false when a command may
  // not run (--ldap-strict with the server away).
  auto serving = [&]() {
    if (!server || server->Alive()) return true;
    if (server->Reconnect()) {
      try {
        LdifTree again = server->ReadTree(!options.json);
        // Seeding again yields new IDs, so the volumes' names are looked up anew from them.
        volumesOf(again, Seed(again));
        // Moves past what reading and seeding logged, which belongs to no command.
        session.logMark = simhost::Logs().size();
        session.journalMark = simhost::Journal().size();
        return true;
      } catch (const std::exception& e) {
        // A tree that cannot be read again counts as the server still being away: control falls
        // through to the message below.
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
    // A failure here is only reported, and the commands still run; a library without this export
    // skips the step.
    int status = init();
    if (status != 0)
      std::cerr << "zarvns-host: InitializeMirkQueue failed: " << status << std::endl;
  }
  session.logMark = simhost::Logs().size();
  session.journalMark = simhost::Journal().size();

  int exitStatus = kOk;
  // Keeps the gravest status so far: 2 replaces anything, 1 replaces only 0, and 0 changes
  // nothing. Commands ending 1, 2, 1 give 2.
  auto worse = [&](int s) {
    if (s == kBadInput || (s == kDisagreement && exitStatus == kOk)) exitStatus = s;
  };
  if (!options.command.empty()) {
    std::string line;
    // This text is for messages and output only; the command runs from the words themselves, so an
    // argument holding blanks stays whole.
    for (const std::string& w : options.command) line += (line.empty() ? "" : " ") + w;
    worse(serving() ? RunOne(session, options.command, line, "", options.json, false)
                    : kDisagreement);
  } else {
    bool interactive = isatty(STDIN_FILENO) != 0;
    bool echo = !interactive;
    std::string line;
    // Blank lines, comments and refused lines count too, so "line N" matches the input's own
    // numbering.
    for (unsigned long number = 1;; ++number) {
      if (interactive) std::cout << "zarvns> " << std::flush;
      if (!std::getline(std::cin, line)) break;
      std::string where = "line " + std::to_string(number) + ": ";
      Words words;
      try {
        // Splitting can fail, for which only this line is refused; the rest of the input is still
        // read.
        words = SplitWords(line);
      } catch (const UsageError& e) {
        PrintRefusal(where, {}, e.what(), options.json);
        worse(kBadInput);
        continue;
      }
      if (words.empty()) {
        size_t first = line.find_first_not_of(" \t");
        // Comments and blank lines stay in the transcript.
        if (echo && !options.json)
          std::cout << (first == std::string::npos ? std::string() : line.substr(first)) << '\n';
        continue;
      }
      // Asked only once there is a command to run, so blank lines and comments never cause a
      // reconnect.
      if (!serving()) {
        PrintRefusal(where, words, "the LDAP server is away (--ldap-strict)", options.json);
        worse(kDisagreement);
        continue;
      }
      worse(RunOne(session, words, line, where, options.json, echo));
    }
    if (interactive) std::cout << '\n';
  }

  // The order matters: tasks are waited for while the write-through and the plug-in's queue are
  // still in place, and only then are these taken down.
  simhost::WaitForTasks();
  simhost::SetWriteThrough(nullptr);
  if (auto cleanup = reinterpret_cast<VoidFn>(plugin->Find("CleanupMirkQueue"))) cleanup();
  return exitStatus;
}
