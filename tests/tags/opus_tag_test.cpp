// The Ogg Vorbis / Opus comment tag: reading the header pages, entries and
// pictures, rebuilding the comment pages in place or by a rewrite, and every
// Ogg sample of the shared corpus.
#include "tags/opus_tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/memory_stream.h"
#include "platform/text.h"
#include "tags/base64.h"
#include "tags/flac_picture.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::Bytes;

namespace {

using testsupport::Append;
using testsupport::AppendLE32;
using testsupport::AudioPages;
using testsupport::CommentPacket;
using testsupport::Filled;
using testsupport::OpusFile;
using testsupport::OpusHead;
using testsupport::SetupPacket;
using testsupport::TOggBuilder;
using testsupport::VorbisFile;
using testsupport::VorbisHead;
constexpr uint32_t kSerial = testsupport::kOggSerial;

struct TPage {
  TOggHeader header;
  Bytes data;
  int64_t offset;
};

// The pages of a file with whether each stored checksum matches.
std::vector<std::pair<TPage, bool>> CheckedPages(const Bytes& file) {
  std::vector<std::pair<TPage, bool>> pages;
  for (auto& p : testsupport::OggPagesOf(file)) {
    const bool valid = ogg::PageChecksum(p.Header, p.Data) == p.Header.Checksum;
    pages.emplace_back(TPage{p.Header, std::move(p.Data), static_cast<int64_t>(p.Offset)}, valid);
  }
  return pages;
}

// Every page of an Ogg file; each checksum and the absence of stray bytes
// are checked on the way.
std::vector<TPage> ReadPages(const Bytes& file, bool strict = true) {
  std::vector<TPage> pages;
  size_t end = 0;
  for (const auto& [page, valid] : CheckedPages(file)) {
    EXPECT_TRUE(valid) << "page " << pages.size();
    end = static_cast<size_t>(page.offset + page.header.HeaderSize()) + page.data.size();
    pages.push_back(page);
  }
  if (strict) {
    EXPECT_EQ(end, file.size()) << "bytes after the last page";
  }
  return pages;
}

// Pages of one serial must count up from 0 without gaps.
void ExpectConsecutiveNumbers(const std::vector<TPage>& pages) {
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].header.PageNumber, i) << "page " << i;
}

struct TEntry {
  std::u16string name;
  std::string value;
  bool operator==(const TEntry&) const = default;
};
std::vector<TEntry> Entries(const TOpusTag& tag) {
  std::vector<TEntry> out;
  for (const auto& f : tag.Frames)
    out.push_back({f->Name, std::string(f->Stream.Data().begin(), f->Stream.Data().end())});
  return out;
}

int LoadBytes(TOpusTag& tag, const Bytes& bytes) {
  TMemoryStream s{Bytes(bytes)};
  return tag.LoadFromStream(s);
}

Bytes SaveBytes(TOpusTag& tag, const Bytes& original, int expected = opusresult::Success) {
  TMemoryStream s{Bytes(original)};
  EXPECT_EQ(tag.SaveToStream(s), expected);
  EXPECT_EQ(s.Position(), 0);
  return s.Data();
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading

TEST(OpusTag, ReadsOpusAndVorbisHeadersEntriesAndPlayTime) {
  const std::vector<std::string> entries = {"title=Song", "ARTIST=Band", "Artist=Second", "novalue", "EMPTY="};
  struct Case {
    const char* name;
    Bytes file;
    TOggFormat format;
    std::u16string vendor;
    double playTime;
  };
  const Case cases[] = {
      // Opus plays from the end of its pre-skip (312 samples here).
      {"opus", OpusFile(entries), ofOpus, u"libopus 1.3", (48000 * 3 - 312) / 48000.0},
      {"vorbis", VorbisFile(entries), ofVorbis, u"Xiph.Org libVorbis I 20200704", 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOpusTag tag;
    tag.ParsePlayTime = true;
    ASSERT_EQ(LoadBytes(tag, c.file), opusresult::Success);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.Format, c.format);
    EXPECT_EQ(tag.VendorString, c.vendor);
    EXPECT_EQ(tag.FileSize(), static_cast<int64_t>(c.file.size()));
    // Names upper-cased, equal names kept apart, an entry without "=" kept
    // nameless and empty (a save writes its bytes back).
    const std::vector<TEntry> expected = {
        {u"TITLE", "Song"}, {u"ARTIST", "Band"}, {u"ARTIST", "Second"}, {u"", ""}, {u"EMPTY", ""}};
    EXPECT_EQ(Entries(tag), expected);
    EXPECT_EQ(tag.Info.TagCount, 5);
    EXPECT_EQ(tag.Info.HeaderOggPageCount, 2);
    EXPECT_EQ(tag.Info.SPagePos, ReadPages(c.file)[1].offset);
    EXPECT_EQ(tag.Info.TagEndPos, ReadPages(c.file)[2].offset);
    EXPECT_DOUBLE_EQ(tag.Info.PlayTime, c.playTime);
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"artist"), u"Band");
    EXPECT_EQ(tag.FrameTypeCount(u"Artist"), 2);
  }
  TOpusTag opus;
  opus.ParsePlayTime = true;
  const Bytes file = OpusFile({});
  ASSERT_EQ(LoadBytes(opus, file), opusresult::Success);
  EXPECT_EQ(opus.Info.OpusParameters.ChannelCount, 2);
  EXPECT_EQ(opus.Info.OpusParameters.PreSkip, 312);
  EXPECT_EQ(opus.Info.OpusParameters.SampleRate, 44100u);
  EXPECT_EQ(opus.Info.SampleCount, 48000 * 3);
  // Bytes after the header over the play time, in kbit/s.
  const double audio = static_cast<double>(file.size() - static_cast<size_t>(opus.Info.TagEndPos));
  EXPECT_EQ(opus.Info.BitRate, static_cast<int>(std::nearbyint(audio / opus.Info.PlayTime / 125.0)));

  TOpusTag vorbis;
  vorbis.ParsePlayTime = true;
  ASSERT_EQ(LoadBytes(vorbis, VorbisFile({}, 3000, 192000)), opusresult::Success);
  EXPECT_EQ(vorbis.Info.VorbisParameters.SampleRate, 44100u);
  EXPECT_EQ(vorbis.Info.BitRate, 192);  // the nominal rate
  EXPECT_EQ(vorbis.VorbisData.Data(), SetupPacket(3000));
}

