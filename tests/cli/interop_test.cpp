// velloro-tag against other programs' readers and writers: what it writes
// reads back the same in mutagen and ffprobe, and tags mutagen writes as
// ID3v2.3 and ID3v2.4 (non-ASCII text, dates in TDRC, pictures) read the same
// in velloro-tag. Skipped where a tool is not installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/json_writer.h"
#include "platform/text.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::AudioAfterTag;
using clitest::ParseJson;
using clitest::RunProcess;
using clitest::kPython;
using clitest::Json;
using clitest::Hex;
using clitest::HaveTool;
using clitest::RunTool;
using clitest::SplitLines;
using clitest::TJson;
using testsupport::Bytes;
using testsupport::ReadFileBytes;

// The script takes a subcommand first: "dump" prints a file's tag as JSON, "write" makes a tag
// from JSON given on the command line.
const std::string kMutagenTool = std::string(VELLORO_CLI_TEST_DIR) + "/mutagen_tool.py";

// Throws instead of recording a failure, because there is no report to return; GoogleTest turns
// the exception into a failure of the running test. Callers check HaveTool("mutagen") first.
TJson MutagenDump(const std::string& file) {
  const auto result = RunProcess({kPython, kMutagenTool, "dump", file});
  if (result.ExitCode != 0) throw std::runtime_error("mutagen dump failed: " + result.Err);
  return ParseJson(result.Out);
}

// Parses the first output line alone. When the tool fails, the EXPECT records its error text, and
// at(0) then throws if nothing was printed.
TJson ShowJson(const std::string& file) {
  const auto result = RunTool({"show", "--json", file});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  return ParseJson(SplitLines(result.Out).at(0));
}

