// The common save path: the rules every format's save goes through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/file_save.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::TFileSave;
using platform::TSaveError;
using testsupport::ReadFileBytes;
using testsupport::ToBytes;
using testsupport::TTempDir;
using testsupport::WriteFileText;

// Names in a set compare independently of the folder's listing order. The tests use this to notice
// a temporary file left beside the saved one.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Returns true so that a callback can return the call directly; a failed write arrives as an
// exception, not as false.
bool WriteText(TStream& target, const std::string& text) {
  target.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  return true;
}

// A rewrite that copies the original behind a new head.
bool Prepend(TStream& source, TStream& target, const std::string& head) {
  WriteText(target, head);
  // Needs the source to stand at its start: the count is the whole size, and a copy that runs
  // short throws.
  target.CopyFrom(source, source.Size());
  return true;
}

TEST(FileSave, RewriteAndUpdateInPlace) {
  TTempDir dir;
  const std::string file = dir.File("song.mp3");
  WriteFileText(file, "audio");
  // A set time that a fresh write would not produce, so the checks below can tell whether the save
  // restored it.
  ASSERT_TRUE(platform::SetFileModTime(file, 1500000000000000000));
  {
    // The second argument keeps the modification time. The save further down leaves it out, and
    // there the time must change.
    TFileSave save(file, true);
    ASSERT_EQ(save.Open(), TSaveError::None);
    EXPECT_EQ(save.Rewrite([](TStream& s, TStream& t) { return Prepend(s, t, "tag:"); }), TSaveError::None);
  }
  EXPECT_EQ(ReadFileBytes(file), ToBytes("tag:audio"));
  EXPECT_EQ(platform::GetFileModTime(file), 1500000000000000000);
  {
    TFileSave save(file);
    ASSERT_EQ(save.Open(), TSaveError::None);
    // The callback works on the file itself, so only the three bytes written change: "tag:audio"
    // becomes "TAG:audio".
    EXPECT_EQ(save.UpdateInPlace([](TFileStream& f) {
      f.SetPosition(0);
      return WriteText(f, "TAG");
    }), TSaveError::None);
  }
  EXPECT_EQ(ReadFileBytes(file), ToBytes("TAG:audio"));
  EXPECT_NE(platform::GetFileModTime(file), 1500000000000000000);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"song.mp3"});
}

