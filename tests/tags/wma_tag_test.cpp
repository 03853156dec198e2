// The WMA tag: attributes of every value type from each header object,
// pictures, the file properties behind Duration and Bitrate, damaged headers,
// and every WMA sample of the shared corpus.
#include "tags/wma_tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tests/support/asf_builder.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// The bytes are copied into a stream that lives only for this call, so whatever a test checks
// afterwards must come from the tag itself and not from the stream. Compare the tests that use
// LoadFromFile, where long pictures may still depend on their source.
int Load(TWMATag& tag, const Bytes& file) {
  TMemoryStream stream{Bytes(file)};
  return tag.LoadFromStream(stream);
}

// One row pairs what is written to the file (StoredType and the Stored bytes) with what the frame
// must then report (Format, Text and Integer). Text and bytes have no integer reading and give 0,
// and bytes give the text "0".
struct TTypeCase {
  const char* Label;
  uint16_t StoredType;
  Bytes Stored;
  WMT_ATTR_DATATYPE Format;
  std::u16string Text;
  int64_t Integer;
};

const Bytes kGuidValue = AsfGuid("01234567-89AB-CDEF-0123-456789ABCDEF");

// Only the stored width of a bool differs between the header objects: the callers pass 4 for the
// extended content description and 2 for the metadata and its library. The numbers sit high in
// their ranges on purpose: read as signed, the dword 4000000000 would turn negative and the word
// 0xFFFE would become -2 instead of 65534.
std::vector<TTypeCase> TypeCases(size_t boolWidth) {
  return {
      {"text", asfText, AsfText(u"Stra\u00dfe \u97f3"), WMT_TYPE_STRING, u"Stra\u00dfe \u97f3", 0},
      {"bytes", asfBytes, Bytes{1, 2, 3}, WMT_TYPE_BINARY, u"0", 0},
      {"bool", asfBool, AsfLE(1, static_cast<int>(boolWidth)), WMT_TYPE_BOOL, u"1", 1},
      {"dword", asfDword, AsfLE(4000000000u, 4), WMT_TYPE_DWORD, u"4000000000", 4000000000},
      {"qword", asfQword, AsfLE(0x123456789ABull, 8), WMT_TYPE_QWORD, u"1250999896491", 0x123456789AB},
      {"word", asfWord, AsfLE(0xFFFE, 2), WMT_TYPE_WORD, u"65534", 0xFFFE},
  };
}

// FrameExists gives an index, or -1 when the name is absent, so the first assertion must stand
// before Frame is called. A failed ASSERT leaves just this helper; the calling test goes on with
// its next row, and the trace label tells which type failed.
void ExpectAttribute(const TWMATag& tag, const std::u16string& name, const TTypeCase& c) {
  SCOPED_TRACE(c.Label);
  const int index = tag.FrameExists(name);
  ASSERT_GE(index, 0);
  const TWMATagFrame* frame = tag.Frame(index);
  EXPECT_EQ(frame->Format, c.Format);
  EXPECT_EQ(frame->GetAsText(), c.Text);
  EXPECT_EQ(frame->GetAsInteger(), c.Integer);
  // Booleans are 4 bytes in memory whatever their stored width.
  if (c.Format == WMT_TYPE_BOOL) {
    EXPECT_EQ(frame->Stream.Data().size(), 4u);
  }
  // A string value keeps its closing UTF-16 zero unit in the stream, hence two zero bytes at the
  // end. The size is asserted first because size() - 2 on a shorter value would wrap around and
  // index far outside it.
  if (c.Format == WMT_TYPE_STRING) {
    ASSERT_GE(frame->Stream.Data().size(), 2u);
    const auto& bytes = frame->Stream.Data();
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
    EXPECT_EQ(bytes[bytes.size() - 2], 0);
  }
}

TEST(WMATag, ExtendedContentValuesOfEveryType) {
  TAsfBuilder b;
  // The range constructor widens the plain ASCII label to UTF-16 unit by unit, so "text" becomes
  // the name X/text. That works only while the labels stay ASCII.
  for (const auto& c : TypeCases(4)) b.Extended(u"X/" + std::u16string(c.Label, c.Label + std::char_traits<char>::length(c.Label)), c.StoredType, c.Stored);
  TWMATag tag;
  ASSERT_EQ(Load(tag, b.Build()), wmaresult::Success);
  EXPECT_TRUE(tag.Loaded);
  for (const auto& c : TypeCases(4)) {
    // Stored under X/ but asked for under x/: looking up a name ignores case.
    ExpectAttribute(tag, u"x/" + std::u16string(c.Label, c.Label + std::char_traits<char>::length(c.Label)), c);
  }
}

