// The file is no longer what the editor loaded when the save comes: it was
// deleted, another file took its name, another program changed it, or
// another process holds it open or locked. Each save reports its status and
// changes nothing; a save into the file as it was loaded still works.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "editing/generic_encoding_editor.h"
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
// save of the file, whether that one rewrites the file or writes in place.
TEST_P(ChangedFile, LeftoverTemporaryFileGoesWithTheNextSave) {
  for (const TChange& change : Changes()) {
    SCOPED_TRACE(std::string(Format().Name) + ", " + change.Name);
    TLoaded f(Format(), change);
    WriteFileBytes(f.Path + ".tmp", f.Original);
    ASSERT_EQ(f.Editor->SaveToFile(f.Path), Status::Success);
    EXPECT_EQ(FolderEntries(f.Dir.Path()), std::set<std::string>{Format().FileName});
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