TEST(OpusTag, UnknownStreamsAndDamagedHeadersGiveTheirCodes) {
  // A comment packet whose second entry claims more than the file holds.
  Bytes longEntry = CommentPacket("OpusTags", "v", {"A=1"}, false);
  longEntry[8 + 4 + 1] = 2;  // two entries
  AppendLE32(longEntry, 0x00100000);
  Append(longEntry, "B=short");
  // Counts and lengths that would allocate gigabytes if trusted.
  Bytes hostileCount = CommentPacket("OpusTags", "v", {}, false);
  hostileCount[8 + 4 + 1] = 0xFF, hostileCount[8 + 4 + 2] = 0xFF, hostileCount[8 + 4 + 3] = 0xFF,
  hostileCount[8 + 4 + 4] = 0x7F;
  Bytes hostileVendor = CommentPacket("OpusTags", "v", {}, false);
  hostileVendor[8] = 0xF0, hostileVendor[9] = 0xFF, hostileVendor[10] = 0xFF, hostileVendor[11] = 0x7F;
  Bytes negativeLength = CommentPacket("OpusTags", "v", {"A=1"}, false);
  negativeLength[8 + 4 + 1 + 4 + 3] = 0x80;

  const auto withComment = [](const Bytes& comment) {
    TOggBuilder ogg;
    ogg.Page({OpusHead()}, 0, ogg::kFirstPage);
    ogg.Page({comment}, 0);
    AudioPages(ogg, 48000);
    return ogg.Data;
  };
  TOggBuilder speex;  // a codec whose comment packet carries no magic
  speex.Page({Filled(80, 1)}, 0, ogg::kFirstPage);
  speex.Page({CommentPacket("", "speex", {"A=1"}, false)}, 0);
  AudioPages(speex, 8000);
  Bytes id3Prefix = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0};
  const Bytes opus = OpusFile({"A=1"});
  id3Prefix.insert(id3Prefix.end(), opus.begin(), opus.end());
  // The comment continues on a second page, which is cut short.
  Bytes cutInHeader = withComment(CommentPacket("OpusTags", "v", {"A=1", "X=" + std::string(70000, 'x')}, false));
  cutInHeader.resize(static_cast<size_t>(ReadPages(cutInHeader)[2].offset) + 100);

  constexpr size_t kAnyCount = SIZE_MAX;
  struct Case {
    const char* name;
    Bytes file;
    int result;
    size_t entriesKept;
  };
  const Case cases[] = {
      {"entry longer than the file", withComment(longEntry), opusresult::DamagedHeader, 1},
      // Runs on into the audio pages, reading whatever they hold as entries.
      {"hostile entry count", withComment(hostileCount), opusresult::DamagedHeader, kAnyCount},
      {"hostile vendor length", withComment(hostileVendor), opusresult::DamagedHeader, 0},
      {"negative entry length", withComment(negativeLength), opusresult::DamagedHeader, 0},
      {"pages end inside the header", cutInHeader, opusresult::DamagedHeader, 1},
      {"no known comment header", speex.Data, opusresult::GenericError, 0},
      {"not Ogg", Filled(4000, 9), opusresult::GenericError, 0},
      {"empty", {}, opusresult::GenericError, 0},
      {"ID3v2 in front", id3Prefix, opusresult::Success, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOpusTag tag;
    tag.ParsePlayTime = true;
    EXPECT_EQ(LoadBytes(tag, c.file), c.result);
    EXPECT_EQ(tag.Loaded, c.result == opusresult::Success);
    if (c.entriesKept != kAnyCount) {
      EXPECT_EQ(tag.Frames.size(), c.entriesKept);
    }
  }

  testsupport::TTempDir dir;
  TOpusTag tag;
  EXPECT_EQ(tag.LoadFromFile(dir.File("missing.opus")), opusresult::FileOpenError);
  EXPECT_EQ(tag.LoadFromFile(dir.Path()), opusresult::FileOpenError);
}

// ---------------------------------------------------------------------------
// Entries

// Reading a field gives its first entry; setting it replaces every entry of
// the name (the first keeps its place), so that other programs, which show
// all of them, do not show the old values beside the new one. Clearing it
// removes them all.
TEST(OpusTag, SettingAFieldReplacesEveryEntryOfItsName) {
  TOpusTag tag;
  tag.AddTextFrame(u"ARTIST", u"One");
  tag.AddTextFrame(u"GENRE", u"Rock");
  tag.AddTextFrame(u"artist", u"Two");
  tag.AddTextFrame(u"Artist", u"Three");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"ARTIST"), u"One");
  tag.SetTextFrameText(u"Artist", u"Changed");
  EXPECT_EQ(Entries(tag), (std::vector<TEntry>{{u"ARTIST", "Changed"}, {u"GENRE", "Rock"}}));
  tag.AddTextFrame(u"GENRE", u"Pop");
  tag.SetTextFrameText(u"genre", u"");  // every GENRE goes
  EXPECT_EQ(Entries(tag), (std::vector<TEntry>{{u"ARTIST", "Changed"}}));
  tag.SetTextFrameText(u"ARTIST", u"");
  EXPECT_EQ(Entries(tag), (std::vector<TEntry>{}));
  tag.AddTextFrame(u"artist", u"Two");
  tag.SetTextFrameText(u"TITLE", u"");  // nothing to delete, nothing added
  EXPECT_EQ(tag.Count(), 1);
  tag.SetTextFrameText(u"TITLE", u"Ünïcödé \t tab");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"title"), u"Ünïcödé \t tab");  // control bytes pass through
  EXPECT_EQ(tag.Frames.back()->Stream.Data(), platform::U16ToUtf8(u"Ünïcödé \t tab"));
  EXPECT_TRUE(tag.DeleteFrameByName(u"TITLE"));
  EXPECT_FALSE(tag.DeleteFrameByName(u"TITLE"));
  EXPECT_FALSE(tag.DeleteFrame(5));

  const std::vector<std::u16string> list = {u"Guitar=Ann", u"Drums=Bob"};
  tag.SetListFrameText(u"PERFORMER", list);
  EXPECT_EQ(tag.Frames.back()->Stream.Data(), testsupport::ToBytes("Guitar\r\nAnn\r\nDrums\r\nBob\r\n"));
  std::vector<std::u16string> back;
  EXPECT_TRUE(tag.ReadFrameByNameAsList(u"performer", back));
  EXPECT_EQ(back, list);
  tag.SetListFrameText(u"PERFORMER", {});
  EXPECT_EQ(tag.FrameExists(u"PERFORMER"), -1);

  tag.AddFrame(u"EMPTY");
  tag.AddTextFrame(u"KEEP", u"x");
  tag.RemoveEmptyFrames();
  EXPECT_EQ(Entries(tag), (std::vector<TEntry>{{u"artist", "Two"}, {u"KEEP", "x"}}));
  EXPECT_EQ(tag.Frames[1]->Index(), 1);
  // 4 length bytes + name + "=" + value for each.
  EXPECT_EQ(tag.CalculateTotalFramesSize(), (4 + 6 + 1 + 3) + (4 + 4 + 1 + 1));
}

TEST(OpusTag, BinaryEntriesAreBase64AndShowTheirSize) {
  TOpusTag tag;
  TMemoryStream binary{Filled(1536, 3)};
  binary.SetPosition(5);
  ASSERT_TRUE(tag.AddBinaryFrame(u"BLOB", binary));
  EXPECT_EQ(binary.Position(), 5);
  EXPECT_EQ(tag.Frames[0]->Format, otffBinary);
  EXPECT_EQ(std::string(tag.Frames[0]->Stream.Data().begin(), tag.Frames[0]->Stream.Data().end()),
            base64::Encode(binary.Data()));
  TMemoryStream decoded;
  ASSERT_TRUE(tag.ReadBinaryFrame(u"blob", decoded));
  EXPECT_EQ(decoded.Data(), binary.Data());
  EXPECT_FALSE(tag.ReadBinaryFrame(u"none", decoded));

  struct Case {
    uint64_t size;
    const char16_t* text;
  };
  for (const Case& c : {Case{0, u"0 Byte"}, Case{1023, u"1023 Byte"}, Case{2048, u"2.00 KB"},
                        Case{1536 * 1024, u"1.50 MB"}, Case{uint64_t{5} << 30, u"5.00 GB"}})
    EXPECT_EQ(OpusTagSizeText(c.size), c.text);
  // A 2048-byte picture value reads as two kilobytes.
  TOpusTagFrame* picture = tag.AddFrame(u"COVERART");
  picture->Stream.Assign(Bytes(2048, 'A'));
  picture->Format = otffCoverArt;
  EXPECT_EQ(picture->GetAsText(), u"COVER ART BINARY 2.00 KB");
}

