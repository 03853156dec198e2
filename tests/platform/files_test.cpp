// File-system helpers and TSafeFileReplace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::TSafeFileReplace;
using testsupport::Bytes;
using testsupport::ReadFileBytes;
using testsupport::ToBytes;
using testsupport::TTempDir;
using testsupport::WriteFileText;

// lstat reports on the entry itself, so a dangling link counts as present. Any failure of the
// call, not just a missing name, reads as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Follows links and keeps the low twelve bits: the permissions plus setuid, setgid and sticky,
// without the file type. A failed stat throws, so no made-up mode can slip into a comparison.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
  return st.st_mode & 07777;
}

// The names in a folder, hidden ones included.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  // The iterator leaves out only "." and "..". Tests compare the whole set, so one stray temporary
  // file is enough to fail them.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Needs lstat: stat would describe the file behind the link, and S_ISLNK could then not be true.
bool IsSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Writes into the replacement's stream only. The target keeps its old content until Commit.
void Write(TSafeFileReplace& r, std::string_view text) {
  r.Stream().WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// The umask belongs to the whole process, so the destructor puts the old one back even when an
// ASSERT leaves the test early.
class UmaskScope {
 public:
  // umask() returns the previous mask, so one call both sets the new value and saves the old one.
  explicit UmaskScope(mode_t m) : FOld(::umask(m)) {}
  ~UmaskScope() { ::umask(FOld); }

 private:
  mode_t FOld;
};

// ---------------------------------------------------------------------------

TEST(Files, FileExistsAndDeleteFile) {
  TTempDir dir;
  const std::string file = dir.File("a.mp3");
  EXPECT_FALSE(platform::FileExists(file));
  WriteFileText(file, "x");
  EXPECT_TRUE(platform::FileExists(file));
  EXPECT_FALSE(platform::FileExists(dir.Path()));  // a folder is no file
  // The link text is relative and is resolved from the link's own folder, not from the working
  // directory of the test.
  ASSERT_EQ(::symlink("a.mp3", dir.File("link").c_str()), 0);
  EXPECT_TRUE(platform::FileExists(dir.File("link")));  // links are followed
  ASSERT_EQ(::symlink("nowhere", dir.File("dangling").c_str()), 0);
  EXPECT_FALSE(platform::FileExists(dir.File("dangling")));

  EXPECT_TRUE(platform::DeleteFile(file));
  EXPECT_FALSE(platform::FileExists(file));
  // The name is already gone, so a second delete reports failure. The folder on the next line
  // still exists but is refused as well.
  EXPECT_FALSE(platform::DeleteFile(file));
  EXPECT_FALSE(platform::DeleteFile(dir.Path()));
}

TEST(Files, ModTimeWithNanoseconds) {
  TTempDir dir;
  const std::string file = dir.File("t.flac");
  EXPECT_FALSE(platform::GetFileModTime(file).has_value());
  EXPECT_FALSE(platform::SetFileModTime(file, 0));
  WriteFileText(file, "x");
  ASSERT_TRUE(platform::GetFileModTime(file).has_value());

  // The values cover a full set of nanosecond digits, a single nanosecond, the epoch itself and a
  // time before 1970. Zero must come back as a real time, distinct from the empty optional that a
  // missing file gives.
  for (int64_t t : {int64_t{1234567890123456789}, int64_t{1}, int64_t{0}, int64_t{-1500000000}}) {
    ASSERT_TRUE(platform::SetFileModTime(file, t)) << t;
    EXPECT_EQ(platform::GetFileModTime(file), t);
  }
  // The file still carries the loop's last value. Reading it with plain stat matters because equal
  // and opposite errors in the setter and getter would cancel out in the loop.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, -2);  // -1.5 s is 0.5 s into second -2
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
}

// ---------------------------------------------------------------------------

TEST(SafeFileReplace, CommitReplacesContentAndKeepsPermissions) {
  TTempDir dir;
  const std::string target = dir.File("song.mp3");
  // The old text is 26 bytes and the new one 3, so overwriting in place without truncating would
  // leave a visible tail.
  WriteFileText(target, "old content that is longer");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  {
    TSafeFileReplace r(target);
    // Hidden, next to the target, marked as ours.
    EXPECT_EQ(r.TempFileName().substr(0, dir.Path().size() + 1), dir.Path() + "/");
    const std::string tempName = r.TempFileName().substr(dir.Path().size() + 1);
    EXPECT_TRUE(platform::IsTemporaryNameFor(tempName, "song.mp3")) << tempName;
    // The 18 characters are ".song.mp3." (10) and "velloro-" (8). What follows varies, so only
    // this part is compared literally.
    EXPECT_EQ(tempName.substr(0, 18), ".song.mp3.velloro-") << tempName;
    EXPECT_TRUE(Exists(r.TempFileName()));
    // The mode must be right before the first byte is written; otherwise the content of a
    // restricted file could be readable through the temporary one for a while.
    EXPECT_EQ(ModeOf(r.TempFileName()), 0640u);
    Write(r, "new");
    EXPECT_EQ(ReadFileBytes(target), ToBytes("old content that is longer"));  // untouched so far
    r.Commit();
    EXPECT_NO_THROW(r.Commit());  // a second Commit does nothing
  }
  EXPECT_EQ(ReadFileBytes(target), ToBytes("new"));
  EXPECT_EQ(ModeOf(target), 0640u);
  // The exact set shows that the temporary name is gone as well as that the target is there.
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"song.mp3"});
}