TEST(WMATag, MetadataAndLibraryValuesOfEveryTypeAtFileLevelOnly) {
  TAsfBuilder b;
  for (const auto& c : TypeCases(2)) {
    const std::u16string name(c.Label, c.Label + std::char_traits<char>::length(c.Label));
    b.Metadata(u"M/" + name, c.StoredType, c.Stored);
    b.Library(u"L/" + name, c.StoredType, c.Stored);
  }
  b.Library(u"L/guid", asfGuid, kGuidValue);
  // These two are well-formed texts that must still be left out: the first is stored for stream 1,
  // the second for language 1 instead of 0. The loaded tag shows neither, which the -1 lookups
  // below confirm.
  b.Metadata(u"StreamLevel", asfText, AsfText(u"no"), 1);
  b.Library(u"OtherLanguage", asfText, AsfText(u"no"), 0, 1);
  TWMATag tag;
  ASSERT_EQ(Load(tag, b.Build()), wmaresult::Success);
  for (const auto& c : TypeCases(2)) {
    const std::u16string name(c.Label, c.Label + std::char_traits<char>::length(c.Label));
    ExpectAttribute(tag, u"M/" + name, c);
    ExpectAttribute(tag, u"L/" + name, c);
  }
  const TWMATagFrame* guid = tag.Frame(tag.FrameExists(u"L/guid"));
  EXPECT_EQ(guid->Format, WMT_TYPE_GUID);
  EXPECT_EQ(guid->GetAsText(), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(tag.FrameExists(u"StreamLevel"), -1);
  EXPECT_EQ(tag.FrameExists(u"OtherLanguage"), -1);
}

TEST(WMATag, ContentDescriptionGivesItsFiveTextsAndLeavesOutEmptyOnes) {
  TWMATag tag;
  ASSERT_EQ(Load(tag, TAsfBuilder().ContentDescription(u"T\u00eftle", u"Author", u"", u"Desc", u"R").Build()),
            wmaresult::Success);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"TITLE"), u"T\u00eftle");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Author"), u"Author");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Description"), u"Desc");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Rating"), u"R");
  EXPECT_EQ(tag.FrameExists(u"Copyright"), -1);
}

