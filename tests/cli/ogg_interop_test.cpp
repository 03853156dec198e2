// velloro-tag on Ogg Vorbis and Opus files against other programs. What it
// writes passes ogginfo, decodes in ffmpeg without a complaint to the same
// audio, keeps the audio pages as they were, and reads back the same in
// mutagen; what oggenc, vorbiscomment, opusenc and mutagen write reads the same
// in velloro-tag and survives an edit. Comment headers that span many pages
// (a picture of about 100 KB) go both ways, and taking the picture out again
// shrinks the header. Chained files, a video beside its sound, FLAC in Ogg,
// repeated fields and legacy COVERART entries read as the other programs
// read them. Every check whose tool is missing is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numbers>
#include <ostream>
#include <stdexcept>

#include "cli/json_writer.h"
#include "platform/text.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"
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

const std::string kMutagenTool = std::string(VELLORO_CLI_TEST_DIR) + "/mutagen_tool.py";

void PutBE32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
void PutLE16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLE32(Bytes& b, uint32_t v) {
  PutLE16(b, v);
  PutLE16(b, v >> 16);
}
void PutText(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

// --- fixtures made here -----------------------------------------------------

// The CRC-32 of zlib and PNG (reflected, polynomial 0xEDB88320).
uint32_t ZlibCrc(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A true-colour PNG of noise, stored without compression so that its size
// is about width * height * 3 bytes; any PNG decoder shows it.
Bytes NoisePng(uint32_t width, uint32_t height) {
  Bytes raw;
  uint32_t seed = width * 7919 + height;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (uint32_t x = 0; x < width * 3; ++x) {
      seed = seed * 1103515245 + 12345;
      raw.push_back(static_cast<uint8_t>(seed >> 16));
    }
  }
  Bytes zlib{0x78, 0x01};
  for (size_t at = 0; at < raw.size();) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    zlib.push_back(at + n == raw.size() ? 1 : 0);  // a stored block, the last one flagged
    PutLE16(zlib, static_cast<uint32_t>(n));
    PutLE16(zlib, static_cast<uint32_t>(~n));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBE32(zlib, (b << 16) | a);

  Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const auto chunk = [&](std::string_view type, const Bytes& data) {
    PutBE32(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    PutText(png, type);
    png.insert(png.end(), data.begin(), data.end());
    PutBE32(png, ZlibCrc(png.data() + start, png.size() - start));
  };
  Bytes header;
  PutBE32(header, width);
  PutBE32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits per sample, RGB
  chunk("IHDR", header);
  chunk("IDAT", zlib);
  chunk("IEND", {});
  return png;
}

// A 440 Hz sine, 16-bit mono at 44.1 kHz, one second unless told.
Bytes SineWave(uint32_t count = 44100) {
  constexpr uint32_t kRate = 44100;
  Bytes samples;
  for (uint32_t i = 0; i < count; ++i) {
    const auto value = static_cast<int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * i / kRate)));
    PutLE16(samples, static_cast<uint16_t>(value));
  }
  Bytes wav;
  PutText(wav, "RIFF");
  PutLE32(wav, static_cast<uint32_t>(36 + samples.size()));
  PutText(wav, "WAVEfmt ");
  PutLE32(wav, 16);
  PutLE16(wav, 1);  // PCM
  PutLE16(wav, 1);  // mono
  PutLE32(wav, kRate);
  PutLE32(wav, kRate * 2);
  PutLE16(wav, 2);
  PutLE16(wav, 16);
  PutText(wav, "data");
  PutLE32(wav, static_cast<uint32_t>(samples.size()));
  wav.insert(wav.end(), samples.begin(), samples.end());
  return wav;
}

// --- the page layer, read independently of the tag code ----------------------

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, not reflected,
// initial value 0, computed with the checksum field zeroed.
uint32_t OggCrc(const Bytes& page) {
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
    crc ^= uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

struct TPage {
  uint8_t Flags = 0;
  int64_t Granule = 0;
  uint32_t Serial = 0;
  uint32_t Number = 0;
  bool ChecksumOk = false;
  Bytes Lacing;
  Bytes Data;
};

uint64_t LE(const Bytes& b, size_t at, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

// Splits a whole file into pages; anything that is not a complete page where
// one should start throws.
std::vector<TPage> SplitPages(const Bytes& file) {
  std::vector<TPage> pages;
  size_t at = 0;
  while (at < file.size()) {
    if (file.size() - at < 27 || std::string_view(reinterpret_cast<const char*>(&file[at]), 4) != "OggS" ||
        file[at + 4] != 0)
      throw std::runtime_error("no page at offset " + std::to_string(at));
    const size_t segments = file[at + 26];
    if (file.size() - at < 27 + segments) throw std::runtime_error("cut page at " + std::to_string(at));
    TPage page;
    page.Flags = file[at + 5];
    page.Granule = static_cast<int64_t>(LE(file, at + 6, 8));
    page.Serial = static_cast<uint32_t>(LE(file, at + 14, 4));
    page.Number = static_cast<uint32_t>(LE(file, at + 18, 4));
    page.Lacing.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 27),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 27 + segments));
    size_t size = 0;
    for (uint8_t v : page.Lacing) size += v;
    const size_t end = at + 27 + segments + size;
    if (end > file.size()) throw std::runtime_error("cut page at " + std::to_string(at));
    page.Data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 27 + segments),
                     file.begin() + static_cast<std::ptrdiff_t>(end));
    const Bytes whole(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(end));
    page.ChecksumOk = OggCrc(whole) == static_cast<uint32_t>(LE(file, at + 22, 4));
    pages.push_back(std::move(page));
    at = end;
  }
  return pages;
}