TEST(SafeFileReplace, KeepsUnusualModesAndOwnerWhenRoot) {
  TTempDir dir;
  const std::string target = dir.File("script.sh");
  WriteFileText(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0751), 0);
  // Giving a file to another owner takes root. Other users run the test for the mode alone.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
  }
  {
    TSafeFileReplace r(target);
    Write(r, "new");
    r.Commit();
  }
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
}

TEST(SafeFileReplace, SymlinkStaysASymlink) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.File("music").c_str(), 0755), 0);
  const std::string real = dir.File("music/real.ogg");
  const std::string link = dir.File("link.ogg");
  WriteFileText(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("music/real.ogg", link.c_str()), 0);  // relative link
  {
    TSafeFileReplace r(link);
    // Next to the file the link points to.
    EXPECT_NE(r.TempFileName().find("/music/.real.ogg.velloro-"), std::string::npos) << r.TempFileName();
    Write(r, "new");
    r.Commit();
  }
  // Renaming over the link itself would have turned it into a regular file and left the old
  // content in music/real.ogg.
  EXPECT_TRUE(IsSymlink(link));
  EXPECT_EQ(ReadFileBytes(link), ToBytes("new"));
  EXPECT_EQ(ReadFileBytes(real), ToBytes("new"));
  EXPECT_EQ(ModeOf(real), 0600u);
  EXPECT_EQ(Entries(dir.File("music")), std::set<std::string>{"real.ogg"});
}

TEST(SafeFileReplace, DanglingSymlinkCreatesTheLinkedFile) {
  TTempDir dir;
  const std::string link = dir.File("link.ogg");
  // The link names a file that does not exist yet. The replacement has to create that file and
  // leave the link in place.
  ASSERT_EQ(::symlink("later.ogg", link.c_str()), 0);
  {
    TSafeFileReplace r(link);
    Write(r, "fresh");
    r.Commit();
  }
  EXPECT_TRUE(IsSymlink(link));
  EXPECT_EQ(ReadFileBytes(dir.File("later.ogg")), ToBytes("fresh"));
}

