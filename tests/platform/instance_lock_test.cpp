// The single-instance lock: refused while held (in this process or another),
// free again once released or once the holder is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/instance_lock.h"
#include "platform/processes.h"
#include "tests/platform/helpers/helper_process.h"
#include "tests/support/temp_dir.h"

namespace {

using helpertest::HelperExe;
using helpertest::ReadText;
using helpertest::TEnvScope;
using helpertest::WaitForFile;
using platform::TSingleInstanceLock;
using testsupport::TTempDir;

// Whether another process can take the lock now: 0 yes, 1 held elsewhere.
int TryInChild(const std::string& identifier) {
  platform::TStartOptions options;
  options.Detached = false;
  auto started = platform::StartProgram(HelperExe(), {"trylock", identifier}, options);
  if (!started.Started) throw std::runtime_error(started.Error);
  return platform::WaitProgram(started.Pid);
}

class InstanceLock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(FDir.File("run").c_str(), 0700), 0);
    FEnv.Set("XDG_RUNTIME_DIR", FDir.File("run"));
    FEnv.Set("TMPDIR", FDir.File("tmp"));  // not there: the runtime folder must be the one used
  }
  TTempDir FDir;
  TEnvScope FEnv;
};

TEST_F(InstanceLock, RefusedWhileHeldHereOrInAnotherProcess) {
  {
    TSingleInstanceLock first("Velloro");
    ASSERT_TRUE(first.Acquired()) << first.Error();
    EXPECT_EQ(first.Path(), FDir.File("run/velloro.lock"));
    EXPECT_TRUE(first.Error().empty());
    EXPECT_EQ(ReadText(first.Path()), std::to_string(::getpid()) + "\n");

    TSingleInstanceLock second("velloro");
    EXPECT_FALSE(second.Acquired());
    EXPECT_TRUE(second.HeldElsewhere());
    EXPECT_FALSE(second.Error().empty());
    EXPECT_EQ(second.Path(), first.Path());
    EXPECT_EQ(TryInChild("velloro"), 1);

    TSingleInstanceLock other("velloro-other");  // another identifier is another lock
    EXPECT_TRUE(other.Acquired()) << other.Error();
  }
  EXPECT_EQ(TryInChild("velloro"), 0);
  TSingleInstanceLock again("velloro");
  EXPECT_TRUE(again.Acquired()) << again.Error();
}

TEST_F(InstanceLock, KilledHolderLeavesNoStaleLock) {
  std::string marker = FDir.File("holding");
  platform::TStartOptions options;
  options.Detached = false;
  auto holder = platform::StartProgram(HelperExe(), {"lock", "velloro", marker}, options);
  ASSERT_TRUE(holder.Started) << holder.Error;
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_EQ(ReadText(marker), FDir.File("run/velloro.lock"));
  {
    TSingleInstanceLock refused("velloro");
    EXPECT_FALSE(refused.Acquired());
    EXPECT_TRUE(refused.HeldElsewhere());
  }
  ASSERT_EQ(::kill(holder.Pid, SIGKILL), 0);
  EXPECT_EQ(platform::WaitProgram(holder.Pid), -1);
  TSingleInstanceLock after("velloro");
  EXPECT_TRUE(after.Acquired()) << after.Error();
}

TEST_F(InstanceLock, IdentifierNeverMakesAPath) {
  struct TCase {
    std::string_view Identifier;
    std::string_view FileName;
  };
  for (const TCase& c : {TCase{"../../etc/passwd", ".._.._etc_passwd.lock"}, {"a/b", "a_b.lock"},
                         {"Velloro Tag 2.0", "velloro_tag_2.0.lock"}, {"", "velloro.lock"},
                         {"..", "...lock"}, {std::string_view("x\0y", 3), "x_y.lock"}, {"é", "__.lock"}}) {
    EXPECT_EQ(TSingleInstanceLock::LockFileName(c.Identifier), c.FileName) << c.Identifier;
  }
  TSingleInstanceLock lock("../escape");
  ASSERT_TRUE(lock.Acquired()) << lock.Error();
  EXPECT_EQ(lock.Path(), FDir.File("run/.._escape.lock"));
  struct stat st {};
  EXPECT_EQ(::lstat(FDir.File("escape.lock").c_str(), &st), -1);
}

// Without a usable runtime folder the lock goes to a private folder of ours
// in the temporary folder, which somebody else cannot have prepared for us.
TEST_F(InstanceLock, PrivateFolderWhenTheRuntimeFolderIsMissingOrUnusable) {
  ASSERT_EQ(::mkdir(FDir.File("tmp").c_str(), 0755), 0);
  const std::string privateFolder = FDir.File("tmp/velloro-" + std::to_string(::getuid()));
  ASSERT_EQ(::mkdir(FDir.File("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(FDir.File("elsewhere").c_str(), FDir.File("linked-run").c_str()), 0);
  ASSERT_EQ(::mkdir(FDir.File("open-run").c_str(), 0777), 0);
  ::chmod(FDir.File("open-run").c_str(), 0777);
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative/run"),
        std::optional<std::string>(FDir.File("linked-run")), std::optional<std::string>(FDir.File("open-run"))}) {
    SCOPED_TRACE(runtime.value_or("(unset)"));
    FEnv.Set("XDG_RUNTIME_DIR", runtime);
    TSingleInstanceLock lock("velloro");
    ASSERT_TRUE(lock.Acquired()) << lock.Error();
    EXPECT_EQ(lock.Path(), privateFolder + "/velloro.lock");
    struct stat st {};
    ASSERT_EQ(::lstat(privateFolder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(::access(FDir.File("elsewhere/velloro.lock").c_str(), F_OK), -1);

  // A link planted in its place is not followed.
  FEnv.Set("XDG_RUNTIME_DIR", std::nullopt);
  ASSERT_EQ(::rename(privateFolder.c_str(), FDir.File("moved").c_str()), 0);
  ASSERT_EQ(::symlink(FDir.File("elsewhere").c_str(), privateFolder.c_str()), 0);
  TSingleInstanceLock planted("velloro");
  EXPECT_FALSE(planted.Acquired());
  EXPECT_FALSE(planted.HeldElsewhere());
  EXPECT_FALSE(planted.Error().empty());
  EXPECT_EQ(::access(FDir.File("elsewhere/velloro.lock").c_str(), F_OK), -1);
}

}  // namespace
