// Process snapshot, ending processes without hitting recycled ids, starting
// programs from an argument vector, and the console parent.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes.h"
#include "tests/platform/helpers/helper_process.h"
#include "tests/support/temp_dir.h"

namespace {

using helpertest::HelperExe;
using helpertest::ReadText;
using helpertest::TEnvScope;
using helpertest::WaitForFile;
using platform::TEndResult;
using platform::TProcessInfo;
using testsupport::TTempDir;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) { return std::filesystem::canonical(path).string(); }

// A helper that waits; ended (and reaped, unless detached) when the test is
// over, whatever happened in it.
class TWaiter {
 public:
  explicit TWaiter(const TTempDir& dir, std::vector<std::string> extra = {}, bool detached = false,
                   const std::string& program = HelperExe())
      : FDetached(detached) {
    static int count = 0;
    std::string marker = dir.File("ready" + std::to_string(++count));
    std::vector<std::string> args{"wait", marker};
    args.insert(args.end(), extra.begin(), extra.end());
    platform::TStartOptions options;
    options.Detached = detached;
    auto started = platform::StartProgram(program, args, options);
    if (!started.Started) throw std::runtime_error(started.Error);
    FPid = started.Pid;
    if (!WaitForFile(marker)) throw std::runtime_error("the helper did not get ready");
  }
  ~TWaiter() {
    if (FReaped) return;
    ::kill(FPid, SIGKILL);
    if (!FDetached) Reap();
  }
  TWaiter(const TWaiter&) = delete;
  TWaiter& operator=(const TWaiter&) = delete;

  int Pid() const { return FPid; }
  TProcessInfo Info() const {
    auto info = platform::ProcessInfo(FPid);
    if (!info) throw std::runtime_error("helper not found");
    return *info;
  }
  // The raw wait status of a non-detached helper.
  int Reap() {
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FReaped = true;
    return status;
  }
  bool Running() const {
    auto info = platform::ProcessInfo(FPid);
    return info && !info->Zombie;
  }

 private:
  int FPid = 0;
  bool FDetached;
  bool FReaped = false;
};

TEST(Processes, OwnProcessIsListedWithItsExecutableAndParent) {
  auto list = platform::ListProcesses();
  auto own = std::find_if(list.begin(), list.end(), [](const auto& p) { return p.Pid == ::getpid(); });
  ASSERT_NE(own, list.end());
  EXPECT_EQ(own->ExePath, RealPath("/proc/self/exe"));
  EXPECT_EQ(own->ExePath, platform::OwnExecutablePath());
  EXPECT_EQ(own->ParentPid, ::getppid());
  EXPECT_GT(own->StartTime, 0u);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Pid < b.Pid; }));
  EXPECT_FALSE(platform::ProcessInfo(0));
  EXPECT_FALSE(platform::ProcessInfo(-1));
}

// The name comes from the program and may hold ") (" and spaces; the fields
// after it are only found from the last ')'.
TEST(Processes, NameWithParenthesesAndSpacesDoesNotShiftTheFields) {
  TTempDir dir;
  TWaiter waiter(dir, {"name=a) b (c ) 7"});
  auto info = waiter.Info();
  EXPECT_EQ(info.Name, "a) b (c ) 7");
  EXPECT_EQ(info.ParentPid, ::getpid());
  EXPECT_EQ(info.ExePath, RealPath(HelperExe()));
  EXPECT_GE(info.StartTime, platform::ProcessInfo(::getpid())->StartTime);
  EXPECT_FALSE(info.Zombie);
}

// An update that replaces the program file must not make its running
// processes look like strangers.
TEST(Processes, DeletedExecutableKeepsItsPath) {
  TTempDir dir;
  std::string copy = dir.File("velloro helper (deleted) copy");
  std::filesystem::copy_file(HelperExe(), copy);
  TWaiter waiter(dir, {}, false, copy);
  auto before = waiter.Info();
  EXPECT_EQ(before.ExePath, copy);
  EXPECT_FALSE(before.ExeDeleted);
  ASSERT_EQ(::unlink(copy.c_str()), 0);
  auto after = waiter.Info();
  EXPECT_EQ(after.ExePath, copy);
  EXPECT_TRUE(after.ExeDeleted);
  EXPECT_EQ(platform::EndProcess(before, std::chrono::seconds(30)), TEndResult::Ended);
}

class EndProcessTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { platform::ForceProcessSignalFallbackForTesting(GetParam()); }
  void TearDown() override { platform::ForceProcessSignalFallbackForTesting(false); }
  TTempDir FDir;
};

