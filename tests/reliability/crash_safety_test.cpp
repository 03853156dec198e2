// A save killed with SIGKILL at any moment leaves the user's file complete:
// byte for byte the old version or the new one. The save runs in a child
// process that grows the tag so much that the whole file is rewritten; the
// kill comes after a delay drawn from a seeded generator and spread over the
// time one uninterrupted save takes. A temporary file left behind by a kill
// goes with the next save of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editing/generic_encoding_editor.h"
#include "platform/files.h"
#include "tests/reliability/child_process.h"
#include "tests/reliability/large_fixtures.h"
#include "tests/reliability/save_child/save_child.h"
#include "tests/support/temp_dir.h"

namespace {

using reliability::TChildEnd;
using reliability::TFormatCase;
using reliability::TSaveChild;
using testsupport::Bytes;
using reliability::ReadWholeFile;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;
using Status = TEncodingProcessStatus;
using std::chrono::microseconds;

// Big enough that a save spends a while copying and flushing, small enough
// that a few dozen saves per format stay quick.
constexpr size_t kAudioBytes = size_t{4} << 20;
constexpr size_t kCommentLength = 64 * 1024;
// Six formats: 216 kills in all.
constexpr int kKillsPerFormat = 36;
constexpr uint32_t kBaseSeed = 20240611;

const int kSuccess = static_cast<int>(Status::Success);

// A fixed seed of each format's own, shown with every failure.
uint32_t SeedFor(const TFormatCase& format) {
  uint32_t seed = kBaseSeed;
  for (const char* p = format.Name; *p != '\0'; ++p) seed = seed * 31 + static_cast<unsigned char>(*p);
  return seed;
}

std::vector<std::string> GrowArgs(const TFormatCase& format, const std::string& path) {
  return {format.EditorExt, path, "--comment-length", std::to_string(kCommentLength)};
}

std::set<std::string> FolderEntries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Where the kills landed.
struct TTally {
  int BeforeTemporary = 0;  // in the save; old file, no temporary file
  int TemporaryLeft = 0;    // in the save, while the new file was being written
  int AfterRename = 0;      // in the save, after the new file had taken the old one's place
  int Returned = 0;         // the save had returned before the kill
  int InSave() const { return BeforeTemporary + TemporaryLeft + AfterRename; }
};

class CrashSafety : public testing::TestWithParam<TFormatCase> {};

TEST_P(CrashSafety, KilledSaveLeavesTheOldOrTheNewFile) {
  const TFormatCase& format = GetParam();
  const uint32_t seed = SeedFor(format);
  SCOPED_TRACE(std::string(format.Name) + ", seed " + std::to_string(seed));
  const Bytes old = format.Build(kAudioBytes);

  // The new version, from a save nobody interrupts.
  Bytes grown;
  {
    TTempDir scratch;
    const std::string copy = scratch.File(format.FileName);
    WriteFileBytes(copy, old);
    const TChildEnd end = reliability::RunSaveChild(GrowArgs(format, copy));
    ASSERT_TRUE(end.Exited && end.ExitCode == kSuccess) << Describe(end);
    grown = ReadWholeFile(copy);
    ASSERT_GT(grown.size(), old.size());

    // It is a whole new version: the comment is in, title and artist are
    // kept, and the audio lasts as long as before.
    const std::string oldCopy = scratch.File(std::string("old-") + format.FileName);
    WriteFileBytes(oldCopy, old);
    auto before = reliability::EditorFor(format);
    auto after = reliability::EditorFor(format);
    ASSERT_EQ(before->LoadFromFile(oldCopy), Status::Success);
    ASSERT_EQ(after->LoadFromFile(copy), Status::Success);
    EXPECT_EQ(after->GetComment(), savechild::GrownComment(kCommentLength));
    EXPECT_EQ(after->GetTitle(), before->GetTitle());
    EXPECT_EQ(after->GetArtist(), before->GetArtist());
    EXPECT_EQ(after->GetPlayTime(), before->GetPlayTime());
    EXPECT_GT(after->GetPlayTime(), 0u);
  }

  TTempDir dir;
  const std::string path = dir.File(format.FileName);
  // A temporary file of ours: a hidden name made for this file.
  const auto temporaries = [&] {
    std::vector<std::string> names;
    for (const std::string& name : FolderEntries(dir.Path()))
      if (platform::IsTemporaryNameFor(name, format.FileName)) names.push_back(name);
    return names;
  };

  // How long one save takes, from the child's word that it starts until its
  // word that the save has returned: the median of five, so that a save
  // slowed down by other work on the machine does not send the kills past
  // the end of the others. The saves must all give the same bytes, or "the
  // new version" would mean nothing.
  int64_t saveMicros = 0;
  {
    std::vector<int64_t> took;
    for (int i = 0; i < 5; ++i) {
      WriteFileBytes(path, old);
      TSaveChild child(GrowArgs(format, path));
      ASSERT_TRUE(child.WaitForSave()) << "the child ended before saving: " << Describe(child.Wait());
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(child.WaitForSaveEnd());
      took.push_back(std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - start).count());
      const TChildEnd end = child.Wait();
      ASSERT_TRUE(end.Exited && end.ExitCode == kSuccess) << Describe(end);
      ASSERT_TRUE(reliability::SameBytes(ReadWholeFile(path), grown))
          << "two saves of the same change gave different files";
    }
    std::sort(took.begin(), took.end());
    saveMicros = took[took.size() / 2];
  }

