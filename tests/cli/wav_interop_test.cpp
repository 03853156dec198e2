// velloro-tag against other programs' WAVE files: LIST/INFO written by
// ffmpeg and sox's extensible files read correctly, and after velloro-tag
// saves a WAVE file ffprobe reads its INFO values while the PCM data stays
// byte for byte the same; a second INFO list is shown and kept; the room a
// rebuild leaves is skipped by ffmpeg, sox, Python's wave module and mutagen
// and takes the next edit in place; INFO text in UTF-8 reads the same in
// ffprobe. Skipped where a tool is not installed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"
#include "tests/support/riff_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::ParseJson;
using clitest::RunProcess;
using clitest::kPython;
using clitest::HaveTool;
using clitest::RunTool;
using clitest::SplitLines;
using clitest::TJson;
using testsupport::Bytes;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using testsupport::riff::Chunk;
using testsupport::riff::InfoList;
using testsupport::riff::Put32;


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

// ffprobe's format tags of a file.
TJson ProbeTags(const std::string& file) {
  const auto probe = RunProcess({"ffprobe", "-v", "error", "-show_format", "-of", "json", file});
  EXPECT_EQ(probe.ExitCode, 0) << probe.Err;
  return ParseJson(probe.Out)["format"]["tags"];
}

// The decoded audio's MD5 as ffmpeg computes it.
std::string DecodedMd5(const std::string& file) {
  const auto md5 = RunProcess({"ffmpeg", "-v", "error", "-i", file, "-f", "md5", "-"});
  EXPECT_EQ(md5.ExitCode, 0) << md5.Err;
  return md5.Out;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

const std::string kTitle = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";

class WavInterop : public ::testing::Test {
 protected:
  testsupport::TTempDir Dir;
};

}  // namespace

TEST_F(WavInterop, InfoWrittenByFfmpegReadsCorrectly) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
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
  if (!HaveTool("sox")) GTEST_SKIP() << "sox not installed";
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
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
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

// INFO text velloro-tag writes is UTF-8, which ffprobe shows as it is; a
// Windows-1252 byte came out there as garbage.
TEST_F(WavInterop, InfoTextReadsTheSameInVelloroAndFfprobe) {
  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"ASCII", "Plain title"},
      {"Latin-1", "Electr\xc3\xb3nica"},
      {"CJK", "\xe5\x9d\x82\xe6\x9c\xac\xe9\xbe\x8d\xe4\xb8\x80"},
      {"emoji", "Song \xf0\x9f\x8e\xb5"},
  };
  const Bytes fmt = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
  Bytes chunks = Chunk("fmt ", fmt);
  const Bytes data = Chunk("data", Bytes(16000, 0));
  chunks.insert(chunks.end(), data.begin(), data.end());
  Bytes wave = {'R', 'I', 'F', 'F'};
  Put32(wave, static_cast<uint32_t>(chunks.size() + 4));
  wave.insert(wave.end(), {'W', 'A', 'V', 'E'});
  wave.insert(wave.end(), chunks.begin(), chunks.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Dir.File(std::string(c.name) + ".wav");
    WriteFileBytes(file, wave);
    const auto set = RunTool({"set", file, "--title", c.text, "--artist", c.text});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const TJson show = ShowJson(file);
    EXPECT_EQ(show["title"].Str(), c.text);
    EXPECT_EQ(show["artist"].Str(), c.text);
    const TJson tags = ProbeTags(file);
    EXPECT_EQ(tags["title"].Str(), c.text);
    EXPECT_EQ(tags["artist"].Str(), c.text);
  }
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

// A second INFO list (some programs append one instead of changing the
// first): velloro-tag shows its fields, the first entry of a name winning
// (ffprobe lets the last one win); saves keep every entry, so ffprobe shows
// the same for the fields left alone and the new value for an edited one.
TEST_F(WavInterop, ASecondInfoListIsShownAndKeptForOtherReaders) {
  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  Bytes fmt = {1, 0, 1, 0};
  Put32(fmt, 8000);
  Put32(fmt, 16000);
  fmt.insert(fmt.end(), {2, 0, 16, 0});
  Bytes samples(16000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + 3);
  Bytes chunks = Chunk("fmt ", fmt);
  for (const Bytes& c : {InfoList({{"INAM", "First title"}, {"IART", "First artist"}}), Chunk("data", samples),
                         InfoList({{"INAM", "Second title"}, {"ICMT", "Second comment"}, {"IGNR", "Jazz"}})})
    chunks.insert(chunks.end(), c.begin(), c.end());
  Bytes bytes = {'R', 'I', 'F', 'F'};
  Put32(bytes, static_cast<uint32_t>(chunks.size() + 4));
  bytes.insert(bytes.end(), {'W', 'A', 'V', 'E'});
  bytes.insert(bytes.end(), chunks.begin(), chunks.end());
  const std::string file = Dir.File("two-lists.wav");
  WriteFileBytes(file, bytes);

  TJson tags = ProbeTags(file);
  EXPECT_EQ(tags["title"].Str(), "Second title");
  EXPECT_EQ(tags["artist"].Str(), "First artist");
  EXPECT_EQ(tags["comment"].Str(), "Second comment");
  EXPECT_EQ(tags["genre"].Str(), "Jazz");
  TJson show = ShowJson(file);
  EXPECT_EQ(show["title"].Str(), "First title");
  EXPECT_EQ(show["artist"].Str(), "First artist");
  EXPECT_EQ(show["comment"].Str(), "Second comment");
  EXPECT_EQ(show["genre"].Str(), "Jazz");

  auto set = RunTool({"set", file, "--artist", "New artist"});
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  EXPECT_EQ(DataChunk(ReadFileBytes(file)), samples);
  tags = ProbeTags(file);
  EXPECT_EQ(tags["title"].Str(), "Second title");
  EXPECT_EQ(tags["artist"].Str(), "New artist");
  EXPECT_EQ(tags["comment"].Str(), "Second comment");
  EXPECT_EQ(tags["genre"].Str(), "Jazz");

  set = RunTool({"set", file, "--title", "New title"});
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  tags = ProbeTags(file);
  EXPECT_EQ(tags["title"].Str(), "New title");
  EXPECT_EQ(tags["comment"].Str(), "Second comment");
  show = ShowJson(file);
  EXPECT_EQ(show["title"].Str(), "New title");
  EXPECT_EQ(show["artist"].Str(), "New artist");
  EXPECT_EQ(show["comment"].Str(), "Second comment");
  EXPECT_EQ(show["genre"].Str(), "Jazz");
}

