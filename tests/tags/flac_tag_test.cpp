// FLAC metadata: loading native and Ogg FLAC, the comment entries and
// pictures, the in-place and full-rewrite saves, damaged input, and the
// picture header reader. Fixtures are built byte by byte (tests/support/flac_builder.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_stream.h"
#include "platform/memory_stream.h"
#include "platform/text.h"
#include "tags/flac_picture.h"
#include "tags/flac_tag.h"
#include "tags/ogg_page.h"
#include "tests/support/flac_builder.h"
#include "tests/support/id3v2_builder.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::Bytes;
using namespace testsupport::flacbuild;

namespace {

// --- FLAC fixtures ---

void Add(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes Id3v2Prefix(size_t bodySize) {
  Bytes b = testsupport::ToBytes("ID3");
  Add(b, {4, 0, 0, 0, 0, static_cast<uint8_t>(bodySize >> 7), static_cast<uint8_t>(bodySize & 0x7F)});
  b.resize(10 + bodySize, 0);
  return b;
}

const Bytes kAudio = Audio(20000);
const std::string kVendor = "test vendor 1.0";

struct SeenBlock {
  int type;
  bool last;
  Bytes body;
};

// Walks the metadata blocks after STREAMINFO of a native file; audioOffset is
// where they end.
std::vector<SeenBlock> Blocks(const Bytes& f, size_t& audioOffset, size_t start = 0) {
  std::vector<SeenBlock> out;
  size_t pos = start + 4 + 4 + 34;
  while (pos + 4 <= f.size()) {
    const size_t len = size_t{f[pos + 1]} << 16 | size_t{f[pos + 2]} << 8 | f[pos + 3];
    SeenBlock b{f[pos] & 0x7F, (f[pos] & 0x80) != 0, Bytes(f.begin() + pos + 4, f.begin() + pos + 4 + len)};
    pos += 4 + len;
    const bool last = b.last;
    out.push_back(std::move(b));
    if (last) break;
  }
  audioOffset = pos;
  return out;
}

std::vector<int> Types(const std::vector<SeenBlock>& blocks) {
  std::vector<int> t;
  for (const auto& b : blocks) t.push_back(b.type);
  return t;
}

bool EndsWith(const Bytes& f, const Bytes& tail) {
  return f.size() >= tail.size() && std::equal(tail.begin(), tail.end(), f.end() - tail.size());
}

std::vector<std::string> FilesIn(const testsupport::TTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- Ogg FLAC fixtures ---

struct SeenPage {
  TOggHeader header;
  Bytes data;
  size_t offset;
};

std::vector<SeenPage> OggPages(const Bytes& f) {
  TMemoryStream s{Bytes(f)};
  std::vector<SeenPage> pages;
  TOggHeader h;
  while (true) {
    const size_t at = static_cast<size_t>(s.Position());
    if (!ogg::ReadPageHeader(s, h)) break;
    SeenPage p{h, Bytes(static_cast<size_t>(h.DataSize())), at};
    s.ReadBuffer(p.data.data(), static_cast<int64_t>(p.data.size()));
    EXPECT_EQ(ogg::PageChecksum(h, p.data), h.Checksum) << "page at " << at;
    pages.push_back(std::move(p));
  }
  EXPECT_EQ(s.Position(), s.Size());
  return pages;
}

// The audio pages of a fixture: those with a granule position.
std::vector<SeenPage> AudioPages(const Bytes& f) {
  auto pages = OggPages(f);
  std::erase_if(pages, [](const SeenPage& p) { return p.header.AbsolutePosition == 0; });
  return pages;
}

int64_t BytesWrittenSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading

TEST(FlacTag, LoadsStreamInformationEntriesPicturesAndOtherBlocks) {
  const Bytes file = Flac({{3, Bytes(36, 0xAB)},
                           {4, Comment(kVendor, {"title=First", "ARTIST=A", "Artist=B", "no equals sign", "EMPTY=",
                                                 "Comment=x=y"})},
                           {6, PictureRecord(3, "image/png", "front", kPngRgba5x3)},
                           {1, Bytes(100, 0)}},
                          kAudio);
  TMemoryStream s{Bytes(file)};
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromStream(s), flacresult::Success);
  EXPECT_TRUE(tag.Loaded);
  EXPECT_TRUE(tag.Valid());
  EXPECT_EQ(tag.StreamType, fstNativeFlac);
  EXPECT_EQ(tag.SampleRate(), 44100);
  EXPECT_EQ(tag.Channels(), 2);
  EXPECT_EQ(tag.BitsPerSample(), 16);
  EXPECT_EQ(tag.SampleCount(), 441000);
  EXPECT_DOUBLE_EQ(tag.Playtime(), 10.0);
  EXPECT_EQ(tag.ChannelMode(), u"Stereo");
  EXPECT_EQ(tag.AudioOffset(), static_cast<int64_t>(file.size() - kAudio.size()));
  EXPECT_EQ(tag.AudioSize(), static_cast<int64_t>(kAudio.size()));
  EXPECT_EQ(tag.Bitrate(), 16);  // 20000 bytes in 10 s
  EXPECT_EQ(tag.VendorString, u"test vendor 1.0");
  EXPECT_TRUE(tag.Exists());

  // Names upper-cased, duplicates kept in order, an entry without "=" kept
  // nameless and empty (a save writes its bytes back).
  ASSERT_EQ(tag.Count(), 6);
  EXPECT_EQ(tag.Tags[0]->Name, u"TITLE");
  EXPECT_EQ(tag.Tags[3]->Name, u"");
  EXPECT_EQ(tag.Tags[3]->GetAsText(), u"");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Title"), u"First");
  std::vector<std::u16string> artists;
  ASSERT_TRUE(tag.GetMultipleValues(u"artist", artists));
  EXPECT_EQ(artists, (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"COMMENT"), u"x=y");
  EXPECT_EQ(tag.FrameExists(u"EMPTY"), 4);
  EXPECT_EQ(tag.FrameExists(u"empty"), -1);  // exact match only

  ASSERT_EQ(tag.CoverArtCount(), 1);
  TMemoryStream picture;
  TFlacTagCoverArtInfo info;
  ASSERT_TRUE(tag.GetCoverArt(0, picture, info));
  EXPECT_EQ(picture.Data(), kPngRgba5x3);
  EXPECT_EQ(info.PictureType, 3u);
  EXPECT_EQ(info.MIMEType, u"image/png");
  EXPECT_EQ(info.Description, u"front");
  EXPECT_EQ(info.SizeOfPictureData, kPngRgba5x3.size());
  ASSERT_EQ(tag.aMetaBlockOther.size(), 1u);
  EXPECT_EQ(tag.aMetaBlockOther[0].BlockType, 3);
}

TEST(FlacTag, LoadResultsForUnusualAndBrokenFiles) {
  const Bytes comment = Comment(kVendor, {"TITLE=x"});
  Bytes streamInfoLast = Flac({}, kAudio);
  Bytes unknownType = Flac({{4, comment}, {9, Bytes(10, 0)}, {1, Bytes(10, 0)}}, kAudio);
  Bytes blockPastEnd = Flac({{4, comment}, {1, Bytes(10, 0)}}, {});
  blockPastEnd[blockPastEnd.size() - 10 - 3] = 0x40;  // padding claims 16 KB
  Bytes badCount = Flac({{4, comment}, {1, Bytes(10, 0)}}, kAudio);
  // Entry count 0xFFFFFFFF in a block that holds one entry: nothing may be
  // sized by the count, and the overrun is damage.
  std::fill_n(badCount.begin() + 42 + 4 + 4 + kVendor.size(), 4, 0xFF);
  Bytes entryPastBlock = Flac({{4, comment}, {1, Bytes(10, 0)}}, kAudio);
  entryPastBlock[42 + 4 + 4 + kVendor.size() + 4 + 3] = 0x7F;
  Bytes zeroRate = Flac({{1, Bytes(10, 0)}}, kAudio);
  zeroRate[18] = zeroRate[19] = 0, zeroRate[20] &= 0x0F;
  // A STREAMINFO of 18 bytes (a fuzz run's): a save copying 34 of them took
  // the padding's header along and moved the audio behind a wrong block.
  Bytes shortStreamInfo = Flac({{1, Bytes(4156, 0)}}, kAudio);
  shortStreamInfo[7] = 18;
  Bytes oggVorbis = testsupport::ToBytes("OggS");
  oggVorbis.resize(28, 0);
  Add(oggVorbis, testsupport::ToBytes("\x01vorbis"));
  oggVorbis.resize(200, 0);

  struct Case {
    const char* what;
    Bytes bytes;
    int result;
    bool valid;
  };
  const Case cases[] = {
      {"STREAMINFO is the last block", streamInfoLast, flacresult::NoTagRoom, true},
      {"unknown block type ends the reading", unknownType, flacresult::Success, false},
      {"block longer than the file", blockPastEnd, flacresult::GenericError, true},
      {"hostile entry count", badCount, flacresult::GenericError, true},
      {"entry longer than its block", entryPastBlock, flacresult::GenericError, true},
      {"sample rate 0", zeroRate, flacresult::InvalidStream, false},
      {"STREAMINFO not 34 bytes long", shortStreamInfo, flacresult::InvalidStream, false},
      {"Ogg Vorbis", oggVorbis, flacresult::NotOggFlac, false},
      {"neither marker", testsupport::ToBytes("RIFF....WAVEfmt "), flacresult::InvalidStream, false},
      {"empty", {}, flacresult::FileOpenError, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s{Bytes(c.bytes)};
    TFlacTag tag;
    EXPECT_EQ(tag.LoadFromStream(s), c.result);
    EXPECT_EQ(tag.Valid(), c.valid);
  }
}

// The total sample count is 36 bits wide: a 27-hour recording at 48 kHz
// needs more than 32 of them, and cut to 32 its play time would read as a
// few minutes. A count of 0 means "unknown" (ffmpeg writes it so into Ogg
// FLAC, and encoders writing to a pipe into native files): the stream still
// loads and saves; Ogg pages then tell the count by the last granule
// position (12288 in these files), a native file leaves it unknown.
TEST(FlacTag, TotalSampleCountOf36BitsOrUnknown) {
  const uint64_t long36 = (uint64_t{1} << 32) + 88200;  // 97391.6 s at 44.1 kHz
  struct Case {
    const char* what;
    uint64_t stored;
    int64_t native, ogg;
  };
  const Case cases[] = {
      {"36 bits", long36, static_cast<int64_t>(long36), static_cast<int64_t>(long36)},
      {"unknown", 0, 0, 12288},
  };
  for (const auto& c : cases) {
    const Bytes info = StreamInfo(44100, 2, 16, c.stored);
    Bytes native = Flac({{4, Comment(kVendor, {"TITLE=a"})}, {1, Bytes(10, 0)}}, kAudio);
    std::copy(info.begin(), info.end(), native.begin() + 8);
    Bytes ogg = OggFlac({{4, Comment(kVendor, {"TITLE=a"})}, {1, Bytes(10, 0)}}, 3);
    // STREAMINFO sits after the page header (28 bytes), the 9 bytes of the
    // Ogg FLAC packet head and "fLaC" with its block header.
    std::copy(info.begin(), info.end(), ogg.begin() + 28 + 9 + 8);
    ASSERT_TRUE(ogg::RefreshPageChecksum(std::span<uint8_t>(ogg.data(), 28 + 51)));
    for (const bool isOgg : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (isOgg ? ", Ogg" : ", native"));
      const int64_t samples = isOgg ? c.ogg : c.native;
      TMemoryStream s{Bytes(isOgg ? ogg : native)};
      TFlacTag tag;
      ASSERT_EQ(tag.LoadFromStream(s), flacresult::Success);
      EXPECT_TRUE(tag.Valid());
      EXPECT_EQ(tag.SampleCount(), samples);
      EXPECT_DOUBLE_EQ(tag.Playtime(), static_cast<double>(samples) / 44100);
      if (samples == 0) {
        EXPECT_EQ(tag.Bitrate(), 0);  // nothing to divide by
      }
      // The bits above the count (bits per sample) stay out of it.
      EXPECT_EQ(tag.BitsPerSample(), 16);
      tag.SetTextFrameText(u"TITLE", u"b");
      ASSERT_EQ(tag.SaveToStream(s), flacresult::Success);
      TFlacTag again;
      ASSERT_EQ(again.LoadFromStream(s), flacresult::Success);
      EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), u"b");
    }
  }
}