// Whatever stops a save, the file stays as it was and nothing is left
// beside it; the reason is there for the user.
TEST(FileSave, FailuresLeaveTheFileAsItWas) {
  struct TCase {
    const char* Name;
    TSaveError Expected;
    // What the callback does decides the result: true keeps the new content, false abandons it,
    // EWriteError and EReadError count as write and read failures, and another exception is a
    // general failure.
    std::function<bool(TStream&, TStream&)> Produce;
  };
  // In the first case the new content is written in full before the callback says false, so even
  // complete output must be discarded.
  const TCase cases[] = {
      {"the format gives up", TSaveError::Abandoned, [](TStream& s, TStream& t) { return Prepend(s, t, "x") && false; }},
      {"disk full", TSaveError::WriteFailed,
       [](TStream&, TStream& t) -> bool {
         // Some output exists before the failure; had it gone straight into the original, the
         // content check below would notice.
         WriteText(t, "half");
         throw EWriteError("No space left on device");
       }},
      {"original unreadable", TSaveError::ReadFailed,
       [](TStream& s, TStream& t) -> bool {
         t.CopyFrom(s, s.Size() + 10);  // runs short
         return true;
       }},
      {"anything else", TSaveError::Failed, [](TStream&, TStream&) -> bool { throw std::logic_error("bug"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string file = dir.File("a.flac");
    WriteFileText(file, "original");
    TFileSave save(file);
    ASSERT_EQ(save.Open(), TSaveError::None);
    EXPECT_EQ(save.Rewrite(c.Produce), c.Expected);
    EXPECT_FALSE(save.ErrorDetail().empty());
    EXPECT_EQ(ReadFileBytes(file), ToBytes("original"));
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"a.flac"});
  }
}

TEST(FileSave, ReadOnlyFilesAreRefusedAndNeverReplaced) {
  TTempDir dir;
  const std::string file = dir.File("a.ogg");
  WriteFileText(file, "original");
  // Replacing a file by renaming needs write access to its folder only, so the file's own mode has
  // to be checked explicitly, and Open() is where that happens.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  TFileSave save(file);
  EXPECT_EQ(save.Open(), TSaveError::ReadOnly);
  EXPECT_NE(save.ErrorDetail().find("read-only"), std::string::npos);
  // The same reason can be fetched without the save object, for callers that no longer have it.
  EXPECT_EQ(platform::LastSaveErrorDetail(), save.ErrorDetail());
  EXPECT_EQ(ReadFileBytes(file), ToBytes("original"));
}

// A rewrite needs the file to itself and must not split hard links; an
// update in place needs neither.
TEST(FileSave, RewriteNeedsExclusiveAccessAndOneName) {
  TTempDir dir;
  const std::string file = dir.File("a.wav");
  WriteFileText(file, "original");
  {
    TFileStream reader(file, TFileOpenMode::fmOpenRead);
    TFileSave save(file);
    // Open() succeeds beside a reader; only Rewrite() asks for sole access. After that refusal the
    // same object can still update in place.
    ASSERT_EQ(save.Open(), TSaveError::None);
    EXPECT_EQ(save.Rewrite([](TStream& s, TStream& t) { return Prepend(s, t, "x"); }), TSaveError::InUse);
    // No SetPosition is needed: the refused rewrite leaves the stream at its start, so "original"
    // becomes "Original".
    EXPECT_EQ(save.UpdateInPlace([](TFileStream& f) { return WriteText(f, "O"); }), TSaveError::None);
  }
  // Made only after the reader has closed, so that the second name is the sole reason for refusal.
  ASSERT_EQ(::link(file.c_str(), dir.File("b.wav").c_str()), 0);
  {
    TFileSave save(file);
    ASSERT_EQ(save.Open(), TSaveError::None);
    EXPECT_EQ(save.Rewrite([](TStream& s, TStream& t) { return Prepend(s, t, "x"); }), TSaveError::HardLinked);
    EXPECT_NE(save.ErrorDetail().find("hard links"), std::string::npos);
    EXPECT_EQ(save.UpdateInPlace([](TFileStream& f) { return WriteText(f, "N"); }), TSaveError::None);
  }
  // The update in place wrote to the one file behind both names, so both show "Nriginal". A
  // rewrite would have left the other name with the old content.
  EXPECT_EQ(ReadFileBytes(file), ToBytes("Nriginal"));
  EXPECT_EQ(ReadFileBytes(dir.File("b.wav")), ToBytes("Nriginal"));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.wav", "b.wav"}));
}

TEST(FileSave, MissingAndUnusualFiles) {
  TTempDir dir;
  {
    TFileSave save(dir.File("none.mp3"));
    EXPECT_EQ(save.Open(), TSaveError::NotFound);
  }
  {
    TFileSave save(dir.File("new.mp3"));
    // With true a missing file is accepted, and its source reads as empty. The same callback then
    // works for new and existing files: here it copies 0 bytes behind the head.
    ASSERT_EQ(save.Open(true), TSaveError::None);
    EXPECT_FALSE(save.Exists());
    EXPECT_EQ(save.Source().Size(), 0);
    EXPECT_EQ(save.Rewrite([](TStream& s, TStream& t) { return Prepend(s, t, "tag only"); }), TSaveError::None);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("new.mp3")), ToBytes("tag only"));
  {
    // Nothing is made when the format gives up.
    TFileSave save(dir.File("never.mp3"));
    ASSERT_EQ(save.Open(true), TSaveError::None);
    EXPECT_EQ(save.Rewrite([](TStream&, TStream&) { return false; }), TSaveError::Abandoned);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("never.mp3")));
  ASSERT_EQ(::mkdir(dir.File("folder.mp3").c_str(), 0755), 0);
  TFileSave save(dir.File("folder.mp3"));
  // Permission to create does not cover a folder that already has the name.
  EXPECT_EQ(save.Open(true), TSaveError::NotRegular);
}

// Failures map onto each format's own numbers in one place.
TEST(FileSave, ResultCodes) {
  // The values are given by position: success, cannot open, read-only, in use, hard-linked, read
  // failed, write failed, and the rest. Twelve errors share these eight codes; NotKept, for
  // instance, reports 6 like a failed write.
  const platform::TSaveResultCodes codes{0, 4, 12, 11, 13, 5, 6, 65535};
  const std::pair<TSaveError, int> rows[] = {
      {TSaveError::None, 0},       {TSaveError::NotFound, 4},      {TSaveError::NotRegular, 4},
      {TSaveError::OpenFailed, 4}, {TSaveError::ReadOnly, 12},     {TSaveError::InUse, 11},
      {TSaveError::HardLinked, 13}, {TSaveError::ReadFailed, 5},   {TSaveError::WriteFailed, 6},
      {TSaveError::NotKept, 6},    {TSaveError::Abandoned, 65535}, {TSaveError::Failed, 65535}};
  for (const auto& [error, code] : rows) EXPECT_EQ(platform::SaveResultCode(error, codes), code);
}

}  // namespace