// Index of the first page after the one on which header packet number
// `headerPackets` ends (the first audio page).
size_t FirstAudioPage(const std::vector<TPage>& pages, int headerPackets) {
  int ended = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    for (uint8_t v : pages[i].Lacing)
      if (v < 255) ++ended;
    if (ended >= headerPackets) return i + 1;
  }
  throw std::runtime_error("the header packets never end");
}

// The stream as a demuxer sees it: pages back to back with valid checksums,
// one serial, numbered from 0 without a gap, the start flag on the first page
// only and the end flag on the last only; the header pages carry granule
// position 0 (-1 where no packet ends), the last header packet ends its page,
// and the audio pages are those of `reference` unchanged but for their
// numbers and checksums. Returns the number of header pages.
size_t ExpectSoundStream(const Bytes& file, const Bytes& reference, int headerPackets) {
  std::vector<TPage> pages;
  std::vector<TPage> referencePages;
  size_t audio = 0;
  size_t referenceAudio = 0;
  try {
    pages = SplitPages(file);
    referencePages = SplitPages(reference);
    audio = FirstAudioPage(pages, headerPackets);
    referenceAudio = FirstAudioPage(referencePages, headerPackets);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return 0;
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_TRUE(pages[i].ChecksumOk);
    EXPECT_EQ(pages[i].Serial, pages[0].Serial);
    EXPECT_EQ(pages[i].Number, i);
    EXPECT_EQ((pages[i].Flags & 0x02) != 0, i == 0);
    EXPECT_EQ((pages[i].Flags & 0x04) != 0, i + 1 == pages.size());
  }
  for (size_t i = 0; i < audio; ++i) {
    SCOPED_TRACE("header page " + std::to_string(i));
    const bool packetEnds = std::any_of(pages[i].Lacing.begin(), pages[i].Lacing.end(), [](uint8_t v) { return v < 255; });
    if (packetEnds)
      EXPECT_EQ(pages[i].Granule, 0);
    else
      EXPECT_TRUE(pages[i].Granule == 0 || pages[i].Granule == -1) << pages[i].Granule;
    // A continued packet is flagged as such.
    EXPECT_EQ((pages[i].Flags & 0x01) != 0, i > 0 && pages[i - 1].Lacing.back() == 255);
  }
  EXPECT_LT(pages[audio - 1].Lacing.back(), 255) << "the last header page ends inside a packet";
  EXPECT_EQ(pages.size() - audio, referencePages.size() - referenceAudio) << "audio page count";
  for (size_t i = audio, j = referenceAudio; i < pages.size() && j < referencePages.size(); ++i, ++j) {
    SCOPED_TRACE("audio page " + std::to_string(i));
    EXPECT_EQ(pages[i].Flags, referencePages[j].Flags);
    EXPECT_EQ(pages[i].Granule, referencePages[j].Granule);
    EXPECT_TRUE(pages[i].Lacing == referencePages[j].Lacing);
    EXPECT_TRUE(pages[i].Data == referencePages[j].Data);
  }
  return audio;
}

// --- the other programs ------------------------------------------------------

void ExpectOgginfoClean(const std::string& file) {
  if (!HaveTool("ogginfo")) return;
  SCOPED_TRACE("ogginfo");
  const auto result = RunProcess({"ogginfo", "-q", file});
  EXPECT_EQ(result.ExitCode, 0);
  // Quiet, it names the file and otherwise reports only warnings and errors.
  for (const auto& line : SplitLines(result.Out + result.Err))
    EXPECT_TRUE(line.empty() || line.starts_with("Processing file")) << line;
}

// What ffmpeg makes of a file: it decodes every stream (attached pictures
// included) without a word, and the result is the MD5 of the decoded audio.
// One run for both: ffmpeg is slow to start.
std::string DecodedAudioMd5(const std::string& file) {
  SCOPED_TRACE("ffmpeg");
  const auto result = RunProcess(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0", "-f", "null", "-", "-map", "0:a", "-f", "md5", "-"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, "");
  EXPECT_TRUE(result.Out.starts_with("MD5=")) << result.Out;
  return result.Out;
}

// `file` after an edit of the file copied to `before`: a sound stream with
// the same audio pages, clean in ogginfo and in ffmpeg, which decodes it to
// `audioMd5` (from DecodedAudioMd5 of `before`; empty without ffmpeg).
// Returns the number of header pages.
size_t ExpectValidEdit(const std::string& file, const std::string& before, int headerPackets,
                       const std::string& audioMd5) {
  const size_t headerPages = ExpectSoundStream(ReadFileBytes(file), ReadFileBytes(before), headerPackets);
  ExpectOgginfoClean(file);
  if (HaveTool("ffmpeg")) {
    EXPECT_EQ(DecodedAudioMd5(file), audioMd5);
  }
  return headerPages;
}

TJson MutagenDump(const std::string& file) {
  const auto result = RunProcess({kPython, kMutagenTool, "dump", file});
  if (result.ExitCode != 0) throw std::runtime_error("mutagen dump failed: " + result.Err);
  return ParseJson(result.Out);
}

// Every value of the comments named `name` (ignoring case) in a mutagen dump.
std::vector<std::string> Values(const TJson& dump, std::string_view name) {
  std::vector<std::string> values;
  for (size_t i = 0; i < dump["comments"].Size(); ++i) {
    const TJson& entry = dump["comments"][i];
    const std::string& entryName = entry[0].Str();
    if (std::equal(entryName.begin(), entryName.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                               std::toupper(static_cast<unsigned char>(b)); }))
      values.push_back(entry[1].Str());
  }
  return values;
}