// Every cut of a file with all kinds of blocks loads without a crash, buffered
// or not, and only the complete metadata gives success.
TEST(FlacTag, EveryTruncationLoadsSafely) {
  const Bytes file = Flac({{3, Bytes(18, 1)},
                           {4, Comment(kVendor, {"TITLE=abc", "ARTIST=def"})},
                           {6, PictureRecord(3, "image/jpeg", "", kJpeg37x21)},
                           {1, Bytes(30, 0)}},
                          Audio(16));
  const size_t metadataEnd = file.size() - 16;
  for (size_t n = 0; n < file.size(); ++n) {
    for (bool buffered : {true, false}) {
      TMemoryStream s{Bytes(file.begin(), file.begin() + n)};
      TFlacTag tag;
      const int r = tag.LoadFromStream(s, buffered);
      EXPECT_EQ(r == flacresult::Success, n >= metadataEnd) << n;
    }
  }
}

TEST(FlacTag, MissingFileGivesFileOpenError) {
  testsupport::TTempDir dir;
  TFlacTag tag;
  EXPECT_EQ(tag.LoadFromFile(dir.File("none.flac")), flacresult::FileOpenError);
  EXPECT_EQ(tag.SaveToFile(dir.File("none.flac")), flacresult::FileOpenError);
  EXPECT_TRUE(FilesIn(dir).empty());
}

// ---------------------------------------------------------------------------
// Entries