// ---------------------------------------------------------------------------
// Pictures

TEST(OpusTag, PicturesAreBase64RecordsWithTheGivenDimensions) {
  // A picture record read from the file.
  const Bytes jpeg = Filled(3000, 0x77);
  TFlacTagCoverArtInfo record;
  record.PictureType = 4;
  record.MIMEType = u"image/jpeg";
  record.Width = 640, record.Height = 480, record.ColorDepth = 24;
  const std::string old = base64::Encode(flacpicture::BuildPictureRecord(record, jpeg));
  TOpusTag tag;
  ASSERT_EQ(LoadBytes(tag, OpusFile({"TITLE=x", "metadata_block_picture=" + old})), opusresult::Success);
  EXPECT_EQ(tag.CoverArtCount(), 1);
  EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(0), 1);
  EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(1), -1);

  // The setter writes what it is given: real dimensions stay, MIME in lower case.
  TMemoryStream png{Filled(5000, 0x11)};
  TOpusVorbisCoverArtInfo info;
  info.PictureType = 3;
  info.MIMEType = u"Image/PNG";
  info.Description = u"Frönt";
  info.Width = 1200, info.Height = 800, info.ColorDepth = 32, info.NoOfColors = 0;
  const int index = tag.AddCoverArtFrame(png, info);
  ASSERT_EQ(index, 2);
  EXPECT_EQ(tag.Frames[2]->Name, u"METADATA_BLOCK_PICTURE");
  EXPECT_TRUE(tag.Frames[2]->IsCoverArt());
  const auto& value = tag.Frames[2]->Stream.Data();
  EXPECT_EQ(std::count(value.begin(), value.end(), '\n'), 0);
  EXPECT_EQ(std::count(value.begin(), value.end(), '\r'), 0);

  const Bytes saved = SaveBytes(tag, OpusFile({}));
  TOpusTag again;
  ASSERT_EQ(LoadBytes(again, saved), opusresult::Success);
  ASSERT_EQ(again.CoverArtCount(), 2);
  struct Case {
    int picture;
    uint32_t type;
    std::u16string mime, description;
    uint32_t width, height, depth;
    Bytes data;
  };
  const Case cases[] = {{0, 4, u"image/jpeg", u"", 640, 480, 24, jpeg},
                        {1, 3, u"image/png", u"Frönt", 1200, 800, 32, png.Data()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    TMemoryStream out{Bytes(7, 1)};  // old content is replaced
    TOpusVorbisCoverArtInfo read;
    ASSERT_TRUE(again.GetCoverArtFromFrame(again.GetFrameIndexOfCoverArtIndex(c.picture), out, read));
    EXPECT_EQ(out.Data(), c.data);
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(read.PictureType, c.type);
    EXPECT_EQ(read.MIMEType, c.mime);
    EXPECT_EQ(read.Description, c.description);
    EXPECT_EQ(read.Width, c.width);
    EXPECT_EQ(read.Height, c.height);
    EXPECT_EQ(read.ColorDepth, c.depth);
    EXPECT_EQ(read.SizeOfPictureData, c.data.size());
  }
  TOpusVorbisCoverArtInfo none;
  TMemoryStream sink;
  EXPECT_FALSE(again.GetCoverArtFromFrame(0, sink, none));  // TITLE is no record
  EXPECT_FALSE(again.GetCoverArtInfo(99, none));
  again.DeleteAllCoverArts();
  EXPECT_EQ(again.CoverArtCount(), 0);
  EXPECT_EQ(again.Count(), 1);
}

TEST(OpusTag, DamagedPictureRecordsAreRefused) {
  TFlacTagCoverArtInfo record;
  record.MIMEType = u"image/png";
  Bytes full = flacpicture::BuildPictureRecord(record, Filled(100, 1));
  Bytes hugeData = full;
  hugeData[hugeData.size() - 100 - 4] = 0x7F;  // picture length far beyond the record
  Bytes cut(full.begin(), full.begin() + 20);
  for (const Bytes& bad : {hugeData, cut, Bytes{}}) {
    TOpusTag tag;
    TOpusTagFrame* f = tag.AddFrame(u"METADATA_BLOCK_PICTURE");
    const std::string text = base64::Encode(bad);
    f->Stream.Assign(Bytes(text.begin(), text.end()));
    f->Format = otffCoverArt;
    TMemoryStream out;
    TOpusVorbisCoverArtInfo info;
    info.Width = 9;
    EXPECT_FALSE(tag.GetCoverArtFromFrame(0, out, info));
    EXPECT_EQ(info.Width, 0u);  // reset first
    EXPECT_EQ(out.Size(), 0);
  }
}

// ---------------------------------------------------------------------------
// Saving

TEST(OpusTag, UnchangedOpusTagIsWrittenInPlace) {
  testsupport::TTempDir dir;
  const std::string path = dir.File("a.opus");
  const Bytes original = OpusFile({"TITLE=Same", "ARTIST=Band"});
  testsupport::WriteFileBytes(path, original);
  // Another reader keeps the file open: an in-place save does not need it
  // to go away, a rewrite does.
  TFileStream reader(path, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), opusresult::Success);
  ASSERT_EQ(tag.SaveToFile(path), opusresult::Success);
  EXPECT_EQ(testsupport::ReadFileBytes(path), original);
  // Same size, different text: still in place.
  tag.SetTextFrameText(u"TITLE", u"Sane");
  ASSERT_EQ(tag.SaveToFile(path), opusresult::Success);
  EXPECT_EQ(testsupport::ReadFileBytes(path).size(), original.size());
  EXPECT_EQ(tag.Info.DataPageNumberStartsFrom, 1);
  // A longer tag must move the audio: refused while the file is in use.
  tag.AddTextFrame(u"ALBUM", u"New");
  EXPECT_EQ(tag.SaveToFile(path), opusresult::NoExclusiveAccess);
  TOpusTag check;
  ASSERT_EQ(check.LoadFromFile(path), opusresult::Success);
  EXPECT_EQ(check.ReadFrameByNameAsText(u"TITLE"), u"Sane");
  EXPECT_EQ(check.FrameExists(u"ALBUM"), -1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(OpusTag, GrowingTagRewritesTheFileWithRenumberedPages) {
  testsupport::TTempDir dir;
  const std::string path = dir.File("b.opus");
  const Bytes original = OpusFile({"TITLE=Short"});
  testsupport::WriteFileBytes(path, original);
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), opusresult::Success);
  // 10000 bytes: the comment packet spans three pages of the new file.
  tag.SetTextFrameText(u"lyrics", std::u16string(10000, u'l'));
  tag.SetTextFrameText(u"Title", u"Longer title");
  ASSERT_EQ(tag.SaveToFile(path), opusresult::Success);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  const Bytes saved = testsupport::ReadFileBytes(path);
  const auto before = ReadPages(original);
  const auto after = ReadPages(saved);
  ASSERT_EQ(after.size(), before.size() + 2);
  ExpectConsecutiveNumbers(after);
  EXPECT_EQ(after[1].header.Segments, 17);
  EXPECT_EQ(after[2].header.TypeFlag, ogg::kContinuedPacket);
  EXPECT_EQ(after[3].header.TypeFlag, ogg::kContinuedPacket);
  EXPECT_LT(after[3].header.LacingValues[after[3].header.Segments - 1u], 255);
  EXPECT_EQ(tag.Info.DataPageNumberStartsFrom, 3);
  // First page and audio pages: same bytes but for number and checksum.
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + after[1].offset),
            Bytes(original.begin(), original.begin() + before[1].offset));
  for (size_t i = 2; i < before.size(); ++i) {
    const auto& a = after[i + 2];
    EXPECT_EQ(a.data, before[i].data);
    EXPECT_EQ(a.header.AbsolutePosition, before[i].header.AbsolutePosition);
    EXPECT_EQ(a.header.Serial, kSerial);
    EXPECT_EQ(a.header.TypeFlag, before[i].header.TypeFlag);
  }

  TOpusTag again;
  ASSERT_EQ(again.LoadFromFile(path), opusresult::Success);
  EXPECT_EQ(Entries(again), (std::vector<TEntry>{{u"TITLE", "Longer title"}, {u"LYRICS", std::string(10000, 'l')}}));
  EXPECT_EQ(again.Info.HeaderOggPageCount, 4);
  EXPECT_EQ(again.VendorString, u"libopus 1.3");

  // Shrinking again goes back to one comment page.
  again.DeleteFrameByName(u"LYRICS");
  ASSERT_EQ(again.SaveToFile(path), opusresult::Success);
  const auto shrunk = ReadPages(testsupport::ReadFileBytes(path));
  ASSERT_EQ(shrunk.size(), before.size());
  ExpectConsecutiveNumbers(shrunk);
}