TJson ShowJson(const std::string& file) {
  const auto result = RunTool({"show", "--json", file});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  return ParseJson(SplitLines(result.Out).at(0));
}

Bytes Export(const std::string& file, int index) {
  const auto result = RunTool({"picture", "export", file, std::to_string(index), "-"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  return Bytes(result.Out.begin(), result.Out.end());
}

void RunOk(const std::vector<std::string>& argv) {
  const auto result = argv.at(0) == "velloro-tag"
                          ? RunTool(std::vector<std::string>(argv.begin() + 1, argv.end()))
                          : RunProcess(argv);
  ASSERT_EQ(result.ExitCode, 0) << argv.at(0) << ": " << result.Err;
}

// Texts with umlauts, CJK and characters beyond the BMP.
const std::string kTitle = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";
const std::string kArtist = "\xe5\x9d\x82\xe6\x9c\xac\xe9\xbe\x8d\xe4\xb8\x80";
const std::string kAlbum = "Emoji \xf0\x9f\x8e\xb5\xf0\x9f\x98\x80";
const std::string kComment = "Kommentar \xc3\xa4\xc3\xb6\xc3\xbc \"zitiert\"";
const std::string kLyrics = "Zeile eins\n\xe7\xac\xac\xe4\xba\x8c\xe8\xa1\x8c\n\xf0\x9f\x8e\xa4";
const std::string kPictureText = "R\xc3\xbc" "ckseite \xf0\x9f\x96\xbc";

// About 100 KB: the comment header spans some thirty pages.
constexpr uint32_t kBigWidth = 190;
constexpr uint32_t kBigHeight = 170;

struct TCodec {
  const char* Name;
  const char* Extension;
  const char* FfmpegEncoder;
  const char* Encoder;  // from vorbis-tools or opus-tools, used when ffmpeg is missing
  int HeaderPackets;
};

void PrintTo(const TCodec& codec, std::ostream* os) { *os << codec.Name; }

const TCodec kVorbis{"Vorbis", "ogg", "libvorbis", "oggenc", 3};
const TCodec kOpus{"Opus", "opus", "libopus", "opusenc", 2};

class OggInterop : public ::testing::TestWithParam<TCodec> {
 protected:
  void SetUp() override {
    const TCodec& codec = GetParam();
    TSource& source = Sources[codec.Name];
    if (!source.Made) {
      source.Made = true;
      const std::string file = Dir.File(std::string("made.") + codec.Extension);
      if (MakeSource(codec, file)) {
        source.File = ReadFileBytes(file);
        if (HaveTool("ffmpeg")) source.AudioMd5 = DecodedAudioMd5(file);
      }
    }
    if (source.File.empty()) GTEST_SKIP() << "neither ffmpeg nor " << codec.Encoder << " can make a source file";
    Song = Dir.File(std::string("song.") + codec.Extension);
    SourceCopy = Dir.File(std::string("source.") + codec.Extension);
    WriteFileBytes(Song, source.File);
    WriteFileBytes(SourceCopy, source.File);
    AudioMd5 = source.AudioMd5;
    WriteFileBytes(BigPng, NoisePng(kBigWidth, kBigHeight));
  }

  // A second of a sine from ffmpeg's own encoder, else from the codec's
  // reference tool.
  bool MakeSource(const TCodec& codec, const std::string& file) {
    if (HaveTool("ffmpeg")) {
      const auto result = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      "sine=frequency=440:duration=1", "-c:a", codec.FfmpegEncoder, file});
      if (result.ExitCode == 0) return true;
    }
    if (!HaveTool(codec.Encoder)) return false;
    const std::string wav = Dir.File("sine.wav");
    WriteFileBytes(wav, SineWave());
    const auto result = std::string(codec.Encoder) == "oggenc"
                            ? RunProcess({"oggenc", "-Q", "-o", file, wav})
                            : RunProcess({"opusenc", "--quiet", wav, file});
    return result.ExitCode == 0;
  }

  // Song after an edit of `before` (the source unless given).
  size_t ExpectValid(const std::string& before = "") {
    return ExpectValidEdit(Song, before.empty() ? SourceCopy : before, GetParam().HeaderPackets, AudioMd5);
  }

  // Made once per codec: the file and the MD5 of its decoded audio.
  struct TSource {
    bool Made = false;
    Bytes File;
    std::string AudioMd5;
  };
  static inline std::map<std::string, TSource> Sources;

  testsupport::TTempDir Dir;
  std::string Song;
  std::string SourceCopy;  // the source file, never changed
  std::string AudioMd5;
  std::string BigPng = Dir.File("big.png");
};

