// Parsing of the program's options, and its --help and --version texts.
#include "program/options.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "base/args.h"
#include "commands/commands.h"

namespace zhost {

namespace {

namespace fs = std::filesystem;

// Takes the directory from the /proc/self/exe link, so it is the running binary's own however the
// program was started. The error_code overload keeps a failed read from throwing; "." then makes
// the callers' paths relative to the working directory.
fs::path ProgramDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : self.parent_path();
}

// The first of the candidates that exists, else the first.
std::string FirstExisting(const std::vector<fs::path>& candidates) {
  for (const fs::path& p : candidates)
    if (fs::exists(p)) return p.string();
  // The list must not be empty, as front() is taken from it; both callers pass two paths.
  return candidates.front().string();
}

// The library built beside the program, or installed beside its bin/.
std::string DefaultLibrary() {
  // The library beside the program wins over an installed one, so a build tree runs its own. With
  // the program in /usr/bin and a library directory of "lib", the second candidate is
  // /usr/bin/../lib/libzarvns.so.
  fs::path dir = ProgramDir();
  return FirstExisting({dir / "libzarvns.so", dir / ".." / ZARV_INSTALL_LIBDIR / "libzarvns.so"});
}

// The installed example tree comes first and the path fixed at build time second. When neither
// exists the installed path is returned all the same, so the result is never a check that the file
// is there.
std::string DefaultDirectory() {
  fs::path dir = ProgramDir();
  return FirstExisting({dir / ".." / ZARV_INSTALL_DATADIR / "zarvns" / "tree.ldif",
                        fs::path(ZARV_SOURCE_DIRECTORY)});
}

// An option as an error may repeat it: a value given to a password option (--x-password=SECRET)
// left out.
std::string OptionShown(const std::string& arg) {
  // Only the part before the first '=' is searched for "password". "--x-password=abc" has its '='
  // at 12 and comes out as "--x-password=...", while "--foo=password" is shown whole, the word
  // being in its value.
  size_t eq = arg.find('=');
  if (eq == std::string::npos || arg.substr(0, eq).find("password") == std::string::npos)
    return arg;
  return arg.substr(0, eq) + "=...";
}

}  // namespace