TEST(FlacTag, EntryEditingRules) {
  TFlacTag tag;
  tag.AddTextTag(u"ARTIST", u"one");
  tag.AddTextTag(u"GENRE", u"Rock");
  tag.AddTextTag(u"artist", u"two");
  tag.AddTextTag(u"GENRE", u"Jazz");
  // Reading gives the first entry of a name. Setting replaces every entry
  // of it, the first keeping its place: other programs show them all, and
  // would show "changed" beside "two".
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"artist"), u"one");
  tag.SetTextFrameText(u"Artist", u"changed");
  std::vector<std::u16string> values;
  tag.GetMultipleValues(u"ARTIST", values);
  EXPECT_EQ(values, (std::vector<std::u16string>{u"changed"}));
  EXPECT_EQ(tag.FrameExists(u"ARTIST"), 0);
  EXPECT_EQ(tag.Count(), 3);

  tag.SetTextFrameText(u"genre", u"");  // an empty text deletes every match
  EXPECT_FALSE(tag.GetMultipleValues(u"GENRE", values));
  EXPECT_EQ(tag.Count(), 1);
  tag.SetTextFrameText(u"ALBUM", u"");  // no match, empty text: nothing appended
  EXPECT_EQ(tag.FrameExists(u"ALBUM"), -1);

  tag.SetMultipleValues(u"Genre", {u"Rock", u"Jazz"});
  tag.SetMultipleValues(u"GENRE", {u"Pop"});
  tag.GetMultipleValues(u"genre", values);
  EXPECT_EQ(values, (std::vector<std::u16string>{u"Pop"}));
  EXPECT_TRUE(tag.DeleteFrameByName(u"genre"));
  EXPECT_FALSE(tag.DeleteFrameByName(u"genre"));
  EXPECT_FALSE(tag.DeleteFrame(7));

  tag.SetListFrameText(u"INVOLVED", {u"Producer=Ann", u"Mixer=Bob"});
  std::vector<std::u16string> list;
  ASSERT_TRUE(tag.ReadFrameByNameAsList(u"involved", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"Producer=Ann", u"Mixer=Bob"}));
  const int i = tag.FrameExists(u"INVOLVED");
  EXPECT_EQ(tag.Tags[i]->Stream.Data(), testsupport::ToBytes("Producer\r\nAnn\r\nMixer\r\nBob\r\n"));

  // Control bytes other than CR and LF read as spaces.
  TVorbisComment* c = tag.AddTag(u"X");
  c->Stream.Assign(testsupport::ToBytes("a\tb\r\nc\x01"));
  c->Format = vcfText;
  EXPECT_EQ(c->GetAsText(), u"a b\r\nc ");
  EXPECT_TRUE(c->AlreadyParsed);
  tag.ReSetAlreadyParsedState();
  EXPECT_FALSE(c->AlreadyParsed);
  c->Format = vcfBinary;
  EXPECT_EQ(c->GetAsText(), u"");
  EXPECT_TRUE(c->Delete());
  EXPECT_EQ(tag.FrameExists(u"X"), -1);
}

// What a save writes into the comment block: upper-case names for new
// entries, no empty entries (nor their count), spaces for control bytes, the
// file's vendor as stored (an empty one too), the default one for a file
// that had no comment block.
TEST(FlacTag, CommentBlockAsWritten) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::string vendor;
  };
  const Case cases[] = {
      {"the file's vendor", {{4, Comment(kVendor, {"TITLE=old"})}, {1, Bytes(500, 0)}}, kVendor},
      {"an empty vendor", {{4, Comment("", {"TITLE=old"})}, {1, Bytes(500, 0)}}, ""},
      {"no comment block", {{1, Bytes(500, 0)}}, "reference libFLAC 1.1.0 20030126"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = Flac(c.blocks, kAudio);
    TMemoryStream s{Bytes(file)};
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromStream(s), flacresult::Success);
    tag.DeleteAllFrames();
    tag.AddTextTag(u"title", u"new\ttitle");
    tag.AddTag(u"EMPTY");  // never given a value
    tag.AddTextTag(u"MiXeD", u"v");
    ASSERT_EQ(tag.SaveToStream(s), flacresult::Success);

    size_t audio = 0;
    const auto blocks = Blocks(s.Data(), audio);
    ASSERT_GE(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].type, 4);
    EXPECT_EQ(blocks[0].body, Comment(c.vendor, {"TITLE=new title", "MIXED=v"}));
    EXPECT_TRUE(EndsWith(s.Data(), kAudio));
  }
}

// ---------------------------------------------------------------------------
// Native saving

// A comment change that fits the padding right after the comment block: the
// file keeps its size, the audio is untouched, the padding takes up the
// difference and keeps its last-block flag.
TEST(FlacTag, InPlaceSaveWithinPadding) {
  for (const bool paddingLast : {true, false}) {
    SCOPED_TRACE(paddingLast);
    testsupport::TTempDir dir;
    const std::string name = dir.File("a.flac");
    std::vector<Block> blocks = {{3, Bytes(18, 7)}, {4, Comment(kVendor, {"TITLE=short"})}, {1, Bytes(300, 0)}};
    if (!paddingLast) blocks.push_back({2, Bytes(12, 'A')});
    const Bytes original = Flac(blocks, kAudio);
    testsupport::WriteFileBytes(name, original);

    for (const char* title : {"a rather longer title than before", "x"}) {
      TFlacTag tag;
      ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
      tag.SetTextFrameText(u"TITLE", std::u16string(title, title + std::strlen(title)));
      ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);
      EXPECT_TRUE(tag.Exists());

      const Bytes now = testsupport::ReadFileBytes(name);
      ASSERT_EQ(now.size(), original.size());
      EXPECT_TRUE(EndsWith(now, kAudio));
      size_t audio = 0;
      const auto seen = Blocks(now, audio);
      EXPECT_EQ(audio, original.size() - kAudio.size());
      ASSERT_EQ(Types(seen), paddingLast ? (std::vector<int>{3, 4, 1}) : (std::vector<int>{3, 4, 1, 2}));
      EXPECT_EQ(seen[1].body, Comment(kVendor, {std::string("TITLE=") + title}));
      EXPECT_EQ(seen[2].last, paddingLast);
      EXPECT_EQ(seen[0].body, Bytes(18, 7));
      EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"a.flac"});
    }
  }
}

// A change that does not fit: a full rewrite with the pictures, the other
// blocks in their old order, the comment and 4092 bytes of padding as the
// last block; the ID3v2 prefix and the audio stay as they were.
TEST(FlacTag, FullRewriteOrderAndPadding) {
  testsupport::TTempDir dir;
  const std::string name = dir.File("b.flac");
  const Bytes prefix = Id3v2Prefix(20);
  const Bytes app = Bytes{'a', 'b', 'c', 'd', 1, 2, 3};
  const Bytes picture = PictureRecord(3, "image/png", "cover", kPngRgba5x3);
  const Bytes original = Flac({{2, app},
                               {4, Comment(kVendor, {"TITLE=t"})},
                               {6, picture},
                               {1, Bytes(8, 0)},
                               {3, Bytes(18, 3)},
                               {5, Bytes(40, 5)}},
                              kAudio, prefix);
  testsupport::WriteFileBytes(name, original);
  ::chmod(name.c_str(), 0640);

  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
  tag.SetTextFrameText(u"TITLE", std::u16string(200, u'x'));
  ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);

  const Bytes now = testsupport::ReadFileBytes(name);
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), now.begin()));
  size_t audio = 0;
  const auto seen = Blocks(now, audio, prefix.size());
  ASSERT_EQ(Types(seen), (std::vector<int>{6, 2, 3, 5, 4, 1}));
  EXPECT_EQ(seen[0].body, picture);
  EXPECT_EQ(seen[1].body, app);
  EXPECT_EQ(seen[3].body, Bytes(40, 5));
  EXPECT_EQ(seen[5].body, Bytes(4092, 0));
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].last, i + 1 == seen.size());
  EXPECT_EQ(now[prefix.size() + 4] & 0x80, 0);  // STREAMINFO not last
  EXPECT_EQ(audio, now.size() - kAudio.size());
  EXPECT_TRUE(EndsWith(now, kAudio));
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"b.flac"});
  EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  TFlacTag again;
  ASSERT_EQ(again.LoadFromFile(name), flacresult::Success);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), std::u16string(200, u'x'));
  EXPECT_EQ(again.CoverArtCount(), 1);
}