TEST_P(OggInterop, WhatVelloroTagWritesIsAValidStreamThatMutagenReadsTheSame) {
  const std::string smallPng = Dir.File("small.png");
  WriteFileBytes(smallPng, NoisePng(3, 2));
  RunOk({"velloro-tag", "set", Song, "--title", kTitle, "--artist", kArtist, "--album", kAlbum, "--year", "2004",
         "--track", "3", "--track-count", "12", "--comment", kComment, "--lyrics", kLyrics});
  RunOk({"velloro-tag", "picture", "add", Song, BigPng, "--type", "CoverBack", "--description", kPictureText});
  RunOk({"velloro-tag", "picture", "add", Song, smallPng});
  const size_t bigHeaderPages = ExpectValid();
  EXPECT_GT(bigHeaderPages, 20u) << "the picture should take many pages";

  const Bytes big = ReadFileBytes(BigPng);
  const auto expectEntries = [&](const TJson& dump, const std::string& title) {
    EXPECT_EQ(Values(dump, "TITLE"), std::vector<std::string>{title});
    EXPECT_EQ(Values(dump, "ARTIST"), std::vector<std::string>{kArtist});
    EXPECT_EQ(Values(dump, "ALBUM"), std::vector<std::string>{kAlbum});
    EXPECT_EQ(Values(dump, "DATE"), std::vector<std::string>{"2004"});
    EXPECT_EQ(Values(dump, "TRACKNUMBER"), std::vector<std::string>{"3/12"});
    EXPECT_EQ(Values(dump, "COMMENT"), std::vector<std::string>{kComment});
    EXPECT_EQ(Values(dump, "LYRICS"), std::vector<std::string>{kLyrics});
  };
  if (HaveTool("mutagen")) {
    SCOPED_TRACE("mutagen after adding");
    const TJson dump = MutagenDump(Song);
    EXPECT_EQ(dump["codec"].Str(), GetParam().Extension == std::string("opus") ? "opus" : "vorbis");
    expectEntries(dump, kTitle);
    // The encoder's vendor string and entries stay.
    const TJson source = MutagenDump(SourceCopy);
    EXPECT_EQ(dump["vendor"].Str(), source["vendor"].Str());
    for (size_t i = 0; i < source["comments"].Size(); ++i) {
      const std::string& name = source["comments"][i][0].Str();
      EXPECT_EQ(Values(dump, name), Values(source, name)) << name;
    }
    ASSERT_EQ(dump["pictures"].Size(), 2u);
    const TJson& back = dump["pictures"][0];
    EXPECT_EQ(back["type"].Int(), 4);
    EXPECT_EQ(back["mime"].Str(), "image/png");
    EXPECT_EQ(back["desc"].Str(), kPictureText);
    EXPECT_EQ(back["width"].Int(), kBigWidth);
    EXPECT_EQ(back["height"].Int(), kBigHeight);
    EXPECT_EQ(back["depth"].Int(), 24);
    EXPECT_EQ(back["data"].Str(), Hex(big));
    const TJson& front = dump["pictures"][1];
    EXPECT_EQ(front["type"].Int(), 3);
    EXPECT_EQ(front["desc"].Str(), "");
    EXPECT_EQ(front["width"].Int(), 3);
    EXPECT_EQ(front["height"].Int(), 2);
    EXPECT_EQ(front["data"].Str(), Hex(ReadFileBytes(smallPng)));
  }

  // A title of the same length in bytes is written over the old header
  // pages where they are.
  const std::string sameLengthTitle = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xa4ln";
  ASSERT_EQ(sameLengthTitle.size(), kTitle.size());
  const size_t sizeBefore = ReadFileBytes(Song).size();
  RunOk({"velloro-tag", "set", Song, "--title", sameLengthTitle});
  EXPECT_EQ(ExpectValid(), bigHeaderPages);
  EXPECT_EQ(ReadFileBytes(Song).size(), sizeBefore);

  // Taking the big picture out shrinks the header to a page or two; the
  // audio pages move up and are renumbered.
  RunOk({"velloro-tag", "picture", "delete", Song, "0"});
  const size_t smallHeaderPages = ExpectValid();
  EXPECT_LT(smallHeaderPages, 5u);
  EXPECT_LT(ReadFileBytes(Song).size(), ReadFileBytes(SourceCopy).size() + 1000);
  if (HaveTool("mutagen")) {
    SCOPED_TRACE("mutagen after deleting");
    const TJson dump = MutagenDump(Song);
    expectEntries(dump, sameLengthTitle);
    ASSERT_EQ(dump["pictures"].Size(), 1u);
    EXPECT_EQ(dump["pictures"][0]["type"].Int(), 3);
    EXPECT_EQ(dump["pictures"][0]["data"].Str(), Hex(ReadFileBytes(smallPng)));
  }
}

