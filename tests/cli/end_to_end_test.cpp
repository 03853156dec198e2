// The built velloro-tag on MP3 files in a temporary folder: set and show
// round trips, the picture commands, exit codes and messages. After every
// save the audio behind the tag must be byte for byte what it was.
#include <gtest/gtest.h>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"
#include "tests/support/id3v2_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::AudioAfterTag;
using clitest::ParseJson;
using clitest::RunTool;
using clitest::SplitLines;
using clitest::TJson;
using testsupport::Bytes;
using testsupport::ReadFileBytes;

// Each test gets its own temporary folder with a freshly written song, so tests can't see each
// other's changes. SetUp keeps the bytes behind the tag in Audio before the tool has run; that
// copy is the baseline for the later audio comparisons. The helpers run the built tool as a
// separate process and judge it by exit code, output and the file it leaves behind.
class VelloroTagEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFileBytes(Song, clitest::SyntheticMP3());
    Audio = AudioAfterTag(ReadFileBytes(Song));
  }

  // show --json of one file, which must succeed.
  TJson Show(const std::string& file) {
    const auto result = RunTool({"show", "--json", file});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    const auto lines = SplitLines(result.Out);
    // ASSERT_ macros need a function that returns void, so a wrong line count throws instead.
    // GoogleTest reports the exception as a failure, and no missing line is ever indexed.
    if (lines.size() != 1) throw std::runtime_error("expected one line: " + result.Out);
    return ParseJson(lines[0]);
  }
  // Looks at Song only; a test that changes other files has to compare their audio with Audio
  // itself.
  void ExpectAudioUnchanged() { EXPECT_EQ(AudioAfterTag(ReadFileBytes(Song)), Audio); }
  std::string WriteImage(const std::string& name, const Bytes& bytes) {
    const std::string path = Dir.File(name);
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }

  // Members are initialised in the order they are declared: Dir has to stand before Song, whose
  // initialiser calls Dir.File.
  testsupport::TTempDir Dir;
  std::string Song = Dir.File("song.mp3");
  Bytes Audio;
};