TEST(OpusTag, VorbisCommentAndSetupShareTheLastHeaderPage) {
  // The comment packet is 5000 bytes long: one full page, then its end and
  // the whole setup packet on the next one.
  const Bytes original = VorbisFile({"TITLE=t"}, 3000);
  TOpusTag tag;
  ASSERT_EQ(LoadBytes(tag, original), opusresult::Success);
  tag.SetTextFrameText(u"COMMENT", std::u16string(5000, u'c'));
  const Bytes saved = SaveBytes(tag, original);
  const auto pages = ReadPages(saved);
  ExpectConsecutiveNumbers(pages);
  ASSERT_EQ(pages.size(), 3u + 4u);
  EXPECT_EQ(pages[1].data.size(), 4335u);
  // The last header page ends the comment and carries the setup packet whole.
  const TOggHeader& h = pages[2].header;
  EXPECT_EQ(h.TypeFlag, ogg::kContinuedPacket);
  const Bytes setup = SetupPacket(3000);
  EXPECT_TRUE(std::equal(setup.rbegin(), setup.rend(), pages[2].data.rbegin()));
  EXPECT_EQ(h.LacingValues[h.Segments - 1u], 3000 % 255);
  // Audio starts on the next page.
  EXPECT_EQ(pages[3].data, ReadPages(original)[2].data);

  TOpusTag again;
  ASSERT_EQ(LoadBytes(again, saved), opusresult::Success);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"COMMENT"), std::u16string(5000, u'c'));
  EXPECT_EQ(again.VorbisData.Data(), setup);
  EXPECT_EQ(again.TrailingPacketSizes(), std::vector<int64_t>{3000});
}

TEST(OpusTag, ShorterVorbisCommentIsPaddedToFitInPlace) {
  const Bytes original = VorbisFile({"TITLE=A fairly long title", "ARTIST=Someone"});
  TOpusTag tag;
  ASSERT_EQ(LoadBytes(tag, original), opusresult::Success);
  tag.SetTextFrameText(u"TITLE", u"Short");
  const Bytes saved = SaveBytes(tag, original);
  // Same size, audio bytes untouched.
  ASSERT_EQ(saved.size(), original.size());
  const auto pages = ReadPages(saved);
  const size_t audio = static_cast<size_t>(pages[2].offset);
  EXPECT_TRUE(std::equal(saved.begin() + static_cast<std::ptrdiff_t>(audio), saved.end(),
                         original.begin() + static_cast<std::ptrdiff_t>(audio)));
  TOpusTag again;
  ASSERT_EQ(LoadBytes(again, saved), opusresult::Success);
  EXPECT_EQ(Entries(again), (std::vector<TEntry>{{u"TITLE", "Short"}, {u"ARTIST", "Someone"}}));
  EXPECT_EQ(again.VorbisData.Data(), SetupPacket(3000));
}

TEST(OpusTag, MultiPageCommentAndSetupFromOtherEncodersSurviveASave) {
  // Encoders continue packets with 255 lacing values per page; the setup
  // packet here needs two pages of its own.
  TOggBuilder ogg;
  ogg.Page({VorbisHead(0)}, 0, ogg::kFirstPage);
  const Bytes comment = CommentPacket("\x03vorbis", "enc", {"TITLE=x", "BIG=" + std::string(70000, 'b')}, true);
  const Bytes setup = SetupPacket(90000);
  ogg.Page({comment, setup}, 0);
  AudioPages(ogg, 44100 * 3);
  const Bytes original = ogg.Data;
  ASSERT_EQ(ReadPages(original).size(), 1u + 3u + 4u);

  TOpusTag tag;
  tag.ParsePlayTime = true;
  ASSERT_EQ(LoadBytes(tag, original), opusresult::Success);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"BIG").size(), 70000u);
  EXPECT_EQ(tag.VorbisData.Data(), setup);
  EXPECT_EQ(tag.Info.TagEndPos, ReadPages(original)[ReadPages(original).size() - 4].offset);
  EXPECT_DOUBLE_EQ(tag.Info.PlayTime, 3.0);
  EXPECT_EQ(tag.Info.BitRate, static_cast<int>(std::nearbyint(
                                  static_cast<double>(original.size() - static_cast<size_t>(tag.Info.TagEndPos)) /
                                  3.0 / 125.0)));

  tag.SetTextFrameText(u"TITLE", u"changed");
  const Bytes saved = SaveBytes(tag, original);
  const auto pages = ReadPages(saved);
  ExpectConsecutiveNumbers(pages);
  for (const auto& p : pages) EXPECT_LE(p.header.Segments, 255);
  TOpusTag again;
  ASSERT_EQ(LoadBytes(again, saved), opusresult::Success);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), u"changed");
  EXPECT_EQ(again.ReadFrameByNameAsText(u"BIG").size(), 70000u);
  EXPECT_EQ(again.VorbisData.Data(), setup);
  const auto before = ReadPages(original);
  for (size_t i = 1; i <= 4; ++i) EXPECT_EQ(pages[pages.size() - i].data, before[before.size() - i].data);
}

