// The uninstaller's guarded delete: what it refuses, and how it walks a tree
// (links are not followed, other file systems are not entered, what cannot
// go is reported and kept).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/guarded_delete.h"
#include "tests/platform/helpers/helper_process.h"
#include "tests/support/temp_dir.h"

namespace {

using helpertest::TEnvScope;
using testsupport::TTempDir;
using testsupport::WriteFileText;

// Looks at the entry itself, so the tests can tell whether a link was removed regardless of what
// it points to.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates missing parents too, and a folder that already exists is no error, so overlapping paths
// can be made in any order.
void MakeFolder(const std::string& path) {
  std::filesystem::create_directories(path);
}

// A sandboxed desktop: HOME and the runtime folder inside a temporary folder,
// the other XDG variables unset so their defaults under HOME apply.
class GuardedDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    // A link anywhere in the path is a ground for refusal. Without resolving the root first, a
    // temporary folder reached through a link would make the paths below it fail for the wrong
    // reason.
    FRoot = std::filesystem::canonical(FDir.Path()).string();
    FHome = FRoot + "/home/user";
    MakeFolder(FHome + "/.config");
    MakeFolder(FHome + "/Music");
    MakeFolder(FRoot + "/run");
    // An ordinary folder with no role on the desktop, so the tests may delete it and what is below
    // it.
    MakeFolder(FRoot + "/work");
    // The protected folders are derived from these variables, so they have to point into the
    // sandbox before a test asks about a path.
    FEnv.Set("HOME", FHome);
    FEnv.Set("XDG_RUNTIME_DIR", FRoot + "/run");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS",
                             "XDG_CONFIG_DIRS"}) {
      FEnv.Set(name, std::nullopt);
    }
    // One entry is written relative to $HOME, the other as an absolute path. The first makes
    // FHome/Tunes a protected folder although it is not created on disk.
    WriteFileText(FHome + "/.config/user-dirs.dirs",
                  "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_DOWNLOAD_DIR=\"" + FRoot +
                      "/downloads\"\n");
  }
  // Members are destroyed in reverse order, so the folder outlives the environment settings that
  // point into it.
  TTempDir FDir;
  TEnvScope FEnv;
  std::string FRoot;  // the temporary folder, without links
  std::string FHome;
};

