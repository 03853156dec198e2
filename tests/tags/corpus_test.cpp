// Every MP3 and raw ID3 sample of the shared corpus (real files from other
// tag libraries' test suites, many of them damaged on purpose) must load
// without crashing, give a known result code, and survive a save to memory:
// the frames read back equal and the audio behind the tag unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/id3v2_tag.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> CorpusFiles(std::initializer_list<const char*> extensions) {
  std::vector<fs::path> files;
  const fs::path root(VELLORO_CORPUS_DIR);
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* e : extensions)
      if (ext == e) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SavedFrame {
  std::string id;
  std::vector<uint8_t> content;
  bool operator==(const SavedFrame&) const = default;
};

// The frames a save writes: valid ID and some content.
std::vector<SavedFrame> WritableFrames(const TID3v2Tag& tag) {
  std::vector<SavedFrame> out;
  for (const auto& f : tag.Frames) {
    if (!id3v2::IsValidFrameID(f->ID, 3) || f->Stream.Data().empty()) continue;
    out.push_back({std::string(f->ID.begin(), f->ID.end()), f->Stream.Data()});
  }
  return out;
}

const std::set<int> kLoadResults = {id3v2result::Success, id3v2result::NoTag, id3v2result::ReadError,
                                    id3v2result::InvalidStructure, id3v2result::UnsupportedVersion,
                                    id3v2result::GenericError};

}  // namespace

TEST(Corpus, EveryMp3AndId3SampleLoadsAndSurvivesASave) {
  const auto files = CorpusFiles({".mp3", ".id3"});
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VELLORO_CORPUS_DIR;
  int withTag = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    TID3v2Tag tag;
    const int result = tag.LoadFromFile(path.string());
    EXPECT_TRUE(kLoadResults.count(result)) << "result " << result;
    EXPECT_EQ(tag.Loaded, result == id3v2result::Success);

    // Buffered and unbuffered reads must agree.
    TID3v2Tag unbuffered;
    EXPECT_EQ(unbuffered.LoadFromFile(path.string(), false), result);
    EXPECT_EQ(WritableFrames(unbuffered), WritableFrames(tag));
    if (result != id3v2result::Success) continue;
    ++withTag;

    for (int i = 0; i < tag.FrameCount(); ++i) tag.GetUnicodeText(i);
    tag.GetPlayTime();

    const std::vector<uint8_t> original = ReadAll(path);
    // Large pictures stay in the file until they are needed; the contents
    // compared here are whole.
    ASSERT_TRUE(tag.LoadDeferredFrames());
    const auto before = WritableFrames(tag);
    TMemoryStream stream{std::vector<uint8_t>(original)};
    const int saved = tag.SaveToStream(stream);
    if (before.empty()) {
      EXPECT_TRUE(saved == id3v2result::NoFrames || saved == id3v2result::NoContent) << saved;
      continue;
    }
    ASSERT_EQ(saved, id3v2result::Success);
    TID3v2Tag again;
    stream.SetPosition(0);
    ASSERT_EQ(again.LoadFromStream(stream), id3v2result::Success);
    EXPECT_EQ(WritableFrames(again), before);

    // Everything behind the old tag follows the new tag unchanged.
    TID3v2Tag old;
    TMemoryStream oldStream{std::vector<uint8_t>(original)};
    ASSERT_EQ(old.LoadFromStream(oldStream), id3v2result::Success);
    const auto& now = stream.Data();
    ASSERT_GE(now.size(), again.Size);
    // A damaged tag may claim more bytes than the file holds.
    const size_t oldEnd = std::min<size_t>(old.Size, original.size());
    EXPECT_TRUE(std::equal(original.begin() + oldEnd, original.end(), now.begin() + again.Size, now.end()));
  }
  EXPECT_GT(withTag, 10);
}

// A version-2.3 tag unsynchronised as a whole: every frame after the first
// false sync must still be read, with its full text.
TEST(Corpus, WholeTagUnsynchronisationKeepsEveryFrame) {
  const fs::path file = fs::path(VELLORO_CORPUS_DIR) / "taglib" / "unsynch.id3";
  if (!fs::exists(file)) GTEST_SKIP() << "sample missing";
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(file.string()), id3v2result::Success);
  EXPECT_TRUE(tag.WasUnsynchronised());
  EXPECT_EQ(tag.GetUnicodeText("TIT2"), u"My babe just cares for me");
  EXPECT_EQ(tag.GetUnicodeText("TPE1"), u"Nina Simone");
  EXPECT_EQ(tag.GetUnicodeText("TALB"), u"100% Jazz");
  EXPECT_EQ(tag.GetUnicodeText("TRCK"), u"03");
}