TEST_P(OggInterop, TagsMutagenWritesReadTheSameInVelloroTagAndSurviveAnEdit) {
  if (!HaveTool("mutagen")) GTEST_SKIP() << "mutagen not installed for " << kPython;
  const std::string entries =
      "{\"comments\":[[\"TITLE\"," + Json(kTitle) + "],[\"ARTIST\"," + Json(kArtist) + "],[\"ALBUM\"," +
      Json(kAlbum) + "],[\"ALBUMARTIST\",\"Band \\u00e4\"],[\"COMPOSER\",\"Komponist\"],[\"GENRE\",\"Ambient\"]," +
      "[\"DATE\",\"2004-05-06\"],[\"TRACKNUMBER\",\"3\"],[\"TRACKTOTAL\",\"12\"],[\"COMMENT\"," + Json(kComment) +
      "],[\"LYRICS\"," + Json(kLyrics) + "]],\"pictures\":[{\"path\":" + Json(BigPng) +
      ",\"type\":3,\"mime\":\"image/png\",\"desc\":" + Json(kPictureText) + ",\"width\":" +
      std::to_string(kBigWidth) + ",\"height\":" + std::to_string(kBigHeight) + ",\"depth\":24}]}";
  RunOk({kPython, kMutagenTool, "write-ogg", Song, entries});
  const std::string written = Dir.File("mutagen.bin");
  WriteFileBytes(written, ReadFileBytes(Song));
  ASSERT_GT(ExpectSoundStream(ReadFileBytes(Song), ReadFileBytes(SourceCopy), GetParam().HeaderPackets), 20u)
      << "mutagen's header should span many pages";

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
  EXPECT_EQ(json["year"].Int(), 2004);
  EXPECT_EQ(json["trackNo"].Int(), 3);
  EXPECT_EQ(json["trackCount"].Int(), 12);
  EXPECT_NEAR(static_cast<double>(json["playTime"].Int()), 1000, 10);
  ASSERT_EQ(json["pictures"].Size(), 1u);
  EXPECT_EQ(json["pictures"][0]["type"].Str(), "Cover");
  EXPECT_EQ(json["pictures"][0]["mime"].Str(), "image/png");
  EXPECT_EQ(json["pictures"][0]["description"].Str(), kPictureText);
  EXPECT_TRUE(Export(Song, 0) == ReadFileBytes(BigPng));

  // An edit through velloro-tag changes what it was asked to and nothing
  // else: the date keeps its day, the count stays in its own entry, the
  // picture record is untouched.
  RunOk({"velloro-tag", "set", Song, "--genre", "Drone", "--track-count", "13"});
  EXPECT_GT(ExpectValid(written), 20u);
  TJson dump = MutagenDump(Song);
  EXPECT_EQ(Values(dump, "GENRE"), std::vector<std::string>{"Drone"});
  EXPECT_EQ(Values(dump, "TRACKNUMBER"), std::vector<std::string>{"3"});
  EXPECT_EQ(Values(dump, "TRACKTOTAL"), std::vector<std::string>{"13"});
  EXPECT_EQ(Values(dump, "DATE"), std::vector<std::string>{"2004-05-06"});
  EXPECT_EQ(Values(dump, "TITLE"), std::vector<std::string>{kTitle});
  EXPECT_EQ(Values(dump, "LYRICS"), std::vector<std::string>{kLyrics});
  ASSERT_EQ(dump["pictures"].Size(), 1u);
  EXPECT_EQ(dump["pictures"][0]["width"].Int(), kBigWidth);
  EXPECT_EQ(dump["pictures"][0]["height"].Int(), kBigHeight);
  EXPECT_EQ(dump["pictures"][0]["desc"].Str(), kPictureText);
  EXPECT_EQ(dump["pictures"][0]["data"].Str(), Hex(ReadFileBytes(BigPng)));

  // Taking mutagen's picture out shrinks its many pages to a few.
  RunOk({"velloro-tag", "picture", "delete", Song, "all"});
  EXPECT_LT(ExpectValid(written), 5u);
  dump = MutagenDump(Song);
  EXPECT_EQ(dump["pictures"].Size(), 0u);
  EXPECT_EQ(Values(dump, "GENRE"), std::vector<std::string>{"Drone"});
  EXPECT_EQ(Values(dump, "ARTIST"), std::vector<std::string>{kArtist});
}

INSTANTIATE_TEST_SUITE_P(Ogg, OggInterop, ::testing::Values(kVorbis, kOpus),
                         [](const auto& info) { return std::string(info.param.Name); });

// Files tagged by the codecs' reference tools, all from one second of a sine.
class OggInteropTools : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes(Wav, SineWave()); }

  testsupport::TTempDir Dir;
  std::string Wav = Dir.File("sine.wav");
};

