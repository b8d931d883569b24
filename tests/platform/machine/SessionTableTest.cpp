// Sessions of the machine and the session a process runs in.
#include <machine/ProcessLauncher.h>
#include <machine/SessionTable.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempMachine.h"

namespace {

using machine::ProcessLauncher;
using machine::SessionTable;

class SessionTableTest : public test_support::MachineTest {
 protected:
  SessionTable table_{machine_.Directory()};
};

TEST_F(SessionTableTest, AProcessRunsInTheSessionItsLauncherGaveIt) {
  ProcessLauncher::Spec spec;
  spec.executable = "/bin/sleep";
  spec.arguments = {"sleep", "30"};
  // The launcher hands the session to the child through the kSessionVariable environment variable,
  // and ProcessSessionId reports it back.
  spec.environment = ProcessLauncher::EnvironmentWith({{SessionTable::kSessionVariable, "0"}});
  pid_t child = 0;
  ASSERT_EQ(ProcessLauncher::Spawn(spec, &child), 0);
  EXPECT_EQ(table_.ProcessSessionId(child), 0u);
  // The start time, together with the pid, identifies one process. started + 1 stands for a
  // different process that reused the same pid.
  uint64_t started = ProcessLauncher::StartTime(child);
  EXPECT_TRUE(ProcessLauncher::Alive(child, started));
  EXPECT_FALSE(ProcessLauncher::Alive(child, started + 1));  // another process under a reused id
  ::kill(child, SIGKILL);
  // A zombie has ended.
  for (int i = 0; i < 5000 && ProcessLauncher::Alive(child); ++i) usleep(2000);
  // The loop waits up to 5000 × 2 ms = 10 s for SIGKILL to take effect. The child is not yet
  // reaped at this point.
  EXPECT_FALSE(ProcessLauncher::Alive(child));
  ::waitpid(child, nullptr, 0);
  // Once waitpid has reaped the child its pid is gone, and the session lookup answers kNoSession.
  EXPECT_EQ(table_.ProcessSessionId(child), SessionTable::kNoSession);
}

TEST_F(SessionTableTest, ProcessesStartedFromAShellBelongToTheConsoleSession) {
  // The test process was not started through the launcher, so it counts as being in the console
  // session, 1 on a fresh table.
  EXPECT_EQ(table_.ProcessSessionId(getpid()), 1u);
  machine::Session console = *table_.Find(1);
  console.id = 4;
  // Replace swaps in the whole list. With only the renumbered session left, both the console id
  // and the session of unlaunched processes become 4.
  table_.Replace({console});
  EXPECT_EQ(table_.ConsoleSessionId(), 4u);
  EXPECT_EQ(table_.ProcessSessionId(getpid()), 4u);
}

TEST_F(SessionTableTest, PutKeepsSessionsOrderedAndReplacesById) {
  machine::Session remote;
  remote.id = 3;
  remote.windowStation = "RDP-Tcp#0";
  remote.state = machine::kSessionActive;
  remote.user = "Some User";  // blanks survive the file
  // The second Put with the same id replaces the session instead of adding one.
  table_.Put(remote);
  remote.state = machine::kSessionDisconnected;
  table_.Put(remote);
  auto sessions = table_.List();
  // Three sessions: the fresh table already holds two, and id 3 sorts after both of them.
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[2].id, 3u);
  EXPECT_EQ(sessions[2].state, static_cast<uint32_t>(machine::kSessionDisconnected));
  EXPECT_EQ(sessions[2].user, "Some User");
  // Remove drops a session by id, which brings the count back to the fresh table's two.
  table_.Remove(3);
  EXPECT_EQ(table_.List().size(), 2u);
}

}  // namespace
