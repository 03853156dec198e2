// The file is no longer what the editor loaded when the save comes: it was
// deleted, another file took its name, another program changed it, or
// another process holds it open or locked. Each save reports its status and
// changes nothing; a save into the file as it was loaded still works.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "editing/generic_encoding_editor.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tests/reliability/child_process.h"
#include "tests/reliability/large_fixtures.h"
#include "tests/reliability/save_child/save_child.h"
#include "tests/support/temp_dir.h"

namespace {

using reliability::ReadWholeFile;
using reliability::TFormatCase;
using reliability::THolder;
using testsupport::Bytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;
using Status = TEncodingProcessStatus;

constexpr size_t kAudioBytes = 128 * 1024;
constexpr size_t kCommentLength = 64 * 1024;

std::set<std::string> FolderEntries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

// The two kinds of save: a long comment rewrites the whole file, a title of
// the same length is written in place where the format allows it.
struct TChange {
  const char* Name;
  bool Grow;
};
constexpr TChange kChanges[] = {{"rewrite", true}, {"in place", false}};

void Apply(TGenericEncodingEditor& editor, const TChange& change) {
  if (change.Grow) {
    editor.SetComment(savechild::GrownComment(kCommentLength));
  } else {
    std::u16string title;
    for (const char* p = reliability::kSameLengthTitle; *p != '\0'; ++p) title += static_cast<char16_t>(*p);
    editor.SetTitle(title);
  }
}

// A loaded editor with one change made, over a file of its own.
struct TLoaded {
  const TFormatCase& Format;
  TTempDir Dir;
  std::string Path;
  Bytes Original;
  std::unique_ptr<TGenericEncodingEditor> Editor;