// The helper is our child and nobody reaps it while EndProcess waits: its
// zombie has to count as ended. The wait status shows which signal did it.
TEST_P(EndProcessTest, EndsWithTermOrAfterTheGraceWithKill) {
  struct TCase {
    std::vector<std::string> Extra;
    std::chrono::milliseconds Grace;
    int Signal;
  };
  for (const TCase& c : {TCase{{}, std::chrono::seconds(60), SIGTERM},
                         TCase{{"ignore-term"}, std::chrono::milliseconds(50), SIGKILL}}) {
    SCOPED_TRACE(c.Signal);
    TWaiter waiter(FDir, c.Extra);
    std::string error;
    EXPECT_EQ(platform::EndProcess(waiter.Info(), c.Grace, &error), TEndResult::Ended) << error;
    int status = waiter.Reap();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.Signal);
  }
}

// A process id can be reused: a description that no longer matches the live
// process must not get it signalled.
TEST_P(EndProcessTest, ProcessThatDoesNotMatchIsNotSignalled) {
  TWaiter waiter(FDir);
  auto live = waiter.Info();
  auto laterStart = live;
  laterStart.StartTime += 1;
  auto otherProgram = live;
  otherProgram.ExePath = "/usr/bin/some-other-program";
  auto noStart = live;
  noStart.StartTime = 0;
  for (const TProcessInfo& stale : {laterStart, otherProgram, noStart}) {
    EXPECT_EQ(platform::EndProcess(stale, std::chrono::milliseconds(0)), TEndResult::Replaced);
    EXPECT_TRUE(waiter.Running());
  }
  EXPECT_EQ(platform::EndProcess(live, std::chrono::seconds(60)), TEndResult::Ended);
}

