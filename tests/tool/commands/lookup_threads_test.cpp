// Look-up threads: every request's outcomes counted, rounds kept, only look-ups taken.
#include "commands/lookup_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/commands.h"
#include "directory/seed.h"
#include "ldif/reader.h"
#include "simhost/control.h"

namespace zhost {
namespace {

// Runs LookupThreads against a plug-in whose directory is seeded from the example tree, and checks
// what Stop() reports. Requests are written as command lines, split into words and handed to the
// constructor with a thread count and a round count; Stop() then returns totals and, for each
// request, a map from outcome text to its count. The cases cover a fixed number of rounds, running
// until stopped, and arguments the constructor refuses.
class LookupThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { Seed(ReadLdif(ZARV_SOURCE_DIR "/examples/tree.ldif")); }
  static std::vector<Words> Requests(const std::vector<std::string>& lines) {
    std::vector<Words> out;
    for (const std::string& line : lines) out.push_back(SplitWords(line));
    return out;
  }
  Plugin plugin_{ZARV_PLUGIN_PATH};
};

using Outcomes = std::map<std::string, uint64_t>;

TEST_F(LookupThreadsTest, EachThreadSendsTheListItsRoundsAndEveryOutcomeIsCounted) {
  LookupThreads load(
      plugin_, false,
      Requests({"dn-to-guid cn=ada,ou=staff,o=example", "dn-to-guid cn=nobody,ou=staff,o=example",
                "guid-to-uid 20000000-0000-4000-8000-000000001001", "guid-to-dn not-a-guid"}),
      3, 2);
  LookupThreads::Result r = load.Stop();
  EXPECT_EQ(r.threads, 3);
  // 3 threads x 2 rounds x 4 requests = 24, so each request has 3 x 2 = 6 outcomes, and the two
  // failing requests make the 12 failures.
  EXPECT_EQ(r.requests, 24u);
  EXPECT_EQ(r.failed, 12u);  // the name that is not there, and the refused GUID
  ASSERT_EQ(r.lookups.size(), 4u);
  EXPECT_EQ(r.lookups[0].request, "dn-to-guid cn=ada,ou=staff,o=example");
  EXPECT_EQ(r.lookups[0].outcomes, (Outcomes{{"0 guid=20000000-0000-4000-8000-000000001001", 6}}));
  EXPECT_EQ(r.lookups[1].outcomes, (Outcomes{{"-601", 6}}));
  EXPECT_EQ(r.lookups[2].outcomes, (Outcomes{{"0 uid=1001", 6}}));
  ASSERT_EQ(r.lookups[3].outcomes.size(), 1u);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the refusal's wording free.
  EXPECT_EQ(r.lookups[3].outcomes.begin()->first.rfind("refused: ", 0), 0u);
  EXPECT_EQ(r.lookups[3].outcomes.begin()->second, 6u);
  EXPECT_EQ(load.Stop().threads, 0);  // gathered once
}

TEST_F(LookupThreadsTest, RunUntilStoppedWithTheJournalOffMeanwhile) {
  size_t before = 0, during = 0;
  simhost::JournalSince(SIZE_MAX, &before);
  // Zero rounds means the threads repeat the list until Stop().
  LookupThreads load(plugin_, false, Requests({"dn-to-guid cn=ada,ou=staff,o=example"}), 4, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Taken before Stop(), while the threads are still sending: an unchanged position shows their
  // look-ups were not journalled.
  simhost::JournalSince(SIZE_MAX, &during);
  LookupThreads::Result r = load.Stop();
  EXPECT_EQ(during, before);
  EXPECT_GT(r.requests, 0u);
  EXPECT_EQ(r.failed, 0u);
  EXPECT_EQ(r.lookups[0].outcomes.size(), 1u);
  // On again after the stop: the session's own look-up is journalled.
  Session session{plugin_};
  FindCommand("dn-to-guid")->run(session, {"cn=ada,ou=staff,o=example"});
  size_t after = 0;
  simhost::JournalSince(SIZE_MAX, &after);
  EXPECT_GT(after, during);
}

TEST_F(LookupThreadsTest, OnlyLookUpsWithTheirArgumentsAndABoundedNumberOfThreads) {
  struct Case {
    std::vector<std::string> lines;
    int threads;
  };
  // The last two rows sit just outside the accepted thread counts: 0 and 65.
  const std::vector<Case> refused = {
      {{"check"}, 1},
      {{"show cn=ada,ou=staff,o=example"}, 1},
      {{"guid-to-dn"}, 1},
      {{"dn-to-guid a b c"}, 1},
      {{"no-such-command x"}, 1},
      {{"guid-to-dn 20000000-0000-4000-8000-000000001001 --help"}, 1},  // help, not a look-up
      {{}, 1},
      {{"dn-to-guid cn=ada,ou=staff,o=example"}, 0},
      {{"dn-to-guid cn=ada,ou=staff,o=example"}, 65},
  };
  for (const Case& c : refused)
    EXPECT_THROW(LookupThreads(plugin_, false, Requests(c.lines), c.threads, 1), UsageError)
        << (c.lines.empty() ? "(none)" : c.lines[0]) << " x" << c.threads;
  // 64 threads is the upper limit; the temporary is destroyed without a call to Stop() here, so
  // its destructor must cope with that too.
  EXPECT_NO_THROW(
      LookupThreads(plugin_, false, Requests({"dn-to-sev cn=ada,ou=staff,o=example"}), 64, 1));
}

}  // namespace
}  // namespace zhost