// Files whose layout does not allow an in-place save are rewritten, whatever
// the size of the change; zero-length blocks disappear. Two padding blocks
// merge into one, in place.
TEST(FlacTag, LayoutsThatForceARebuild) {
  const Bytes comment = Comment(kVendor, {"TITLE=t"});
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    bool sameSize;
    std::vector<int> typesAfter;
  };
  const std::vector<Case> cases = {
      {"no comment block", {{3, Bytes(18, 0)}, {1, Bytes(2000, 0)}}, false, {3, 4, 1}},
      {"no padding", {{4, comment}, {3, Bytes(18, 0)}}, false, {3, 4, 1}},
      {"zero-length padding", {{4, comment}, {1, {}}}, false, {4, 1}},
      {"zero-length block", {{4, comment}, {2, {}}, {1, Bytes(2000, 0)}}, false, {4, 1}},
      {"padding not after the comment", {{1, Bytes(2000, 0)}, {4, comment}, {3, Bytes(18, 0)}}, true, {3, 4, 1}},
      {"two padding blocks", {{4, comment}, {1, Bytes(500, 0)}, {3, Bytes(18, 0)}, {1, Bytes(700, 0)}}, true, {3, 4, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TTempDir dir;
    const std::string name = dir.File("c.flac");
    const Bytes original = Flac(c.blocks, kAudio);
    testsupport::WriteFileBytes(name, original);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
    tag.SetTextFrameText(u"ALBUM", u"added");
    ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);
    const Bytes now = testsupport::ReadFileBytes(name);
    EXPECT_EQ(now.size() == original.size(), c.sameSize);
    size_t audio = 0;
    const auto seen = Blocks(now, audio);
    EXPECT_EQ(Types(seen), c.typesAfter);
    EXPECT_TRUE(seen.back().last);
    if (!c.sameSize) {
      EXPECT_EQ(seen.back().body.size(), 4092u);
    }
    EXPECT_EQ(audio, now.size() - kAudio.size());
    EXPECT_TRUE(EndsWith(now, kAudio));
    TFlacTag again;
    ASSERT_EQ(again.LoadFromFile(name), flacresult::Success);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"ALBUM"), u"added");
  }
}

TEST(FlacTag, ForceReWriteRewritesEvenWhenItFits) {
  const Bytes original = Flac({{4, Comment(kVendor, {"TITLE=t"})}, {1, Bytes(3000, 0)}}, kAudio);
  TMemoryStream s{Bytes(original)};
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromStream(s), flacresult::Success);
  tag.ForceReWrite = true;
  tag.PaddingSizeToWrite = 100;
  ASSERT_EQ(tag.SaveToStream(s), flacresult::Success);
  size_t audio = 0;
  const auto seen = Blocks(s.Data(), audio);
  ASSERT_EQ(Types(seen), (std::vector<int>{4, 1}));
  EXPECT_EQ(seen[1].body.size(), 100u);
  EXPECT_TRUE(EndsWith(s.Data(), kAudio));
}

// Files that cannot take a tag are refused without being touched.
TEST(FlacTag, UnsaveableFilesStayUntouched) {
  const Bytes streamInfoLast = Flac({}, kAudio);
  const Bytes unknownType = Flac({{4, Comment(kVendor, {})}, {100, Bytes(4, 0)}, {1, Bytes(9, 0)}}, kAudio);
  for (const Bytes& original : {streamInfoLast, unknownType}) {
    testsupport::TTempDir dir;
    const std::string name = dir.File("d.flac");
    testsupport::WriteFileBytes(name, original);
    TFlacTag tag;
    tag.LoadFromFile(name);
    tag.AddTextTag(u"TITLE", u"x");
    EXPECT_EQ(tag.SaveToFile(name), flacresult::GenericError);
    EXPECT_EQ(testsupport::ReadFileBytes(name), original);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"d.flac"});
  }
}