// The play duration counts units of 100 ns and the preroll milliseconds, so the result is Play /
// 10000 - Preroll. The first row gives 2030000000 / 10000 - 3000 = 200000 ms; the last gives 1 -
// 5000, which is held at 0 instead of going negative. Flag bit 0 means broadcast and bit 1
// seekable, so 3 sets both. The bit rate is rounded to the nearest kbit/s: 127499 gives 127 and
// 127500 gives 128.
TEST(WMATag, FilePropertiesGiveDurationWithoutPrerollBitrateSizeAndFlags) {
  struct Case {
    uint64_t Play;
    uint64_t Preroll;
    uint32_t Flags;
    uint32_t MaxBitrate;
    int64_t DurationMs;
    int BitRate;
    bool Broadcast;
    bool Seekable;
  } cases[] = {
      {2'000'000'000 + 3000 * 10000ull, 3000, 2, 128000, 200000, 128, false, true},
      {20'000'000, 0, 1, 127499, 2000, 127, true, false},
      {20'000'000, 0, 3, 127500, 2000, 128, true, true},
      {10'000, 5000, 0, 0, 0, 0, false, false},  // preroll longer than the play duration
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Play);
    TWMATag tag;
    ASSERT_EQ(Load(tag, TAsfBuilder().FileProperties(c.Play, c.Preroll, c.Flags, c.MaxBitrate, 4321).Build()),
              wmaresult::Success);
    EXPECT_EQ(tag.Duration(), c.DurationMs);
    EXPECT_EQ(tag.BitRate(), c.BitRate);
    EXPECT_EQ(tag.Broadcast(), c.Broadcast);
    EXPECT_EQ(tag.Seekable(), c.Seekable);
    // The size written in the header is handed on as it stands, although the built file is not
    // 4321 bytes long. FileSize is the one that gives the real length.
    EXPECT_EQ(tag.GetReportedFileSize(), 4321);
    EXPECT_EQ(tag.Frame(tag.FrameExists(u"Duration"))->Format, WMT_TYPE_QWORD);
  }
}

// With two codec entries in the header, the name and description must both come from the first;
// the second is there to show that it does not overwrite them.
TEST(WMATag, FirstCodecAndAudioStream) {
  TWMATag tag;
  const Bytes file =
      TAsfBuilder().AudioStream().Codec(u"Windows Media Audio 9.2", u"128 kbps, 44 kHz, stereo").Codec(u"Other", u"x").Build();
  ASSERT_EQ(Load(tag, file), wmaresult::Success);
  EXPECT_EQ(tag.CodecInfo(), u"Windows Media Audio 9.2");
  EXPECT_EQ(tag.CodecDescription(), u"128 kbps, 44 kHz, stereo");
  EXPECT_TRUE(tag.HasAudio());
  EXPECT_EQ(tag.FileSize(), static_cast<int64_t>(file.size()));
}

TEST(WMATag, PicturesFromBothObjectsReadAsTheInMemoryStructure) {
  const Bytes small = Filled(300, 1);
  const Bytes large = Filled(70000, 2);  // too long for an extended content value
  TWMATag tag;
  ASSERT_EQ(Load(tag, TAsfBuilder()
                          .Extended(u"WM/Picture", asfBytes, AsfPicture(3, u"image/jpeg", u"Front", small))
                          .Library(u"WM/Picture", asfBytes, AsfPicture(4, u"image/png", u"", large))
                          .Build()),
            wmaresult::Success);
  ASSERT_EQ(tag.CoverArtCount(), 2);
  // The extended content description's picture first, as other readers list
  // them, although the header extension holding the library comes first in
  // the file.
  struct Expect {
    uint8_t Type;
    std::u16string Mime, Description;
    const Bytes* Data;
  } expected[] = {{3, u"image/jpeg", u"Front", &small}, {4, u"image/png", u"", &large}};
  for (int i = 0; i < 2; ++i) {
    // Cover art indexes count the pictures alone, while the other picture methods take an index
    // into all frames, so each one has to be translated first.
    const int index = tag.GetFrameIndexOfCoverArtIndex(i);
    TMemoryStream picture;
    std::u16string mime, description;
    uint8_t type = 0;
    ASSERT_TRUE(tag.GetCoverArtFromFrame(index, picture, mime, type, description));
    EXPECT_EQ(type, expected[i].Type);
    EXPECT_EQ(mime, expected[i].Mime);
    EXPECT_EQ(description, expected[i].Description);
    EXPECT_EQ(picture.Data(), *expected[i].Data);
    // The stream comes back rewound, so a caller can read the picture from its start at once.
    EXPECT_EQ(picture.Position(), 0);
    // Fixed layout: type at 8, data length at 17, texts from 29.
    const auto& value = tag.Frame(index)->Stream.Data();
    EXPECT_EQ(value[8], expected[i].Type);
    // The length is little endian. For the large picture the bytes are 0x70, 0x11 and 0x01, so 112
    // + 4352 + 65536 = 70000. Three bytes are enough here because both sizes are below 2^24. The
    // offsets are those of a packed WM_PICTURE with 8-byte pointers: MIME pointer 0 to 7, type 8,
    // description pointer 9 to 16, length 17 to 20, data pointer 21 to 28.
    EXPECT_EQ(value[17] | value[18] << 8 | value[19] << 16, static_cast<int>(expected[i].Data->size()));
    // Both MIME types begin with "image/", and the low byte of a UTF-16 unit comes first, so the
    // text area starts with 'i'.
    EXPECT_EQ(value[29], 'i');
  }
}

// An attribute that several header objects hold reads in the order other
// readers list its values: the content description, the extended content
// description, the metadata, then the metadata library, whatever the order
// of the objects in the file (here the header extension, which holds the
// last two, comes first). A field shows the first value.
TEST(WMATag, AttributesInSeveralObjectsReadInTheOrderOtherReadersUse) {
  const Bytes file = TAsfBuilder()
                         .ContentDescription(u"Title", u"First author")
                         .Extended(u"Author", asfText, AsfText(u"Second author"))
                         .Extended(u"WM/Genre", asfText, AsfText(u"Rock"))
                         .Metadata(u"WM/Genre", asfText, AsfText(u"Jazz"))
                         .Metadata(u"Author", asfText, AsfText(u"Third author"))
                         .Library(u"Author", asfText, AsfText(u"Fourth author"))
                         .Library(u"WM/Genre", asfText, AsfText(u"Pop"))
                         .Build();
  TWMATag tag;
  ASSERT_EQ(Load(tag, file), wmaresult::Success);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Author"), u"First author");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"WM/Genre"), u"Rock");
  // Values of the same name stay separate frames and are not merged, so grouping the frames by
  // name while keeping their order shows the order in which the tag lists them. The builder calls
  // above interleave the two names to show that each name keeps its own order.
  std::map<std::u16string, std::vector<std::u16string>> values;
  for (const auto& frame : tag.Frames) values[frame->Name].push_back(frame->GetAsText());
  EXPECT_EQ(values[u"Author"],
            (std::vector<std::u16string>{u"First author", u"Second author", u"Third author", u"Fourth author"}));
  EXPECT_EQ(values[u"WM/Genre"], (std::vector<std::u16string>{u"Rock", u"Jazz", u"Pop"}));
}

// The bit rate is the sound stream's own: the average bytes per second of
// its WAVEFORMATEX, else the data bit rate of its extended stream
// properties. The file's maximum bit rate counts a video stream too; it is
// the answer only when the sound stream tells nothing.
TEST(WMATag, BitRateIsTheSoundStreamsOwn) {
  struct Case {
    const char* what;
    TAsfBuilder file;
    int bitRate;
  };
  const uint32_t kMax = 348000;
  // Each row starts from the same file maximum of 348000, a value that no stream in the table has,
  // so an answer of 348 can only come from the fallback.
  auto base = [&] { return TAsfBuilder().FileProperties(20'000'000, 0, 2, kMax); };
  // AudioStream takes the average bytes per second and the stream number. 8000 bytes are 64000
  // bits, so 64. In the second row 6000 bytes give 48, although the stream's data rate would give
  // 50. An average of 0 counts as unknown: then the data rate of stream 2 gives 32, and a rate for
  // stream 1, the video, must not be taken in its place.
  const Case cases[] = {
      {"WAVEFORMATEX", base().VideoStream(1).AudioStream(8000, 2), 64},
      {"WAVEFORMATEX before the stream's data rate", base().AudioStream(6000, 1).StreamBitrate(1, 50000), 48},
      {"the sound stream's data rate",
       base().VideoStream(1).AudioStream(0, 2).StreamBitrate(1, 300000).StreamBitrate(2, 32000), 32},
      {"only the video's data rate", base().VideoStream(1).AudioStream(0, 2).StreamBitrate(1, 300000), 348},
      {"no stream properties", base(), 348},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWMATag tag;
    ASSERT_EQ(Load(tag, c.file.Build()), wmaresult::Success);
    EXPECT_EQ(tag.BitRate(), c.bitRate);
    EXPECT_EQ(tag.ReadAsInteger(u"Bitrate"), kMax);  // the attribute stays the file's maximum
  }
}

TEST(WMATag, DamagedPictureIsCountedButNotRead) {
  Bytes picture = AsfPicture(3, u"image/png", u"", Filled(50, 3));
  // A stored picture begins with its type byte, followed by the data length in little endian, so
  // this changes the length from 50 to 51. The attribute around it remains well formed, which is
  // why loading still succeeds and the picture is counted by its name; the mismatch shows only
  // when the picture is taken.
  picture[1] = 51;  // one byte more than present
  TWMATag tag;
  ASSERT_EQ(Load(tag, TAsfBuilder().Extended(u"WM/Picture", asfBytes, picture).Build()), wmaresult::Success);
  EXPECT_EQ(tag.CoverArtCount(), 1);
  TMemoryStream out;
  std::u16string mime, description;
  uint8_t type = 0;
  EXPECT_FALSE(tag.GetCoverArtFromFrame(0, out, mime, type, description));
}

TEST(WMATag, PictureSetAndReadBack) {
  TWMATag tag;
  TMemoryStream data{Filled(1000, 4)};
  data.SetPosition(600);  // the whole stream counts, whatever its position
  // On an empty tag the new frame gets index 0. Had the copy started at the stream's position,
  // only 400 of the 1000 bytes would arrive, which the size and data checks below would catch.
  const int index = tag.AddCoverArtFrame(&data, u"image/png", 18, u"Bild \u00fc");
  ASSERT_EQ(index, 0);
  EXPECT_TRUE(tag.ValidatePictureFrame(index));
  std::u16string mime, description;
  uint8_t type = 0;
  uint32_t size = 0;
  ASSERT_TRUE(tag.GetCoverArtInfo(index, mime, type, description, size));
  EXPECT_EQ(size, 1000u);
  TMemoryStream out;
  ASSERT_TRUE(tag.GetCoverArtFromFrame(index, out, mime, type, description));
  EXPECT_EQ(out.Data(), Filled(1000, 4));
  EXPECT_EQ(mime, u"image/png");
  EXPECT_EQ(type, 18);
  EXPECT_EQ(description, u"Bild \u00fc");
  // A picture of a string attribute is refused.
  tag.Frame(index)->SetAsText(u"x");
  EXPECT_FALSE(tag.GetCoverArtFromFrame(index, out, mime, type, description));
}

TEST(WMATag, DamagedHeadersGiveTheirCodesAndKeepWhatWasRead) {
  const Bytes good = TAsfBuilder().ContentDescription(u"Kept", u"").Build();
  // Puts the given object into a header that also holds a good title, so each case can tell
  // whether the damage costs the values that were readable.
  auto withObject = [](const Bytes& object) {
    return TAsfBuilder().ContentDescription(u"Kept", u"").Raw(object).Build();
  };
  // An extended content object claiming 65535 descriptors with none present.
  const Bytes manyDescriptors = AsfObject(kAsfExtendedContentGuid, AsfLE(0xFFFF, 2));
  // An object whose size runs past the header.
  Bytes oversized = AsfObject(kAsfExtendedContentGuid, AsfLE(0, 2));
  // An object starts with a 16-byte GUID and then its size in 8 little-endian bytes. These two
  // changes make the size 0x7F000000FF, which does not fit in 32 bits: a reader that kept just the
  // low half would see 255.
  oversized[16] = 0xFF;
  oversized[20] = 0x7F;
  // A descriptor whose value length runs past its object.
  Bytes longValue = AsfLE(1, 2);
  // The parts follow the layout of one descriptor: name length 4 (the letter A and its zero unit),
  // the name, the type, a value length of 60000, then just 2 bytes of value.
  for (const auto& part : {AsfLE(4, 2), AsfText(u"A"), AsfLE(asfBytes, 2), AsfLE(60000, 2), Bytes{1, 2}}) {
    longValue.insert(longValue.end(), part.begin(), part.end());
  }
  Bytes headerTooLarge = good;
  // Byte 23 is the highest byte of the header's own size field, so the size becomes at least 2^56.
  // The header is refused as a whole, and unlike damage inside one object this leaves no title.
  headerTooLarge[23] = 0x01;  // header size beyond the file
  Bytes notAsf = good;
  // With its first GUID byte changed, the file no longer begins as ASF, and the answer is NotASF
  // instead of DamagedHeader.
  notAsf[0] ^= 0xFF;

  // DamagedHeader stands for a file that is recognised as ASF but cannot be read in full, NotASF
  // for one that is not recognised. The ten zero bytes of the tiny object are fewer than the 24
  // that a GUID and size need; the truncated head ends at byte 20, in the middle of its size
  // field.
  struct Case {
    const char* Label;
    Bytes File;
    int Result;
    bool KeepsTitle;
  } cases[] = {
      {"intact", good, wmaresult::Success, true},
      {"descriptor count", withObject(manyDescriptors), wmaresult::DamagedHeader, true},
      {"object size", withObject(oversized), wmaresult::DamagedHeader, true},
      {"value length", withObject(AsfObject(kAsfExtendedContentGuid, longValue)), wmaresult::DamagedHeader, true},
      {"tiny object", withObject(Bytes(10, 0)), wmaresult::DamagedHeader, true},
      {"header size", headerTooLarge, wmaresult::DamagedHeader, false},
      {"not ASF", notAsf, wmaresult::NotASF, false},
      {"empty", Bytes{}, wmaresult::NotASF, false},
      {"truncated head", Bytes(good.begin(), good.begin() + 20), wmaresult::NotASF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TWMATag tag;
    EXPECT_EQ(Load(tag, c.File), c.Result);
    // An absent title reads as empty text, so one comparison serves the rows that keep it and
    // those that do not.
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"Title"), c.KeepsTitle ? u"Kept" : u"");
  }
}

