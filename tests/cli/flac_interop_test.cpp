// velloro-tag on FLAC files against other programs: files made by the flac
// encoder still verify (audio MD5) after velloro-tag wrote into them, native
// and in Ogg, and mutagen reads back the same entries and pictures (with the
// pictures' real size); tags written by metaflac and by mutagen (non-ASCII
// text, DATE, TRACKTOTAL/TOTALTRACKS, pictures) read the same in velloro-tag.
// Each test skips when a tool it needs is not installed.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>

#include "cli/json_writer.h"
#include "platform/text.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"
#include "tests/support/flac_builder.h"
#include "tests/support/temp_dir.h"

namespace {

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
using testsupport::WriteFileBytes;
using testsupport::flacbuild::kJpeg37x21;
using testsupport::flacbuild::kPngRgba5x3;

const std::string kMutagenTool = std::string(VELLORO_CLI_TEST_DIR) + "/mutagen_flac_tool.py";

// Decodes the whole file and compares the audio with the MD5 sum in
// STREAMINFO.
void ExpectFlacVerifies(const std::string& file, bool ogg) {
  // With -s flac prints only errors, which then end up in the failure message. The fixture calls
  // both kinds of file song.flac, so the name can't tell flac that the stream is in Ogg; the
  // option has to.
  std::vector<std::string> argv = {"flac", "-t", "-s"};
  if (ogg) argv.push_back("--ogg");
  argv.push_back(file);
  const auto result = RunProcess(argv);
  EXPECT_EQ(result.ExitCode, 0) << "flac -t: " << result.Err;
}

// Runs the helper script and parses all of its output as one JSON value. It throws when the script
// fails, also when mutagen is missing, so callers check HaveTool first.
TJson MutagenDump(const std::string& file, bool ogg = false) {
  std::vector<std::string> argv = {kPython, kMutagenTool, "dump", file};
  if (ogg) argv.push_back("ogg");
  const auto result = RunProcess(argv);
  if (result.ExitCode != 0) throw std::runtime_error("mutagen dump failed: " + result.Err);
  return ParseJson(result.Out);
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // the bytes of non-ASCII text are where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The values of the entries of that name, whatever the case of the name.
std::vector<std::string> Values(const TJson& dump, const std::string& name) {
  // Each entry is a pair of name and value, and repeated names are all collected in file order.
  // Comparing the result with a list of one therefore also proves that the field was not stored
  // twice.
  std::vector<std::string> values;
  const TJson& entries = dump["entries"];
  for (size_t i = 0; i < entries.Size(); ++i) {
    if (Upper(entries[i][0].Str()) == Upper(name)) values.push_back(entries[i][1].Str());
  }
  return values;
}
using Strings = std::vector<std::string>;

TJson ShowJson(const std::string& file) {
  const auto result = RunTool({"show", "--json", file});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  // at(0) throws when the tool printed nothing, which fails the test with a message instead of
  // reading past the end.
  return ParseJson(SplitLines(result.Out).at(0));
}

// The "-" sends the picture to standard output, so the stored bytes can be compared without
// another file. The index counts from 0, as in the JSON list.
Bytes Export(const std::string& file, int index) {
  const auto result = RunTool({"picture", "export", file, std::to_string(index), "-"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  return Bytes(result.Out.begin(), result.Out.end());
}

// A 24-bit bitmap of width x height: big enough that adding it outgrows the
// encoder's padding and forces a rewrite of the file.
Bytes LargeBmp(uint32_t width, uint32_t height) {
  // Bitmap rows are padded to a multiple of four bytes: a width of 5 gives 15, rounded up to 16. A
  // width of 100 gives 300 and needs no padding.
  const uint32_t row = (width * 3 + 3) / 4 * 4;
  // The two headers take 14 and 40 bytes. For 100 x 80 the file is 54 + 300 * 80 = 24054 bytes.
  const uint32_t size = 54 + row * height;
  Bytes b = {'B', 'M'};
  // Appends the lowest n bytes of v, least significant first, as the format wants its numbers.
  auto le = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // File header: the total size, a reserved field and the offset of the pixels. With "BM" it makes
  // 14 bytes.
  le(size, 4), le(0, 4), le(54, 4);
  // Info header, starting with its own length of 40; this line and the next must add up to that
  // (24 + 16), or the pixels would not start at offset 54. The width, height and 24 bits per pixel
  // are what the test later expects to find in the picture block.
  le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(24, 2), le(0, 4), le(row * height, 4);
  le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
  // Bytes that vary over the whole image, so a block that was cut, shifted or written twice can't
  // compare equal by chance.
  for (uint32_t i = 0; i < row * height; ++i) b.push_back(static_cast<uint8_t>(i * 31 + i / 7));
  return b;
}

// Texts with umlauts, CJK and characters beyond the BMP.
const std::string kTitle = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";
const std::string kArtist = "\xe5\x9d\x82\xe6\x9c\xac\xe9\xbe\x8d\xe4\xb8\x80";
const std::string kAlbum = "Emoji \xf0\x9f\x8e\xb5\xf0\x9f\x98\x80";
const std::string kComment = "Kommentar \xc3\xa4\xc3\xb6\xc3\xbc \"zitiert\"";
const std::string kLyrics = "Zeile eins\n\xe7\xac\xac\xe4\xba\x8c\xe8\xa1\x8c\n\xf0\x9f\x8e\xa4";
// Split before "ckseite" because c is a hex digit and would be read as part of the \xbc escape.
const std::string kPictureDescription = "\xe5\xb0\x81\xe9\x9d\xa2 \xf0\x9f\x8e\xa8 R\xc3\xbc" "ckseite";

// The encoder runs once for the whole suite and leaves two byte images, native and Ogg, which the
// tests only read; each test writes its own copy into its own Dir. A missing Fixture stands for
// "flac can't be used", and SetUp then skips the test, so no test body runs with empty byte
// images.
class FlacInterop : public ::testing::Test {
 protected:
  // One second of a tone at 8000 Hz, encoded by flac natively and in Ogg.
  static void SetUpTestSuite() {
    if (!HaveTool("flac")) return;
    Fixture = std::make_unique<testsupport::TTempDir>();
    Bytes pcm;
    // 8000 samples at 8000 Hz are exactly one second, the 1000 ms expected as play time further
    // down.
    for (int i = 0; i < 8000; ++i) {
      // A tone with a small repeatable disturbance of -150 to 150 on top. The peak stays within
      // 9150, well inside 16 bits, so the cast can't overflow.
      const auto sample = static_cast<int16_t>(9000 * std::sin(i * 0.3) + (i * 7919 % 301) - 150);
      // Low byte first, matching --endian=little below. Raw PCM has no header, so flac knows the
      // format only from the options, and the two have to be changed together.
      pcm.push_back(static_cast<uint8_t>(sample & 0xFF));
      pcm.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
    const std::string raw = Fixture->File("tone.pcm");
    WriteFileBytes(raw, pcm);
    for (const bool ogg : {false, true}) {
      const std::string out = Fixture->File(ogg ? "ogg.flac" : "native.flac");
      std::vector<std::string> argv = {"flac",         "-s",        "--force-raw-format", "--endian=little",
                                       "--sign=signed", "--channels=1", "--bps=16",        "--sample-rate=8000"};
      if (ogg) argv.push_back("--ogg");
      argv.insert(argv.end(), {"-o", out, raw});
      const auto result = RunProcess(argv);
      if (result.ExitCode != 0) {
        // Dropping the folder makes every test skip, so an encoder that fails, for example one
        // built without Ogg support, does not show up as a fault of velloro-tag.
        Fixture.reset();
        return;
      }
      (ogg ? OggBytes : NativeBytes) = ReadFileBytes(out);
    }
  }
  static void TearDownTestSuite() { Fixture.reset(); }

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!Fixture) GTEST_SKIP() << "flac not installed";
  }
  // Overwrites Song under the same name for both containers, so the tool has to tell native from
  // Ogg by content. Call it before the first command of a test, and again to drop earlier changes.
  std::string Fresh(bool ogg) {
    WriteFileBytes(Song, ogg ? OggBytes : NativeBytes);
    return Song;
  }

  static inline std::unique_ptr<testsupport::TTempDir> Fixture;
  static inline Bytes NativeBytes;
  static inline Bytes OggBytes;
  // Must stay in front of Song, which is initialised from it.
  testsupport::TTempDir Dir;
  std::string Song = Dir.File("song.flac");
};

// Goes through the same steps for native and Ogg files: set all fields, add two small pictures,
// check, then add a large one and check again. The flac test after each stage shows that the audio
// survived both sizes of change.
TEST_F(FlacInterop, WhatVelloroTagWritesVerifiesAndReadsBackInMutagen) {
  const std::string jpeg = Dir.File("front.jpg");
  const std::string png = Dir.File("back.png");
  const std::string bmp = Dir.File("large.bmp");
  WriteFileBytes(jpeg, kJpeg37x21);
  WriteFileBytes(png, kPngRgba5x3);
  const Bytes large = LargeBmp(100, 80);
  WriteFileBytes(bmp, large);

  for (const bool ogg : {false, true}) {
    SCOPED_TRACE(ogg ? "Ogg FLAC" : "native FLAC");
    Fresh(ogg);
    auto result = RunTool({"set", Song, "--title", kTitle, "--artist", kArtist, "--album", kAlbum, "--album-artist",
                           "Die Band", "--composer", "Komponist \xc3\x9f", "--genre", "Krautrock", "--year", "2004",
                           "--track", "3", "--track-count", "12", "--comment", kComment, "--lyrics", kLyrics});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    result = RunTool({"picture", "add", Song, jpeg, "--type", "Cover", "--description", kPictureDescription});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    result = RunTool({"picture", "add", Song, png, "--type", "CoverBack"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    ExpectFlacVerifies(Song, ogg);

    // Asked inside the test instead of skipping it, so the flac and export checks still run where
    // mutagen is missing.
    if (HaveTool("mutagen")) {
      SCOPED_TRACE("mutagen");
      const TJson dump = MutagenDump(Song, ogg);
      EXPECT_EQ(Values(dump, "TITLE"), Strings{kTitle});
      EXPECT_EQ(Values(dump, "ARTIST"), Strings{kArtist});
      EXPECT_EQ(Values(dump, "ALBUM"), Strings{kAlbum});
      EXPECT_EQ(Values(dump, "ALBUMARTIST"), Strings{"Die Band"});
      EXPECT_EQ(Values(dump, "COMPOSER"), Strings{"Komponist \xc3\x9f"});
      EXPECT_EQ(Values(dump, "GENRE"), Strings{"Krautrock"});
      EXPECT_EQ(Values(dump, "DATE"), Strings{"2004"});
      // The year must go to DATE alone; a second copy under YEAR could later disagree with it.
      EXPECT_TRUE(Values(dump, "YEAR").empty());
      // The encoder's file has no field for the track count, so it is written behind the number.
      // Where TRACKTOTAL or TOTALTRACKS exists, as in the tests below, the count goes there
      // instead.
      EXPECT_EQ(Values(dump, "TRACKNUMBER"), Strings{"3/12"});
      EXPECT_EQ(Values(dump, "COMMENT"), Strings{kComment});
      EXPECT_EQ(Values(dump, "LYRICS"), Strings{kLyrics});
      // rfind with position 0 can match only at the very start, which makes this a test for a
      // prefix; the version behind it may differ from one flac to another.
      EXPECT_EQ(dump["vendor"].Str().rfind("reference libFLAC", 0), 0u);  // the encoder's, kept
      if (!ogg) {
        const TJson& pictures = dump["pictures"];
        ASSERT_EQ(pictures.Size(), 2u);
        EXPECT_EQ(pictures[0]["type"].Int(), 3);
        EXPECT_EQ(pictures[0]["mime"].Str(), "image/jpeg");
        EXPECT_EQ(pictures[0]["desc"].Str(), kPictureDescription);
        // No size was given on the command line: width, height and depth have to come from the
        // image data itself.
        EXPECT_EQ(pictures[0]["width"].Int(), 37);
        EXPECT_EQ(pictures[0]["height"].Int(), 21);
        EXPECT_EQ(pictures[0]["depth"].Int(), 24);
        EXPECT_EQ(pictures[0]["data"].Str(), Hex(kJpeg37x21));
        EXPECT_EQ(pictures[1]["type"].Int(), 4);
        EXPECT_EQ(pictures[1]["mime"].Str(), "image/png");
        EXPECT_EQ(pictures[1]["width"].Int(), 5);
        EXPECT_EQ(pictures[1]["height"].Int(), 3);
        // Four channels of 8 bits, since this PNG has alpha; the JPEG above has 24.
        EXPECT_EQ(pictures[1]["depth"].Int(), 32);
        EXPECT_EQ(pictures[1]["data"].Str(), Hex(kPngRgba5x3));
      }
    }
    // Pictures in Ogg FLAC are beyond mutagen; velloro-tag's own reading
    // checks them there.
    const TJson json = ShowJson(Song);
    ASSERT_EQ(json["pictures"].Size(), 2u);
    EXPECT_EQ(json["pictures"][0]["description"].Str(), kPictureDescription);
    EXPECT_EQ(Export(Song, 0), kJpeg37x21);
    EXPECT_EQ(Export(Song, 1), kPngRgba5x3);

    // A picture larger than the encoder's padding: the whole file is
    // rewritten, and the audio still verifies.
    result = RunTool({"picture", "add", Song, bmp, "--type", "Media"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    ExpectFlacVerifies(Song, ogg);
    // A new picture goes to the end, so it is found at index 2 and the first two keep their
    // places.
    EXPECT_EQ(Export(Song, 2), large);
    if (HaveTool("mutagen")) {
      const TJson dump = MutagenDump(Song, ogg);
      EXPECT_EQ(Values(dump, "TITLE"), Strings{kTitle});
      if (!ogg) {
        ASSERT_EQ(dump["pictures"].Size(), 3u);
        EXPECT_EQ(dump["pictures"][2]["type"].Int(), 6);
        EXPECT_EQ(dump["pictures"][2]["width"].Int(), 100);
        EXPECT_EQ(dump["pictures"][2]["height"].Int(), 80);
        EXPECT_EQ(dump["pictures"][2]["depth"].Int(), 24);
      }
    }
  }
}

TEST_F(FlacInterop, TagsWrittenByMetaflacReadTheSameInVelloroTag) {
  if (!HaveTool("metaflac")) GTEST_SKIP() << "metaflac not installed";
  Fresh(false);
  const std::string png = Dir.File("front.png");
  WriteFileBytes(png, kPngRgba5x3);
  // The texts are UTF-8 already: no conversion from the locale's charset.
  auto result = RunProcess({"metaflac", "--no-utf8-convert", "--remove-all-tags", Song});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The date is a full one and the count has its own field, to see that the tool reads the year
  // out of the former and joins the latter to the track number. The empty part in the picture
  // argument leaves it to metaflac to find the image size.
  result = RunProcess({"metaflac", "--no-utf8-convert", "--set-tag=TITLE=" + kTitle, "--set-tag=ARTIST=" + kArtist,
                       "--set-tag=ALBUM=" + kAlbum, "--set-tag=GENRE=Ambient", "--set-tag=COMMENT=" + kComment,
                       "--set-tag=DATE=2004-05-06", "--set-tag=TRACKNUMBER=7", "--set-tag=TRACKTOTAL=9",
                       "--import-picture-from=3|image/png|" + kPictureDescription + "||" + png, Song});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;

  TJson json = ShowJson(Song);
  EXPECT_EQ(json["status"].Str(), "Success");
  EXPECT_EQ(json["editor"].Str(), "TFLACEditor");
  EXPECT_EQ(json["title"].Str(), kTitle);
  EXPECT_EQ(json["artist"].Str(), kArtist);
  EXPECT_EQ(json["album"].Str(), kAlbum);
  EXPECT_EQ(json["genre"].Str(), "Ambient");
  EXPECT_EQ(json["comment"].Str(), kComment);
  EXPECT_EQ(json["year"].Int(), 2004);
  EXPECT_EQ(json["trackNo"].Int(), 7);
  EXPECT_EQ(json["trackCount"].Int(), 9);
  EXPECT_EQ(json["playTime"].Int(), 1000);
  ASSERT_EQ(json["pictures"].Size(), 1u);
  EXPECT_EQ(json["pictures"][0]["type"].Str(), "Cover");
  EXPECT_EQ(json["pictures"][0]["mime"].Str(), "image/png");
  EXPECT_EQ(json["pictures"][0]["description"].Str(), kPictureDescription);
  EXPECT_EQ(Export(Song, 0), kPngRgba5x3);

  // A change through velloro-tag keeps metaflac's conventions: the count in
  // TRACKTOTAL, the year in DATE.
  result = RunTool({"set", Song, "--year", "2005", "--track-count", "10"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectFlacVerifies(Song, false);
  result = RunProcess({"metaflac", "--no-utf8-convert", "--export-tags-to=-", Song});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // Compares the complete list in order. The edited entries must stay in their places, and a YEAR
  // entry or a "7/10" in TRACKNUMBER would fail. The month and day are gone because a new year
  // replaces the whole DATE.
  EXPECT_EQ(SplitLines(result.Out),
            (Strings{"TITLE=" + kTitle, "ARTIST=" + kArtist, "ALBUM=" + kAlbum, "GENRE=Ambient",
                     "COMMENT=" + kComment, "DATE=2005", "TRACKNUMBER=7", "TRACKTOTAL=10"}));
}

TEST_F(FlacInterop, TagsWrittenByMutagenReadTheSameInVelloroTag) {
  if (!HaveTool("mutagen")) GTEST_SKIP() << "mutagen not installed for " << kPython;
  Fresh(false);
  const std::string jpeg = Dir.File("front.jpg");
  const std::string png = Dir.File("logo.png");
  WriteFileBytes(jpeg, kJpeg37x21);
  WriteFileBytes(png, kPngRgba5x3);
  // Lower-case names, as mutagen users often write them; the count in
  // TOTALTRACKS.
  const std::string spec =
      "{\"entries\":[[\"title\"," + Json(kTitle) + "],[\"artist\"," + Json(kArtist) + "],[\"album\"," +
      Json(kAlbum) + "],[\"albumartist\",\"Band \\u00e4\"],[\"composer\",\"Komponist\"],[\"genre\",\"Ambient\"]" +
      ",[\"date\",\"2004-05-06\"],[\"tracknumber\",\"7\"],[\"totaltracks\",\"9\"],[\"comment\"," + Json(kComment) +
      "],[\"lyrics\"," + Json(kLyrics) + "]],\"pictures\":[{\"path\":" + Json(jpeg) +
      ",\"type\":3,\"mime\":\"image/jpeg\",\"desc\":" + Json(kPictureDescription) +
      ",\"width\":37,\"height\":21,\"depth\":24},{\"path\":" + Json(png) +
      ",\"type\":20,\"mime\":\"image/png\",\"desc\":\"\",\"width\":5,\"height\":3,\"depth\":32}]}";
  // The whole tag travels as one JSON argument, with the pictures given by path, so their files
  // have to exist before this call.
  auto result = RunProcess({kPython, kMutagenTool, "write", Song, spec});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;

  TJson json = ShowJson(Song);
  EXPECT_EQ(json["status"].Str(), "Success");
  EXPECT_EQ(json["title"].Str(), kTitle);
  EXPECT_EQ(json["artist"].Str(), kArtist);
  EXPECT_EQ(json["album"].Str(), kAlbum);
  EXPECT_EQ(json["albumArtist"].Str(), "Band \xc3\xa4");
  EXPECT_EQ(json["composer"].Str(), "Komponist");
  EXPECT_EQ(json["genre"].Str(), "Ambient");
  EXPECT_EQ(json["comment"].Str(), kComment);
  EXPECT_EQ(json["lyrics"].Str(), kLyrics);
  EXPECT_EQ(json["year"].Int(), 2004);
  EXPECT_EQ(json["trackNo"].Int(), 7);
  EXPECT_EQ(json["trackCount"].Int(), 9);
  const TJson& pictures = json["pictures"];
  ASSERT_EQ(pictures.Size(), 2u);
  EXPECT_EQ(pictures[0]["type"].Str(), "Cover");
  EXPECT_EQ(pictures[0]["mime"].Str(), "image/jpeg");
  EXPECT_EQ(pictures[0]["description"].Str(), kPictureDescription);
  // Type number 20 in the spec above.
  EXPECT_EQ(pictures[1]["type"].Str(), "Publisher");
  EXPECT_EQ(Export(Song, 0), kJpeg37x21);
  EXPECT_EQ(Export(Song, 1), kPngRgba5x3);

  // One change through velloro-tag: the rest of mutagen's tag, the pictures
  // and the audio stay as they were.
  result = RunTool({"set", Song, "--genre", "Drone", "--track-count", "11"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectFlacVerifies(Song, false);
  const TJson dump = MutagenDump(Song);
  EXPECT_EQ(Values(dump, "GENRE"), Strings{"Drone"});
  EXPECT_EQ(Values(dump, "TITLE"), Strings{kTitle});
  EXPECT_EQ(Values(dump, "ALBUM"), Strings{kAlbum});
  // The year was not part of the command, so month and day must survive; writing back the parsed
  // 2004 would lose them.
  EXPECT_EQ(Values(dump, "DATE"), Strings{"2004-05-06"});
  EXPECT_EQ(Values(dump, "TRACKNUMBER"), Strings{"7"});
  EXPECT_EQ(Values(dump, "TOTALTRACKS"), Strings{"11"});
  // The new count belongs in the field the file already uses. A TRACKTOTAL next to TOTALTRACKS
  // would leave two counts.
  EXPECT_TRUE(Values(dump, "TRACKTOTAL").empty());
  EXPECT_EQ(Values(dump, "LYRICS"), Strings{kLyrics});
  ASSERT_EQ(dump["pictures"].Size(), 2u);
  EXPECT_EQ(dump["pictures"][0]["data"].Str(), Hex(kJpeg37x21));
  EXPECT_EQ(dump["pictures"][0]["desc"].Str(), kPictureDescription);
  EXPECT_EQ(dump["pictures"][1]["type"].Int(), 20);
  EXPECT_EQ(dump["pictures"][1]["width"].Int(), 5);
}

// A total sample count beyond 32 bits (a 27-hour recording at 48 kHz needs
// 33) reads in full, as mutagen reads it; flac's file gets such a count
// written into its STREAMINFO.
TEST_F(FlacInterop, LongRecordingsKeepEvery36BitsOfTheSampleCount) {
  if (!HaveTool("mutagen")) GTEST_SKIP() << "mutagen not installed for " << kPython;
  // A copy, because NativeBytes is shared by the tests of the suite and must stay as flac wrote
  // it.
  Bytes file = NativeBytes;
  const uint64_t samples = (uint64_t{1} << 32) + 8000;  // 536873 s at 8 kHz
  // The count is the low 36 bits of STREAMINFO bytes 10-17 (the file's 18-25).
  file[21] = static_cast<uint8_t>((file[21] & 0xF0) | (samples >> 32));
  // The lower 32 bits, highest byte first: 8000 is 0x1F40, so these bytes become 00 00 1F 40, and
  // the 1 above them sits in the low half of byte 21. A reader that kept only 32 bits would report
  // one second.
  for (int i = 0; i < 4; ++i) file[22 + i] = static_cast<uint8_t>(samples >> (24 - 8 * i));
  // The header now promises far more samples than the file holds, so this test compares only what
  // is read from it and does not run the flac check.
  WriteFileBytes(Song, file);
  const auto read = RunProcess({kPython, "-c",
                                "import sys, mutagen.flac as m; f = m.FLAC(sys.argv[1]); "
                                "print(f.info.total_samples); print(round(f.info.length * 1000))",
                                Song});
  ASSERT_EQ(read.ExitCode, 0) << read.Err;
  // Makes sure the count was written into the right bits before the length is compared; otherwise
  // both programs could agree on a wrong file.
  ASSERT_EQ(SplitLines(read.Out).at(0), std::to_string(samples));
  // 4294975296 samples at 8 per millisecond give exactly 536871912 ms, so rounding can't make the
  // two programs differ.
  EXPECT_EQ(std::to_string(ShowJson(Song)["playTime"].Int()), SplitLines(read.Out).at(1));
}

// Fields metaflac stored twice: velloro-tag shows the first value (mutagen
// and metaflac list both). Setting a field replaces every entry of its name,
// so the others then show the new value alone; clearing it removes them
// all.
TEST_F(FlacInterop, SettingARepeatedFieldReplacesEveryEntry) {
  if (!HaveTool("metaflac")) GTEST_SKIP() << "metaflac not installed";
  Fresh(false);
  // The second artist has a lower-case name and the two genres are not next to each other:
  // replacing must match names whatever their case and look through the whole list, not just at
  // neighbours.
  auto result = RunProcess({"metaflac", "--remove-all-tags", "--set-tag=ARTIST=First", "--set-tag=GENRE=Rock",
                            "--set-tag=artist=Second", "--set-tag=GENRE=Jazz", "--set-tag=TITLE=t", Song});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const TJson json = ShowJson(Song);
  EXPECT_EQ(json["artist"].Str(), "First");
  EXPECT_EQ(json["genre"].Str(), "Rock");

  result = RunTool({"set", Song, "--artist", "New", "--genre", ""});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectFlacVerifies(Song, false);
  result = RunProcess({"metaflac", "--export-tags-to=-", Song});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The new artist stands where the first one was, ahead of TITLE. The cleared genre leaves no
  // "GENRE=" entry behind, which an editor that stores empty values would.
  EXPECT_EQ(SplitLines(result.Out), (Strings{"ARTIST=New", "TITLE=t"}));
}

}  // namespace