// A full rewrite needs the file to itself; a reader elsewhere keeps it intact.
TEST(FlacTag, FullRewriteRefusedWhileTheFileIsOpenElsewhere) {
  testsupport::TTempDir dir;
  const std::string name = dir.File("e.flac");
  const Bytes original = Flac({{4, Comment(kVendor, {})}}, kAudio);
  testsupport::WriteFileBytes(name, original);
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
  tag.AddTextTag(u"TITLE", u"x");
  {
    TFileStream other(name, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
    EXPECT_EQ(tag.SaveToFile(name), flacresult::NoExclusiveAccess);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(name), original);
  EXPECT_EQ(tag.SaveToFile(name), flacresult::Success);
}

TEST(FlacTag, PicturesSurviveASaveAndCanBeReplaced) {
  const Bytes original = Flac({{4, Comment(kVendor, {})},
                               {6, PictureRecord(3, "image/png", "a", kPngRgba5x3)},
                               {6, PictureRecord(4, "image/bmp", "b", kBmp11x5)},
                               {1, Bytes(10, 0)}},
                              kAudio);
  TMemoryStream s{Bytes(original)};
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromStream(s), flacresult::Success);
  ASSERT_EQ(tag.CoverArtCount(), 2);

  TFlacTagCoverArtInfo info;
  info.PictureType = 3;
  info.MIMEType = u"image/jpeg";
  info.Description = u"Caf\u00e9";
  ASSERT_TRUE(flacpicture::ReadPictureDimensions(kJpeg37x21, info.Width, info.Height, info.ColorDepth));
  TMemoryStream jpeg{Bytes(kJpeg37x21)};
  ASSERT_TRUE(tag.SetCoverArt(0, jpeg, info));
  EXPECT_EQ(tag.MetaBlocksCoverArts[0].CoverArtInfo.SizeOfPictureData, kJpeg37x21.size());
  EXPECT_TRUE(tag.DeleteCoverArt(1));
  EXPECT_FALSE(tag.DeleteCoverArt(1));
  const int added = tag.AddMetaDataCoverArt(nullptr, 0);
  EXPECT_EQ(added, 1);
  TMemoryStream png{Bytes(kPngGrey16Bit7x2)};
  info.PictureType = 4;
  info.MIMEType = u"image/png";
  info.Description.clear();
  ASSERT_TRUE(tag.SetCoverArt(added, png, info));
  ASSERT_EQ(tag.SaveToStream(s), flacresult::Success);

  TFlacTag again;
  ASSERT_EQ(again.LoadFromStream(s), flacresult::Success);
  ASSERT_EQ(again.CoverArtCount(), 2);
  TMemoryStream out;
  TFlacTagCoverArtInfo read;
  ASSERT_TRUE(again.GetCoverArt(0, out, read));
  EXPECT_EQ(out.Data(), kJpeg37x21);
  EXPECT_EQ(read.Description, u"Caf\u00e9");
  EXPECT_EQ(read.Width, 37u);
  EXPECT_EQ(read.Height, 21u);
  EXPECT_EQ(read.ColorDepth, 24u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(again.GetCoverArtInfo(1, read, &bytes));
  EXPECT_EQ(bytes, kPngGrey16Bit7x2);
  EXPECT_EQ(read.PictureType, 4u);
  EXPECT_FALSE(again.GetCoverArt(2, out, read));
  EXPECT_TRUE(EndsWith(s.Data(), kAudio));

  again.DeleteAllCoverArts();
  EXPECT_EQ(again.CoverArtCount(), 0);
}

// A large picture stays in the file at load: its fields are known at once,
// its bytes are read when they are asked for or a save needs them, and only
// from the file that was read.
TEST(FlacTag, LargePicturesAreReadWhenNeeded) {
  const Bytes large = testsupport::Pattern(100000, 7), small(2000, 0x5A);
  const std::vector<Block> layout = {{4, Comment(kVendor, {"TITLE=t"})},
                                     {6, PictureRecord(3, "image/png", "front", large)},
                                     {6, PictureRecord(4, "image/jpeg", "back", small)},
                                     {1, Bytes(300, 0)}};
  const Bytes original = Flac(layout, kAudio);
  testsupport::TTempDir dir;
  const std::string name = dir.File("p.flac");
  const auto expectPictures = [&](TFlacTag& tag) {
    ASSERT_EQ(tag.CoverArtCount(), 2);
    std::vector<uint8_t> bytes;
    TFlacTagCoverArtInfo info;
    ASSERT_TRUE(tag.GetCoverArtInfo(0, info, &bytes));
    EXPECT_EQ(bytes, large);
    ASSERT_TRUE(tag.GetCoverArtInfo(1, info, &bytes));
    EXPECT_EQ(bytes, small);
  };

  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewrite" : "in place");
    testsupport::WriteFileBytes(name, original);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
    EXPECT_TRUE(tag.MetaBlocksCoverArts[0].Deferred());
    EXPECT_FALSE(tag.MetaBlocksCoverArts[1].Deferred());
    EXPECT_EQ(tag.CalculateMetaBlocksSize(false),
              static_cast<int32_t>(8 + PictureRecord(3, "image/png", "front", large).size() +
                                   PictureRecord(4, "image/jpeg", "back", small).size()));
    TFlacTagCoverArtInfo fields;
    ASSERT_TRUE(tag.GetCoverArtFields(0, fields));
    EXPECT_EQ(fields.SizeOfPictureData, large.size());
    EXPECT_EQ(fields.MIMEType, u"image/png");
    EXPECT_EQ(fields.Description, u"front");
    EXPECT_TRUE(tag.MetaBlocksCoverArts[0].Deferred());

    TFlacTag copy;
    copy.Assign(tag);
    tag.SetTextFrameText(u"TITLE", u"A new title");
    tag.ForceReWrite = rewrite;
    ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);
    EXPECT_EQ(testsupport::ReadFileBytes(name).size() == original.size(), !rewrite);
    TFlacTag again;
    ASSERT_EQ(again.LoadFromFile(name), flacresult::Success);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), u"A new title");
    expectPictures(again);
    EXPECT_TRUE(EndsWith(testsupport::ReadFileBytes(name), kAudio));
    // A copy made before the save reads only from the file as it was then.
    TMemoryStream out;
    TFlacTagCoverArtInfo info;
    EXPECT_FALSE(copy.GetCoverArt(0, out, info));
  }

  // The file changed after the load: no bytes are taken from it, and a save
  // is refused without touching it.
  testsupport::WriteFileBytes(name, original);
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
  Bytes changed = original;
  changed[changed.size() - kAudio.size() - 400] ^= 0xFF;  // inside the large picture
  testsupport::WriteFileBytes(name, changed);
  TMemoryStream out;
  TFlacTagCoverArtInfo info;
  EXPECT_FALSE(tag.GetCoverArt(0, out, info));
  EXPECT_EQ(tag.SaveToFile(name), flacresult::GenericError);
  EXPECT_EQ(testsupport::ReadFileBytes(name), changed);
}

TEST(FlacTag, DamagedPictureRecordsAreRefused) {
  const Bytes good = PictureRecord(3, "image/png", "d", kPngRgba5x3);
  TFlacTagCoverArtInfo info;
  ASSERT_TRUE(flacpicture::ParsePictureRecord(good, info));
  // Each cut, and each length field made huge, must fail cleanly.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(flacpicture::ParsePictureRecord(std::span(good).first(n), info)) << n;
  for (size_t at : {size_t{4}, size_t{4 + 4 + 9}, good.size() - kPngRgba5x3.size() - 4}) {
    Bytes bad = good;
    std::fill_n(bad.begin() + at, 4, 0xFF);
    EXPECT_FALSE(flacpicture::ParsePictureRecord(bad, info)) << at;
    EXPECT_EQ(info.PictureData, nullptr);
  }
}

TEST(FlacPicture, DimensionsFromImageHeaders) {
  struct Case {
    const char* what;
    Bytes image;
    uint32_t width, height, depth;
  };
  Bytes topDownBmp = kBmp11x5;
  // Height -5: rows stored from the top.
  topDownBmp[22] = 0xFB, topDownBmp[23] = 0xFF, topDownBmp[24] = 0xFF, topDownBmp[25] = 0xFF;
  // A progressive JPEG (SOF2) after fill bytes, a DHT and a DAC segment.
  const Bytes progressive = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xCC, 0x00, 0x02,
                             0xFF, 0xFF, 0xC2, 0x00, 0x0B, 0x0C, 0x01, 0x2C, 0x02, 0x58, 0x01, 0x01, 0x11, 0x00};
  const std::vector<Case> cases = {
      {"JPEG baseline", kJpeg37x21, 37, 21, 24},
      {"JPEG progressive", progressive, 600, 300, 12},
      {"BMP 24-bit", kBmp11x5, 11, 5, 24},
      {"BMP top-down", topDownBmp, 11, 5, 24},
      {"PNG RGBA", kPngRgba5x3, 5, 3, 32},
      {"PNG grey 16-bit", kPngGrey16Bit7x2, 7, 2, 16},
      {"PNG palette 2-bit", kPngPalette2Bit4x4, 4, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t w = 0, h = 0, d = 0;
    ASSERT_TRUE(flacpicture::ReadPictureDimensions(c.image, w, h, d));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(d, c.depth);
  }

  Bytes badColourType = kPngRgba5x3;
  badColourType[25] = 5;
  const std::vector<std::pair<const char*, Bytes>> failures = {
      {"empty", {}},
      {"JPEG cut before its frame header", Bytes(kJpeg37x21.begin(), kJpeg37x21.begin() + 100)},
      {"JPEG without a frame header", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}},
      {"PNG cut in IHDR", Bytes(kPngRgba5x3.begin(), kPngRgba5x3.begin() + 20)},
      {"PNG with an unknown colour type", badColourType},
      {"BMP cut in its header", Bytes(kBmp11x5.begin(), kBmp11x5.begin() + 20)},
      {"GIF", testsupport::ToBytes("GIF89a\x05\x00\x03\x00")},
  };
  for (const auto& [what, image] : failures) {
    SCOPED_TRACE(what);
    uint32_t w = 500, h = 500, d = 24;
    EXPECT_FALSE(flacpicture::ReadPictureDimensions(image, w, h, d));
    EXPECT_EQ(w, 500u);  // the caller's fallback stays
  }
}