TEST(WMATag, FileLoadingMissingFileAndSavingRefused) {
  TTempDir dir;
  TWMATag tag;
  // A missing file leaves the tag empty with a size of -1, and the same object can then load
  // another file, as the next steps do.
  EXPECT_EQ(tag.LoadFromFile(dir.File("missing.wma")), wmaresult::FileNotFound);
  EXPECT_EQ(tag.Count(), 0);
  EXPECT_EQ(tag.FileSize(), -1);

  const Bytes file = TAsfBuilder().ContentDescription(u"On disk", u"").Build();
  const std::string path = dir.File("a.wma");
  WriteFileBytes(path, file);
  ASSERT_EQ(tag.LoadFromFile(path), wmaresult::Success);
  EXPECT_EQ(tag.FileName, path);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Title"), u"On disk");
  // The edit changes the tag in memory and makes it differ from the file, so the byte comparison
  // after the refused save would notice if anything had been written.
  tag.SetTextFrameText(u"Title", u"Changed");
  EXPECT_EQ(tag.SaveToFile(path), wmaresult::GenericError);
  EXPECT_EQ(ReadFileBytes(path), file);
  // A missing target is reported as such, ahead of the general refusal to save.
  EXPECT_EQ(tag.SaveToFile(dir.File("missing.wma")), wmaresult::FileNotFound);
}

