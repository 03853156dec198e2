// velloro-tag on WMA files that ffmpeg encodes and mutagen adds a year, a
// track count and a picture to: the values read the same as in ffprobe and
// mutagen, and changing such a file is refused. Skipped where a tool is not
// installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"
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


// Adds attributes ffmpeg's muxer does not write, and prints what mutagen then
// reads, as JSON: texts, the first picture and the stream properties.
const char* const kMutagenScript = R"PY(
import json, struct, sys
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFUnicodeAttribute
path, picture = sys.argv[1], sys.argv[2]
f = ASF(path)
f["WM/Year"] = [ASFUnicodeAttribute("2004-05-01T00:00:00Z")]
f["WM/TrackNumber"] = [ASFUnicodeAttribute("3/12")]
f["WM/Genre"] = [ASFUnicodeAttribute("Krautrock")]
data = open(picture, "rb").read()
mime, desc = "image/png", "Vorderseite \u00fc"
value = struct.pack("<bI", 3, len(data)) + (mime + "\0").encode("utf-16-le") + (desc + "\0").encode("utf-16-le") + data
f["WM/Picture"] = [ASFByteArrayAttribute(value)]
f.save()
f = ASF(path)
out = {k: [str(v) for v in vals] for k, vals in f.tags.items() if k != "WM/Picture"}
pic = f.tags["WM/Picture"][0].value
out["picture_size"] = struct.unpack("<I", pic[1:5])[0]
out["length_ms"] = round(f.info.length * 1000)
out["bitrate"] = f.info.bitrate
print(json.dumps(out))
)PY";

class WMAInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTool("ffmpeg")) return;
    Fixture = std::make_unique<testsupport::TTempDir>();
    const std::string file = Fixture->File("sine.wma");
    const auto result = RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=d=2", "-c:a",
                                    "wmav2", "-metadata", "title=Gr\xc3\xbc\xc3\x9f" "e", "-metadata",
                                    "artist=\xe5\x9d\x82\xe6\x9c\xac", "-metadata", "album=The Album", "-metadata",
                                    "date=2004", "-metadata", "track=3", file});
    if (result.ExitCode == 0) FixtureBytes = ReadFileBytes(file);
  }
  static void TearDownTestSuite() { Fixture.reset(); }

  void SetUp() override {
    if (FixtureBytes.empty()) GTEST_SKIP() << "ffmpeg with the wmav2 encoder is not installed";
    testsupport::WriteFileBytes(Song, FixtureBytes);
  }

  static TJson Show(const std::string& file) {
    const auto result = RunTool({"show", "--json", file});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    return ParseJson(SplitLines(result.Out).at(0));
  }

  static inline std::unique_ptr<testsupport::TTempDir> Fixture;
  static inline Bytes FixtureBytes;
  testsupport::TTempDir Dir;
  std::string Song = Dir.File("song.wma");
};

TEST_F(WMAInterop, FfmpegFileReadsAsFfprobeSeesIt) {
  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  const auto probe = RunProcess({"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", Song});
  ASSERT_EQ(probe.ExitCode, 0) << probe.Err;
  const TJson ff = ParseJson(probe.Out);
  const TJson& tags = ff["format"]["tags"];
  const TJson v = Show(Song);
  EXPECT_EQ(v["editor"].Str(), "TWMAEditor");
  EXPECT_TRUE(v["readOnly"].Bool());
  EXPECT_EQ(v["title"].Str(), tags["title"].Str());
  EXPECT_EQ(v["artist"].Str(), tags["artist"].Str());
  EXPECT_EQ(v["album"].Str(), tags["album"].Str());
  EXPECT_EQ(std::to_string(v["trackNo"].Int()), tags["track"].Str());
  // ffmpeg stores the year under its own name "date", not WM/Year.
  EXPECT_EQ(v["year"].Int(), 0);
  const double seconds = std::strtod(ff["format"]["duration"].Str().c_str(), nullptr);
  EXPECT_NEAR(static_cast<double>(v["playTime"].Int()), seconds * 1000.0, 1.0);
  EXPECT_EQ(v["bitrate"].Int() * 1000, std::stoll(ff["streams"][0]["bit_rate"].Str()));
}