// The options are fixed text here, while the commands come from the table of Commands(), so a
// command added there is listed without a change to this method.
void PrintHelp() {
  std::cout
      << "usage: zarvns-host [--directory FILE.ldif | --ldap URI --base DN [LDAP OPTIONS]]\n"
         "                   [--follow URI[,URI...] [FOLLOW OPTIONS]] [--library PATH]\n"
         "                   [--json|--ldif] [--verbose] [--stable]\n"
         "                   [--keep-going|--stop-on-error] [COMMAND [ARG...]]\n\n"
         "Seeds a simulated directory host from FILE.ldif (default: the example tree),\n"
         "loads the plug-in into it and sends it COMMAND, or, without one, every command\n"
         "read from standard input, one per line ('#' begins a comment; quote arguments\n"
         "that hold blanks).\n\n"
         "  --directory FILE  the directory to serve, in LDIF ('-': standard input, the\n"
         "                    command then given on the command line)\n"
         "  --ldap URI        the directory to serve, on an LDAP server (ldap://, ldaps://,\n"
         "                    ldapi:// with SASL EXTERNAL); changes are written to it first\n"
         "  --base DN         the entry that stands for the tree's root (with --ldap, or\n"
         "                    --directory for a server's export: slapcat, ldapsearch -LLL)\n"
         "  --server-entry DN an existing entry that stands for the server's own (else\n"
         "                    the entry marked hostServer: TRUE; volume commands need one)\n"
         "  --bind-dn DN      with --ldap: bind as DN, the password read from --password-file "
         "FILE\n"
         "  --starttls        with --ldap: StartTLS; --ca-file FILE: the certificates trusted\n"
         "                    (the server's certificate is always checked)\n"
         "  --allow-cleartext-bind  allow a simple bind over ldap:// without StartTLS\n"
         "  --max-message-size BYTES  the largest message taken from a server (default\n"
         "                    67108864, 64 MiB)\n"
         "  --tree-deadline SECONDS  the longest a read of the whole tree may take\n"
         "                    (default 600)\n"
         "  --ldap-strict     with --ldap: while the server is away, commands fail\n"
         "  --follow URI[,URI...]  follow the directory's changes while the host runs: a\n"
         "                    content-sync search on the first server that answers, the\n"
         "                    next on failure; the tree served must be that server's\n"
         "  --follow-base DN  the server's entry for the tree's root (default: --base)\n"
         "  --follow-bind-dn DN, --follow-password-file FILE  a simple bind (default:\n"
         "                    --ldap's; else SASL EXTERNAL on ldapi://, else anonymous)\n"
         "  --follow-starttls, --follow-ca-file FILE  StartTLS on the followed ldap:// URIs,\n"
         "                    the certificates trusted (default: --starttls, --ca-file)\n"
         "  --sync-interval SECONDS  how often the tree is read again where the server\n"
         "                    offers no sync provider (default 5)\n"
         "  --sync-idle SECONDS  a followed server silent this long is probed (WhoAmI;\n"
         "                    TCP keepalive from then on too; default 30)\n"
         "  --sync-probe-timeout SECONDS  a probe unanswered this long leaves the server\n"
         "                    for the next URI (default 10)\n"
         "  --sync-refresh-timeout SECONDS  a refresh not ended this long leaves the\n"
         "                    server for the next URI (default 600)\n"
         "  --report-uid-changes  a followed change that sets or moves a uidNumber is\n"
         "                    reported through mirk_rpc_handler\n"
         "  --library PATH    the plug-in to load (default: the libzarvns.so beside the program)\n"
         "  --json            one JSON object per command on standard output\n"
         "  --ldif            entries and show write LDIF that loads back (--directory);\n"
         "                    every other reply is written as comment lines\n"
         "  --verbose         show the host's log lines of each command\n"
         "  --show-secrets    show and entries show userPassword and other secrets\n"
         "  --stable          write addresses in log lines and host calls as 0xADDRESS\n"
         "  --keep-going      run every line of a script, whatever each gives (the default)\n"
         "  --stop-on-error   end a script at its first line that does not succeed\n"
         "  --version         the program's version\n"
         "  --help            this list; COMMAND --help or 'help COMMAND' for one command\n\n"
         "Arguments: GUID as UUID text (00112233-4455-6677-8899-aabbccddeeff); ENTRY as an\n"
         "entry ID or a name (cn=u1,o=org); numbers in decimal or 0x hexadecimal.\n\n"
         "Exit status: 0 when every command succeeded; 1 when a request answered a failure\n"
         "status, check found maps that disagree or entries reached its --size-limit; 2 for\n"
         "bad input (options, directory, command, argument) or a library or export that is\n"
         "missing. A script exits with the worst status of its lines.\n\n"
         "Commands:\n";
  for (const Command& c : Commands()) {
    // A table entry without a function to run is a heading: its usage text is the title of the
    // commands after it.
    if (c.run == nullptr) {
      std::cout << "\n" << c.usage << ":\n";
      continue;
    }
    std::string head = UsageLine(c);
    std::cout << "  " << head;
    // Summaries line up after two blanks and 42 characters. A usage of 10 characters is followed
    // by 32 blanks and one of 40 by 2; from 41 on the summary moves to the next line. Without this
    // test, 42 - head.size() would wrap round to a huge count for a usage longer than 42.
    if (head.size() > 40)
      std::cout << "\n  " << std::string(42, ' ');
    else
      std::cout << std::string(42 - head.size(), ' ');
    std::cout << c.summary << '\n';
  }
}

// JSON is tested first, but ParseOptions refuses --json with --ldif, so the order decides nothing
// for options it returned.
Form OutputForm(const Options& options) {
  return options.json ? Form::kJson : options.ldif ? Form::kLdif : Form::kText;
}

OutputOptions OutputOptionsOf(const Options& options) {
  OutputOptions out;
  out.verbose = options.verbose;
  out.stable = options.stable;
  out.showSecrets = options.showSecrets;
  // The terminal asked about is standard error, so progress can still be on while standard output
  // goes to a file.
  out.progress = !options.json && isatty(STDERR_FILENO) != 0;
  out.ldif = options.ldif;
  return out;
}

void PrintVersion() {
  std::cout << "zarvns-host " << ZARV_VERSION << '\n';
}