// An in-place save of a large file writes the metadata area only. The figure
// is the bytes the process wrote during SaveToFile (wchar of /proc/self/io).
TEST(FlacTag, InPlaceSaveOfALargeFileWritesOnlyTheMetadata) {
  testsupport::TTempDir dir;
  const std::string name = dir.File("large.flac");
  const Bytes head = Flac({{4, Comment(kVendor, {"TITLE=t"})}, {1, Bytes(8192, 0)}}, Audio(4096));
  testsupport::WriteFileBytes(name, head);
  constexpr int64_t kSize = 60 * 1024 * 1024;
  ASSERT_EQ(::truncate(name.c_str(), kSize), 0);  // sparse: cheap to make

  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
  tag.SetTextFrameText(u"TITLE", u"a new title for a sixty megabyte file");
  tag.AddTextTag(u"ALBUM", u"an album");
  const int64_t before = BytesWrittenSoFar();
  ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);
  const int64_t written = BytesWrittenSoFar() - before;
  if (before < 0) GTEST_SKIP() << "no /proc/self/io";
  RecordProperty("bytes_written", std::to_string(written));
  std::cout << "[ figure ] in-place save of a 60 MB file wrote " << written << " bytes\n";
  EXPECT_LT(written, 64 * 1024);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(name)), kSize);
  TFlacTag again;
  ASSERT_EQ(again.LoadFromFile(name), flacresult::Success);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"ALBUM"), u"an album");
}

// ---------------------------------------------------------------------------
// Ogg FLAC

TEST(FlacTag, OggFlacLoads) {
  const Bytes file = OggFlac({{4, Comment(kVendor, {"TITLE=ogg"})},
                              {6, PictureRecord(3, "image/png", "", kPngRgba5x3)},
                              {1, Bytes(600, 0)}},
                             3);
  TMemoryStream s{Bytes(file)};
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromStream(s), flacresult::Success);
  EXPECT_EQ(tag.StreamType, fstOggFlac);
  EXPECT_TRUE(tag.Valid());
  EXPECT_EQ(tag.SampleRate(), 44100);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"TITLE"), u"ogg");
  EXPECT_EQ(tag.CoverArtCount(), 1);
  EXPECT_EQ(tag.AudioOffset(), static_cast<int64_t>(AudioPages(file)[0].offset));
}

// A change whose header pages plus a padding packet fill the old header
// pages exactly is written in place; the audio pages keep their bytes, and
// their numbers follow the header pages.
TEST(FlacTag, OggFlacExactFitInPlace) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::u16string title;
  };
  const std::vector<Case> cases = {
      {"same page count", {{4, Comment(kVendor, {"TITLE=ogg"})}, {1, Bytes(1000, 0)}}, u"a longer title"},
      // The comment shrinks from two pages to one: audio pages are renumbered.
      {"one page fewer",
       {{4, Comment(kVendor, {"TITLE=" + std::string(4400, 'x')})}, {1, Bytes(100, 0)}},
       std::u16string(4250, u'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TTempDir dir;
    const std::string name = dir.File("f.oga");
    Bytes audioData;
    const Bytes original = OggFlac(c.blocks, 4, &audioData);
    testsupport::WriteFileBytes(name, original);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
    tag.SetTextFrameText(u"TITLE", c.title);
    ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);

    const Bytes now = testsupport::ReadFileBytes(name);
    ASSERT_EQ(now.size(), original.size());
    const auto pages = OggPages(now);
    const auto before = AudioPages(original);
    const auto after = AudioPages(now);
    ASSERT_EQ(after.size(), before.size());
    const uint32_t headerPages = static_cast<uint32_t>(pages.size() - after.size());
    Bytes joined;
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].offset, before[i].offset);
      EXPECT_EQ(after[i].header.PageNumber, headerPages + i);
      EXPECT_EQ(after[i].header.AbsolutePosition, before[i].header.AbsolutePosition);
      Add(joined, after[i].data);
    }
    EXPECT_EQ(joined, audioData);
    for (uint32_t i = 0; i < headerPages; ++i) EXPECT_EQ(pages[i].header.PageNumber, i);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"f.oga"});

    TFlacTag again;
    ASSERT_EQ(again.LoadFromFile(name), flacresult::Success);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), c.title);
    // The first packet counts the header packets that follow it.
    EXPECT_EQ(again.OggFlacHeader().NumberOfHeaderPackets[1], 2);
  }
}

// Older writers let the first audio packets share the page that ends the
// metadata blocks. A save rebuilds the header pages and must carry those
// packets onto the new pages with their granule position, in place as well
// as in a rewrite.
TEST(FlacTag, OggFlacAudioOnTheLastHeaderPageSurvivesASave) {
  const auto headerPackets = [](const TFlacTag& tag) {
    const auto& n = tag.OggFlacHeader().NumberOfHeaderPackets;
    return 1u + (size_t{n[0]} << 8 | n[1]);
  };
  for (const bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "rewrite" : "in place");
    testsupport::TTempDir dir;
    const std::string name = dir.File("old.oga");
    const Bytes modern = OggFlac({{4, Comment(kVendor, {"TITLE=old"})}, {1, Bytes(800, 0)}}, 3);
    const size_t firstAudio = OggPages(modern).size() - 3;
    const Bytes original = testsupport::MergeIntoPrevious(modern, firstAudio);
    testsupport::WriteFileBytes(name, original);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
    const auto before = testsupport::PacketsOf(original);
    const size_t headersBefore = headerPackets(tag);
    tag.SetTextFrameText(u"TITLE", grow ? std::u16string(6000, u'g') : u"new");
    ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);

    const Bytes now = testsupport::ReadFileBytes(name);
    if (!grow) {
      EXPECT_EQ(now.size(), original.size());
    }
    const auto pages = OggPages(now);
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].header.PageNumber, i);
    TFlacTag again;
    ASSERT_EQ(again.LoadFromFile(name), flacresult::Success);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), grow ? std::u16string(6000, u'g') : u"new");
    const auto after = testsupport::PacketsOf(now);
    const size_t headersAfter = headerPackets(again);
    ASSERT_EQ(after.size() - headersAfter, before.size() - headersBefore);
    EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(headersAfter), after.end(),
                           before.begin() + static_cast<std::ptrdiff_t>(headersBefore)))
        << "audio packets or their granule positions changed";
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"old.oga"});
  }
}

TEST(FlacTag, OggFlacRewriteRenumbersAudioPages) {
  testsupport::TTempDir dir;
  const std::string name = dir.File("g.oga");
  Bytes audioData;
  const Bytes original = OggFlac({{4, Comment(kVendor, {"TITLE=t"})}, {3, Bytes(18, 9)}, {1, Bytes(20, 0)}}, 5,
                                 &audioData);
  testsupport::WriteFileBytes(name, original);
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
  tag.SetTextFrameText(u"TITLE", std::u16string(9000, u'z'));  // header grows to three pages
  TMemoryStream cover{Bytes(kJpeg37x21)};
  TFlacTagCoverArtInfo info;
  info.PictureType = 3;
  info.MIMEType = u"image/jpeg";
  ASSERT_TRUE(tag.SetCoverArt(tag.AddMetaDataCoverArt(nullptr, 0), cover, info));
  ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);

  const Bytes now = testsupport::ReadFileBytes(name);
  const auto pages = OggPages(now);
  const auto after = AudioPages(now);
  ASSERT_EQ(after.size(), 5u);
  // First page, comment (three pages), picture, seek table, padding (two pages).
  const uint32_t headerPages = static_cast<uint32_t>(pages.size() - after.size());
  EXPECT_EQ(headerPages, 1u + 3 + 1 + 1 + 1);
  Bytes joined;
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].header.PageNumber, i);
  for (const auto& p : after) Add(joined, p.data);
  EXPECT_EQ(joined, audioData);
  EXPECT_TRUE(after.back().header.TypeFlag & ogg::kLastPage);

  TFlacTag again;
  ASSERT_EQ(again.LoadFromFile(name), flacresult::Success);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), std::u16string(9000, u'z'));
  EXPECT_EQ(again.CoverArtCount(), 1);
  ASSERT_EQ(again.aMetaBlockOther.size(), 1u);  // the seek table; the padding is counted apart
  EXPECT_EQ(again.aMetaBlockOther[0].BlockType, 3);
  EXPECT_EQ(again.OggFlacHeader().NumberOfHeaderPackets[1], 4);
  EXPECT_EQ(again.AudioOffset(), static_cast<int64_t>(after[0].offset));
}