  // Delays are drawn from [0, window]. Saves get faster or slower with what
  // else the machine does; a kill that came too late shrinks the window by a
  // quarter, so that a measurement taken while the machine was busy does not
  // send the rest of the kills past the end of the saves.
  std::mt19937 random(seed);
  int64_t window = saveMicros;
  TTally tally;
  bool cleanupSeen = false;
  Bytes now;
  for (int kill = 0; kill < kKillsPerFormat; ++kill) {
    const auto delay = microseconds(std::uniform_int_distribution<int64_t>(0, window)(random));
    SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(delay.count()) + " us");
    WriteFileBytes(path, old);
    for (const std::string& name : temporaries()) std::filesystem::remove(dir.File(name));

    TSaveChild child(GrowArgs(format, path));
    ASSERT_TRUE(child.WaitForSave()) << "the child ended before saving: " << Describe(child.Wait());
    std::this_thread::sleep_for(delay);
    child.Kill();
    const TChildEnd end = child.Wait();
    const bool saveReturned = child.WaitForSaveEnd();

    ReadWholeFile(path, now);
    const bool isOld = now == old;
    const bool isNew = now == grown;
    ASSERT_TRUE(isOld || isNew) << "the file is neither version (" << now.size() << " bytes, old " << old.size()
                                << ", new " << grown.size() << ")";
    const std::set<std::string> entries = FolderEntries(dir.Path());
    const size_t temporaryCount = temporaries().size();
    ASSERT_LE(temporaryCount, 1u);
    const bool temporaryLeft = temporaryCount == 1;
    ASSERT_EQ(entries.size(), temporaryLeft ? 2u : 1u) << "stray files next to the file";

    if (saveReturned) {
      ASSERT_TRUE(end.Signal == SIGKILL || (end.Exited && end.ExitCode == kSuccess)) << Describe(end);
      ASSERT_TRUE(isNew);
      ASSERT_FALSE(temporaryLeft);
      ++tally.Returned;
      window = std::max<int64_t>(window * 3 / 4, 100);
      continue;
    }
    ASSERT_EQ(end.Signal, SIGKILL) << Describe(end);
    if (isNew) {
      ASSERT_FALSE(temporaryLeft) << "the new file is in place, yet a temporary file remains";
      ++tally.AfterRename;
    } else if (temporaryLeft) {
      ++tally.TemporaryLeft;
      if (!cleanupSeen) {
        // The next save of the same file, not interrupted this time, takes
        // the leftover away and succeeds.
        cleanupSeen = true;
        const TChildEnd again = reliability::RunSaveChild(GrowArgs(format, path));
        ASSERT_TRUE(again.Exited && again.ExitCode == kSuccess) << Describe(again);
        ASSERT_TRUE(reliability::SameBytes(ReadWholeFile(path), grown));
        ASSERT_EQ(FolderEntries(dir.Path()), std::set<std::string>{format.FileName});
      }
    } else {
      ++tally.BeforeTemporary;
    }
  }

  std::cout << "[ kills    ] " << format.Name << " (seed " << seed << "): " << kKillsPerFormat
            << " kills over a save of " << saveMicros / 1000.0 << " ms: " << tally.BeforeTemporary
            << " before the temporary file, " << tally.TemporaryLeft << " while writing it (left behind), "
            << tally.AfterRename << " after the rename, " << tally.Returned << " after the save had returned\n";
  // A check of the test itself: the kills must hit the save, not what comes
  // after it.
  EXPECT_GT(tally.InSave(), kKillsPerFormat / 2) << "most kills landed after the save had returned";
  EXPECT_TRUE(cleanupSeen) << "no kill left a temporary file behind";
}

INSTANTIATE_TEST_SUITE_P(Formats, CrashSafety, testing::ValuesIn(reliability::WritableFormats()),
                         reliability::FormatName);

}  // namespace