TEST(OpusTag, AudioOnTheLastHeaderPageKeepsItsPacketsAndGranules) {
  // Old encoders (libVorbis 1.0 among them) went on filling the page that
  // ends the headers with the first audio packets and gave it their granule
  // position. A save must carry those packets, with their granule, onto the
  // new pages; the headers then end their page as decoders expect.
  const Bytes comment = CommentPacket("\x03vorbis", "Xiph.Org libVorbis I 20020717", {"TITLE=An old title, long enough to leave room for one more page header"}, true);
  const auto vorbisWithOpenPacket = [&] {
    TOggBuilder ogg;
    ogg.Page({VorbisHead(128000)}, 0, ogg::kFirstPage);
    // The second audio packet runs on over the next page.
    ogg.Page({comment, SetupPacket(3000), Filled(500, 3), Filled(255 * 300, 4)}, 88200);
    AudioPages(ogg, 44100 * 3);
    return ogg.Data;
  };
  const auto vorbisCommentAlone = [&] {
    TOggBuilder ogg;
    ogg.Page({VorbisHead(128000)}, 0, ogg::kFirstPage);
    ogg.Page({comment}, 0);
    ogg.Page({SetupPacket(3000)}, 0);
    AudioPages(ogg, 44100 * 2);
    return ogg.Data;
  };
  const auto vorbisInOnePage = [&] {
    TOggBuilder ogg;
    ogg.Page({VorbisHead(128000)}, 0, ogg::kFirstPage);
    ogg.Page({comment, SetupPacket(3000), Filled(300, 5), Filled(200, 6)}, 1024, ogg::kLastPage);
    return ogg.Data;
  };
  struct Case {
    const char* what;
    Bytes file;
    size_t headers;
    bool roomForOnePage;  // a short title leaves room for the audio's own page
  } cases[] = {
      {"Vorbis, setup page with two audio packets", testsupport::MergeIntoPrevious(VorbisFile({"TITLE=x"}), 2), 3,
       false},
      {"Vorbis, its last packet open", vorbisWithOpenPacket(), 3, true},
      {"Vorbis, comment alone, setup page with audio", testsupport::MergeIntoPrevious(vorbisCommentAlone(), 3), 3,
       true},
      {"Vorbis, the whole stream on the header page", vorbisInOnePage(), 3, true},
      {"Opus, comment page with audio", testsupport::MergeIntoPrevious(OpusFile({"TITLE=x"}), 2), 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = testsupport::PacketsOf(c.file);
    ASSERT_GT(before.size(), c.headers);
    for (const char16_t* title : {u"A much longer title than any before, so that the header pages must grow", u"t"}) {
      SCOPED_TRACE(title[1] == 0 ? "short title" : "long title");
      TOpusTag tag;
      tag.ParsePlayTime = true;
      ASSERT_EQ(LoadBytes(tag, c.file), opusresult::Success);
      EXPECT_FALSE(tag.CarriedPackets().Empty());
      EXPECT_GT(tag.Info.PlayTime, 0);
      const double playTime = tag.Info.PlayTime;
      const int32_t bitRate = tag.Info.BitRate;
      tag.SetTextFrameText(u"TITLE", title);
      const Bytes saved = SaveBytes(tag, c.file);
      if (c.roomForOnePage && title[1] == 0) {
        EXPECT_EQ(saved.size(), c.file.size()) << "not saved in place";
      }
      const auto pages = ReadPages(saved);
      ExpectConsecutiveNumbers(pages);
      const auto after = testsupport::PacketsOf(saved);
      ASSERT_EQ(after.size(), before.size());
      EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(c.headers), after.end(),
                             before.begin() + static_cast<std::ptrdiff_t>(c.headers)))
          << "audio packets or their granule positions changed";
      // The last header packet ends its page, which carries nothing else.
      EXPECT_EQ(after[c.headers - 1].Granule, std::optional<int64_t>(0));
      EXPECT_EQ(pages.back().header.TypeFlag & ogg::kLastPage, ogg::kLastPage);

      TOpusTag again;
      again.ParsePlayTime = true;
      ASSERT_EQ(LoadBytes(again, saved), opusresult::Success);
      EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), title);
      EXPECT_DOUBLE_EQ(again.Info.PlayTime, playTime);
      EXPECT_EQ(again.Info.BitRate, bitRate);
      EXPECT_TRUE(again.CarriedPackets().Empty());
      // Once the headers end their page, a save of the same size stays in
      // place and leaves every audio byte where it was.
      again.SetTextFrameText(u"TITLE", std::u16string(title).replace(0, 1, u"X"));
      const Bytes resaved = SaveBytes(again, saved);
      ASSERT_EQ(resaved.size(), saved.size());
      EXPECT_EQ(testsupport::PacketsOf(resaved).back(), after.back());
    }
  }

  // In a file, the first save of a shorter title moves the audio packets
  // onto their page in place: no rewrite (which another reader of the file
  // would prevent), the audio pages renumbered where they are.
  testsupport::TTempDir dir;
  const std::string path = dir.File("old.ogg");
  const Bytes original = cases[1].file;
  testsupport::WriteFileBytes(path, original);
  TFileStream reader(path, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), opusresult::Success);
  tag.SetTextFrameText(u"TITLE", u"t");
  ASSERT_EQ(tag.SaveToFile(path), opusresult::Success);
  const Bytes saved = testsupport::ReadFileBytes(path);
  ASSERT_EQ(saved.size(), original.size());
  ExpectConsecutiveNumbers(ReadPages(saved));
  const auto before = testsupport::PacketsOf(original);
  const auto after = testsupport::PacketsOf(saved);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(after.begin() + 3, after.end(), before.begin() + 3));
}

TEST(OpusTag, ChainedStreamKeepsItsOwnNumbering) {
  // Two links with the same serial: the second starts again at page 0.
  TOggBuilder ogg;
  ogg.Page({OpusHead()}, 0, ogg::kFirstPage);
  ogg.Page({CommentPacket("OpusTags", "v", {"A=1"}, false)}, 0);
  AudioPages(ogg, 48000);
  ogg.SetNumber(0);
  ogg.Page({OpusHead()}, 0, ogg::kFirstPage);
  ogg.Page({CommentPacket("OpusTags", "v", {"B=2"}, false)}, 0);
  AudioPages(ogg, 48000);
  // And a third link of another serial.
  TOggBuilder other(0x55);
  other.Page({OpusHead()}, 0, ogg::kFirstPage);
  other.Page({CommentPacket("OpusTags", "v", {}, false)}, 0);
  AudioPages(other, 960);
  Bytes original = ogg.Data;
  original.insert(original.end(), other.Data.begin(), other.Data.end());

  TOpusTag tag;
  ASSERT_EQ(LoadBytes(tag, original), opusresult::Success);
  tag.SetTextFrameText(u"LYRICS", std::u16string(6000, u'x'));
  const auto pages = ReadPages(SaveBytes(tag, original));
  std::vector<uint32_t> numbers;
  for (const auto& p : pages) numbers.push_back(p.header.PageNumber);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}));
}