TEST(SafeFileReplace, DestructionWithoutCommitLeavesTheOriginal) {
  TTempDir dir;
  const std::string target = dir.File("keep.flac");
  Bytes original(5000);
  // The bytes run 0, 31, 62 and so on modulo 256; index 9 gives 279 - 256 = 23. As 31 is odd, the
  // pattern repeats only after 256 bytes, so shifted or cut content shows up.
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 31);
  testsupport::WriteFileBytes(target, original);
  // Set after the content, because writing changes the time. It would reveal a rewrite of the
  // target even if the bytes came out the same.
  ASSERT_TRUE(platform::SetFileModTime(target, 1000000000123456789));
  {
    // The block ends without Commit, so the checks below see what the destructor leaves behind.
    TSafeFileReplace r(target);
    Write(r, "half-written replacement");
  }
  EXPECT_EQ(ReadFileBytes(target), original);
  EXPECT_EQ(platform::GetFileModTime(target), 1000000000123456789);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"keep.flac"});
}

TEST(SafeFileReplace, ExceptionWhileWritingRemovesTheTemp) {
  TTempDir dir;
  const std::string target = dir.File("keep.mp3");
  WriteFileText(target, "original");
  // Unwinding destroys r before the handler is entered, so the temporary file must already be gone
  // when the checks run.
  try {
    TSafeFileReplace r(target);
    Write(r, "partial");
    throw std::runtime_error("the tag writer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadFileBytes(target), ToBytes("original"));
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"keep.mp3"});
}

// Files of the user's that look like temporary files (the name of an older
// convention, a link planted under such a name) are neither used nor removed.
TEST(SafeFileReplace, ExistingFilesAreNeverTakenOver) {
  TTempDir dir;
  const std::string target = dir.File("song.ape");
  const std::string victim = dir.File("victim.txt");
  WriteFileText(target, "original");
  WriteFileText(victim, "must stay");
  WriteFileText(target + ".tmp", "the user's own notes");
  // Opening this name for writing would go through the link and overwrite victim.txt.
  ASSERT_EQ(::symlink(victim.c_str(), dir.File(".song.ape.tmp").c_str()), 0);
  {
    TSafeFileReplace r(target);
    EXPECT_FALSE(IsSymlink(r.TempFileName()));
    Write(r, "new");
    r.Commit();
  }
  EXPECT_EQ(ReadFileBytes(target), ToBytes("new"));
  EXPECT_EQ(ReadFileBytes(victim), ToBytes("must stay"));
  EXPECT_EQ(ReadFileBytes(target + ".tmp"), ToBytes("the user's own notes"));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"song.ape", "song.ape.tmp", ".song.ape.tmp", "victim.txt"}));
}

// Only our own leftovers go: the exact pattern, regular files, this target's.
TEST(SafeFileReplace, RemoveLeftoverTemporaries) {
  TTempDir dir;
  const std::string target = dir.File("a b.mp3");
  WriteFileText(target, "x");
  // Both names have the full form: a dot, the target's name, ".velloro-", eight digits or
  // lower-case letters, and ".tmp".
  const std::vector<std::string> ours = {".a b.mp3.velloro-0123abcd.tmp", ".a b.mp3.velloro-zzzzzzzz.tmp"};
  // Near misses, in order: no leading dot or marker, seven characters, nine characters, capitals,
  // text after ".tmp", another target's name, and an underscore among the eight.
  const std::vector<std::string> others = {
      "a b.mp3.tmp",   ".a b.mp3.velloro-0123abc.tmp", ".a b.mp3.velloro-0123abcde.tmp", ".a b.mp3.velloro-0123ABCD.tmp",
      ".a b.mp3.velloro-0123abcd.tmpx", ".b.mp3.velloro-0123abcd.tmp", ".a b.mp3.velloro-0123abc_.tmp"};
  for (const std::string& n : ours) WriteFileText(dir.File(n), "left");
  for (const std::string& n : others) WriteFileText(dir.File(n), "user");
  // This name and the folder's below fit the pattern exactly, so only their type can spare them.
  ASSERT_EQ(::symlink("a b.mp3", dir.File(".a b.mp3.velloro-11111111.tmp").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File(".a b.mp3.velloro-22222222.tmp").c_str(), 0755), 0);

  // The result counts the files removed, here the two in ours.
  EXPECT_EQ(platform::RemoveLeftoverTemporaries(target), 2);
  std::set<std::string> expected(others.begin(), others.end());
  expected.insert({"a b.mp3", ".a b.mp3.velloro-11111111.tmp", ".a b.mp3.velloro-22222222.tmp"});
  EXPECT_EQ(Entries(dir.Path()), expected);
}