// Loaded from a file, a picture longer than 4 KiB keeps its bytes in the
// file: its fields and size are known at once, its bytes are read when it is
// taken, and only from the file as it was loaded.
TEST(WMATag, LongPicturesStayInTheFileUntilTaken) {
  TTempDir dir;
  const Bytes small = Filled(300, 1);
  const Bytes medium = Filled(20000, 2);
  const Bytes large = Filled(70000, 3);
  const std::u16string longDescription(3000, u'd');  // its fields alone are longer than 4 KiB
  const std::string path = dir.File("pictures.wma");
  WriteFileBytes(path, TAsfBuilder()
                           .Extended(u"WM/Picture", asfBytes, AsfPicture(3, u"image/jpeg", u"Front", small))
                           .Extended(u"WM/Picture", asfBytes, AsfPicture(4, u"image/png", u"Back", medium))
                           .Extended(u"WM/Picture", asfBytes, AsfPicture(5, u"image/png", longDescription, medium))
                           .Library(u"WM/Picture", asfBytes, AsfPicture(6, u"image/gif", u"", large))
                           .Build());
  TWMATag tag;
  ASSERT_EQ(tag.LoadFromFile(path), wmaresult::Success);
  ASSERT_EQ(tag.CoverArtCount(), 4);
  // Deferred follows the layout as well as the size. Pictures two and three hold the same 20000
  // bytes, but the third has a description of 3000 units, or 6000 bytes, so its fields do not fit
  // in the first 4 KiB and it is loaded whole. The 300-byte picture is below the limit.
  struct Expect {
    uint8_t Type;
    std::u16string Mime, Description;
    const Bytes* Data;
    bool Deferred;
  } expected[] = {{3, u"image/jpeg", u"Front", &small, false},
                  {4, u"image/png", u"Back", &medium, true},
                  {5, u"image/png", longDescription, &medium, false},
                  {6, u"image/gif", u"", &large, true}};
  // The copy is made while two pictures are still deferred, so it must take over what is needed to
  // find their bytes in the file and not just the values in memory.
  TWMATag copy;
  copy.Assign(tag);
  for (TWMATag* t : {&tag, &copy}) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const int index = t->GetFrameIndexOfCoverArtIndex(i);
      EXPECT_EQ(t->Frame(index)->Deferred(), expected[i].Deferred);
      std::u16string mime, description;
      uint8_t type = 0;
      uint32_t size = 0;
      // The size has to be right for a deferred picture too, before its bytes are fetched.
      ASSERT_TRUE(t->GetCoverArtInfo(index, mime, type, description, size));
      EXPECT_EQ(size, expected[i].Data->size());
      TMemoryStream picture;
      ASSERT_TRUE(t->GetCoverArtFromFrame(index, picture, mime, type, description));
      EXPECT_EQ(type, expected[i].Type);
      EXPECT_EQ(mime, expected[i].Mime);
      EXPECT_EQ(description, expected[i].Description);
      EXPECT_EQ(picture.Data(), *expected[i].Data);
    }
  }

  // Taking a picture into the value reads its bytes; the fields stay.
  const int second = tag.GetFrameIndexOfCoverArtIndex(1);
  // This must happen before the file is replaced below. GetCoverArtFromFrame hands out the bytes
  // without keeping them, which is why the fourth picture, already taken in the loop, is still
  // deferred at the end; ValidatePictureFrame stores them in the frame.
  ASSERT_TRUE(tag.ValidatePictureFrame(second));
  EXPECT_FALSE(tag.Frame(second)->Deferred());

  // Another file in its place: the deferred bytes are not taken from it, the
  // ones already read still are.
  Bytes other = ReadFileBytes(path);
  // Swapping byte values keeps the positions, and the extra byte goes at the end, so the old
  // offsets still lie inside the new file. A read there would succeed with foreign bytes; the tag
  // has to notice that the file is another one.
  std::replace(other.begin(), other.end(), uint8_t{3}, uint8_t{9});
  other.push_back(0);
  WriteFileBytes(path, other);
  const int fourth = tag.GetFrameIndexOfCoverArtIndex(3);
  TMemoryStream picture;
  std::u16string mime, description;
  uint8_t type = 0;
  EXPECT_FALSE(tag.GetCoverArtFromFrame(fourth, picture, mime, type, description));
  // A failed attempt leaves the frame deferred and does not turn it into an empty or partial
  // value.
  EXPECT_FALSE(tag.ValidatePictureFrame(fourth));
  EXPECT_TRUE(tag.Frame(fourth)->Deferred());
  ASSERT_TRUE(tag.GetCoverArtFromFrame(second, picture, mime, type, description));
  EXPECT_EQ(picture.Data(), medium);
}

