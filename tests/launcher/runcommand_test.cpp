/*
 * Checks how a command line is built and run: quoting words, choosing the program name, filtering
 * the environment and reading back the exit status. The quoting and status tests start a real
 * shell and look at what it writes or returns, while the others compare strings only. Each shell
 * gets its environment as an explicit list, so the result does not hang on the one the tests run
 * in.
 */
#include "launcher/runcommand.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "testutil.hpp"

namespace vorpel {
namespace {

std::vector<std::string> plainenv() {
  return {"PATH=/usr/bin:/bin"};
}

// Every word comes back from the shell as exactly one argument, unchanged.
TEST(RunCommand, QuotedWordsReachTheProgramUnchanged) {
  testing::TempDir dir;
  const std::vector<std::string> words{
      "plain.dat", "a b;touch PWNED.dat", "it's.dat",  "''", "$(touch PWNED).dat", "`touch PWNED`", "a\\b\"c", "*",
      "x > PWNED", "tab\there",           "new\nline", "-n", "&& touch PWNED |",   "'$HOME'\\''"};
  for (const auto& w : words) {
    // printf repeats its format for each argument, so a word split in two would print two bars,
    // "a|b|" for "a b". The bar also marks where the word ends, which shows a blank or line end
    // lost there.
    const std::string cmd = "printf '%s|' " + shellquote(w) + " > out.txt";
    ASSERT_EQ(runshell(cmd, plainenv()).code, 0) << w;
    EXPECT_EQ(testing::readfile("out.txt"), w + "|") << w;
  }
  EXPECT_FALSE(std::filesystem::exists("PWNED"));
}

TEST(RunCommand, CommandWords) {
  EXPECT_EQ(runcommand("./vorpel2p", "a b.dat", "12"), "'./vorpel2p' 'IFN:a b.dat' TID:12");
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again.
  EXPECT_EQ(runcommand("v'p", "x'y", "0"), "'v'\\''p' 'IFN:x'\\''y' TID:0");
}

TEST(RunCommand, ProgramNameAndPath) {
  struct Case {
    const char* path;
    const char* exe;
    const char* run;
  };
  const std::vector<Case> cases{
      {"/usr/bin:/bin", "vorpel2p", "./vorpel2p"},
      {nullptr, "vorpel2p", "vorpel2p"},
      {"", "vorpel2p", "vorpel2p"},
      {"bin:/usr/bin", "vorpel2p", "vorpel2p"},
      {"/usr/bin:/bin", "/opt/v/vorpel2p", "/opt/v/vorpel2p"},
      {"/usr/bin", "bin/vorpel2p", "bin/vorpel2p"},
      {"/usr/bin", "./vorpel2p", "./vorpel2p"},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is undefined, so the unset path gets a text of its own.
    EXPECT_EQ(runname(c.exe, c.path), c.run) << (c.path ? c.path : "(unset)") << " " << c.exe;
  }
}

TEST(RunCommand, ChildEnvironmentLeavesTheMpiJobOut) {
  std::vector<std::string> entries{"PATH=/bin",
                                   "HOME=/root",
                                   "OMPI_COMM_WORLD_RANK=1",
                                   "OMPI_MCA_ess_base_jobid=1234",
                                   "PMIX_RANK=1",
                                   "PMIX_SERVER_URI41=x",
                                   "PMI_RANK=1",
                                   "HYDRA_CONTROL_FD=5",
                                   "MPI_LOCALRANKID=0",
                                   "MPI_LOCALRANKIDX=keep",
                                   "MYOMPI_X=keep",
                                   "OMP_NUM_THREADS=2"};
  // The pointers refer to the strings in entries, which must not change while env is in use; a
  // null pointer ends the list, as in environ.
  std::vector<char*> env;
  for (auto& e : entries) env.push_back(e.data());
  env.push_back(nullptr);
  EXPECT_EQ(childenvironment(env.data()), (std::vector<std::string>{"PATH=/bin", "HOME=/root", "MPI_LOCALRANKIDX=keep",
                                                                    "MYOMPI_X=keep", "OMP_NUM_THREADS=2"}));
}

TEST(RunCommand, RunsInTheGivenEnvironmentAndReportsTheStatus) {
  testing::TempDir dir;
  EXPECT_EQ(runshell("exit 0", plainenv()).code, 0);
  EXPECT_EQ(runshell("exit 3", plainenv()).code, 3);
  EXPECT_EQ(runshell("no-such-program-here", plainenv()).code, 127);
  // $$ is the shell's own process number, so the shell itself dies by the signal and has no exit
  // status of its own.
  const RunStatus killed = runshell("kill -KILL $$", plainenv());
  EXPECT_TRUE(killed.signalled);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_NE(killed.code, 0);
  ASSERT_EQ(runshell("env > env.txt", {"PATH=/usr/bin:/bin", "MARK=1"}).code, 0);
  const std::string env = testing::readfile("env.txt");
  EXPECT_NE(env.find("MARK=1\n"), std::string::npos);
  EXPECT_EQ(env.find("OMPI_"), std::string::npos);
}

}  // namespace
}  // namespace vorpel