TEST_F(OggInteropTools, VorbisToolsTagsReadInVelloroTagAndSurviveAnEdit) {
  if (!HaveTool("oggenc") || !HaveTool("vorbiscomment")) GTEST_SKIP() << "vorbis-tools not installed";
  struct TCase {
    const char* Name;
    bool ByVorbiscomment;  // else oggenc -c
    std::string TrackNumber;
    std::string TrackTotal;  // empty: no such entry
    std::string Date;
    // Count entries after the count became 13.
    std::vector<std::string> AfterEdit;
  };
  const TCase cases[] = {
      {"oggenc", false, "3", "12", "2004-05-06", {"TRACKNUMBER=3", "TRACKTOTAL=13"}},
      {"vorbiscomment", true, "3/12", "", "2004", {"TRACKNUMBER=3/13"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string song = Dir.File(std::string(c.Name) + ".ogg");
    std::vector<std::string> tags = {"TITLE=" + kTitle, "ARTIST=" + kArtist, "ALBUM=" + kAlbum,
                                     "DATE=" + c.Date, "TRACKNUMBER=" + c.TrackNumber, "COMMENT=" + kComment,
                                     "LYRICS=" + kLyrics, "GENRE=Ambient"};
    if (!c.TrackTotal.empty()) tags.push_back("TRACKTOTAL=" + c.TrackTotal);
    // Both are told the arguments are UTF-8 whatever the locale.
    std::vector<std::string> argv = {"oggenc", "-Q", "--utf8", "-o", song, Wav};
    if (!c.ByVorbiscomment)
      for (const auto& tag : tags) argv.insert(argv.end() - 1, {"-c", tag});
    RunOk(argv);
    if (c.ByVorbiscomment) {
      argv = {"vorbiscomment", "-R", "-w", song};
      for (const auto& tag : tags) argv.insert(argv.end() - 1, {"-t", tag});
      RunOk(argv);
    }
    const std::string before = Dir.File(std::string(c.Name) + ".before");
    WriteFileBytes(before, ReadFileBytes(song));
    const std::string audioMd5 = HaveTool("ffmpeg") ? DecodedAudioMd5(song) : "";

    const auto json = ShowJson(song);
    EXPECT_EQ(json["status"].Str(), "Success");
    EXPECT_EQ(json["title"].Str(), kTitle);
    EXPECT_EQ(json["artist"].Str(), kArtist);
    EXPECT_EQ(json["album"].Str(), kAlbum);
    EXPECT_EQ(json["comment"].Str(), kComment);
    EXPECT_EQ(json["lyrics"].Str(), kLyrics);
    EXPECT_EQ(json["genre"].Str(), "Ambient");
    EXPECT_EQ(json["year"].Int(), 2004);
    EXPECT_EQ(json["trackNo"].Int(), 3);
    EXPECT_EQ(json["trackCount"].Int(), 12);
    EXPECT_NEAR(static_cast<double>(json["playTime"].Int()), 1000, 10);

    RunOk({"velloro-tag", "set", song, "--album", "Neu \xc3\xa4", "--track-count", "13"});
    ExpectValidEdit(song, before, 3, audioMd5);
    const auto listed = RunProcess({"vorbiscomment", "-R", "-l", song});
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    const auto lines = SplitLines(listed.Out);
    std::vector<std::string> expected = {"TITLE=" + kTitle, "ALBUM=Neu \xc3\xa4", "DATE=" + c.Date,
                                         "GENRE=Ambient"};
    expected.insert(expected.end(), c.AfterEdit.begin(), c.AfterEdit.end());
    for (const auto& line : expected) EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(OggInteropTools, OpusencTagsAndPicturesReadInVelloroTagAndSurviveAnEdit) {
  if (!HaveTool("opusenc")) GTEST_SKIP() << "opus-tools not installed";
  const std::string big = Dir.File("big.png");
  const std::string small = Dir.File("small.png");
  WriteFileBytes(big, NoisePng(kBigWidth, kBigHeight));
  WriteFileBytes(small, NoisePng(3, 2));
  const std::string song = Dir.File("opusenc.opus");
  RunOk({"opusenc", "--quiet", "--title", kTitle, "--artist", kArtist, "--album", kAlbum, "--date", "2004-05-06",
         "--tracknumber", "3", "--comment", "TRACKTOTAL=12", "--comment", "LYRICS=" + kLyrics, "--genre", "Ambient",
         "--picture", "4||" + kPictureText + "||" + big, "--picture", small, Wav, song});
  const std::string before = Dir.File("opusenc.before");
  WriteFileBytes(before, ReadFileBytes(song));
  const std::string audioMd5 = HaveTool("ffmpeg") ? DecodedAudioMd5(song) : "";

  const auto json = ShowJson(song);
  EXPECT_EQ(json["status"].Str(), "Success");
  EXPECT_EQ(json["title"].Str(), kTitle);
  EXPECT_EQ(json["artist"].Str(), kArtist);
  EXPECT_EQ(json["album"].Str(), kAlbum);
  EXPECT_EQ(json["lyrics"].Str(), kLyrics);
  EXPECT_EQ(json["genre"].Str(), "Ambient");
  EXPECT_EQ(json["year"].Int(), 2004);
  EXPECT_EQ(json["trackNo"].Int(), 3);
  EXPECT_EQ(json["trackCount"].Int(), 12);
  ASSERT_EQ(json["pictures"].Size(), 2u);
  EXPECT_EQ(json["pictures"][0]["type"].Str(), "CoverBack");
  EXPECT_EQ(json["pictures"][0]["mime"].Str(), "image/png");
  EXPECT_EQ(json["pictures"][0]["description"].Str(), kPictureText);
  EXPECT_EQ(json["pictures"][1]["type"].Str(), "Cover");
  EXPECT_TRUE(Export(song, 0) == ReadFileBytes(big));
  EXPECT_TRUE(Export(song, 1) == ReadFileBytes(small));

  // opusenc leaves room after the entries and marks the pages on which no
  // packet ends with granule position -1; velloro-tag's pages replace them.
  RunOk({"velloro-tag", "set", song, "--title", "Neu", "--comment", kComment});
  ExpectValidEdit(song, before, 2, audioMd5);
  if (HaveTool("mutagen")) {
    SCOPED_TRACE("mutagen");
    const TJson dump = MutagenDump(song);
    EXPECT_EQ(Values(dump, "TITLE"), std::vector<std::string>{"Neu"});
    EXPECT_EQ(Values(dump, "COMMENT"), std::vector<std::string>{kComment});
    EXPECT_EQ(Values(dump, "ARTIST"), std::vector<std::string>{kArtist});
    EXPECT_EQ(Values(dump, "TRACKTOTAL"), std::vector<std::string>{"12"});
    ASSERT_EQ(dump["pictures"].Size(), 2u);
    EXPECT_EQ(dump["pictures"][0]["width"].Int(), kBigWidth);
    EXPECT_EQ(dump["pictures"][0]["height"].Int(), kBigHeight);
    EXPECT_EQ(dump["pictures"][0]["data"].Str(), Hex(ReadFileBytes(big)));
    EXPECT_EQ(dump["pictures"][1]["width"].Int(), 3);
    EXPECT_EQ(dump["pictures"][1]["data"].Str(), Hex(ReadFileBytes(small)));
  }
}

// A chained file (links one after another, as `cat a.ogg b.ogg` makes) plays
// every link, as ffmpeg decodes it: its play time is the sum of the links',
// each as mutagen reads it alone. (Of the chain mutagen reports the first
// link only, ffprobe's duration the last.) The tag is the first link's, and
// an edit keeps every link playing.
TEST_F(OggInteropTools, ChainedFilesPlayEveryLink) {
  const std::string half = Dir.File("half.wav");
  WriteFileBytes(half, SineWave(22050));
  struct TCase {
    const char* Encoder;
    const char* Extension;
  };
  for (const TCase& c : {TCase{"oggenc", "ogg"}, TCase{"opusenc", "opus"}}) {
    SCOPED_TRACE(c.Encoder);
    if (!HaveTool(c.Encoder)) continue;
    std::vector<std::string> parts;
    for (const std::string& wav : {Wav, half}) {
      const std::string part = Dir.File(std::to_string(parts.size()) + "." + c.Extension);
      // Links of a chain have serial numbers of their own; the encoders take
      // theirs from the clock, so two parts made within a second would share
      // one (and no longer be a chain). Each part gets its own.
      const std::string serial = std::to_string(1000 + parts.size());
      if (std::string(c.Encoder) == "oggenc")
        RunOk({"oggenc", "-Q", "-s", serial, "-t", "Link " + std::to_string(parts.size()), "-o", part, wav});
      else
        RunOk({"opusenc", "--quiet", "--serial", serial, "--title", "Link " + std::to_string(parts.size()), wav,
               part});
      parts.push_back(part);
    }
    int64_t linkSum = 0;
    for (const auto& part : parts) {
      const int64_t link = ShowJson(part)["playTime"].Int();
      linkSum += link;
      if (HaveTool("mutagen")) {
        const auto read = RunProcess(
            {kPython, "-c", "import sys, mutagen; print(round(mutagen.File(sys.argv[1]).info.length * 1000))", part});
        ASSERT_EQ(read.ExitCode, 0) << read.Err;
        EXPECT_EQ(SplitLines(read.Out), std::vector<std::string>{std::to_string(link)});
      }
    }
    Bytes chain = ReadFileBytes(parts[0]);
    const Bytes second = ReadFileBytes(parts[1]);
    chain.insert(chain.end(), second.begin(), second.end());
    const std::string song = Dir.File(std::string("chain.") + c.Extension);
    WriteFileBytes(song, chain);

    auto json = ShowJson(song);
    EXPECT_EQ(json["title"].Str(), "Link 0");
    EXPECT_NEAR(static_cast<double>(json["playTime"].Int()), static_cast<double>(linkSum), 1);
    EXPECT_NEAR(static_cast<double>(json["playTime"].Int()), 1500, 1);
    const std::string audioMd5 = HaveTool("ffmpeg") ? DecodedAudioMd5(song) : "";

    RunOk({"velloro-tag", "set", song, "--title", "Chained", "--lyrics", std::string(6000, 'x')});
    json = ShowJson(song);
    EXPECT_EQ(json["title"].Str(), "Chained");
    EXPECT_NEAR(static_cast<double>(json["playTime"].Int()), 1500, 1);
    ExpectOgginfoClean(song);
    if (HaveTool("ffmpeg")) {
      EXPECT_EQ(DecodedAudioMd5(song), audioMd5);
    }
  }
}

// A video file with its sound, renamed .ogg: the tag is the sound stream's
// comment header. An edit changes it, as ffprobe shows per stream, and
// leaves the video's comments and every decoded frame as they were.
TEST_F(OggInteropTools, SoundBesideAVideoIsTheTag) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string song = Dir.File("video.ogg");
  const auto made = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libtheora", "-c:a", "libvorbis", "-t",
                                "1", "-metadata:s:v:0", "title=Picture", "-metadata:s:a:0", "title=Sound",
                                "-metadata:s:a:0", "artist=Band", "-f", "ogg", song});
  if (made.ExitCode != 0) GTEST_SKIP() << "ffmpeg cannot make Theora and Vorbis: " << made.Err;
  const auto frames = [&] {
    const auto result = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", song, "-map", "0", "-f", "framemd5", "-"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    return result.Out;
  };
  // The title of each stream, video first, as ffprobe reads them.
  const auto titles = [&] {
    const auto result = RunProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type:stream_tags=title",
                                    "-of", "json", song});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    const TJson probe = ParseJson(result.Out);
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < probe["streams"].Size(); ++i) {
      const TJson& tags = probe["streams"][i]["tags"];
      std::string title;
      for (const char* key : {"title", "TITLE"})
        if (tags.Has(key)) title = tags[key].Str();
      out[probe["streams"][i]["codec_type"].Str()] = title;
    }
    return out;
  };
  const std::string before = frames();

  auto json = ShowJson(song);
  EXPECT_EQ(json["status"].Str(), "Success");
  EXPECT_EQ(json["title"].Str(), "Sound");
  EXPECT_EQ(json["artist"].Str(), "Band");
  EXPECT_NEAR(static_cast<double>(json["playTime"].Int()), 1000, 1);

  for (const std::string& title : {std::string("Sonne"), std::string(5000, 'y')}) {
    RunOk({"velloro-tag", "set", song, "--title", title});
    EXPECT_EQ(titles(), (std::map<std::string, std::string>{{"audio", title}, {"video", "Picture"}}));
    EXPECT_EQ(ShowJson(song)["artist"].Str(), "Band");
    EXPECT_EQ(frames(), before);
    ExpectOgginfoClean(song);
  }
}