TEST(WMATag, ValueConversionsAndEdits) {
  TWMATag tag;
  TWMATagFrame* f = tag.AddFrame(u"N");
  // An integer cannot be stored under the string type: the call returns false and leaves the new
  // frame's value empty.
  EXPECT_FALSE(f->SetAsInteger(5, WMT_TYPE_STRING));
  EXPECT_EQ(f->Stream.Size(), 0);
  // Stored in 16 bits, -1 becomes 0xFFFF and reads back as 65535, since the word type has no sign.
  ASSERT_TRUE(f->SetAsInteger(-1, WMT_TYPE_WORD));
  EXPECT_EQ(f->GetAsInteger(), 0xFFFF);  // unsigned

  // The middle item has a blank name and is dropped when the list is written, so the list read
  // back holds two items in their old order.
  const std::vector<TWMAListItem> list{{u"a", u"1"}, {u" ", u"dropped"}, {u"b", u"2"}};
  tag.SetListFrameText(u"List", list);
  std::vector<TWMAListItem> back;
  ASSERT_TRUE(tag.ReadFrameByNameAsList(u"list", back));
  EXPECT_EQ(back, (std::vector<TWMAListItem>{{u"a", u"1"}, {u"b", u"2"}}));

  tag.SetTextFrameText(u"T", u"x");
  EXPECT_EQ(tag.Frame(tag.FrameExists(u"t"))->Stream.Size(), 4);  // x and a zero unit
  // Setting an empty text removes the frame instead of storing an empty value. That leaves N at
  // index 0 and List at index 1, which the size check and the copy below rely on.
  tag.SetTextFrameText(u"t", u"");
  EXPECT_EQ(tag.FrameExists(u"T"), -1);
  // Each frame counts two bytes per unit of its name, the size of its value and 7 more. N gives 2
  // + 2 + 7 = 11 and List gives 8 + 7 = 15 plus its value.
  EXPECT_EQ(tag.CalculateTagSize(), (2 * 1 + 2 + 7) + (2 * 4 + static_cast<int>(tag.Frame(1)->Stream.Size()) + 7));

  TWMATag copy;
  copy.Assign(tag);
  EXPECT_EQ(copy.Count(), tag.Count());
  // The copied frames belong to the copy. A Parent still pointing at the source would tie later
  // changes to the wrong tag.
  EXPECT_EQ(copy.Frame(1)->Parent, &copy);
  // Deleting a frame moves the later ones down, so List goes from index 1 to 0 and Index must
  // report the new place. Indexes taken before a deletion are therefore stale.
  copy.Frame(0)->Delete();
  EXPECT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Frame(0)->Index(), 0);
}