// The "-" target sends the picture to standard output. Building the result from iterators keeps
// zero bytes, which image data contains. The index counts from 0.
Bytes Export(const std::string& file, int index) {
  const auto result = RunTool({"picture", "export", file, std::to_string(index), "-"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  return Bytes(result.Out.begin(), result.Out.end());
}

// Texts with umlauts, CJK and a character beyond the BMP.
const std::string kTitle = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";
const std::string kArtist = "\xe5\x9d\x82\xe6\x9c\xac\xe9\xbe\x8d\xe4\xb8\x80";
// Both emoji take four bytes in UTF-8 and a surrogate pair in UTF-16, so code that handles single
// 16-bit units alone would damage them.
const std::string kAlbum = "Emoji \xf0\x9f\x8e\xb5\xf0\x9f\x98\x80";
const std::string kComment = "Kommentar \xc3\xa4\xc3\xb6\xc3\xbc \"zitiert\"";
// The line breaks must come out escaped in the tool's JSON: ParseJson rejects raw control
// characters in strings, and ShowJson reads one line only.
const std::string kLyrics = "Zeile eins\n\xe7\xac\xac\xe4\xba\x8c\xe8\xa1\x8c\n\xf0\x9f\x8e\xa4";

// The source MP3 is made once for the suite and kept in memory; each test edits a fresh copy in a
// directory of its own, so tests cannot affect one another.
class Interop : public ::testing::Test {
 protected:
  // A real MP3 from ffmpeg's LAME encoder where available (it carries
  // ffmpeg's own small tag), else synthetic frames behind a tag.
  static void SetUpTestSuite() {
    Fixture = std::make_unique<testsupport::TTempDir>();
    const std::string file = Fixture->File("sine.mp3");
    const auto result = RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=1", "-c:a", "libmp3lame", "-b:a", "128k", file});
    // An ffmpeg built without libmp3lame ends here too, so the exit code and the file are checked
    // rather than whether the program exists.
    if (result.ExitCode != 0 || !std::filesystem::exists(file)) {
      testsupport::WriteFileBytes(file, clitest::SyntheticMP3());
    }
    FixtureBytes = ReadFileBytes(file);
  }
  // Ends the shared directory with the suite instead of leaving it to the destruction of statics
  // at program exit.
  static void TearDownTestSuite() { Fixture.reset(); }

  void SetUp() override {
    testsupport::WriteFileBytes(Song, FixtureBytes);
    Audio = AudioAfterTag(FixtureBytes);
  }

  static inline std::unique_ptr<testsupport::TTempDir> Fixture;
  static inline Bytes FixtureBytes;
  testsupport::TTempDir Dir;
  // Dir must stay declared above Song: members are initialised in declaration order, and this
  // initialiser calls Dir.
  std::string Song = Dir.File("song.mp3");
  // The fixture's bytes behind its tag, the yardstick for edits that may resize the tag but must
  // not touch the sound.
  Bytes Audio;
};

TEST_F(Interop, WhatVelloroTagWritesReadsBackInMutagenAndFfprobe) {
  // One of the two readers is enough to run the test; each block below checks for its own tool
  // again.
  if (!HaveTool("mutagen") && !HaveTool("ffprobe")) GTEST_SKIP() << "neither mutagen nor ffprobe installed";
  const std::string png = Dir.File("cover.png");
  testsupport::WriteFileBytes(png, clitest::PngBytes());
  // Track number and count go in as separate options and are expected back joined in one field,
  // "3/12".
  auto result = RunTool({"set", Song, "--title", kTitle, "--artist", kArtist, "--album", kAlbum, "--album-artist",
                         "Die Band", "--composer", "Komponist \xc3\x9f", "--genre", "Krautrock", "--year", "2004",
                         "--track", "3", "--track-count", "12", "--comment", kComment, "--lyrics", kLyrics});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  result = RunTool({"picture", "add", Song, png, "--type", "CoverBack", "--description", "R\xc3\xbc" "ckseite \xf0\x9f\x96\xbc"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // Compared after both edits and outside the tool blocks, so it holds whichever reader is
  // installed.
  EXPECT_EQ(AudioAfterTag(ReadFileBytes(Song)), Audio);

  if (HaveTool("mutagen")) {
    SCOPED_TRACE("mutagen");
    const auto tag = MutagenDump(Song);
    EXPECT_EQ(tag["version"][0].Int(), 2);
    EXPECT_EQ(tag["version"][1].Int(), 4);
    // A reference into tag, as operator[] returns the stored member; tag has to stay a named
    // variable for as long as text is used.
    const auto& text = tag["text"];
    EXPECT_EQ(text["TIT2"][0].Str(), kTitle);
    EXPECT_EQ(text["TPE1"][0].Str(), kArtist);
    EXPECT_EQ(text["TALB"][0].Str(), kAlbum);
    EXPECT_EQ(text["TPE2"][0].Str(), "Die Band");
    EXPECT_EQ(text["TCOM"][0].Str(), "Komponist \xc3\x9f");
    EXPECT_EQ(text["TCON"][0].Str(), "Krautrock");
    EXPECT_EQ(text["TDRC"][0].Str(), "2004");
    EXPECT_EQ(text["TRCK"][0].Str(), "3/12");
    EXPECT_FALSE(text.Has("TYER"));  // not a frame of version 2.4
    // Frames velloro-tag was not asked about stay (ffmpeg's encoder name).
    if (AudioAfterTag(FixtureBytes) != FixtureBytes) {
      EXPECT_TRUE(text.Has("TSSE"));
    }
    // ASSERT, since indexing an empty array would throw. The exact count also catches a second
    // comment frame added beside the first.
    ASSERT_EQ(tag["COMM"].Size(), 1u);
    EXPECT_EQ(tag["COMM"][0]["text"][0].Str(), kComment);
    ASSERT_EQ(tag["USLT"].Size(), 1u);
    EXPECT_EQ(tag["USLT"][0]["text"].Str(), kLyrics);
    ASSERT_EQ(tag["pictures"].Size(), 1u);
    EXPECT_EQ(tag["pictures"][0]["type"].Int(), 4);  // back cover
    EXPECT_EQ(tag["pictures"][0]["mime"].Str(), "image/png");
    EXPECT_EQ(tag["pictures"][0]["desc"].Str(), "R\xc3\xbc" "ckseite \xf0\x9f\x96\xbc");
    // The dump carries picture data as hex, because a JSON string must be valid UTF-8 and PNG
    // bytes are not.
    EXPECT_EQ(tag["pictures"][0]["data"].Str(), Hex(clitest::PngBytes()));
    // The same tag under mutagen's plain key names instead of frame ids.
    const auto& easy = tag["easy"];
    EXPECT_EQ(easy["title"][0].Str(), kTitle);
    EXPECT_EQ(easy["albumartist"][0].Str(), "Die Band");
    EXPECT_EQ(easy["date"][0].Str(), "2004");
    EXPECT_EQ(easy["tracknumber"][0].Str(), "3/12");
  }
  if (HaveTool("ffprobe")) {
    SCOPED_TRACE("ffprobe");
    result = RunProcess({"ffprobe", "-v", "error", "-show_format", "-of", "json", Song});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const TJson probe = ParseJson(result.Out);
    const TJson& tags = probe["format"]["tags"];
    EXPECT_EQ(tags["title"].Str(), kTitle);
    EXPECT_EQ(tags["artist"].Str(), kArtist);
    EXPECT_EQ(tags["album"].Str(), kAlbum);
    EXPECT_EQ(tags["album_artist"].Str(), "Die Band");
    EXPECT_EQ(tags["composer"].Str(), "Komponist \xc3\x9f");
    EXPECT_EQ(tags["genre"].Str(), "Krautrock");
    EXPECT_EQ(tags["date"].Str(), "2004");
    EXPECT_EQ(tags["track"].Str(), "3/12");
  }
}

// The opposite direction, once per tag version: mutagen writes, velloro-tag reads, then
// velloro-tag changes one field and mutagen checks the rest.
TEST_F(Interop, TagsWrittenByMutagenReadTheSameInVelloroTag) {
  if (!HaveTool("mutagen")) GTEST_SKIP() << "mutagen not installed for " << kPython;
  const std::string png = Dir.File("front.png");
  const std::string jpeg = Dir.File("label.jpg");
  testsupport::WriteFileBytes(png, clitest::PngBytes());
  testsupport::WriteFileBytes(jpeg, clitest::JpegBytes());
  const std::string pictureDescription = "\xe5\xb0\x81\xe9\x9d\xa2 \xf0\x9f\x8e\xa8";

  for (int version : {3, 4}) {
    SCOPED_TRACE("ID3v2." + std::to_string(version));
    // Each pass starts from the untouched fixture; otherwise the second would begin with the tag
    // the first one left.
    testsupport::WriteFileBytes(Song, FixtureBytes);
    const std::string frames = "{\"text\":{\"TIT2\":" + Json(kTitle) + ",\"TPE1\":" + Json(kArtist) +
                             ",\"TALB\":" + Json(kAlbum) + ",\"TPE2\":\"Band \\u00e4\",\"TCOM\":\"Komponist\"" +
                             ",\"TCON\":\"Ambient\",\"TDRC\":\"2004-05-06\",\"TRCK\":\"7/9\"}" +
                             ",\"COMM\":" + Json(kComment) + ",\"USLT\":" + Json(kLyrics) +
                             ",\"pictures\":[{\"path\":" + Json(png) + ",\"type\":3,\"mime\":\"image/png\",\"desc\":" +
                             Json(pictureDescription) + "},{\"path\":" + Json(jpeg) +
                             ",\"type\":20,\"mime\":\"image/jpeg\",\"desc\":\"\"}]}";
    auto result = RunProcess({kPython, kMutagenTool, "write", Song, std::to_string(version), frames});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    // Makes sure the script really wrote the requested version; without this both passes could
    // test the same format unnoticed.
    ASSERT_EQ(MutagenDump(Song)["version"][1].Int(), version);
    // Taken after mutagen's write, so the later comparison judges velloro-tag's edit alone.
    const Bytes audio = AudioAfterTag(ReadFileBytes(Song));

    auto json = ShowJson(Song);
    EXPECT_EQ(json["status"].Str(), "Success");
    EXPECT_EQ(json["title"].Str(), kTitle);
    EXPECT_EQ(json["artist"].Str(), kArtist);
    EXPECT_EQ(json["album"].Str(), kAlbum);
    EXPECT_EQ(json["albumArtist"].Str(), "Band \xc3\xa4");
    EXPECT_EQ(json["composer"].Str(), "Komponist");
    EXPECT_EQ(json["genre"].Str(), "Ambient");
    EXPECT_EQ(json["comment"].Str(), kComment);
    EXPECT_EQ(json["lyrics"].Str(), kLyrics);
    EXPECT_EQ(json["year"].Int(), 2004);  // TDRC in 2.4, TYER in 2.3
    // "7/9" is split into number 7 and count 9.
    EXPECT_EQ(json["trackNo"].Int(), 7);
    EXPECT_EQ(json["trackCount"].Int(), 9);
    const auto& pictures = json["pictures"];
    ASSERT_EQ(pictures.Size(), 2u);
    // The types written as numbers 3 and 20 are shown by name, "Cover" here and "Publisher" below.
    EXPECT_EQ(pictures[0]["type"].Str(), "Cover");
    EXPECT_EQ(pictures[0]["mime"].Str(), "image/png");
    EXPECT_EQ(pictures[0]["description"].Str(), pictureDescription);
    EXPECT_EQ(pictures[1]["type"].Str(), "Publisher");
    EXPECT_EQ(pictures[1]["mime"].Str(), "image/jpeg");
    EXPECT_EQ(Export(Song, 0), clitest::PngBytes());
    EXPECT_EQ(Export(Song, 1), clitest::JpegBytes());

    // One change through velloro-tag: the rest of mutagen's tag and the audio
    // stay as they were.
    result = RunTool({"set", Song, "--genre", "Drone"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(AudioAfterTag(ReadFileBytes(Song)), audio);
    const auto tag = MutagenDump(Song);
    // Holds in both passes: an edited 2.3 tag is written back as 2.4.
    EXPECT_EQ(tag["version"][1].Int(), 4);
    EXPECT_EQ(tag["text"]["TCON"][0].Str(), "Drone");
    EXPECT_EQ(tag["text"]["TIT2"][0].Str(), kTitle);
    EXPECT_EQ(tag["text"]["TALB"][0].Str(), kAlbum);
    EXPECT_EQ(tag["text"]["TRCK"][0].Str(), "7/9");
    // Only the year is compared. ID3v2.3 keeps year and day in separate frames, so the full date
    // is not required to survive here.
    EXPECT_EQ(tag["text"]["TDRC"][0].Str().substr(0, 4), "2004");
    EXPECT_EQ(tag["USLT"][0]["text"].Str(), kLyrics);
    ASSERT_EQ(tag["pictures"].Size(), 2u);
    EXPECT_EQ(tag["pictures"][0]["data"].Str(), Hex(clitest::PngBytes()));
    EXPECT_EQ(tag["pictures"][1]["type"].Int(), 20);
    // Reads the edited file once more with velloro-tag, so its own output is checked by both
    // programs.
    json = ShowJson(Song);
    EXPECT_EQ(json["year"].Int(), 2004);
    EXPECT_EQ(json["pictures"].Size(), 2u);
  }
}

}  // namespace