TEST(FlacTag, OggFlacDamageIsReported) {
  const Bytes good = OggFlac({{4, Comment(kVendor, {"TITLE=t"})}, {1, Bytes(20, 0)}}, 2);
  for (size_t n = 0; n < good.size(); n += 7) {
    TMemoryStream s{Bytes(good.begin(), good.begin() + n)};
    TFlacTag tag;
    tag.LoadFromStream(s);  // must not crash or hang
  }
  Bytes badSignature = good;
  badSignature[28 + 1] = 'X';
  Bytes hostileLength = good;
  hostileLength[79 + 27 + 1 + 1] = 0xFF;  // comment block claims 16 MB
  for (const auto& [bytes, result] : std::vector<std::pair<Bytes, int>>{
           {badSignature, flacresult::InvalidStream}, {hostileLength, flacresult::GenericError}}) {
    TMemoryStream s{Bytes(bytes)};
    TFlacTag tag;
    EXPECT_EQ(tag.LoadFromStream(s), result);
  }
}

// ---------------------------------------------------------------------------
// Corpus: real files from other tag libraries' test suites.

namespace {

std::vector<fs::path> FlacCorpus() {
  std::vector<fs::path> files;
  const fs::path root(VELLORO_CORPUS_DIR);
  if (!fs::is_directory(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (ext == ".flac" || ext == ".oga" || ext == ".ogg") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::pair<std::u16string, std::u16string>> Entries(TFlacTag& tag) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (auto& t : tag.Tags)
    if (!t->GetAsText().empty()) out.emplace_back(t->Name, t->GetAsText());
  return out;
}

}  // namespace

TEST(FlacCorpus, EveryFlacAndOggSampleLoadsAndSurvivesASave) {
  const auto files = FlacCorpus();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VELLORO_CORPUS_DIR;
  const std::set<int> known = {flacresult::Success, flacresult::NoTagRoom, flacresult::NotOggFlac,
                               flacresult::InvalidStream, flacresult::GenericError};
  int saved = 0, oggFlac = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    TFlacTag tag;
    const int result = tag.LoadFromFile(path.string());
    EXPECT_TRUE(known.count(result)) << result;
    TFlacTag unbuffered;
    EXPECT_EQ(unbuffered.LoadFromFile(path.string(), false), result);
    EXPECT_EQ(Entries(unbuffered), Entries(tag));
    if (result != flacresult::Success || !tag.Valid()) continue;
    if (tag.StreamType == fstOggFlac) ++oggFlac;

    std::ifstream in(path, std::ios::binary);
    const Bytes original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Bytes audio(original.begin() + tag.AudioOffset(), original.end());
    const auto entries = Entries(tag);
    const int pictures = tag.CoverArtCount();
    tag.AddTextTag(u"VELLORO", u"checked");
    TMemoryStream s{Bytes(original)};
    ASSERT_EQ(tag.SaveToStream(s), flacresult::Success);
    ++saved;
    TFlacTag again;
    ASSERT_EQ(again.LoadFromStream(s), flacresult::Success);
    auto expected = entries;
    expected.emplace_back(u"VELLORO", u"checked");
    EXPECT_EQ(Entries(again), expected);
    EXPECT_EQ(again.CoverArtCount(), pictures);
    EXPECT_EQ(again.SampleCount(), tag.SampleCount());
    if (tag.StreamType == fstNativeFlac) {
      EXPECT_TRUE(EndsWith(s.Data(), audio));
    } else {
      // Same audio page payloads, renumbered.
      Bytes before, after;
      for (const auto& p : OggPages(original)) if (p.offset >= static_cast<size_t>(tag.AudioOffset())) Add(before, p.data);
      for (const auto& p : OggPages(s.Data())) if (p.offset >= static_cast<size_t>(again.AudioOffset())) Add(after, p.data);
      EXPECT_EQ(after, before);
    }
  }
  EXPECT_GT(saved, 5);
  EXPECT_GE(oggFlac, 1);
}

// ---------------------------------------------------------------------------
// Changes that keep every size, damaged audio pages, untouched entries

namespace {

// Every page of an Ogg file with whether its stored checksum matches; unlike
// OggPages, a damaged page is expected here.
struct CheckedPage {
  TOggHeader header;
  Bytes data;
  bool valid;
};

std::vector<CheckedPage> CheckedPages(const Bytes& f) {
  std::vector<CheckedPage> pages;
  size_t end = 0;
  for (auto& p : testsupport::OggPagesOf(f)) {
    const bool valid = ogg::PageChecksum(p.Header, p.Data) == p.Header.Checksum;
    end = p.Offset + static_cast<size_t>(p.Header.HeaderSize()) + p.Data.size();
    pages.push_back({p.Header, std::move(p.Data), valid});
  }
  EXPECT_EQ(end, f.size());
  return pages;
}

// The body of the comment block of a native or Ogg FLAC file.
Bytes CommentBody(const Bytes& f) {
  if (f.size() > 4 && std::memcmp(f.data(), "OggS", 4) == 0) {
    Bytes joined;
    for (const auto& p : CheckedPages(f))
      if (p.header.AbsolutePosition == 0) Add(joined, p.data);
    const size_t at = 51;  // the first packet, then the comment block comes first
    if (joined.size() < at + 4 || (joined[at] & 0x7F) != 4) return {};
    const size_t len = size_t{joined[at + 1]} << 16 | size_t{joined[at + 2]} << 8 | joined[at + 3];
    return Bytes(joined.begin() + at + 4, joined.begin() + static_cast<std::ptrdiff_t>(at + 4 + len));
  }
  size_t audio = 0;
  for (const auto& b : Blocks(f, audio))
    if (b.type == 4) return b.body;
  return {};
}

}  // namespace

// A picture replaced by another of the same size, or given another type or a
// description of the same length, leaves every block size as it was. The
// save must still write it, wherever the comment and padding lie.
TEST(FlacTag, PictureChangesThatKeepEverySizeReachTheFile) {
  struct Picture {
    uint32_t type;
    std::string description;
    Bytes data;
  };
  const Bytes dataA(40, 0xA1), dataB(40, 0xB2), dataC(40, 0xC3);
  const Picture a{3, "a", dataA}, b{4, "b", dataB};
  struct Change {
    const char* what;
    std::vector<Picture> after;  // both pictures after the change
  };
  const std::vector<Change> changes = {
      {"other picture bytes", {{3, "a", dataC}, b}},
      {"other type", {{5, "a", dataA}, b}},
      {"other description", {{3, "z", dataA}, b}},
      {"order swapped", {b, a}},
  };
  const std::vector<Block> layout = {{4, Comment(kVendor, {"TITLE=t"})},
                                     {1, Bytes(200, 0)},
                                     {6, PictureRecord(a.type, "image/png", a.description, a.data)},
                                     {6, PictureRecord(b.type, "image/png", b.description, b.data)}};
  for (const bool ogg : {false, true}) {
    for (const auto& change : changes) {
      SCOPED_TRACE(testing::Message() << (ogg ? "Ogg FLAC, " : "native, ") << change.what);
      testsupport::TTempDir dir;
      const std::string name = dir.File(ogg ? "p.oga" : "p.flac");
      const Bytes original = ogg ? OggFlac(layout, 2) : Flac(layout, kAudio);
      testsupport::WriteFileBytes(name, original);
      TFlacTag tag;
      ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
      for (int i = 0; i < 2; ++i) {
        const Picture& p = change.after[static_cast<size_t>(i)];
        TFlacTagCoverArtInfo info;
        info.PictureType = p.type;
        info.MIMEType = u"image/png";
        info.Description = platform::Utf8ToU16(testsupport::ToBytes(p.description));
        info.Width = 1;
        info.Height = 2;
        info.ColorDepth = 24;
        TMemoryStream picture{Bytes(p.data)};
        const int64_t before = tag.MetaBlocksCoverArts[static_cast<size_t>(i)].Data->Size();
        ASSERT_TRUE(tag.SetCoverArt(i, picture, info));
        ASSERT_EQ(tag.MetaBlocksCoverArts[static_cast<size_t>(i)].Data->Size(), before);
      }
      ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);

      EXPECT_EQ(testsupport::ReadFileBytes(name).size(), original.size());
      TFlacTag again;
      ASSERT_EQ(again.LoadFromFile(name), flacresult::Success);
      ASSERT_EQ(again.CoverArtCount(), 2);
      for (int i = 0; i < 2; ++i) {
        const Picture& p = change.after[static_cast<size_t>(i)];
        TFlacTagCoverArtInfo read;
        Bytes bytes;
        ASSERT_TRUE(again.GetCoverArtInfo(i, read, &bytes));
        EXPECT_EQ(read.PictureType, p.type) << "picture " << i;
        EXPECT_EQ(read.Description, platform::Utf8ToU16(testsupport::ToBytes(p.description))) << "picture " << i;
        EXPECT_EQ(bytes, p.data) << "picture " << i;
      }
    }
  }
}

