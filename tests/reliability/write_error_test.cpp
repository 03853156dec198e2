// A save that cannot write (the disk is full, a quota or the file-size limit
// is reached) reports the write error and leaves the file byte for byte as it
// was, with no temporary file behind. The save runs in a child process under
// a file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write
// fails with EFBIG the way it fails with ENOSPC on a full disk).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "editing/generic_encoding_editor.h"
#include "tests/reliability/child_process.h"
#include "tests/reliability/large_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using reliability::ReadWholeFile;
using reliability::TChildEnd;
using reliability::TFormatCase;
using testsupport::Bytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;
using Status = TEncodingProcessStatus;

constexpr size_t kAudioBytes = 256 * 1024;
constexpr size_t kCommentLength = 64 * 1024;

std::vector<std::string> SaveArgs(const TFormatCase& format, const std::string& path, bool grow) {
  if (grow) return {format.EditorExt, path, "--comment-length", std::to_string(kCommentLength)};
  return {format.EditorExt, path, "--title", reliability::kSameLengthTitle};
}

std::set<std::string> FolderEntries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct TLimitCase {
  const char* Name;
  bool Grow;  // a long comment (the whole file is rewritten) or a title change in place
  uint64_t (*Limit)(uint64_t oldSize, uint64_t newSize);
  Status Expected;
};

const TLimitCase kLimits[] = {
    {"rewrite, no byte can be written", true, [](uint64_t, uint64_t) -> uint64_t { return 0; }, Status::ErrorWrite},
    {"rewrite, half the old size", true, [](uint64_t o, uint64_t) { return o / 2; }, Status::ErrorWrite},
    {"rewrite, one byte short of the new file", true, [](uint64_t, uint64_t n) { return n - 1; },
     Status::ErrorWrite},
    // The limit is what fails the saves above: with room for exactly the new
    // file the same save goes through.
    {"rewrite, room for exactly the new file", true, [](uint64_t, uint64_t n) { return n; }, Status::Success},
    {"in place, no byte can be written", false, [](uint64_t, uint64_t) -> uint64_t { return 0; },
     Status::ErrorWrite},
};

class WriteErrors : public testing::TestWithParam<TFormatCase> {};

TEST_P(WriteErrors, FailedWriteReportsErrorWriteAndKeepsTheFile) {
  const TFormatCase& format = GetParam();
  SCOPED_TRACE(format.Name);
  const Bytes old = format.Build(kAudioBytes);

  for (const TLimitCase& c : kLimits) {
    if (!c.Grow && !format.SavesInPlace) continue;
    SCOPED_TRACE(c.Name);

    // What the save writes when nothing stops it.
    Bytes saved;
    {
      TTempDir scratch;
      const std::string copy = scratch.File(format.FileName);
      WriteFileBytes(copy, old);
      const TChildEnd end = reliability::RunSaveChild(SaveArgs(format, copy, c.Grow));
      ASSERT_TRUE(end.Exited && end.ExitCode == static_cast<int>(Status::Success)) << Describe(end);
      saved = ReadWholeFile(copy);
      ASSERT_FALSE(reliability::SameBytes(saved, old));
      // The title change really stays in place: same size (the inode is
      // checked by the lock tests).
      if (!c.Grow) {
        ASSERT_EQ(saved.size(), old.size());
      }
    }

    TTempDir dir;
    const std::string path = dir.File(format.FileName);
    WriteFileBytes(path, old);
    const uint64_t limit = c.Limit(old.size(), saved.size());
    std::vector<std::string> args = SaveArgs(format, path, c.Grow);
    args.insert(args.end(), {"--fsize-limit", std::to_string(limit)});
    const TChildEnd end = reliability::RunSaveChild(args);
    ASSERT_TRUE(end.Exited) << Describe(end);
    EXPECT_EQ(static_cast<Status>(end.ExitCode), c.Expected) << "limit " << limit;
    EXPECT_TRUE(reliability::SameBytes(ReadWholeFile(path), c.Expected == Status::Success ? saved : old));
    EXPECT_EQ(FolderEntries(dir.Path()), std::set<std::string>{format.FileName});
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteErrors, testing::ValuesIn(reliability::WritableFormats()),
                         reliability::FormatName);

}  // namespace