namespace {

using testsupport::TheoraHead;

// One link of a chained file: its first page, the comment header, and audio
// pages up to `lastGranule`.
Bytes Link(bool opus, uint32_t serial, int64_t lastGranule, const std::string& title = "t") {
  TOggBuilder ogg(serial);
  if (opus) {
    ogg.Page({OpusHead()}, 0, ogg::kFirstPage);
    ogg.Page({CommentPacket("OpusTags", "v", {"TITLE=" + title}, false)}, 0);
  } else {
    ogg.Page({VorbisHead(0)}, 0, ogg::kFirstPage);
    ogg.Page({CommentPacket("\x03vorbis", "v", {"TITLE=" + title}, true), SetupPacket(300)}, 0);
  }
  AudioPages(ogg, lastGranule);
  return ogg.Data;
}

Bytes Joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

constexpr uint32_t kVideoSerial = 0x7E0;
constexpr uint32_t kSoundSerial = 0x50D;

// A video with its sound, as muxers lay them out: the first pages of both
// streams, then their header pages, here interleaved so that a Theora page
// lies among the Vorbis header pages, then the data pages; the video's page
// comes last unless `soundLast`.
Bytes VideoWithSound(bool soundLast = false) {
  TOggBuilder video(kVideoSerial), sound(kSoundSerial);
  std::vector<Bytes> parts;
  video.Page({TheoraHead()}, 0, ogg::kFirstPage);
  parts.push_back(video.Take());
  sound.Page({VorbisHead(96000)}, 0, ogg::kFirstPage);
  parts.push_back(sound.Take());
  sound.Page({CommentPacket("\x03vorbis", "sound vendor", {"TITLE=Sound", "ARTIST=Band"}, true)}, 0);
  parts.push_back(sound.Take());
  Bytes videoSetup{0x82};
  Append(videoSetup, "theora");
  videoSetup.resize(500, 0x33);
  video.Page({CommentPacket("\x81theora", "video vendor", {"TITLE=Picture"}, false), videoSetup}, 0);
  parts.push_back(video.Take());
  sound.Page({SetupPacket(2000)}, 0);
  parts.push_back(sound.Take());
  for (int i = 1; i <= 3; ++i) {
    video.Page({Filled(900, static_cast<uint8_t>(i))}, i * 64, !soundLast && i == 3 ? ogg::kLastPage : 0);
    parts.push_back(video.Take());
    sound.Page({Filled(700, static_cast<uint8_t>(i + 9))}, 44100 * i / 3, soundLast && i == 3 ? ogg::kLastPage : 0);
    parts.push_back(sound.Take());
  }
  if (soundLast) std::swap(parts[parts.size() - 1], parts[parts.size() - 2]);
  return Joined(parts);
}

// The pages of one serial, whole.
std::vector<Bytes> PagesOf(const Bytes& file, uint32_t serial) {
  std::vector<Bytes> out;
  for (const auto& p : ReadPages(file))
    if (p.header.Serial == serial) {
      Bytes page = p.header.Encode();
      page.insert(page.end(), p.data.begin(), p.data.end());
      out.push_back(page);
    }
  return out;
}

}  // namespace

// The play time of a file counts what is heard: an Opus stream from the end
// of its pre-skip, a chained file (one stream after another, as
// `cat a.ogg b.ogg` makes) every link, each from its own start, and a file
// that multiplexes a video the sound stream's pages only, wherever the last
// page of the file belongs.
TEST(OpusTag, PlayTimeCountsWhatIsHeard) {
  // Opus links end at granule 312 + n * 48000 (pre-skip 312).
  TOggBuilder sameSerial;
  for (int link = 0; link < 2; ++link) {
    sameSerial.SetNumber(0);
    sameSerial.Page({OpusHead()}, 0, ogg::kFirstPage);
    sameSerial.Page({CommentPacket("OpusTags", "v", {}, false)}, 0);
    AudioPages(sameSerial, 312 + 48000);
  }
  struct Case {
    const char* what;
    Bytes file;
    TOggFormat format;
    double playTime;
  };
  const Case cases[] = {
      {"Opus, pre-skip", Link(true, 1, 312 + 96000), ofOpus, 2.0},
      {"Opus chain", Joined({Link(true, 1, 312 + 144000), Link(true, 2, 312 + 96000)}), ofOpus, 5.0},
      {"Vorbis chain of three", Joined({Link(false, 1, 44100 * 3), Link(false, 2, 44100 * 2), Link(false, 3, 22050)}),
       ofVorbis, 5.5},
      {"Vorbis then Opus", Joined({Link(false, 1, 44100), Link(true, 2, 312 + 24000)}), ofVorbis, 1.5},
      {"links of one serial, then another", Joined({sameSerial.Data, Link(true, 9, 312 + 4800)}), ofOpus, 2.1},
      {"video ends last", VideoWithSound(), ofVorbis, 1.0},
      {"sound ends last", VideoWithSound(true), ofVorbis, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TOpusTag tag;
    tag.ParsePlayTime = true;
    ASSERT_EQ(LoadBytes(tag, c.file), opusresult::Success);
    EXPECT_EQ(tag.Format, c.format);
    EXPECT_NEAR(tag.Info.PlayTime, c.playTime, 1e-9);
  }
}

// In a file that carries a video beside its sound the tag is the sound's
// comment header: it is read, and a save rebuilds only the sound's header
// pages. The video's pages, also one that lay among the sound's header pages,
// keep every byte and their order; they still come before any sound page.
TEST(OpusTag, SoundStreamBesideAVideoIsTheTag) {
  const Bytes original = VideoWithSound();
  TOpusTag tag;
  ASSERT_EQ(LoadBytes(tag, original), opusresult::Success);
  EXPECT_EQ(tag.Format, ofVorbis);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"TITLE"), u"Sound");
  EXPECT_EQ(tag.VendorString, u"sound vendor");
  EXPECT_EQ(tag.Info.VorbisParameters.BitRateNominal, 96000);
  EXPECT_EQ(tag.VorbisData.Data(), SetupPacket(2000));

  for (const bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "rewrite" : "in place");
    TOpusTag edit;
    ASSERT_EQ(LoadBytes(edit, original), opusresult::Success);
    const std::u16string title = grow ? std::u16string(7000, u'x') : u"Sonne";
    edit.SetTextFrameText(u"TITLE", title);
    const Bytes saved = SaveBytes(edit, original);
    if (!grow) {
      EXPECT_EQ(saved.size(), original.size());
    }
    EXPECT_EQ(PagesOf(saved, kVideoSerial), PagesOf(original, kVideoSerial));
    // Every header page comes before the first data page of either stream.
    const auto pages = ReadPages(saved);
    size_t lastHeader = 0, firstData = pages.size();
    for (size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].header.AbsolutePosition == 0) lastHeader = i;
      if (pages[i].header.AbsolutePosition > 0) firstData = std::min(firstData, i);
    }
    EXPECT_LT(lastHeader, firstData);
    std::vector<TPage> sound;
    for (const auto& p : pages)
      if (p.header.Serial == kSoundSerial) sound.push_back(p);
    ExpectConsecutiveNumbers(sound);

    TOpusTag again;
    again.ParsePlayTime = true;
    ASSERT_EQ(LoadBytes(again, saved), opusresult::Success);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), title);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"ARTIST"), u"Band");
    EXPECT_EQ(again.VorbisData.Data(), SetupPacket(2000));
    EXPECT_DOUBLE_EQ(again.Info.PlayTime, 1.0);
  }
}