TEST(WMATag, RatingNormalisedTo255OnRequest) {
  const Bytes file = TAsfBuilder().Extended(u"WM/SharedUserRating", asfDword, AsfLE(99, 4)).Build();
  // The top value 99 must reach exactly 255 when asked for and stay 99 otherwise. The flag is set
  // before loading, and that is the order checked here.
  for (bool normalise : {false, true}) {
    TWMATag tag;
    tag.NormalizeRatingTo255 = normalise;
    ASSERT_EQ(Load(tag, file), wmaresult::Success);
    EXPECT_EQ(tag.ReadAsInteger(u"WM/SharedUserRating"), normalise ? 255 : 99);
  }
}

// Every WMA sample loads; the intact ones with the texts other readers see.
TEST(WMATagCorpus, EverySampleLoads) {
  // This map also names the samples that must load without damage: a file listed here has to give
  // Success, while the others may give any of the three accepted codes. A new entry needs a
  // partner in durations, because the at() call below throws for a missing key.
  const std::map<std::string, std::u16string> titles = {
      {"mutagen/issue_29.wma", u"Se\u00f1or Flamingos Adieu"}, {"mutagen/silence-1.wma", u"test"},
      {"taglib/real_example.wma", u"Wake Up, Get Up, Get Out There"}, {"taglib/silence-1.wma", u"test"},
      {"taglib/lossless.wma", u""}};
  // Play time in milliseconds from the header, as mutagen reads it. ffprobe
  // agrees on the silence files; it finds none for real_example, and issue_29
  // is cut off after 32000 bytes, so its length stops with the data.
  const std::map<std::string, int64_t> durations = {{"mutagen/issue_29.wma", 40613},
                                                    {"mutagen/silence-1.wma", 3712},
                                                    {"taglib/real_example.wma", 96502},
                                                    {"taglib/silence-1.wma", 3712},
                                                    {"taglib/lossless.wma", 3549}};
  const fs::path root(VELLORO_CORPUS_DIR);
  int seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes outside ASCII.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!entry.is_regular_file() || ext != ".wma") continue;
    ++seen;
    // The generic form uses forward slashes on every platform, so the path matches the keys of the
    // maps.
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    SCOPED_TRACE(relative);
    TWMATag tag;
    const int result = tag.LoadFromFile(entry.path().string());
    EXPECT_TRUE(result == wmaresult::Success || result == wmaresult::DamagedHeader || result == wmaresult::NotASF)
        << result;
    const auto title = titles.find(relative);
    if (title != titles.end()) {
      EXPECT_EQ(result, wmaresult::Success);
      EXPECT_EQ(tag.ReadFrameByNameAsText(u"Title"), title->second);
      const int64_t known = durations.at(relative);
      // The tolerance is one percent of the known length, for example about 37 ms for 3712 ms.
      EXPECT_NEAR(static_cast<double>(tag.Duration()), static_cast<double>(known), known / 100.0);
      EXPECT_GT(tag.BitRate(), 0);
      EXPECT_FALSE(tag.CodecInfo().empty());
    }
  }
  // Without this check an empty or misplaced corpus folder would pass, since the loop would have
  // nothing to test.
  EXPECT_GE(seen, static_cast<int>(titles.size()));
}

}  // namespace