// The JUNK chunk a rebuild puts behind the tags: every reader skips it and
// decodes the same audio, and the next edit is written into it in place.
TEST_F(WavInterop, RoomLeftByARebuildIsSkippedByOtherReadersAndTakesTheNextEdit) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg, ffprobe or sox not installed";
  const std::string file = Dir.File("room.wav");
  const auto made = RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac",
                                "2", "-ar", "11025", "-metadata", "title=Old", "-metadata", "artist=Ar", file});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const Bytes pcm = DataChunk(ReadFileBytes(file));
  const std::string md5 = DecodedMd5(file);
  ASSERT_FALSE(pcm.empty());
  // What mutagen makes of the file (its WAVE reader walks the chunks for the
  // audio format and an ID3 chunk); empty without mutagen.
  auto mutagenLength = [&file] {
    const auto run = RunProcess({kPython, "-c",
                                 "import sys, mutagen.wave\n"
                                 "print(mutagen.wave.WAVE(sys.argv[1]).info.length)\n",
                                 file});
    if (!run.Started || run.Err.find("No module named") != std::string::npos) return std::string();
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return run.Out;
  };
  const std::string length = mutagenLength();

  auto set = RunTool({"set", file, "--title", "A title long enough to move the audio"});
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  const Bytes saved = ReadFileBytes(file);
  const char junk[] = "JUNK";
  ASSERT_NE(std::search(saved.begin(), saved.end(), junk, junk + 4), saved.end());
  const ino_t inode = Inode(file);

  for (const char* title : {"A title long enough to move the audio", "Short"}) {
    SCOPED_TRACE(title);
    const TJson tags = ProbeTags(file);
    EXPECT_EQ(tags["title"].Str(), title);
    EXPECT_EQ(tags["artist"].Str(), "Ar");
    EXPECT_EQ(DecodedMd5(file), md5);
    const auto raw = RunProcess({"sox", file, "-t", "raw", "-"});
    EXPECT_EQ(raw.ExitCode, 0) << raw.Err;
    EXPECT_TRUE(raw.Out == std::string(pcm.begin(), pcm.end())) << "sox decodes other samples";
    const auto wave = RunProcess({kPython, "-c",
                                  "import sys, wave\n"
                                  "w = wave.open(sys.argv[1])\n"
                                  "sys.stdout.buffer.write(w.readframes(w.getnframes()))\n",
                                  file});
    EXPECT_EQ(wave.ExitCode, 0) << wave.Err;
    EXPECT_TRUE(wave.Out == std::string(pcm.begin(), pcm.end())) << "Python's wave module reads other frames";
    EXPECT_EQ(mutagenLength(), length);
    set = RunTool({"set", file, "--title", "Short"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    EXPECT_EQ(Inode(file), inode);
    EXPECT_EQ(ReadFileBytes(file).size(), saved.size());
  }
}

// ffmpeg's broadcast WAVE (bext before the INFO list; ffprobe takes the
// comment from both, the later one winning): after a title change ffprobe
// shows every other value as before.
TEST_F(WavInterop, BroadcastWaveByFfmpegShowsTheSameInFfprobeAfterATitleChange) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
  const std::string file = Dir.File("bext.wav");
  const auto made = RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac",
                                "1", "-ar", "8000", "-write_bext", "1", "-metadata", "title=Old", "-metadata",
                                "comment=From INFO", "-metadata", "description=From bext", "-metadata",
                                "originator=Velloro", file});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const TJson before = ProbeTags(file);
  ASSERT_EQ(before["comment"].Str(), "From INFO");
  const std::string md5 = DecodedMd5(file);

  const auto set = RunTool({"set", file, "--title", "A new and longer title"});
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  const TJson after = ProbeTags(file);
  EXPECT_EQ(after["title"].Str(), "A new and longer title");
  std::vector<std::string> keys = before.Keys();
  for (const std::string& key : after.Keys()) keys.push_back(key);
  for (const std::string& key : keys) {
    if (key == "title") continue;
    SCOPED_TRACE(key);
    EXPECT_TRUE(before.Has(key) && after.Has(key));
    if (before.Has(key) && after.Has(key)) {
      EXPECT_EQ(after[key].Str(), before[key].Str());
    }
  }
  EXPECT_EQ(DecodedMd5(file), md5);
}