TEST(OpusTag, SaveStatusCodes) {
  testsupport::TTempDir dir;
  const std::string notOgg = dir.File("x.ogg");
  testsupport::WriteFileBytes(notOgg, Filled(500, 2));
  TOpusTag tag;
  tag.AddTextFrame(u"TITLE", u"t");
  EXPECT_EQ(tag.SaveToFile(dir.File("missing.ogg")), opusresult::FileOpenError);
  EXPECT_FALSE(fs::exists(dir.File("missing.ogg")));
  EXPECT_EQ(tag.SaveToFile(notOgg), opusresult::NotOggVorbisOpus);
  EXPECT_EQ(testsupport::ReadFileBytes(notOgg), Filled(500, 2));

  // A damaged comment header is not overwritten: two entries announced,
  // one present, no page after it.
  Bytes comment = CommentPacket("OpusTags", "v", {"A=1"}, false);
  comment[8 + 4 + 1] = 2;
  TOggBuilder cut;
  cut.Page({OpusHead()}, 0, ogg::kFirstPage);
  cut.Page({comment}, 0);
  const Bytes damaged = cut.Data;
  TMemoryStream stream{Bytes(damaged)};
  EXPECT_EQ(tag.SaveToStream(stream), opusresult::DamagedHeader);
  EXPECT_EQ(stream.Data(), damaged);

  // Vendor: the file's as stored, an empty one included.
  TOggBuilder noVendor;
  noVendor.Page({OpusHead()}, 0, ogg::kFirstPage);
  noVendor.Page({CommentPacket("OpusTags", "", {}, false)}, 0);
  AudioPages(noVendor, 960);
  TOpusTag fresh;
  fresh.AddTextFrame(u"TITLE", u"t");
  TOpusTag read;
  ASSERT_EQ(LoadBytes(read, SaveBytes(fresh, noVendor.Data)), opusresult::Success);
  EXPECT_EQ(read.VendorString, u"");
  EXPECT_EQ(fresh.Format, ofOpus);
  ASSERT_EQ(LoadBytes(read, SaveBytes(fresh, VorbisFile({}))), opusresult::Success);
  EXPECT_EQ(read.VendorString, u"Xiph.Org libVorbis I 20200704");
  EXPECT_EQ(read.Format, ofVorbis);
}

TEST(OpusTag, OpusPaddingEntryFillsTheOldHeaderExactly) {
  const Bytes original = OpusFile({"TITLE=A long title to give room", "ARTIST=x"});
  TOpusTag tag;
  tag.WritePadding = true;
  tag.PaddingSizeToWrite = 64;
  ASSERT_EQ(LoadBytes(tag, original), opusresult::Success);
  tag.SetTextFrameText(u"TITLE", u"Short");
  const Bytes saved = SaveBytes(tag, original);
  EXPECT_EQ(saved.size(), original.size());
  TOpusTag again;
  ASSERT_EQ(LoadBytes(again, saved), opusresult::Success);
  // 20 bytes less text: the entry "PADDING=" and 8 "#" take their place.
  EXPECT_EQ(again.ReadFrameByNameAsText(u"PADDING"), std::u16string(8, u'#'));
  // Without padding the entry goes and the file shrinks.
  const Bytes unpadded = SaveBytes(again, saved);
  TOpusTag last;
  ASSERT_EQ(LoadBytes(last, unpadded), opusresult::Success);
  EXPECT_EQ(last.FrameExists(u"PADDING"), -1);
  EXPECT_LT(unpadded.size(), saved.size());
}

// ---------------------------------------------------------------------------
// Corpus

namespace {

// Length (seconds) of the Ogg samples as ffprobe gives it; mutagen's for
// lowercase-fields.ogg, which ffprobe does not read, and for example.opus,
// where ffprobe counts the pre-skip. The Theora samples (video with and
// without sound, in chained links) are left out until their play time is
// settled; the others have none.
const std::map<std::string, double> kOggSeconds = {
    {"mutagen/empty.ogg", 3.684717},
    {"mutagen/empty.spx", 3.696259},
    {"mutagen/example.opus", 11.354708},
    {"mutagen/multipage-setup.ogg", 4.128798},
    {"mutagen/multipagecomment.ogg", 3.684717},
    {"mutagen/multiplexed.spx", 3.696259},
    {"mutagen/sample_length.oggtheora", 0.46},  // the Vorbis stream's, cut short inside a video page
    {"taglib/correctness_gain_silent_output.opus", 7.739354},
    {"taglib/empty.ogg", 3.684717},
    {"taglib/empty.spx", 3.696259},
    {"taglib/empty_flac.oga", 3.705034},
    {"taglib/empty_vorbis.oga", 3.684717},
    {"taglib/lowercase-fields.ogg", 3.684717},
    {"taglib/multiplex.ogg", 2.0},
    {"taglib/test.ogg", 3.684717}};

std::vector<fs::path> OggCorpusFiles() {
  std::vector<fs::path> files;
  const fs::path root(VELLORO_CORPUS_DIR);
  if (!fs::is_directory(root)) return files;
  const std::set<std::string> extensions = {".ogg", ".oga", ".opus", ".spx", ".oggtheora"};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extensions.count(ext)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// Every Ogg sample loads with a known code; the Vorbis, Opus and Theora ones
// survive a save with a changed tag: entries read back, every page checksum
// valid, the tag stream's pages numbered without gaps.
TEST(OpusTagCorpus, EveryOggSampleLoadsAndSurvivesASave) {
  const auto files = OggCorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VELLORO_CORPUS_DIR;
  const std::set<int> known = {opusresult::Success, opusresult::DamagedHeader, opusresult::GenericError};
  int saved = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    TOpusTag tag;
    tag.ParsePlayTime = true;
    tag.DeepOpusBitRateScan = true;
    const int result = tag.LoadFromFile(path.string());
    EXPECT_TRUE(known.count(result)) << result;
    if (result != opusresult::Success) continue;
    EXPECT_NE(tag.Format, ofUnknown);
    const auto known = kOggSeconds.find(fs::relative(path, VELLORO_CORPUS_DIR).generic_string());
    if (known != kOggSeconds.end()) {
      EXPECT_NEAR(tag.Info.PlayTime, known->second, known->second / 100);
    } else {
      EXPECT_EQ(tag.Info.PlayTime, 0);  // no sound stream, or no granule position
    }
    for (const auto& f : tag.Frames) f->GetAsText();

    const Bytes original = testsupport::ReadFileBytes(path.string());
    tag.SetTextFrameText(u"TITLE", u"Velloro corpus check");
    const auto before = Entries(tag);
    // A header page whose checksum fails is damage that a rebuilt header
    // would hide: such a sample is not saved, and keeps its bytes.
    bool headerDamaged = false;
    for (const auto& [page, valid] : CheckedPages(original))
      if (page.offset >= tag.Info.SPagePos && page.offset < tag.Info.TagEndPos && !valid) headerDamaged = true;
    if (headerDamaged) {
      EXPECT_EQ(SaveBytes(tag, original, opusresult::DamagedHeader), original);
      continue;
    }
    const Bytes written = SaveBytes(tag, original);
    TOpusTag again;
    ASSERT_EQ(LoadBytes(again, written), opusresult::Success);
    EXPECT_EQ(Entries(again), before);
    EXPECT_EQ(again.VorbisData.Data(), tag.VorbisData.Data());
    // Damaged samples may end in bytes that are no page; they are kept.
    const auto pages = ReadPages(written, false);
    uint32_t next = 0;
    for (const auto& p : pages) {
      if (p.header.Serial != tag.Info.SPage.Serial) continue;
      if (p.header.PageNumber == 0) next = 0;
      EXPECT_EQ(p.header.PageNumber, next++);
    }
    ++saved;
  }
  EXPECT_GE(saved, 5);
}

// ---------------------------------------------------------------------------
// Damaged pages and untouched entries

namespace {

// Flips one bit in the data of page `index`; the checksum is left alone.
Bytes Damaged(const Bytes& file, size_t index, Bytes* damagedData = nullptr) {
  const auto pages = ReadPages(file);
  Bytes out = file;
  const TPage& p = pages.at(index);
  const size_t at = static_cast<size_t>(p.offset) + static_cast<size_t>(p.header.HeaderSize()) + p.data.size() / 2;
  out[at] ^= 0x08;
  if (damagedData) {
    *damagedData = p.data;
    (*damagedData)[p.data.size() / 2] ^= 0x08;
  }
  return out;
}

// The data of all pages joined: every packet lies whole in it.
Bytes JoinedData(const Bytes& file) {
  Bytes joined;
  for (const auto& p : ReadPages(file)) joined.insert(joined.end(), p.data.begin(), p.data.end());
  return joined;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace

// A save that renumbers the audio pages must not make a damaged page look
// sound: decoders skip a page whose checksum fails and would play garbage
// from one whose checksum was made to match. A header page with a failing
// checksum cannot be rebuilt without hiding the damage: that save is refused.
TEST(OpusTag, DamagedPagesStayDamaged) {
  for (const bool opus : {true, false}) {
    SCOPED_TRACE(opus ? "Opus" : "Vorbis");
    const Bytes sound = opus ? OpusFile({"TITLE=Short"}) : VorbisFile({"TITLE=Short"});
    Bytes damagedData;
    const Bytes original = Damaged(sound, 3, &damagedData);  // the second audio page
    for (const bool toFile : {false, true}) {
      SCOPED_TRACE(toFile ? "file" : "stream");
      TOpusTag tag;
      ASSERT_EQ(LoadBytes(tag, original), opusresult::Success);
      tag.SetTextFrameText(u"LYRICS", std::u16string(10000, u'l'));  // two more header pages
      Bytes saved;
      if (toFile) {
        testsupport::TTempDir dir;
        const std::string path = dir.File("d.ogg");
        testsupport::WriteFileBytes(path, original);
        ASSERT_EQ(tag.SaveToFile(path), opusresult::Success);
        saved = testsupport::ReadFileBytes(path);
      } else {
        saved = SaveBytes(tag, original);
      }
      const auto pages = CheckedPages(saved);
      ASSERT_EQ(pages.size(), ReadPages(sound).size() + 2);
      int damaged = 0;
      for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].first.header.PageNumber, i);
        if (pages[i].first.data == damagedData) {
          ++damaged;
          EXPECT_FALSE(pages[i].second) << "the damaged page got a matching checksum";
        } else {
          EXPECT_TRUE(pages[i].second) << "page " << i;
        }
      }
      EXPECT_EQ(damaged, 1);
    }