TEST_P(EndProcessTest, EndedProcessIsNotRunning) {
  TWaiter waiter(FDir);
  auto info = waiter.Info();
  ASSERT_EQ(::kill(waiter.Pid(), SIGKILL), 0);
  // Not reaped yet: only the zombie is left.
  for (int i = 0; i < 2000 && waiter.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(platform::EndProcess(info, std::chrono::milliseconds(0)), TEndResult::NotRunning);
  waiter.Reap();
  EXPECT_EQ(platform::EndProcess(info, std::chrono::milliseconds(0)), TEndResult::NotRunning);
}

TEST_P(EndProcessTest, NoSignalForGroupsOrOurselves) {
  auto own = *platform::ProcessInfo(::getpid());
  for (int pid : {0, -1, -::getpgrp(), ::getpid()}) {
    SCOPED_TRACE(pid);
    TProcessInfo info = own;
    info.Pid = pid;
    std::string error;
    EXPECT_EQ(platform::EndProcess(info, std::chrono::milliseconds(0), &error), TEndResult::Failed);
    EXPECT_FALSE(error.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(PidfdAndKill, EndProcessTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Kill" : "Pidfd"; });

TEST(Processes, DetachedProgramHasItsOwnSessionAndLeavesNoZombie) {
  TTempDir dir;
  TWaiter waiter(dir, {}, true);
  EXPECT_EQ(::getsid(waiter.Pid()), waiter.Pid());
  EXPECT_EQ(platform::EndProcess(waiter.Info(), std::chrono::seconds(60)), TEndResult::Ended);
  // Reaped in the background: the entry goes away entirely.
  bool gone = false;
  for (int i = 0; i < 4000 && !gone; ++i) {
    gone = !platform::ProcessInfo(waiter.Pid()).has_value();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone);
}

TEST(Processes, StartFailuresNameTheProgramAndTheReason) {
  TTempDir dir;
  std::string plain = dir.File("not-executable");
  testsupport::WriteFileText(plain, "#!/bin/sh\nexit 0\n");
  ::chmod(plain.c_str(), 0644);
  struct TCase {
    std::string Program;
    std::string Folder;
    std::string Reason;
  };
  for (const TCase& c : {TCase{"/nonexistent/velloro-missing", "", "No such file or directory"},
                         TCase{"velloro-no-such-program-here", "", "No such file or directory"},
                         TCase{plain, "", "Permission denied"},
                         TCase{HelperExe(), dir.File("no-such-folder"), "does not exist"}}) {
    SCOPED_TRACE(c.Program);
    platform::TStartOptions options;
    options.WorkingDirectory = c.Folder;
    auto result = platform::StartProgram(c.Program, {"exit", "0"}, options);
    EXPECT_FALSE(result.Started);
    EXPECT_EQ(result.Pid, 0);
    EXPECT_NE(result.Error.find("\"" + c.Program + "\""), std::string::npos) << result.Error;
    EXPECT_NE(result.Error.find(c.Reason), std::string::npos) << result.Error;
  }
}

TEST(Processes, ArgumentsReachTheProgramAsTheyAreInItsWorkingFolder) {
  TTempDir dir;
  platform::TStartOptions options;
  options.Detached = false;
  // A name with a space and shell characters stays one argument.
  std::string out = dir.File("out $(x) 'q'.txt");
  options.WorkingDirectory = dir.Path();
  auto pwd = platform::StartProgram(HelperExe(), {"pwd", out}, options);
  ASSERT_TRUE(pwd.Started) << pwd.Error;
  EXPECT_EQ(platform::WaitProgram(pwd.Pid), 0);
  EXPECT_EQ(ReadText(out), RealPath(dir.Path()));

  auto exit7 = platform::StartProgram(HelperExe(), {"exit", "7"}, options);
  ASSERT_TRUE(exit7.Started) << exit7.Error;
  EXPECT_EQ(platform::WaitProgram(exit7.Pid), 7);
  EXPECT_EQ(platform::WaitProgram(exit7.Pid), -1);  // already reaped
  EXPECT_EQ(platform::WaitProgram(0), -1);
  EXPECT_EQ(platform::WaitProgram(-1), -1);
}

TEST(Processes, ElevatedStartGoesThroughPkexecOrSaysItIsMissing) {
  TTempDir dir;
  TEnvScope env;
  ASSERT_EQ(::mkdir(dir.File("empty").c_str(), 0755), 0);
  env.Set("PATH", dir.File("empty"));
  platform::TStartOptions options;
  options.Elevated = true;
  options.Detached = false;
  auto missing = platform::StartProgram(HelperExe(), {"exit", "0"}, options);
  EXPECT_FALSE(missing.Started);
  EXPECT_EQ(missing.Error, "Administrator rights are needed, but pkexec is not installed.");

  // A stand-in pkexec that writes down its arguments.
  ASSERT_EQ(::mkdir(dir.File("bin").c_str(), 0755), 0);
  std::string args = dir.File("args");
  testsupport::WriteFileText(dir.File("bin/pkexec"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + "'\n");
  ::chmod(dir.File("bin/pkexec").c_str(), 0755);
  testsupport::WriteFileText(dir.File("bin/velloro-tool"), "#!/bin/sh\n");
  ::chmod(dir.File("bin/velloro-tool").c_str(), 0755);
  env.Set("PATH", dir.File("bin") + ":/usr/bin:/bin");
  // pkexec would only tell its own output; a program that is not there is
  // reported by us.
  auto notThere = platform::StartProgram("velloro-no-such-tool", {}, options);
  EXPECT_FALSE(notThere.Started);
  EXPECT_NE(notThere.Error.find("\"velloro-no-such-tool\""), std::string::npos) << notThere.Error;
  EXPECT_FALSE(Exists(args));
  auto started = platform::StartProgram("velloro-tool", {"a b", "--x"}, options);
  ASSERT_TRUE(started.Started) << started.Error;
  EXPECT_EQ(platform::WaitProgram(started.Pid), 0);
  EXPECT_EQ(ReadText(args), dir.File("bin/velloro-tool") + "\na b\n--x\n");

  options.WorkingDirectory = dir.Path();
  started = platform::StartProgram("velloro-tool", {"a b"}, options);
  ASSERT_TRUE(started.Started) << started.Error;
  EXPECT_EQ(platform::WaitProgram(started.Pid), 0);
  std::string text = ReadText(args);
  EXPECT_TRUE(text.ends_with("\n-C\n" + dir.Path() + "\n" + dir.File("bin/velloro-tool") + "\na b\n")) << text;
}

TEST(Processes, ShellNames) {
  struct TCase {
    std::string_view Name;
    bool Shell;
  };
  for (const TCase& c : {TCase{"bash", true}, {"zsh", true}, {"sh", true}, {"dash", true}, {"fish", true},
                         {"ksh", true}, {"mksh", true}, {"tcsh", true}, {"csh", true}, {"-bash", true},
                         {"-zsh", true}, {"/usr/bin/bash", true}, {"/bin/-sh", true}, {"", false},
                         {"-", false}, {"bash5", false}, {"systemd", false}, {"gnome-shell", false},
                         {"konsole", false}, {"sshd", false}, {"Bash", false}, {"--bash", false},
                         {"/usr/bin/", false}, {"python3", false}}) {
    EXPECT_EQ(platform::IsShellProgramName(c.Name), c.Shell) << c.Name;
  }
}

TEST(Processes, ParentIsSeenAndAShellParentIsRecognised) {
  TTempDir dir;
  platform::TStartOptions options;
  options.Detached = false;
  std::string direct = dir.File("direct");
  auto started = platform::StartProgram(HelperExe(), {"parent", direct}, options);
  ASSERT_TRUE(started.Started) << started.Error;
  EXPECT_EQ(platform::WaitProgram(started.Pid), 0);
  EXPECT_EQ(ReadText(direct), platform::OwnExecutablePath() + "\n0");

  // The trailing command keeps the shell from replacing itself by the helper.
  std::string viaShell = dir.File("via-shell");
  started = platform::StartProgram("/bin/sh", {"-c", "\"$0\" parent \"$1\"; exit $?", HelperExe(), viaShell}, options);
  ASSERT_TRUE(started.Started) << started.Error;
  EXPECT_EQ(platform::WaitProgram(started.Pid), 0);
  EXPECT_EQ(ReadText(viaShell), RealPath("/bin/sh") + "\n1");
}

}  // namespace
