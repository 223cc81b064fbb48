// A command gives the same outcome as the one-shot command of the command line and as a script's
// line: the same reply or refusal, the same exit status.
#include "program/script_runner.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/commands.h"
#include "directory/seed.h"
#include "ldif/reader.h"
#include "simhost/control.h"

namespace zhost {
namespace {

// The exit status starts at -1, which no case expects, so a run that left it unset would fail.
struct Outcome {
  int exit = -1;
  std::string out, err;
};

class ScriptRunner : public ::testing::Test {
 protected:
  // The line run on a freshly seeded example directory, as a one-shot command or as a script.
  Outcome Run(const std::string& line, bool asScript) {
    // Seeding again for each run gives both forms the same starting directory, whatever an earlier
    // command changed in it.
    Seed(ReadLdif(ZARV_SOURCE_DIR "/examples/tree.ldif"));
    Session session{plugin_};
    // A gate that lets each command through and leaves the refusal text alone.
    CommandGate open = [](std::string*) { return true; };
    Outcome o;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    if (asScript) {
      std::istringstream in(line + "\n");
      LineReader reader(in);
      o.exit = RunScript(session, reader, Form::kJson, false, open);
    } else {
      o.exit = RunOneShot(session, SplitWords(line), Form::kJson, open);
    }
    // A command run with --no-wait may return before its task is done. Waiting here, before the
    // captures are read, keeps late output in this run and out of the next one.
    simhost::WaitForTasks();
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
  }
  Plugin plugin_{ZARV_PLUGIN_PATH};
};

TEST_F(ScriptRunner, AOneShotCommandAndAScriptsLineGiveTheSameOutcome) {
  struct Case {
    std::string line;
    int exit;
  };
  // The status is 0 for a full answer, 1 for a name not found or a partial answer, and 2 for a
  // line that cannot be carried out as written, such as an unknown command or a malformed GUID.
  const std::vector<Case> cases = {
      {"dn-to-guid cn=ada,ou=staff,o=example", 0},
      {"dn-to-id cn=nobody,o=example", 1},
      {"guid-to-dn not-a-guid", 2},
      {"report-uid 1004 cn=dale,ou=staff,o=example --no-wait", 0},
      {"entries (uidNumber>=1002) -z 1", 1},  // the size limit reached: a partial answer
      {"entries (uidNumber>=1002) -z 100", 0},
      {"entries --size-limit", 2},
      {"entries -x", 2},
      {"volume-verify VOL1", 2},
      {"guid-to-dn --help", 0},
      {"frobnicate 1", 2},
  };
  for (const Case& c : cases) {
    Outcome oneShot = Run(c.line, false), script = Run(c.line, true);
    EXPECT_EQ(oneShot.exit, c.exit) << c.line;
    EXPECT_EQ(script.exit, c.exit) << c.line;
    // Refused commands too must write to standard output in the JSON form. The check also keeps
    // two empty outputs from counting as equal.
    EXPECT_FALSE(oneShot.out.empty()) << c.line;
    EXPECT_EQ(script.out, oneShot.out) << c.line;
    // A script's refusal names its line.
    std::string err = script.err;
    if (size_t at = err.find("line 1: "); at != std::string::npos) err.erase(at, 8);
    EXPECT_EQ(err, oneShot.err) << c.line;
  }
}

TEST_F(ScriptRunner, ACommandTheGateRefusesIsNotRun) {
  Seed(ReadLdif(ZARV_SOURCE_DIR "/examples/tree.ldif"));
  Session session{plugin_};
  CommandGate away = [](std::string* refusal) {
    *refusal = "away";
    return false;
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::istringstream in("local-tree\n");
  LineReader reader(in);
  // Both calls share one capture, so the single expected line, which carries a script line number,
  // also shows that the one-shot call adds nothing to standard error.
  EXPECT_EQ(RunScript(session, reader, Form::kText, false, away), 1);
  EXPECT_EQ(RunOneShot(session, {"local-tree"}, Form::kText, away), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zarvns-host: line 1: away\n");
}

// quit and help need no directory: the gate is not asked, and they run.
TEST_F(ScriptRunner, QuitAndHelpRunWhateverTheGateSays) {
  Seed(ReadLdif(ZARV_SOURCE_DIR "/examples/tree.ldif"));
  Session session{plugin_};
  int asked = 0;
  // The gate counts how often it is asked, since a refusal that was asked for and then ignored
  // would otherwise leave no trace.
  CommandGate away = [&](std::string* refusal) {
    ++asked;
    *refusal = "away";
    return false;
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The last local-tree comes after quit and must never be reached: it would ask the gate and turn
  // the script's status from 0 into 1.
  std::istringstream in("help quit\nlocal-tree --help\nquit\nlocal-tree\n");
  LineReader reader(in);
  EXPECT_EQ(RunScript(session, reader, Form::kText, false, away), 0);
  EXPECT_TRUE(session.quit);
  // Cleared so that the next check proves the one-shot quit sets the flag itself.
  session.quit = false;
  EXPECT_EQ(RunOneShot(session, {"quit"}, Form::kText, away), 0);
  EXPECT_TRUE(session.quit);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(asked, 0);
  EXPECT_NE(out.find("> help quit\nusage: quit\n"), std::string::npos) << out;
  EXPECT_NE(out.find("> local-tree --help\nusage: local-tree"), std::string::npos) << out;
  // The newline right after the name sets this line apart from "> local-tree --help", which is in
  // the output.
  EXPECT_EQ(out.find("> local-tree\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace zhost