  TLoaded(const TFormatCase& format, const TChange& change)
      : Format(format), Path(Dir.File(format.FileName)), Original(format.Build(kAudioBytes)) {
    WriteFileBytes(Path, Original);
    Editor = reliability::EditorFor(format);
    const Status loaded = Editor->LoadFromFile(Path);
    if (loaded != Status::Success) throw std::runtime_error(std::string(format.Name) + ": the fixture does not load");
    Apply(*Editor, change);
  }
  // Another file of the same format with other content.
  Bytes Other() const { return Format.Build(kAudioBytes + 4096); }
};

class ChangedFile : public testing::TestWithParam<TFormatCase> {
 protected:
  const TFormatCase& Format() const { return GetParam(); }
  // The changes this format can make: a format that always rewrites has only
  // the one.
  std::vector<TChange> Changes() const {
    if (Format().SavesInPlace) return {kChanges[0], kChanges[1]};
    return {kChanges[0]};
  }
};

TEST_P(ChangedFile, DeletedFileIsNotCreatedAgain) {
  for (const TChange& change : Changes()) {
    SCOPED_TRACE(std::string(Format().Name) + ", " + change.Name);
    TLoaded f(Format(), change);
    ASSERT_TRUE(std::filesystem::remove(f.Path));

    EXPECT_EQ(f.Editor->SaveToFile(f.Path), Status::FileNotFound);
    EXPECT_FALSE(f.Editor->StatusDetail().empty());
    // No file with only a tag in it, no temporary file.
    EXPECT_TRUE(FolderEntries(f.Dir.Path()).empty());
  }
}

TEST_P(ChangedFile, FileReplacedByAnotherIsLeftAlone) {
  for (const TChange& change : Changes()) {
    SCOPED_TRACE(std::string(Format().Name) + ", " + change.Name);
    TLoaded f(Format(), change);
    // Another program saves its own version the safe way: a new file renamed
    // over the old name.
    const Bytes other = f.Other();
    WriteFileBytes(f.Dir.File("other"), other);
    ASSERT_EQ(std::rename(f.Dir.File("other").c_str(), f.Path.c_str()), 0);

    EXPECT_EQ(f.Editor->SaveToFile(f.Path), Status::Error);
    EXPECT_FALSE(f.Editor->StatusDetail().empty());
    EXPECT_TRUE(reliability::SameBytes(ReadWholeFile(f.Path), other));
    EXPECT_EQ(FolderEntries(f.Dir.Path()), std::set<std::string>{Format().FileName});
  }
}

TEST_P(ChangedFile, FileChangedByAnotherProgramIsLeftAlone) {
  for (const TChange& change : Changes()) {
    SCOPED_TRACE(std::string(Format().Name) + ", " + change.Name);
    TLoaded f(Format(), change);
    // Rewritten where it is: same inode, other size and content.
    const Bytes other = f.Other();
    const ino_t inode = Inode(f.Path);
    WriteFileBytes(f.Path, other);
    ASSERT_EQ(Inode(f.Path), inode);

    EXPECT_EQ(f.Editor->SaveToFile(f.Path), Status::Error);
    EXPECT_FALSE(f.Editor->StatusDetail().empty());
    EXPECT_TRUE(reliability::SameBytes(ReadWholeFile(f.Path), other));
  }
}

// The editor's own save changes the file too; the next save of the same
// editor must not take that for somebody else's change.
// A temporary file that an interrupted save left behind goes with the next
// save of the file, whether that one rewrites the file or writes in place;
// files of the user's that only look alike stay, whatever their names.
TEST_P(ChangedFile, OnlyOurLeftoverTemporaryFilesGo) {
  for (const TChange& change : Changes()) {
    SCOPED_TRACE(std::string(Format().Name) + ", " + change.Name);
    TLoaded f(Format(), change);
    const std::string name = Format().FileName;
    const std::string leftover = "." + name + ".velloro-k3x9a0zq.tmp";
    ASSERT_TRUE(platform::IsTemporaryNameFor(leftover, name));
    const std::set<std::string> users = {name + ".tmp", "." + name + ".tmp", "." + name + ".velloro-k3x9a0z.tmp",
                                         "." + name + ".velloro-K3X9A0ZQ.tmp", name + ".velloro-k3x9a0zq.tmp"};
    const Bytes mine = {'m', 'i', 'n', 'e'};
    for (const std::string& user : users) WriteFileBytes(f.Dir.File(user), mine);
    WriteFileBytes(f.Dir.File(leftover), f.Original);

    ASSERT_EQ(f.Editor->SaveToFile(f.Path), Status::Success);
    std::set<std::string> expected = users;
    expected.insert(name);
    EXPECT_EQ(FolderEntries(f.Dir.Path()), expected);
    for (const std::string& user : users) EXPECT_EQ(ReadWholeFile(f.Dir.File(user)), mine);
  }
}

// A file the user may not write is refused by every format, in place or not,
// and stays as it was; it is never replaced by a new file.
TEST_P(ChangedFile, ReadOnlyFileIsRefused) {
  for (const TChange& change : Changes()) {
    SCOPED_TRACE(std::string(Format().Name) + ", " + change.Name);
    TLoaded f(Format(), change);
    ASSERT_EQ(::chmod(f.Path.c_str(), 0444), 0);
    const ino_t inode = Inode(f.Path);

    EXPECT_EQ(f.Editor->SaveToFile(f.Path), Status::ErrorWrite);
    EXPECT_NE(platform::U16ToUtf8String(f.Editor->StatusDetail()).find("read-only"), std::string::npos);
    EXPECT_TRUE(reliability::SameBytes(ReadWholeFile(f.Path), f.Original));
    EXPECT_EQ(Inode(f.Path), inode);
    EXPECT_EQ(FolderEntries(f.Dir.Path()), std::set<std::string>{Format().FileName});
  }
}

// A rewrite would leave the file's other names with the old content: it is
// refused with a reason. An update in place keeps every name in step.
TEST_P(ChangedFile, HardLinksAreNeverSplit) {
  for (const TChange& change : Changes()) {
    SCOPED_TRACE(std::string(Format().Name) + ", " + change.Name);
    TLoaded f(Format(), change);
    const std::string other = f.Dir.File("other name");
    ASSERT_EQ(::link(f.Path.c_str(), other.c_str()), 0);

    const Status status = f.Editor->SaveToFile(f.Path);
    if (change.Grow) {
      EXPECT_EQ(status, Status::ErrorWrite);
      EXPECT_NE(platform::U16ToUtf8String(f.Editor->StatusDetail()).find("hard links"), std::string::npos);
      EXPECT_TRUE(reliability::SameBytes(ReadWholeFile(f.Path), f.Original));
    } else {
      EXPECT_EQ(status, Status::Success);
      EXPECT_FALSE(reliability::SameBytes(ReadWholeFile(f.Path), f.Original));
    }
    EXPECT_EQ(Inode(f.Path), Inode(other));
    EXPECT_TRUE(reliability::SameBytes(ReadWholeFile(other), ReadWholeFile(f.Path)));
  }
}

// The new file of a rewrite is the old one in all but content: mode, owner
// and group (root can give them), extended attributes, an access control
// list.
TEST_P(ChangedFile, RewriteKeepsModeOwnerAndAttributes) {
  TLoaded f(Format(), kChanges[0]);
  ASSERT_EQ(::chmod(f.Path.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(f.Path.c_str(), 1234, 5678), 0);
  }
  const std::string note = "ripped 2019, checked";
  if (::setxattr(f.Path.c_str(), "user.velloro.test", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "the test folder's file system keeps no user attributes";
  // An ACL entry for another user, as setfacl writes it: header, then
  // user::rw-, user:4321:r--, group::r--, mask::r--, other::---.
  const uint8_t acl[] = {2, 0, 0, 0,                                                   // version
                         1, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 4, 0, 0xE1, 0x10, 0, 0,  // user::rw-, user:4321:r--
                         4, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // group, mask
                         0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};                        // other
  const bool haveAcl = ::setxattr(f.Path.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(f.Path.c_str(), &before), 0);

  ASSERT_EQ(f.Editor->SaveToFile(f.Path), Status::Success);
  struct stat after {};
  ASSERT_EQ(::stat(f.Path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the test meant a rewrite";
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  char value[64] = {};
  const ssize_t n = ::getxattr(f.Path.c_str(), "user.velloro.test", value, sizeof value);
  EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), note);
  if (haveAcl) {
    uint8_t got[64] = {};
    const ssize_t m = ::getxattr(f.Path.c_str(), "system.posix_acl_access", got, sizeof got);
    EXPECT_EQ(Bytes(got, got + (m > 0 ? m : 0)), Bytes(acl, acl + sizeof acl));
  }
}

TEST_P(ChangedFile, EditorSavesTheSameFileTwice) {
  for (const TChange& change : Changes()) {
    SCOPED_TRACE(std::string(Format().Name) + ", " + change.Name);
    TLoaded f(Format(), change);
    ASSERT_EQ(f.Editor->SaveToFile(f.Path), Status::Success);
    f.Editor->SetArtist(u"New artist");
    ASSERT_EQ(f.Editor->SaveToFile(f.Path), Status::Success);
    EXPECT_TRUE(f.Editor->StatusDetail().empty());

    auto check = reliability::EditorFor(Format());
    ASSERT_EQ(check->LoadFromFile(f.Path), Status::Success);
    EXPECT_EQ(check->GetArtist(), u"New artist");
    EXPECT_EQ(check->GetTitle(), f.Editor->GetTitle());
  }
}

TEST_P(ChangedFile, FileHeldByAnotherProcessIsLeftAlone) {
  const THolder::TKind kinds[] = {THolder::TKind::ShareExclusive, THolder::TKind::PosixWriteLock,
                                  THolder::TKind::Reader};
  for (const TChange& change : Changes()) {
    for (const THolder::TKind kind : kinds) {
      // A reader lets others write; only a rewrite, which would pull the
      // file from under it, must wait for it.
      if (kind == THolder::TKind::Reader && !change.Grow) continue;
      SCOPED_TRACE(std::string(Format().Name) + ", " + change.Name + ", held by a " + KindName(kind));
      TLoaded f(Format(), change);
      const ino_t inode = Inode(f.Path);
      {
        THolder holder(f.Path, kind);
        ASSERT_TRUE(holder.Holding());
        const Status status = f.Editor->SaveToFile(f.Path);
        if (kind == THolder::TKind::Reader) {
          EXPECT_EQ(status, Status::NeedExclusiveAccess);
        } else {
          EXPECT_TRUE(status == Status::NeedExclusiveAccess || status == Status::ErrorOpen)
              << testing::PrintToString(status);
        }
        EXPECT_TRUE(reliability::SameBytes(ReadWholeFile(f.Path), f.Original));
        EXPECT_EQ(FolderEntries(f.Dir.Path()), std::set<std::string>{Format().FileName});
      }
      // Once the other process has let go, the same save goes through, in
      // place when it is meant to be.
      EXPECT_EQ(f.Editor->SaveToFile(f.Path), Status::Success);
      EXPECT_FALSE(reliability::SameBytes(ReadWholeFile(f.Path), f.Original));
      if (!change.Grow) {
        EXPECT_EQ(Inode(f.Path), inode);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ChangedFile, testing::ValuesIn(reliability::WritableFormats()),
                         reliability::FormatName);

}  // namespace
