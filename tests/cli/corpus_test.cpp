// Every MP3 of the shared corpus (real files from other libraries' test
// suites, many damaged on purpose) through `velloro-tag show --json` in one
// run: no crash, and one valid JSON object per file, in order, each either a
// full record or a failure with its reason; the play time within 1 % of
// ffprobe's and the picture sizes as known.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"

namespace fs = std::filesystem;

namespace {

// ffprobe's length of a file in milliseconds; -1 when it gives none (or is
// not installed, or gives 0 for a file with no audio).
double FfprobeMilliseconds(const std::string& file) {
  const auto probe =
      clitest::RunProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
  if (!probe.Started || probe.ExitCode != 0) return -1;
  try {
    return std::stod(probe.Out) * 1000;
  } catch (const std::exception&) {
    return -1;  // "N/A"
  }
}

// Files whose play time differs from ffprobe's by more than 1 %: tags behind
// the audio that ffprobe counts as audio, cut samples whose Xing header
// promises more than the file holds, short files and MPEG-2/2.5 silence.
// tests/survival/allowed_differences.txt gives the reason for each file
// where velloro-tag also differs from mutagen.
const std::set<std::string> kPlayTimeDiffers = {
    "mutagen/audacious-trailing-id32-apev2.mp3", "mutagen/bad-POPM-frame.mp3",   "mutagen/bad-xing.mp3",
    "mutagen/id3v1v2-combined.mp3",              "mutagen/lame-peak.mp3",        "mutagen/lame.mp3",
    "mutagen/lame397v9short.mp3",                "mutagen/no-tags.mp3",          "mutagen/silence-44-s-mpeg2.mp3",
    "mutagen/silence-44-s-mpeg25.mp3",           "taglib/ape-id3v1.mp3",         "taglib/ape-id3v2.mp3",         "taglib/ape.mp3",         "taglib/garbage.mp3",
    "taglib/itunes10.mp3"};

// Picture data sizes: the one APIC frame mutagen reads in itunes10, and the
// zlib-compressed BMP of the two compressed_id3_frame files (86414 bytes, the
// size its own BMP header gives).
const std::map<std::string, std::vector<int64_t>> kPictureSizes = {
    {"taglib/itunes10.mp3", {2315}},
    {"taglib/compressed_id3_frame.mp3", {86414}},
    {"taglib/compressed_id3_frame_invalid.mp3", {86414}}};

}  // namespace

TEST(CorpusThroughVelloroTag, EveryMp3GivesOneValidJsonObject) {
  std::vector<std::string> files;
  const fs::path root(VELLORO_CORPUS_DIR);
  if (fs::is_directory(root)) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (entry.is_regular_file() && ext == ".mp3") files.push_back(entry.path().string());
    }
  }
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VELLORO_CORPUS_DIR;
  std::sort(files.begin(), files.end());

  std::vector<std::string> args{"show", "--json"};
  args.insert(args.end(), files.begin(), files.end());
  const auto result = clitest::RunTool(args);
  ASSERT_EQ(result.Signal, 0) << result.Err;
  EXPECT_TRUE(result.ExitCode == 0 || result.ExitCode == 1) << result.ExitCode << "\n" << result.Err;
  EXPECT_EQ(result.Err.find("internal error"), std::string::npos) << result.Err;

  const std::set<std::string> statuses = {"Unknown",    "Success",    "Error",        "FileNotFound",
                                          "TagNotFound", "TagEmpty",  "ErrorOpen",    "ErrorRead",
                                          "ErrorWrite", "ErrorCorrupt", "ErrorSevere", "NeedExclusiveAccess"};
  const auto lines = clitest::SplitLines(result.Out);
  ASSERT_EQ(lines.size(), files.size()) << result.Out;
  int failed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    try {
      const auto json = clitest::ParseJson(lines[i]);
      EXPECT_EQ(json["file"].Str(), files[i]);
      EXPECT_TRUE(statuses.count(json["status"].Str())) << json["status"].Str();
      if (json.Has("error")) {
        ++failed;
        EXPECT_FALSE(json["error"].Str().empty());
        EXPECT_NE(result.Err.find(files[i] + ": " + json["error"].Str()), std::string::npos);
      } else {
        EXPECT_EQ(json["editor"].Str(), "TMP3Editor");
        const std::string relative = fs::relative(files[i], root).generic_string();
        if (!kPlayTimeDiffers.count(relative)) {
          // Files ffprobe gives no length for are not compared.
          const double expected = FfprobeMilliseconds(files[i]);
          if (expected >= 0) {
            EXPECT_NEAR(static_cast<double>(json["playTime"].Int()), expected, std::max(1.0, expected / 100));
          }
        }
        std::vector<int64_t> sizes;
        for (const auto& picture : json["pictures"].Items) sizes.push_back(picture["size"].Int());
        const auto known = kPictureSizes.find(relative);
        EXPECT_EQ(sizes, known == kPictureSizes.end() ? std::vector<int64_t>{} : known->second);
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << lines[i];
    }
  }
  EXPECT_EQ(result.ExitCode, failed > 0 ? 1 : 0);
}