// FLAC in Ogg from the flac tool and from ffmpeg (which leaves the total
// sample count unknown), named .ogg or .oga: it opens, reads its play time
// as mutagen does, and an edit reaches mutagen and keeps the audio.
TEST_F(OggInteropTools, FlacInOggOpensAndSurvivesAnEdit) {
  struct TCase {
    const char* Maker;
    const char* Name;
  };
  int made = 0;
  for (const TCase& c : {TCase{"flac", "flac.ogg"}, TCase{"flac", "flac.oga"}, TCase{"ffmpeg", "ffmpeg.ogg"},
                         TCase{"ffmpeg", "ffmpeg.oga"}}) {
    SCOPED_TRACE(c.Name);
    if (!HaveTool(c.Maker)) continue;
    const std::string song = Dir.File(c.Name);
    const auto result =
        std::string(c.Maker) == "flac"
            ? RunProcess({"flac", "-s", "-f", "--ogg", "-T", "TITLE=Flac title", "-o", song, Wav})
            : RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", Wav, "-c:a", "flac", "-metadata",
                          "TITLE=Flac title", "-f", "ogg", song});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    ++made;
    const std::string audioMd5 = HaveTool("ffmpeg") ? DecodedAudioMd5(song) : "";

    auto json = ShowJson(song);
    EXPECT_EQ(json["status"].Str(), "Success");
    EXPECT_EQ(json["editor"].Str(), "TFLACEditor");
    EXPECT_EQ(json["title"].Str(), "Flac title");
    EXPECT_NEAR(static_cast<double>(json["playTime"].Int()), 1000, 1);
    EXPECT_GT(json["bitrate"].Int(), 0);

    RunOk({"velloro-tag", "set", song, "--title", kTitle, "--artist", kArtist});
    json = ShowJson(song);
    EXPECT_EQ(json["title"].Str(), kTitle);
    if (HaveTool("mutagen")) {
      const auto read = RunProcess({kPython, "-c",
                                    "import sys, mutagen.oggflac as m; f = m.OggFLAC(sys.argv[1]); "
                                    "print(round(f.info.length * 1000)); print(f['title'][0]); print(f['artist'][0])",
                                    song});
      ASSERT_EQ(read.ExitCode, 0) << read.Err;
      EXPECT_EQ(SplitLines(read.Out), (std::vector<std::string>{std::to_string(json["playTime"].Int()), kTitle,
                                                                kArtist}));
    }
    if (HaveTool("ffmpeg")) {
      EXPECT_EQ(DecodedAudioMd5(song), audioMd5);
    }
  }
  if (made == 0) GTEST_SKIP() << "neither flac nor ffmpeg installed";
}

