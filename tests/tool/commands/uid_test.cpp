// The queue's life-cycle commands wait for the background workers that are running.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "commands/commands.h"
#include "commands/runner.h"
#include "plugin/plugin.h"
#include "simhost/control.h"

namespace zhost {
namespace {

// The command as a script's line runs it: through the runner.
Reply RunCommand(Session& session, const char* name, const Words& args = {}) {
  Words words{name};
  words.insert(words.end(), args.begin(), args.end());
  return Run(session, Prepare(words));
}

size_t FirstCall(const std::vector<simhost::Call>& journal, const std::string& function) {
  for (size_t i = 0; i < journal.size(); ++i)
    if (journal[i].function == function) return i;
  return journal.size();
}

// A worker requested while there is no queue is held at its start: queue-init stays inside its
// wait, and creates the queue only after the released worker has finished.
TEST(QueueCommands, QueueInitDoesNotReturnWhileAWorkerRuns) {
  simhost::Reset();
  Plugin plugin(ZARV_PLUGIN_PATH);
  Session session{plugin};
  RunCommand(session, "queue-cleanup");
  simhost::ClearJournal();

  simhost::HoldTasks();
  EXPECT_EQ(RunCommand(session, "report-uid", {"777", "cn=x,o=org", "--no-wait"}).status,
            std::optional<int>(0));
  std::atomic<bool> returned{false};
  std::optional<int> status;
  std::thread init([&] {
    status = RunCommand(session, "queue-init").status;
    returned = true;
  });
  // The command is waiting for the held worker, and has not created the queue.
  const bool waiting = simhost::WaitUntilTasks(1, 1);
  EXPECT_TRUE(waiting) << "queue-init did not wait for the worker";
  EXPECT_FALSE(returned);
  EXPECT_EQ(simhost::CountCalls("Rix_MutexCreate"), 0u);

  simhost::ReleaseTasks();
  init.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(status, std::optional<int>(0));
  const std::vector<simhost::Call> journal = simhost::Journal();
  const size_t workerEnd = FirstCall(journal, "DSAClientEnd");
  const size_t created = FirstCall(journal, "Rix_MutexCreate");
  ASSERT_LT(created, journal.size());
  EXPECT_LT(workerEnd, created) << "the worker finished before the queue was created";
  RunCommand(session, "queue-cleanup");
}

}  // namespace
}  // namespace zhost