TEST_F(GuardedDelete, RefusesPathsThatAreNotCanonicalOrThatTheSystemOrDesktopNeeds) {
  MakeFolder(FRoot + "/work/real/sub");
  ASSERT_EQ(::symlink((FRoot + "/work/real").c_str(), (FRoot + "/work/link").c_str()), 0);
  MakeFolder(FRoot + "/custom-config");
  // With the configuration folder moved, user-dirs.dirs is repeated there so that Tunes is still
  // known. The default FHome/.config must stay refused all the same.
  FEnv.Set("XDG_CONFIG_HOME", FRoot + "/custom-config");
  WriteFileText(FRoot + "/custom-config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
  // The list mixes system folders, empty and relative paths, paths with ".", ".." or doubled
  // slashes, entries below /proc and /sys, parents of the home folder, the desktop's own folders,
  // and paths that are or pass through a link. One trailing slash is no ground by itself: "/work/"
  // is allowed in the next test, "/work//" is not.
  for (const std::string& path :
       {std::string("/"), std::string("//"), std::string("/usr"), std::string("/usr/"), std::string("/usr/share"),
        std::string("/usr/local/bin"), std::string("/var/lib"), std::string("/tmp"), std::string("/etc"),
        std::string("/home"), std::string("/lib64"), std::string("/opt"), std::string("/proc"), std::string("/boot"),
        std::string(""), std::string("x"), std::string("relative/path"), std::string("/tmp/../etc"),
        std::string("/usr/./share"), std::string("/sys/fs/cgroup/x"), std::string("/proc/1"), FRoot + "//work", FRoot + "/./work", FRoot + "/work/..", FRoot + "/work//",
        FHome, FHome + "/", FRoot + "/home", FRoot, FHome + "/.config", FHome + "/.local",
        FHome + "/.local/share", FHome + "/.local/state", FHome + "/.cache", FHome + "/Music", FHome + "/Documents",
        FHome + "/Tunes", FRoot + "/run", FRoot + "/custom-config", FRoot + "/work/link", FRoot + "/work/link/sub"}) {
    auto why = platform::DeleteRefusal(path);
    EXPECT_TRUE(why.has_value()) << "'" << path << "' was allowed";
    // EXPECT_TRUE does not end the test, so the optional has to be checked before it is read.
    if (why) {
      EXPECT_FALSE(why->empty());
    }
  }
  // A refused path is left alone entirely.
  for (const std::string& path : {FHome, FRoot + "/work/link/sub", FRoot + "/work/link"}) {
    // Deleting must apply the same refusal itself, without relying on the caller to ask
    // DeleteRefusal first.
    auto report = platform::DeleteTreeGuarded(path);
    EXPECT_TRUE(report.Refused) << path;
    EXPECT_FALSE(report.Success());
    EXPECT_EQ(report.Removed, 0u);
  }
  EXPECT_TRUE(Exists(FHome + "/Music"));
  EXPECT_TRUE(Exists(FRoot + "/work/real/sub"));
  EXPECT_TRUE(Exists(FRoot + "/work/link"));
}

TEST_F(GuardedDelete, AllowsFoldersInsideProtectedOnes) {
  // Protection covers a folder itself, not what lies below: "/opt" is refused above,
  // "/opt/velloro" passes here. A path that does not exist passes too. Only the question is asked,
  // so the real system paths are not touched.
  for (const std::string& path :
       {FHome + "/.config/velloro", FHome + "/.local/share/velloro", FHome + "/.cache/velloro", FHome + "/Music/x",
        std::string("/opt/velloro"), std::string("/tmp/x"), std::string("/usr/share/velloro"),
        std::string("/var/lib/velloro"), std::string("/usr/local/share/velloro"), FRoot + "/work",
        FRoot + "/work/", FRoot + "/work/missing/deeper"}) {
    auto why = platform::DeleteRefusal(path);
    EXPECT_FALSE(why.has_value()) << path << ": " << why.value_or("");
  }
}

TEST_F(GuardedDelete, RemovesTheTreeButNotWhatItsLinksPointTo) {
  const std::string outside = FRoot + "/outside";
  MakeFolder(outside + "/inner");
  WriteFileText(outside + "/keep", "keep");
  WriteFileText(outside + "/inner/keep", "keep");
  const std::string tree = FRoot + "/work/tree";
  MakeFolder(tree + "/sub/deep/deeper");
  MakeFolder(tree + "/empty");
  WriteFileText(tree + "/a", "a");
  WriteFileText(tree + "/sub/b", "b");
  WriteFileText(tree + "/sub/deep/c", "c");
  // A walk that followed this link would empty the outside folder. Only the link may go, and it
  // counts as one removed entry.
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/sub/folder-link").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/keep").c_str(), (tree + "/file-link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (tree + "/dangling").c_str()), 0);
  // A plain open of a fifo for reading waits for a writer, so a walk that opened each entry could
  // hang here.
  ASSERT_EQ(::mkfifo((tree + "/fifo").c_str(), 0600), 0);

  auto report = platform::DeleteTreeGuarded(tree + "/");
  EXPECT_TRUE(report.Success());
  EXPECT_TRUE(report.Failures.empty());
  EXPECT_FALSE(report.Missing);
  // a, b, c, 3 links, fifo; sub, deep, deeper, empty and the tree itself.
  EXPECT_EQ(report.Removed, 12u);
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(Exists(outside + "/keep"));
  EXPECT_TRUE(Exists(outside + "/inner/keep"));
  EXPECT_TRUE(Exists(FRoot + "/work"));
}

TEST_F(GuardedDelete, SingleFileAndMissingPath) {
  WriteFileText(FRoot + "/work/file", "x");
  auto file = platform::DeleteTreeGuarded(FRoot + "/work/file");
  EXPECT_TRUE(file.Success());
  EXPECT_EQ(file.Removed, 1u);
  EXPECT_FALSE(Exists(FRoot + "/work/file"));

  // A path that is already gone counts as success, whether just its last part or a parent is
  // absent. Missing tells this apart from a real removal.
  for (const std::string& path : {FRoot + "/work/file", FRoot + "/work/missing/deeper"}) {
    auto missing = platform::DeleteTreeGuarded(path);
    EXPECT_TRUE(missing.Success()) << path;
    EXPECT_TRUE(missing.Missing) << path;
    EXPECT_EQ(missing.Removed, 0u);
  }
}

// Root may remove files from a read-only folder, but not from an immutable
// one; other users get the read-only folder.
TEST_F(GuardedDelete, WhatCannotBeRemovedIsReportedAndItsFoldersStay) {
  const std::string tree = FRoot + "/work/tree";
  MakeFolder(tree + "/locked");
  MakeFolder(tree + "/free/inner");
  WriteFileText(tree + "/locked/stuck", "x");
  WriteFileText(tree + "/free/inner/f", "x");
  WriteFileText(tree + "/top", "x");
  const std::string locked = tree + "/locked";
  bool immutable = false;
  if (::geteuid() == 0) {
    int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // The current flags are read first and one bit is added, so the folder's other flags survive.
    // If either call fails, immutable stays false and the test is skipped.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    if (!immutable) GTEST_SKIP() << "as root only an immutable folder keeps its files, and this file system or "
                                    "this process cannot set the immutable flag";
  } else {
    // Removing an entry takes write permission on its folder, not on the file, so 0555 on the
    // folder is what keeps "stuck" in place.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  }
  auto report = platform::DeleteTreeGuarded(tree);
  // Undone before the checks, because a failing ASSERT leaves the test at once and the temporary
  // folder could then not be cleared away.
  if (immutable) {
    int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
  } else {
    ::chmod(locked.c_str(), 0755);
  }
  EXPECT_FALSE(report.Success());
  EXPECT_FALSE(report.Refused);
  // Only the file that could not go is listed. Its folder and the tree stay as a consequence and
  // are not reported as failures of their own.
  ASSERT_EQ(report.Failures.size(), 1u);
  EXPECT_EQ(report.Failures[0].first, locked + "/stuck");
  // The immutable flag gives EPERM, missing write permission gives EACCES, and the report carries
  // the system's text for each.
  EXPECT_EQ(report.Failures[0].second, immutable ? "Operation not permitted" : "Permission denied");
  EXPECT_TRUE(Exists(locked + "/stuck"));
  EXPECT_TRUE(Exists(tree));
  EXPECT_FALSE(Exists(tree + "/top"));
  EXPECT_FALSE(Exists(tree + "/free"));
  EXPECT_EQ(report.Removed, 4u);  // top, f, inner, free
}

TEST_F(GuardedDelete, DoesNotEnterAnotherFileSystem) {
  const std::string tree = FRoot + "/work/tree";
  const std::string mountPoint = tree + "/mounted";
  MakeFolder(mountPoint);
  WriteFileText(tree + "/a", "a");
  // Mounting takes privileges that an ordinary user or a container may lack, so a failure skips
  // the test.
  if (::mount("velloro-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Unmounts on each way out, including a failed ASSERT, and before the fixture's members are
  // destroyed. MNT_DETACH works even while the mount is in use.
  struct TUnmount {
    std::string Path;
    ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  // Written after the mount, so the file lies on the tmpfs and not in the folder beneath it.
  WriteFileText(mountPoint + "/other-fs", "x");
  auto report = platform::DeleteTreeGuarded(tree);
  EXPECT_FALSE(report.Success());
  ASSERT_EQ(report.Failures.size(), 1u);
  EXPECT_EQ(report.Failures[0].first, mountPoint);
  EXPECT_TRUE(Exists(mountPoint + "/other-fs"));
  EXPECT_FALSE(Exists(tree + "/a"));
  // Only "a" counts: the mount point stays, and so the tree that holds it cannot go either.
  EXPECT_EQ(report.Removed, 1u);
}

// Nesting deeper than the walk goes is reported, not followed, and costs no
// stack: everything above the limit that can go, goes.
TEST_F(GuardedDelete, VeryDeepTreeIsReportedNotFollowed) {
  const std::string tree = FRoot + "/work/deep";
  MakeFolder(tree);
  int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each round puts a folder "d" and a file "f" into the current folder and then steps down, so
  // the files lie at depths 0 to 399. Working relative to an open descriptor keeps the names
  // short, and closing the parent keeps at most a few descriptors open.
  for (int level = 0; level < 400; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
  auto report = platform::DeleteTreeGuarded(tree);
  EXPECT_FALSE(report.Success());
  // One entry stands for everything below the limit; the folders above it, which stay because they
  // are not empty, add none.
  ASSERT_EQ(report.Failures.size(), 1u);
  EXPECT_NE(report.Failures[0].second.find("deep"), std::string::npos);
  EXPECT_TRUE(Exists(tree + "/d"));
  EXPECT_FALSE(Exists(tree + "/f"));
  // The files of the first 256 levels go and the other 144 stay. No folder is counted, since each
  // one on the way down still holds the next.
  EXPECT_EQ(report.Removed, 256u);  // one file on each level the walk reached
}

}  // namespace