TEST_F(WMAInterop, AttributesAndPictureAddedByMutagenReadTheSame) {
  if (!HaveTool("mutagen")) GTEST_SKIP() << "mutagen not installed";
  const std::string png = Dir.File("cover.png");
  const Bytes pngBytes = clitest::PngBytes();
  testsupport::WriteFileBytes(png, pngBytes);
  const auto result = RunProcess({kPython, "-c", kMutagenScript, Song, png});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const TJson m = ParseJson(result.Out);

  const TJson v = Show(Song);
  EXPECT_EQ(v["title"].Str(), m["Title"][0].Str());
  EXPECT_EQ(v["artist"].Str(), m["Author"][0].Str());
  EXPECT_EQ(v["album"].Str(), m["WM/AlbumTitle"][0].Str());
  EXPECT_EQ(v["genre"].Str(), m["WM/Genre"][0].Str());
  EXPECT_EQ(m["WM/Year"][0].Str(), "2004-05-01T00:00:00Z");
  EXPECT_EQ(v["year"].Int(), 2004);
  EXPECT_EQ(m["WM/TrackNumber"][0].Str(), "3/12");
  EXPECT_EQ(v["trackNo"].Int(), 3);
  EXPECT_EQ(v["trackCount"].Int(), 12);
  EXPECT_EQ(v["playTime"].Int(), m["length_ms"].Int());
  EXPECT_EQ(v["bitrate"].Int() * 1000, m["bitrate"].Int());

  ASSERT_EQ(v["pictures"].Size(), 1u);
  const TJson& picture = v["pictures"][0];
  EXPECT_EQ(picture["type"].Str(), "Cover");
  EXPECT_EQ(picture["mime"].Str(), "image/png");
  EXPECT_EQ(picture["description"].Str(), "Vorderseite \xc3\xbc");
  EXPECT_EQ(picture["size"].Int(), m["picture_size"].Int());
  const auto exported = RunTool({"picture", "export", Song, "0", "-"});
  ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
  EXPECT_EQ(Bytes(exported.Out.begin(), exported.Out.end()), pngBytes);
}

TEST_F(WMAInterop, ChangingAWmaFileIsRefusedAndLeavesItAlone) {
  const auto set = RunTool({"set", Song, "--title", "New"});
  EXPECT_EQ(set.ExitCode, 1);
  EXPECT_NE(set.Err.find("read-only"), std::string::npos) << set.Err;
  const auto add = RunTool({"picture", "delete", Song, "0"});
  EXPECT_NE(add.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(Song), FixtureBytes);
}

// A file with a video beside its sound: the bit rate is the sound stream's,
// as ffprobe gives it for that stream and mutagen reads it, not the file's
// maximum, which counts the video too.
TEST_F(WMAInterop, BitRateIsTheSoundStreamsAsFfprobeAndMutagenRead) {
  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  const std::string file = Dir.File("video.wma");
  const auto made = RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                "-f", "lavfi", "-i", "sine=d=2", "-c:v", "wmv2", "-b:v", "300k", "-c:a", "wmav2",
                                "-b:a", "48k", "-t", "2", file});
  if (made.ExitCode != 0) GTEST_SKIP() << "ffmpeg cannot make WMV2 and WMA: " << made.Err;
  const auto probe = RunProcess({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=bit_rate",
                                 "-of", "csv=p=0", file});
  ASSERT_EQ(probe.ExitCode, 0) << probe.Err;
  const TJson v = Show(file);
  EXPECT_EQ(std::to_string(v["bitrate"].Int() * 1000), SplitLines(probe.Out).at(0));
  if (HaveTool("mutagen")) {
    const auto read = RunProcess({kPython, "-c", "import sys, mutagen.asf as m; print(m.ASF(sys.argv[1]).info.bitrate)",
                                  file});
    ASSERT_EQ(read.ExitCode, 0) << read.Err;
    EXPECT_EQ(std::to_string(v["bitrate"].Int() * 1000), SplitLines(read.Out).at(0));
  }
}

// mutagen puts the first author into the content description and the second
// into the extended one, a small picture into the extended content
// description and one over 64 KB into the metadata library, which lies in
// the header extension before both. Both values and pictures read in
// mutagen's order: the first author is the artist, the small picture first.
TEST_F(WMAInterop, ValuesInSeveralHeaderObjectsReadInMutagensOrder) {
  if (!HaveTool("mutagen")) GTEST_SKIP() << "mutagen not installed";
  const char* const kScript = R"PY(
import struct, sys
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFUnicodeAttribute
f = ASF(sys.argv[1])
def picture(kind, size, desc):
    data = b"\x89PNG\r\n\x1a\n" + bytes(i % 251 for i in range(size))
    return ASFByteArrayAttribute(struct.pack("<bI", kind, len(data)) + "image/png\0".encode("utf-16-le") +
                                 (desc + "\0").encode("utf-16-le") + data)
f["Author"] = [ASFUnicodeAttribute("First author"), ASFUnicodeAttribute("Second author")]
f["WM/Picture"] = [picture(3, 100, "front"), picture(4, 70000, "back")]
f.save()
f = ASF(sys.argv[1])
print(f["Author"][0])
for p in f["WM/Picture"]:
    print(p.value[0])
)PY";
  const auto result = RunProcess({kPython, "-c", kScript, Song});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(SplitLines(result.Out), (std::vector<std::string>{"First author", "3", "4"}));

  const TJson v = Show(Song);
  EXPECT_EQ(v["artist"].Str(), "First author");
  ASSERT_EQ(v["pictures"].Size(), 2u);
  EXPECT_EQ(v["pictures"][0]["type"].Str(), "Cover");
  EXPECT_EQ(v["pictures"][0]["description"].Str(), "front");
  EXPECT_EQ(v["pictures"][1]["type"].Str(), "CoverBack");
  EXPECT_EQ(v["pictures"][1]["description"].Str(), "back");
}

}  // namespace