// Works in two steps: the loop takes the options up to the command, then the values left empty are
// filled from others or from defaults and the combinations are checked. The checks stand after the
// loop so that the order in which options are given does not matter.
Options ParseOptions(int argc, char** argv, bool* json) {
  Options o;
  int i = 1;
  // Takes the next argument as the option's value and moves i onto it, so the loop's own ++i then
  // passes it. The next word is taken whatever it looks like: "--library --json" names a library
  // "--json". An option that ends the line throws.
  auto value = [&](const std::string& name) -> std::string {
    if (i + 1 >= argc) throw UsageError("option " + name + " needs a value");
    return argv[++i];
  };
  // The loop ends at the first word that is no option, and a lone "-" counts as such a word.
  // Options after it belong to the command: in "--json show --ldif" the command is "show --ldif".
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h")
      o.help = true;
    else if (a == "--version")
      o.version = true;
    else if (a == "--json") {
      o.json = true;
      // Set here and not after the loop, because a later throw would lose o. An option refused
      // before --json is reached leaves the caller's flag as it was.
      if (json != nullptr) *json = true;
    } else if (a == "--ldif")
      o.ldif = true;
    else if (a == "--verbose" || a == "-v")
      o.verbose = true;
    else if (a == "--stable")
      o.stable = true;
    else if (a == "--show-secrets")
      o.showSecrets = true;
    else if (a == "--keep-going")
      o.stopOnError = false;
    else if (a == "--stop-on-error")
      o.stopOnError = true;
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
    else if (TakeSyncOption(
                 a, [&] { return value(a); }, o.sync))
      continue;
    else if (a == "--") {
      // The "--" itself is dropped, and the word after it begins the command even when it starts
      // with a dash.
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-')
      throw UsageError("unknown option '" + OptionShown(a) + "' (see --help)");
    else
      break;
  }
  // i stands at the command's first word here, or at argc when there is none, which leaves the
  // command empty.
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  if (o.json && o.ldif) throw UsageError("give --json or --ldif, not both");
  CheckLdapOptions(o.ldap);
  // Following the server the tree was read from: its base and its bind by default.
  if (!o.sync.uris.empty() && o.sync.base.empty()) o.sync.base = o.ldap.base;
  // The followed servers' TLS is the server connection's unless said: its trusted certificates,
  // its StartTLS, its leave to bind in clear.
  if (!o.sync.uris.empty()) {
    // A certificate file given for the followed servers is kept, but StartTLS can only be added:
    // either option turns it on, and nothing turns it off for the followed servers alone.
    if (o.sync.caFile.empty()) o.sync.caFile = o.ldap.caFile;
    o.sync.startTls = o.sync.startTls || o.ldap.startTls;
  }
  // These three are copied without asking whether --follow was given, and replace whatever o.sync
  // held.
  o.sync.allowCleartextBind = o.ldap.allowCleartextBind;
  o.sync.readDeadlineSeconds = o.ldap.readDeadlineSeconds;
  o.sync.maxMessageBytes = o.ldap.maxMessageBytes;
  // The name and the password file are taken over together, so a bind name given for the followed
  // servers is never paired with the password file of --ldap.
  if (!o.sync.uris.empty() && o.sync.bindDn.empty()) {
    o.sync.bindDn = o.ldap.bindDn;
    o.sync.passwordFile = o.ldap.passwordFile;
  }
  // Must come after the values taken over above, so that the check sees the settings as they will
  // be used.
  CheckSyncOptions(o.sync);
  if (!o.ldap.uri.empty() && !o.directory.empty())
    throw UsageError("give --directory FILE or --ldap URI, not both");
  // Standard input holds the directory, so it cannot hold a script too.
  if (o.directory == "-" && o.command.empty())
    throw UsageError(
        "--directory - reads the directory from standard input, so the command comes from the "
        "command line: give one (--directory - check)");
  // An empty value counts as none, so "--directory=" also ends up at the example tree. With --ldap
  // the directory stays empty.
  if (o.directory.empty() && o.ldap.uri.empty()) {
    o.directory = DefaultDirectory();
    // ChooseSource reads this flag to say on standard error that the example is served.
    o.directoryDefaulted = true;
  }
  // Looked up only when needed, as DefaultLibrary asks the file system; "--library=" with nothing
  // after it gets the default too.
  if (o.library.empty()) o.library = DefaultLibrary();
  return o;
}

}  // namespace zhost