    // The comment page itself damaged: nothing is written.
    const Bytes badHeader = Damaged(sound, 1);
    TOpusTag tag;
    ASSERT_EQ(LoadBytes(tag, badHeader), opusresult::Success);
    tag.SetTextFrameText(u"TITLE", u"Other");
    EXPECT_EQ(SaveBytes(tag, badHeader, opusresult::DamagedHeader), badHeader);
  }
}

// Entries the user did not touch go back exactly as the file stored them:
// bytes that are not UTF-8, an entry without "=", an empty entry, the case
// of a name, control bytes, and the vendor string. A changed value keeps its
// name's bytes; a new entry gets an upper-case name.
TEST(OpusTag, UntouchedEntriesKeepTheirBytes) {
  const std::string vendor = "vendor \xFF\xFE";
  const std::vector<std::string> stored = {"title=lower-case name", "COMMENT=caf\xE9 in Latin-1", "NOEQUALS", "",
                                           "EMPTY=",                "TAB=a\tb\x01",                "Mixed=\xC3\x28"};
  for (const bool opus : {true, false}) {
    for (const size_t added : {size_t{3}, size_t{9000}}) {  // in place, rewrite
      SCOPED_TRACE(testing::Message() << (opus ? "Opus" : "Vorbis") << ", new value of " << added);
      TOggBuilder ogg;
      ogg.Page({opus ? OpusHead() : VorbisHead(128000)}, 0, ogg::kFirstPage);
      if (opus) {
        ogg.Page({CommentPacket("OpusTags", vendor, stored, false)}, 0);
      } else {
        ogg.Page({CommentPacket("\x03vorbis", vendor, stored, true), SetupPacket(3000)}, 0);
      }
      AudioPages(ogg, 48000);
      TOpusTag tag;
      ASSERT_EQ(LoadBytes(tag, ogg.Data), opusresult::Success);
      tag.SetTextFrameText(u"TITLE", u"changed");
      tag.SetTextFrameText(u"artist", std::u16string(added, u'n'));
      std::vector<std::string> expected = stored;
      expected[0] = "title=changed";
      expected.push_back("ARTIST=" + std::string(added, 'n'));
      const std::string_view magic = opus ? std::string_view("OpusTags") : std::string_view("\x03vorbis");
      const Bytes block = CommentPacket(magic, vendor, expected, !opus);

      const Bytes saved = SaveBytes(tag, ogg.Data);
      EXPECT_TRUE(Contains(JoinedData(saved), block));
      // Loaded and saved again unchanged: the same bytes once more.
      TOpusTag again;
      ASSERT_EQ(LoadBytes(again, saved), opusresult::Success);
      EXPECT_EQ(again.ReadFrameByNameAsText(u"TITLE"), u"changed");
      EXPECT_TRUE(Contains(JoinedData(SaveBytes(again, saved)), block));
    }
  }
}

// The older "COVERART" entries hold the bare picture bytes in base64, their
// type in "COVERARTMIME". Other readers (mutagen, ffmpeg) list them as
// ordinary entries and no picture; so are they here: not counted, listed or
// deleted as pictures, and written back as stored by a save that changes
// something else.
TEST(OpusTag, LegacyCoverArtEntriesAreNoPictures) {
  const Bytes jpeg = Filled(2000, 0x42);
  const std::string value = base64::Encode(jpeg);
  for (const bool opus : {true, false}) {
    SCOPED_TRACE(opus ? "Opus" : "Vorbis");
    const std::vector<std::string> entries = {"TITLE=x", "CoverArt=" + value, "COVERARTMIME=image/jpeg"};
    const Bytes original = opus ? OpusFile(entries) : VorbisFile(entries);
    TOpusTag tag;
    ASSERT_EQ(LoadBytes(tag, original), opusresult::Success);
    EXPECT_EQ(tag.CoverArtCount(), 0);
    EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(0), -1);
    const int index = tag.FrameExists(u"COVERART");
    ASSERT_EQ(index, 1);
    EXPECT_FALSE(tag.Frames[1]->IsCoverArt());
    TMemoryStream bytes;
    ASSERT_TRUE(tag.ReadBinaryFrame(index, bytes));
    EXPECT_EQ(bytes.Data(), jpeg);
    tag.DeleteAllCoverArts();
    EXPECT_EQ(tag.Count(), 3);

    tag.SetTextFrameText(u"TITLE", std::u16string(9000, u'y'));  // a rewrite
    const Bytes saved = SaveBytes(tag, original);
    const Bytes joined = JoinedData(saved);
    EXPECT_TRUE(Contains(joined, testsupport::ToBytes("CoverArt=" + value)));
    TOpusTag again;
    ASSERT_EQ(LoadBytes(again, saved), opusresult::Success);
    EXPECT_EQ(again.CoverArtCount(), 0);
    EXPECT_EQ(Entries(again)[1], (TEntry{u"COVERART", value}));
  }
}
