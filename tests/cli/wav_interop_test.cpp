// velloro-tag against other programs' WAVE files: LIST/INFO written by
// ffmpeg and sox's extensible files read correctly, and after velloro-tag
// saves a WAVE file ffprobe reads its INFO values while the PCM data stays
// byte for byte the same. Skipped where a tool is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::ParseJson;
using clitest::RunProcess;
using clitest::RunTool;
using clitest::SplitLines;
using clitest::TJson;
using testsupport::Bytes;
using testsupport::ReadFileBytes;

bool Have(const std::string& tool) {
  const auto result = RunProcess({tool, tool == "sox" ? "--version" : "-version"});
  return result.Started && result.ExitCode == 0;
}

TJson ShowJson(const std::string& file) {
  const auto result = RunTool({"show", "--json", file});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  return ParseJson(SplitLines(result.Out).at(0));
}

// The body of the first "data" chunk.
Bytes DataChunk(const Bytes& file) {
  size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const uint32_t size = static_cast<uint32_t>(file[pos + 4] | file[pos + 5] << 8 | file[pos + 6] << 16) |
                          static_cast<uint32_t>(file[pos + 7]) << 24;
    if (std::equal(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos) + 4, "data")) {
      const size_t end = std::min<size_t>(file.size(), pos + 8 + size);
      return Bytes(file.begin() + static_cast<long>(pos) + 8, file.begin() + static_cast<long>(end));
    }
    pos += 8 + size + (size & 1);
  }
  return {};
}

const std::string kTitle = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";

class WavInterop : public ::testing::Test {
 protected:
  testsupport::TTempDir Dir;
};

}  // namespace

TEST_F(WavInterop, InfoWrittenByFfmpegReadsCorrectly) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string file = Dir.File("ffmpeg.wav");
  const auto made = RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac",
                                "1", "-ar", "8000", "-metadata", "title=" + kTitle, "-metadata", "artist=Some Artist",
                                "-metadata", "album=An Album", "-metadata", "date=2004-05-06", "-metadata",
                                "track=3/12", "-metadata", "genre=Ambient", "-metadata", "comment=odd", file});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const TJson show = ShowJson(file);
  EXPECT_EQ(show["editor"].Str(), "TWAVEEditor");
  EXPECT_EQ(show["title"].Str(), kTitle);
  EXPECT_EQ(show["artist"].Str(), "Some Artist");
  EXPECT_EQ(show["album"].Str(), "An Album");
  EXPECT_EQ(show["genre"].Str(), "Ambient");
  EXPECT_EQ(show["comment"].Str(), "odd");
  EXPECT_EQ(show["year"].Number, 2004);
  EXPECT_EQ(show["trackNo"].Number, 3);
  EXPECT_EQ(show["trackCount"].Number, 12);
  EXPECT_EQ(show["playTime"].Number, 1000);
  EXPECT_EQ(show["bitrate"].Number, 128);
}

// sox writes WAVE_FORMAT_EXTENSIBLE with a "fact" chunk, and its WAV writer
// stores no comment: --comment leaves no INFO entry (ffprobe finds none
// either). The file reads correctly, takes a comment from velloro-tag, and
// sox still reads every sample afterwards.
TEST_F(WavInterop, FileWrittenBySoxReadsCorrectlyAndTakesAComment) {
  if (!Have("sox")) GTEST_SKIP() << "sox not installed";
  const std::string file = Dir.File("sox.wav");
  const auto made =
      RunProcess({"sox", "-n", "-r", "8000", "-c", "1", "--comment", "Made by sox", file, "synth", "1", "sine", "440"});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const Bytes before = DataChunk(ReadFileBytes(file));
  TJson show = ShowJson(file);
  EXPECT_EQ(show["editor"].Str(), "TWAVEEditor");
  EXPECT_EQ(show["comment"].Str(), "");
  EXPECT_EQ(show["playTime"].Number, 1000);
  EXPECT_EQ(show["bitrate"].Number, 256);  // 8000 Hz x 32 bits

  const auto set = RunTool({"set", file, "--comment", "Made by sox", "--title", kTitle});
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  show = ShowJson(file);
  EXPECT_EQ(show["comment"].Str(), "Made by sox");
  EXPECT_EQ(show["title"].Str(), kTitle);
  EXPECT_EQ(DataChunk(ReadFileBytes(file)), before);
  const auto samples = RunProcess({"soxi", "-s", file});
  if (samples.Started && samples.ExitCode == 0) {
    EXPECT_EQ(SplitLines(samples.Out).at(0), "8000");
  }
}

TEST_F(WavInterop, WhatVelloroTagWritesReadsInFfprobeAndKeepsThePcmData) {
  if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
  const std::string file = Dir.File("song.wav");
  const auto made = RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac",
                                "2", "-ar", "11025", "-metadata", "title=Old", "-metadata", "artist=Ar", file});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const Bytes before = DataChunk(ReadFileBytes(file));
  ASSERT_FALSE(before.empty());

  const auto set = RunTool({"set", file, "--title", "New title", "--artist", "Odd", "--album", "The Album",
                            "--genre", "Jazz", "--comment", "A comment", "--year", "1999", "--track", "4",
                            "--track-count", "10"});
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  EXPECT_EQ(DataChunk(ReadFileBytes(file)), before);

  const auto probe = RunProcess({"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", file});
  ASSERT_EQ(probe.ExitCode, 0) << probe.Err;
  const TJson json = ParseJson(probe.Out);
  const TJson& tags = json["format"]["tags"];
  EXPECT_EQ(tags["title"].Str(), "New title");
  EXPECT_EQ(tags["artist"].Str(), "Odd");
  EXPECT_EQ(tags["album"].Str(), "The Album");
  EXPECT_EQ(tags["genre"].Str(), "Jazz");
  EXPECT_EQ(tags["comment"].Str(), "A comment");
  EXPECT_EQ(tags["date"].Str(), "1999");
  EXPECT_EQ(tags["track"].Str(), "4/10");
  EXPECT_EQ(json["streams"][0]["codec_name"].Str(), "pcm_s16le");
  EXPECT_EQ(json["streams"][0]["channels"].Number, 2);

  // A second save with the same values changes nothing.
  const Bytes saved = ReadFileBytes(file);
  const auto again = RunTool({"set", file, "--title", "New title", "--year", "1999"});
  ASSERT_EQ(again.ExitCode, 0) << again.Err;
  EXPECT_EQ(ReadFileBytes(file), saved);
}

TEST_F(WavInterop, SavingAWaveBehindAnId3v2TagExplainsTheRefusal) {
  const std::string file = Dir.File("id3.wav");
  Bytes bytes = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  const Bytes wave = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                      1,   0,   1,   0,   0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  bytes.insert(bytes.end(), wave.begin(), wave.end());
  testsupport::WriteFileBytes(file, bytes);
  const auto set = RunTool({"set", file, "--title", "x"});
  EXPECT_EQ(set.ExitCode, 1);
  EXPECT_NE(set.Err.find("The file is corrupt."), std::string::npos) << set.Err;
  EXPECT_NE(set.Err.find("ID3v2 tag stands in front of it"), std::string::npos) << set.Err;
  EXPECT_EQ(ReadFileBytes(file), bytes);
}