// A name too long for the prefix and suffix is shortened, and still only
// matches its own target.
TEST(SafeFileReplace, LongNamesStayWithinTheLimit) {
  TTempDir dir;
  // The full form would need 1 + 250 + 9 + 8 + 4 = 272 bytes, while a single name may have at most
  // 255 on common Linux file systems.
  const std::string base(250, 'x');
  const std::string target = dir.File(base);
  WriteFileText(target, "old");
  {
    TSafeFileReplace r(target);
    const std::string tempName = r.TempFileName().substr(dir.Path().size() + 1);
    EXPECT_LE(tempName.size(), 255u);
    EXPECT_TRUE(platform::IsTemporaryNameFor(tempName, base));
    // The two bases differ only in length, 250 against 251. A name cut down to its leading x's
    // could not tell them apart, so the check must rest on more than a shared start.
    EXPECT_FALSE(platform::IsTemporaryNameFor(tempName, std::string(251, 'x')));
    Write(r, "new");
    r.Commit();
  }
  EXPECT_EQ(ReadFileBytes(target), ToBytes("new"));
}

TEST(SafeFileReplace, NewTargetGetsDefaultMode) {
  TTempDir dir;
  const std::string target = dir.File("new.mp3");
  // Must be in force before the replacement is constructed and stay so through Commit, since the
  // expected mode depends on it.
  UmaskScope um(027);
  {
    TSafeFileReplace r(target);
    Write(r, "created");
    r.Commit();
  }
  EXPECT_EQ(ReadFileBytes(target), ToBytes("created"));
  EXPECT_EQ(ModeOf(target), 0640u);  // 0666 & ~027
}

TEST(SafeFileReplace, TempIsLockedWhileWriting) {
  TTempDir dir;
  const std::string target = dir.File("lock.mp3");
  WriteFileText(target, "x");
  // Not put in a block of its own: r has to be alive, with its stream open, while the two checks
  // below run.
  TSafeFileReplace r(target);
  EXPECT_FALSE(ExclusiveAccessPossible(r.TempFileName()));
  EXPECT_THROW(TFileStream(r.TempFileName(), TFileOpenMode::fmOpenRead), EFOpenError);
}

TEST(SafeFileReplace, FailedRenameThrowsAndLeavesNoTemp) {
  TTempDir dir;
  const std::string target = dir.File("song.mp3");
  WriteFileText(target, "original");
  TSafeFileReplace r(target);
  Write(r, "new");
  // Something else puts a folder in the target's place: the rename must fail.
  ASSERT_EQ(::unlink(target.c_str()), 0);
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  // The file inside proves afterwards that the failed Commit did not touch the folder now standing
  // at the target's name.
  WriteFileText(target + "/inside", "x");
  EXPECT_THROW(r.Commit(), EWriteError);
  // r is still alive here, so the failed Commit itself must have removed the temporary file. The
  // remaining song.mp3 is the folder.
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"song.mp3"});
  EXPECT_EQ(ReadFileBytes(target + "/inside"), ToBytes("x"));
  EXPECT_THROW(r.Commit(), EWriteError);  // still failed, not silently "done"
}

TEST(SafeFileReplace, UnusableTargetsAreRefusedUpFront) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  // The constructor has to throw, before a caller spends work on writing. The listing below shows
  // that no temporary file was left either.
  EXPECT_THROW(TSafeFileReplace(dir.File("folder")), EFOpenError);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"folder"});
  try {
    TSafeFileReplace r(dir.File("missing/song.mp3"));
    // Reached only if the constructor did not throw.
    FAIL() << "accepted a target in a missing folder";
  } catch (const EFOpenError& e) {
    // The message must name the path, so that the user can tell which folder is absent.
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
}

}  // namespace