// An audio page whose stored checksum is wrong must stay recognisably wrong
// when a save gives it a new page number: decoders skip such a page instead
// of playing its garbage. Pages that keep their number keep their bytes.
TEST(FlacTag, OggFlacDamagedAudioPageStaysDamaged) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::u16string title;
  };
  const std::vector<Case> cases = {
      {"rewrite", {{4, Comment(kVendor, {"TITLE=t"})}, {1, Bytes(20, 0)}}, std::u16string(9000, u'z')},
      {"in place, one page fewer",
       {{4, Comment(kVendor, {"TITLE=" + std::string(4400, 'x')})}, {1, Bytes(100, 0)}},
       std::u16string(4250, u'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TTempDir dir;
    const std::string name = dir.File("d.oga");
    Bytes original = OggFlac(c.blocks, 4);
    const auto audio = AudioPages(original);
    ASSERT_EQ(audio.size(), 4u);
    // One flipped bit in the data of the second audio page, checksum left alone.
    const size_t damagedAt = audio[1].offset + audio[1].header.HeaderSize() + 100;
    original[damagedAt] ^= 0x10;
    Bytes damagedData = audio[1].data;
    damagedData[100] ^= 0x10;
    testsupport::WriteFileBytes(name, original);

    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
    tag.SetTextFrameText(u"TITLE", c.title);
    ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);

    const auto pages = CheckedPages(testsupport::ReadFileBytes(name));
    int damaged = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].header.PageNumber, i);
      if (pages[i].data == damagedData) {
        ++damaged;
        EXPECT_FALSE(pages[i].valid) << "the damaged page got a matching checksum";
      } else {
        EXPECT_TRUE(pages[i].valid) << "page " << i;
      }
    }
    EXPECT_EQ(damaged, 1);
    EXPECT_NE(pages.size(), CheckedPages(original).size()) << "the case must renumber the audio pages";
  }

  // A damaged header page cannot be rebuilt without hiding the damage:
  // nothing is written.
  testsupport::TTempDir dir;
  const std::string name = dir.File("h.oga");
  Bytes original = OggFlac(cases[0].blocks, 2);
  original[79 + 27 + 1 + 10] ^= 0x20;  // in the comment block, on the page after the first
  testsupport::WriteFileBytes(name, original);
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
  tag.SetTextFrameText(u"TITLE", u"other");
  EXPECT_EQ(tag.SaveToFile(name), flacresult::GenericError);
  EXPECT_EQ(tag.DamagedHeaderPages(), 1);
  EXPECT_EQ(testsupport::ReadFileBytes(name), original);
}

// Entries the user did not touch go back exactly as the file stored them:
// bytes that are not UTF-8, an entry without "=", an empty entry, the case
// of a name, control bytes, and the vendor string. An entry whose value was
// changed keeps its name's bytes; a new entry gets an upper-case name.
TEST(FlacTag, UntouchedEntriesKeepTheirBytes) {
  const std::string vendor = "vendor \xFF\xFE";
  const std::vector<std::string> stored = {"title=lower-case name", "COMMENT=caf\xE9 in Latin-1", "NOEQUALS", "",
                                           "EMPTY=",                "TAB=a\tb\x01",                "Mixed=\xC3\x28"};
  std::vector<std::string> expected = stored;
  expected[0] = "title=changed";
  expected.push_back("ARTIST=new");
  struct Layout {
    const char* what;
    std::vector<Block> blocks;
    bool ogg;
  };
  const std::vector<Layout> layouts = {
      {"native, in place", {{4, Comment(vendor, stored)}, {1, Bytes(300, 0)}}, false},
      {"native, rewrite", {{4, Comment(vendor, stored)}, {3, Bytes(18, 1)}}, false},
      {"Ogg FLAC", {{4, Comment(vendor, stored)}, {1, Bytes(300, 0)}}, true},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    testsupport::TTempDir dir;
    const std::string name = dir.File("u.flac");
    testsupport::WriteFileBytes(name, layout.ogg ? OggFlac(layout.blocks, 2) : Flac(layout.blocks, kAudio));
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(name), flacresult::Success);
    tag.SetTextFrameText(u"TITLE", u"changed");
    tag.SetTextFrameText(u"ARTIST", u"new");
    ASSERT_EQ(tag.SaveToFile(name), flacresult::Success);
    EXPECT_EQ(CommentBody(testsupport::ReadFileBytes(name)), Comment(vendor, expected));

    // Saved again without a change: the same bytes once more.
    TFlacTag again;
    ASSERT_EQ(again.LoadFromFile(name), flacresult::Success);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), u"changed");
    ASSERT_EQ(again.SaveToFile(name), flacresult::Success);
    EXPECT_EQ(CommentBody(testsupport::ReadFileBytes(name)), Comment(vendor, expected));
  }
}