// Fields stored twice: velloro-tag shows the first value (mutagen lists
// both). Setting a field replaces every entry of its name, so mutagen then
// shows the new value alone; clearing it removes them all.
TEST_F(OggInteropTools, SettingARepeatedFieldReplacesEveryEntry) {
  if (!HaveTool("oggenc") || !HaveTool("vorbiscomment") || !HaveTool("mutagen")) GTEST_SKIP() << "vorbis-tools or mutagen missing";
  const std::string song = Dir.File("repeated.ogg");
  RunOk({"oggenc", "-Q", "-o", song, Wav});
  RunOk({"vorbiscomment", "-w", song, "-t", "ARTIST=First", "-t", "GENRE=Rock", "-t", "artist=Second", "-t",
         "GENRE=Jazz", "-t", "TITLE=t"});
  auto json = ShowJson(song);
  EXPECT_EQ(json["artist"].Str(), "First");
  EXPECT_EQ(json["genre"].Str(), "Rock");
  EXPECT_EQ(Values(MutagenDump(song), "ARTIST"), (std::vector<std::string>{"First", "Second"}));

  RunOk({"velloro-tag", "set", song, "--artist", "New", "--genre", ""});
  const TJson dump = MutagenDump(song);
  EXPECT_EQ(Values(dump, "ARTIST"), std::vector<std::string>{"New"});
  EXPECT_EQ(Values(dump, "GENRE"), std::vector<std::string>{});
  EXPECT_EQ(Values(dump, "TITLE"), std::vector<std::string>{"t"});
}

// COVERART entries (base64 of the picture's bytes, COVERARTMIME its type)
// are ordinary entries to mutagen and ffmpeg, not pictures; velloro-tag
// neither counts nor lists them, and an edit keeps them byte for byte.
TEST_F(OggInteropTools, LegacyCoverArtIsNoPictureAndSurvivesAnEdit) {
  if (!HaveTool("oggenc") || !HaveTool("vorbiscomment")) GTEST_SKIP() << "vorbis-tools not installed";
  const std::string song = Dir.File("coverart.ogg");
  RunOk({"oggenc", "-Q", "-o", song, Wav});
  const Bytes png = NoisePng(4, 4);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (size_t i = 0; i < png.size(); i += 3) {
    const uint32_t n = uint32_t{png[i]} << 16 | (i + 1 < png.size() ? uint32_t{png[i + 1]} << 8 : 0) |
                       (i + 2 < png.size() ? png[i + 2] : 0);
    for (size_t k = 0; k < 4; ++k)
      base64 += i + k <= png.size() ? kAlphabet[(n >> (18 - 6 * k)) & 63] : '=';
  }
  RunOk({"vorbiscomment", "-w", song, "-t", "TITLE=Old", "-t", "COVERART=" + base64, "-t", "COVERARTMIME=image/png"});

  const auto json = ShowJson(song);
  EXPECT_EQ(json["pictures"].Size(), 0u);
  const auto listed = RunTool({"picture", "list", song});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_EQ(RunTool({"picture", "export", song, "0", Dir.File("out.png")}).ExitCode, 1);

  RunOk({"velloro-tag", "set", song, "--title", std::string(5000, 'n')});
  RunOk({"velloro-tag", "picture", "delete", song, "all"});
  const auto after = RunProcess({"vorbiscomment", "-l", song});
  ASSERT_EQ(after.ExitCode, 0) << after.Err;
  const auto lines = SplitLines(after.Out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "COVERART=" + base64), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "COVERARTMIME=image/png"), lines.end());
}

}  // namespace
