// The runner checks a command line against the command's row: the flags it declares, wherever
// they stand, their numbers, the words a row refuses, and the count of the arguments left.
#include "commands/runner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zhost {
namespace {

struct Prepared {
  std::string line;
  std::string command;                // the command run
  Words arguments;                    // what the handler is given, flags taken out
  std::vector<std::string> flags;     // the switches the handler sees
  std::optional<uint32_t> sizeLimit;  // entries' --size-limit
};

TEST(Runner, FlagsTheRowDeclaresAreTakenOutWhereverTheyStand) {
  const std::vector<Prepared> cases = {
      {"report-uid 7 cn=x,o=org --no-wait", "report-uid", {"7", "cn=x,o=org"}, {"--no-wait"}, {}},
      {"report-uid --no-wait 7 cn=x,o=org", "report-uid", {"7", "cn=x,o=org"}, {"--no-wait"}, {}},
      {"report-uid 7 cn=x,o=org", "report-uid", {"7", "cn=x,o=org"}, {}, {}},
      {"volume-verify VOL1 /srv --schedule", "volume-verify", {"VOL1", "/srv"}, {"--schedule"}, {}},
      {"sync-status --reset-lags", "sync-status", {}, {"--reset-lags"}, {}},
      {"entries (cn=a*) cn --size-limit 3", "entries", {"(cn=a*)", "cn"}, {}, 3},
      {"entries -z 0 cn", "entries", {"cn"}, {}, 0},
      {"entries -z 1 --size-limit 2", "entries", {}, {}, 2},  // the last one given
      // A row without flags takes a word beginning with '-' as an argument.
      {"fail DSAClientStart -699 -1", "fail", {"DSAClientStart", "-699", "-1"}, {}, {}},
      {"report-uid -5 cn=x,o=org", "report-uid", {"-5", "cn=x,o=org"}, {}, {}},
      // COMMAND --help is help COMMAND.
      {"entries -z 3 --help", "help", {"entries"}, {}, {}},
  };
  const char* const kSwitches[] = {"--no-wait", "--schedule", "--reset-lags"};
  for (const Prepared& c : cases) {
    Invocation inv = Prepare(SplitWords(c.line));
    EXPECT_EQ(inv.command->name, c.command) << c.line;
    EXPECT_EQ(static_cast<const Words&>(inv.args), c.arguments) << c.line;
    std::vector<std::string> flags;
    for (const char* f : kSwitches)
      if (inv.args.Has(f)) flags.push_back(f);
    EXPECT_EQ(flags, c.flags) << c.line;
    EXPECT_EQ(inv.args.Number("--size-limit"), c.sizeLimit) << c.line;
  }
}

TEST(Runner, RefusesWhatTheRowDoesNotTakeWithTheMessageTheUserSees) {
  struct Refused {
    std::string line, message;
  };
  const std::vector<Refused> cases = {
      {"frobnicate 1", "unknown command 'frobnicate' (see --help)"},
      {"entries --size-limit", "--size-limit needs a number"},
      {"entries cn -z", "--size-limit needs a number"},
      {"entries --size-limit 0x10", "malformed size limit '0x10': expected a decimal number"},
      {"entries -x", "entries takes --size-limit N, not '-x'"},
      {"entries cn --sizelimit 3", "entries takes --size-limit N, not '--sizelimit'"},
      // A flag is not an argument: the count is of the arguments left.
      {"report-uid 7 --no-wait", "usage: report-uid UID DN [--no-wait]"},
      {"report-uid 7 cn=x,o=org --bogus", "usage: report-uid UID DN [--no-wait]"},
      {"volume-verify VOL1 --schedule", "usage: volume-verify VOLUME MOUNT-PATH [--schedule]"},
      {"sync-status now", "usage: sync-status [--reset-lags]"},
      {"guid-to-dn", "usage: guid-to-dn GUID"},
      {"quit now", "usage: quit"},
  };
  for (const Refused& c : cases) {
    try {
      Prepare(SplitWords(c.line));
      ADD_FAILURE() << c.line << ": taken";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), c.message) << c.line;
    }
  }
}

}  // namespace
}  // namespace zhost