TEST_F(VelloroTagEndToEnd, SetChangesOnlyTheGivenFieldsAndShowReadsThemBack) {
  auto json = Show(Song);
  EXPECT_EQ(json["title"].Str(), "Old title");
  EXPECT_EQ(json["artist"].Str(), "Old artist");
  EXPECT_EQ(json["bitrate"].Int(), 128);
  // A constant bit rate without a Xing header: the audio bytes over the bit
  // rate, 40 unpadded frames of 417 bytes at 128 kbit/s = 1042.5 ms.
  EXPECT_NEAR(static_cast<double>(json["playTime"].Int()), 40 * 417 * 8 / 128.0, 1.0);
  // Kept to compare exactly after the save: the new tag is longer, and a length worked out from
  // the whole file size instead of the audio bytes would change with it.
  const int64_t playTime = json["playTime"].Int();

  // Line breaks, double quotes, CJK and a character beyond the BMP in one value, so that both the
  // tag's text encoding and the JSON escaping have to carry them.
  const std::string lyrics = "Erste Zeile\nsecond \"line\"\n\xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb5";
  // The title literal is split before the "e" because a \x escape takes every hex digit that
  // follows; unsplit, \x9f would swallow the letter.
  auto result = RunTool({"set", Song, "--title", "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x8e\xb5", "--album", "\xe6\x9d\xb1\xe4\xba\xac",
                         "--album-artist", "Band", "--composer", "Komponist", "--genre", "Jazz", "--year", "2004",
                         "--track", "3", "--track-count", "12", "--comment", "back\\slash", "--lyrics", lyrics});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "");
  ExpectAudioUnchanged();

  json = Show(Song);
  EXPECT_EQ(json["status"].Str(), "Success");
  EXPECT_EQ(json["title"].Str(), "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x8e\xb5");
  EXPECT_EQ(json["artist"].Str(), "Old artist");  // not given, not changed
  EXPECT_EQ(json["album"].Str(), "\xe6\x9d\xb1\xe4\xba\xac");
  EXPECT_EQ(json["albumArtist"].Str(), "Band");
  EXPECT_EQ(json["composer"].Str(), "Komponist");
  EXPECT_EQ(json["genre"].Str(), "Jazz");
  EXPECT_EQ(json["comment"].Str(), "back\\slash");
  EXPECT_EQ(json["lyrics"].Str(), lyrics);
  EXPECT_EQ(json["year"].Int(), 2004);
  EXPECT_EQ(json["trackNo"].Int(), 3);
  EXPECT_EQ(json["trackCount"].Int(), 12);
  EXPECT_EQ(json["playTime"].Int(), playTime);

  // A second change keeps the first; an empty value clears a field.
  result = RunTool({"set", Song, "--artist", "New artist", "--album", "", "--track", "4"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectAudioUnchanged();
  json = Show(Song);
  EXPECT_EQ(json["artist"].Str(), "New artist");
  EXPECT_EQ(json["album"].Str(), "");
  EXPECT_EQ(json["title"].Str(), "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x8e\xb5");
  EXPECT_EQ(json["trackNo"].Int(), 4);
  EXPECT_EQ(json["trackCount"].Int(), 12);  // the count stays with a new number
  EXPECT_EQ(json["year"].Int(), 2004);

  // The text form shows the same values.
  result = RunTool({"show", Song});
  ASSERT_EQ(result.ExitCode, 0);
  EXPECT_NE(result.Out.find("  Artist:       New artist\n"), std::string::npos) << result.Out;
  // Later lines of a multi-line value are indented to the column where the first one starts: two
  // spaces, "Lyrics:" and seven spaces make 16.
  EXPECT_NE(result.Out.find("  Lyrics:       Erste Zeile\n                second \"line\"\n"), std::string::npos)
      << result.Out;
  EXPECT_NE(result.Out.find("  Bit rate:     128 kbit/s\n"), std::string::npos) << result.Out;
}

// One command has to serve three starting points: two files with different tags and one with no
// tag at all. Each must end up with the same new lyrics and year.
TEST_F(VelloroTagEndToEnd, SetWorksOnManyFilesAndLyricsFromAFile) {
  const std::string second = Dir.File("second.mp3");
  const std::string untagged = Dir.File("untagged.mp3");
  // Only title and artist differ from Song. The audio is the same, which is why the loop below can
  // compare all three files with the one Audio.
  testsupport::WriteFileBytes(second, clitest::SyntheticMP3("Two", "B"));
  testsupport::WriteFileBytes(untagged, Audio);  // audio only: gets its first tag
  const std::string lyricsFile = Dir.File("lyrics.txt");
  // A byte-order mark, one CRLF and one bare LF. Only the mark may be dropped; the mixed line ends
  // must reach the tag as they are in the file.
  testsupport::WriteFileText(lyricsFile, "\xef\xbb\xbfLine 1\r\nZeile 2 \xc3\xa4\n");

  const auto result = RunTool({"set", Song, second, untagged, "--lyrics-file", lyricsFile, "--year", "1999"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");  // no terminal: no progress
  for (const auto& file : {Song, second, untagged}) {
    SCOPED_TRACE(file);
    const auto json = Show(file);
    EXPECT_EQ(json["lyrics"].Str(), "Line 1\r\nZeile 2 \xc3\xa4\n");  // without the byte-order mark
    EXPECT_EQ(json["year"].Int(), 1999);
    EXPECT_EQ(AudioAfterTag(ReadFileBytes(file)), Audio);
  }
  // Shows that the files are edited one by one: the title of the first file, which was not given
  // on the command line, does not spread to the second.
  EXPECT_EQ(Show(second)["title"].Str(), "Two");
}

// The table fixes four exit codes: 0 for success, 1 when a file could not be handled, 2 for a
// wrong command line and 3 when the lyrics or image file given as input can't be used. A new case
// must leave Song as it was, because all cases share it and the loop compares it each time.
TEST_F(VelloroTagEndToEnd, ExitCodesAndMessages) {
  // The whole file, tag included, so even a save that rewrote the same fields with other padding
  // would show.
  const Bytes original = ReadFileBytes(Song);
  const std::string missing = Dir.File("missing.mp3");
  const std::string text = Dir.File("readme.txt");
  testsupport::WriteFileText(text, "not audio");
  const std::string noLyrics = Dir.File("no-lyrics.txt");

  // An empty err is a demand of its own: standard error must then be empty. Otherwise it is enough
  // that the text occurs somewhere in the output.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // part of standard error
  };
  const Case cases[] = {
      {{"show", Song}, 0, ""},
      {{}, 2, "usage: velloro-tag COMMAND"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"set", Song, "--year", "2004a"}, 2, "'--year' needs a whole number"},
      {{"set", Song, "--track", "99999999999"}, 2, "'--track' needs a whole number"},
      {{"set", Song, "--titel", "x"}, 2, "unknown option '--titel'"},
      {{"show", missing}, 1, "velloro-tag: " + missing + ": File not found.\n"},
      {{"show", Song, missing}, 1, missing + ": File not found."},
      {{"set", missing, "--title", "x"}, 1, missing + ": File not found."},
      {{"show", text}, 1, text + ": Could not find registered encoder for file extension!"},
      {{"set", Song, "--lyrics-file", noLyrics}, 3, noLyrics + ": cannot read the lyrics"},
      {{"picture", "add", Song, text}, 3, text + ": not a PNG, JPEG or BMP image"},
      {{"picture", "add", Song, missing}, 3, missing + ": cannot read the image"},
      {{"picture", "export", Song, "0", Dir.File("out.png")}, 1, Song + ": no picture at index 0 (the file has 0 pictures)"},
      {{"picture", "delete", Song, "0"}, 1, Song + ": no picture at index 0"},
      {{"picture", "delete", Song, "all"}, 0, ""},  // nothing to delete is no failure
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const auto result = RunTool(c.args);
    EXPECT_EQ(result.ExitCode, c.exitCode) << result.Err;
    // The empty case needs its own branch, since find("") succeeds at position 0 of any string and
    // would let unexpected messages pass.
    if (c.err.empty()) {
      EXPECT_EQ(result.Err, "");
    } else {
      EXPECT_NE(result.Err.find(c.err), std::string::npos) << result.Err;
    }
    // None of these changed the file.
    EXPECT_EQ(ReadFileBytes(Song), original);
  }

  // Help goes to standard output with exit code 0.
  for (const char* command : {"show", "set", "picture", "formats"}) {
    const auto result = RunTool({command, "--help"});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_NE(result.Out.find(std::string("velloro-tag ") + command), std::string::npos) << result.Out;
  }
}

TEST_F(VelloroTagEndToEnd, AFailedFileStillPrintsItsJsonLine) {
  // A tag of a version no reader knows (2.9): the editor cannot load it.
  const std::string broken = Dir.File("broken.mp3");
  // Ten header bytes whose size field says 0x20, followed by exactly 32 zero bytes and then real
  // audio. The tag is well formed apart from its version 9, so the version alone causes the
  // failure.
  testsupport::WriteFileBytes(broken, testsupport::Concat({{'I', 'D', '3', 9, 0, 0, 0, 0, 0, 0x20}, Bytes(0x20, 0),
                                                           AudioAfterTag(ReadFileBytes(Song))}));
  const std::string missing = Dir.File("gone.mp3");

  const auto result = RunTool({"show", "--json", broken, missing, Song});
  // One failed file is enough for exit code 1, although the last file is read without trouble.
  EXPECT_EQ(result.ExitCode, 1);
  const auto lines = SplitLines(result.Out);
  ASSERT_EQ(lines.size(), 3u) << result.Out;
  const auto first = ParseJson(lines[0]);
  // The exact key list shows that a failed file gets no empty title or picture fields that could
  // be taken for real values.
  EXPECT_EQ(first.Keys(), (std::vector<std::string>{"file", "status", "error"}));
  EXPECT_EQ(first["file"].Str(), broken);
  EXPECT_NE(first["status"].Str(), "Success");
  // The reason in the JSON line and the one on standard error must be the same text, so a caller
  // may read either.
  EXPECT_NE(result.Err.find(broken + ": " + first["error"].Str() + "\n"), std::string::npos) << result.Err;
  const auto second = ParseJson(lines[1]);
  EXPECT_EQ(second.Keys(), (std::vector<std::string>{"file", "status", "error"}));
  EXPECT_EQ(second["status"].Str(), "FileNotFound");
  EXPECT_EQ(second["error"].Str(), "File not found.");
  EXPECT_EQ(ParseJson(lines[2])["title"].Str(), "Old title");
}

// One long story in which each step builds on the file the last one left: PNG and JPEG, then BMP
// and JPEG, then JPEG alone, then JPEG and PNG, then none. A step put in between shifts the
// indices of those after it.
TEST_F(VelloroTagEndToEnd, PictureAddListExportReplaceDelete) {
  const Bytes png = clitest::PngBytes();
  const Bytes jpeg = clitest::JpegBytes();
  const Bytes bmp = clitest::BmpBytes();
  const std::string pngFile = WriteImage("front.png", png);
  const std::string jpegFile = WriteImage("logo.data", jpeg);  // recognised by content, not by name
  const std::string bmpFile = WriteImage("back.bmp", bmp);

  // No --type is given here; the "Cover" expected below is the default.
  auto result = RunTool({"picture", "add", Song, pngFile, "--description", "Vorderseite \xc3\xbc"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // Written in lower case on purpose: the type name is matched whatever its case and comes back as
  // "BandLogo".
  result = RunTool({"picture", "add", Song, jpegFile, "--type", "bandlogo"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectAudioUnchanged();

  result = RunTool({"picture", "list", "--json", Song});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  auto list = ParseJson(SplitLines(result.Out).at(0));
  EXPECT_EQ(list.Keys(), (std::vector<std::string>{"file", "status", "pictures"}));
  // A copy, not a reference, because the variable is assigned again below from temporary results
  // of Show.
  auto pictures = list["pictures"];
  ASSERT_EQ(pictures.Size(), 2u);
  EXPECT_EQ(pictures[0].Keys(), (std::vector<std::string>{"index", "type", "mime", "description", "size"}));
  EXPECT_EQ(pictures[0]["index"].Int(), 0);
  EXPECT_EQ(pictures[0]["type"].Str(), "Cover");
  EXPECT_EQ(pictures[0]["mime"].Str(), "image/png");
  EXPECT_EQ(pictures[0]["description"].Str(), "Vorderseite \xc3\xbc");
  EXPECT_EQ(pictures[0]["size"].Int(), static_cast<int64_t>(png.size()));
  EXPECT_EQ(pictures[1]["index"].Int(), 1);
  EXPECT_EQ(pictures[1]["type"].Str(), "BandLogo");
  EXPECT_EQ(pictures[1]["mime"].Str(), "image/jpeg");
  EXPECT_EQ(pictures[1]["description"].Str(), "");
  // show lists the same pictures, title untouched.
  const auto shown = Show(Song);
  EXPECT_EQ(shown["pictures"].Size(), 2u);
  EXPECT_EQ(shown["title"].Str(), "Old title");

  // Export writes the bytes as they are stored, to a file or standard output.
  const std::string out = Dir.File("exported.bin");
  result = RunTool({"picture", "export", Song, "1", out});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(ReadFileBytes(out), jpeg);
  result = RunTool({"picture", "export", Song, "0", "-"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The output is compared as raw bytes, zeros included. A line break or message added to standard
  // output would spoil the exported image and fail here.
  EXPECT_EQ(Bytes(result.Out.begin(), result.Out.end()), png);

  // Replace keeps the position; the picture behind it stays as it was.
  result = RunTool({"picture", "replace", Song, "0", bmpFile, "--type", "CoverBack", "--description", "neu"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectAudioUnchanged();
  pictures = Show(Song)["pictures"];
  ASSERT_EQ(pictures.Size(), 2u);
  EXPECT_EQ(pictures[0]["type"].Str(), "CoverBack");
  EXPECT_EQ(pictures[0]["mime"].Str(), "image/bmp");
  EXPECT_EQ(pictures[0]["description"].Str(), "neu");
  EXPECT_EQ(pictures[1]["type"].Str(), "BandLogo");
  result = RunTool({"picture", "export", Song, "1", "-"});
  EXPECT_EQ(Bytes(result.Out.begin(), result.Out.end()), jpeg);
  result = RunTool({"picture", "export", Song, "0", "-"});
  EXPECT_EQ(Bytes(result.Out.begin(), result.Out.end()), bmp);

  // A replacement index past the end changes nothing.
  const Bytes before = ReadFileBytes(Song);
  // With two pictures the valid indices are 0 and 1, so 2 is the first one out of range; replace
  // must not treat it as an add.
  result = RunTool({"picture", "replace", Song, "2", pngFile});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Err.find("no picture at index 2 (the file has 2 pictures)"), std::string::npos) << result.Err;
  EXPECT_EQ(ReadFileBytes(Song), before);

  result = RunTool({"picture", "delete", Song, "0"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  pictures = Show(Song)["pictures"];
  ASSERT_EQ(pictures.Size(), 1u);
  // The picture that was at index 1 has moved up to 0, so indices noted before a delete no longer
  // hold after it.
  EXPECT_EQ(pictures[0]["type"].Str(), "BandLogo");

  // Brings the count back to two, so that "all" has to remove more than the first picture.
  result = RunTool({"picture", "add", Song, pngFile});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  result = RunTool({"picture", "delete", Song, "all"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const auto json = Show(Song);
  EXPECT_EQ(json["pictures"].Size(), 0u);
  EXPECT_EQ(json["title"].Str(), "Old title");
  ExpectAudioUnchanged();

  result = RunTool({"picture", "list", Song});
  EXPECT_EQ(result.Out, Song + ": 0 pictures\n");
}

}  // namespace
