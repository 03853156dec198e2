// The read-only WMA editor over ASF files built in a temporary folder: the
// attribute behind each property, the year and track forms other programs
// write, pictures and their types, play time and bit rate, and the statuses.
#include "editing/wma_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tests/support/asf_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace testsupport;

// Holds one editor for the whole test. Tests that call Load in a loop reuse it, so each load must
// also replace everything the previous file left behind.
class WMAEditor : public ::testing::Test {
 protected:
  // Writes the bytes to the same path each time and returns the fixture's own editor, so a
  // reference from an earlier call shows the newest file. The check is an EXPECT because ASSERT
  // macros need a function that returns void.
  TWMAEditor& Load(const Bytes& file) {
    FPath = FDir.File("song.wma");
    WriteFileBytes(FPath, file);
    EXPECT_EQ(FEditor.LoadFromFile(FPath), TEncodingProcessStatus::Success);
    return FEditor;
  }

  TTempDir FDir;
  std::string FPath;
  TWMAEditor FEditor;
};

TEST_F(WMAEditor, PropertiesReadTheirAttributes) {
  auto& e = Load(TAsfBuilder()
                     .FileProperties(1'800'000'000 + 15'000'000, 1500, 2, 192000)
                     .ContentDescription(u"Titel \u00e4", u"Artist", u"", u"A comment")
                     .Extended(u"WM/AlbumTitle", asfText, AsfText(u"Album"))
                     .Extended(u"WM/ALBUMARTIST", asfText, AsfText(u"Album artist"))
                     .Extended(u"WM/Composer", asfText, AsfText(u"Composer"))
                     .Extended(u"WM/Genre", asfText, AsfText(u"Genre"))
                     .Library(u"WM/Lyrics", asfText, AsfText(u"Line 1\r\nLine 2"))
                     .Build());
  EXPECT_EQ(e.GetTitle(), u"Titel \u00e4");
  EXPECT_EQ(e.GetArtist(), u"Artist");
  EXPECT_EQ(e.GetComment(), u"A comment");
  EXPECT_EQ(e.GetAlbum(), u"Album");
  // Stored as "WM/ALBUMARTIST", so the attribute is found whatever the case of its name.
  EXPECT_EQ(e.GetAlbumArtist(), u"Album artist");
  EXPECT_EQ(e.GetComposer(), u"Composer");
  EXPECT_EQ(e.GetGenre(), u"Genre");
  // The lyrics come from the metadata library, not the extended content description, and keep
  // their CR LF line break.
  EXPECT_EQ(e.GetLyrics(), u"Line 1\r\nLine 2");
  // ASF counts the duration in units of 100 ns and includes the preroll, given in ms.
  // 1,815,000,000 units are 181,500 ms; less the preroll of 1500 this leaves 180,000.
  EXPECT_EQ(e.GetPlayTime(), 180000u);
  EXPECT_EQ(e.GetBitRate(), 192);
}

TEST_F(WMAEditor, YearAndTrackFormsOfOtherPrograms) {
  // The year may be text or a number. From a full date only the leading year counts, and text
  // without a number gives 0 rather than an error.
  struct Case {
    const char* Label;
    uint16_t Type;
    Bytes Value;
    uint32_t Number;
  } years[] = {
      {"plain", asfText, AsfText(u"2004"), 2004},
      {"full date", asfText, AsfText(u"2004-05-01T00:00:00Z"), 2004},
      {"dword", asfDword, AsfLE(1999, 4), 1999},
      {"empty", asfText, AsfText(u""), 0},
      {"not a number", asfText, AsfText(u"unknown"), 0},
  };
  for (const auto& c : years) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(Load(TAsfBuilder().Extended(u"WM/Year", c.Type, c.Value).Build()).GetYear(), c.Number);
  }
  // The count is the part after the first slash and a third part is ignored, so "3/12/9" gives 3
  // and 12. A DWORD has room for the number only, so its count is 0.
  struct TrackCase {
    const char* Label;
    uint16_t Type;
    Bytes Value;
    uint32_t Number, Count;
  } tracks[] = {
      {"plain", asfText, AsfText(u"3"), 3, 0},
      {"with count", asfText, AsfText(u"3/12"), 3, 12},
      {"three parts", asfText, AsfText(u"3/12/9"), 3, 12},
      {"count only", asfText, AsfText(u"/12"), 0, 12},
      {"dword", asfDword, AsfLE(7, 4), 7, 0},
      {"empty", asfText, AsfText(u""), 0, 0},
  };
  for (const auto& c : tracks) {
    SCOPED_TRACE(c.Label);
    auto& e = Load(TAsfBuilder().Extended(u"WM/TrackNumber", c.Type, c.Value).Build());
    EXPECT_EQ(e.GetTrackNo(), c.Number);
    EXPECT_EQ(e.GetTrackCount(), c.Count);
  }
}

TEST_F(WMAEditor, SettersChangeTheAttributesInMemory) {
  auto& e = Load(TAsfBuilder().Extended(u"WM/TrackNumber", asfDword, AsfLE(7, 4)).ContentDescription(u"T", u"A").Build());
  // The stored DWORD 7 can't hold a count, so the attribute turns into the text "7/10".
  e.SetTrackCount(10);
  EXPECT_EQ(e.Tagger->ReadFrameByNameAsText(u"WM/TrackNumber"), u"7/10");
  e.SetTrackNo(8);
  // A count of 0 drops the slash as well: "8/10" becomes "8", not "8/0".
  e.SetTrackCount(0);
  EXPECT_EQ(e.Tagger->ReadFrameByNameAsText(u"WM/TrackNumber"), u"8");
  // Year 0 is stored as the text "0", even though the file had no year; it does not remove the
  // attribute the way empty text removes the title below.
  e.SetYear(0);
  EXPECT_EQ(e.Tagger->ReadFrameByNameAsText(u"WM/Year"), u"0");
  e.SetTitle(u"");
  EXPECT_EQ(e.Tagger->FrameExists(u"Title"), -1);
  e.DeleteAllData();
  EXPECT_EQ(e.Tagger->Count(), 0);
}

TEST_F(WMAEditor, PicturesWithTheirTypes) {
  const Bytes png = {0x89, 'P', 'N', 'G', 1, 2, 3};
  auto& e = Load(TAsfBuilder()
                     .Extended(u"WM/Picture", asfBytes, AsfPicture(3, u"image/png", u"Front", png))
                     .Extended(u"WM/Picture", asfBytes, AsfPicture(17, u"image/jpeg", u"", {1, 2}))
                     .Library(u"WM/Picture", asfBytes, AsfPicture(20, u"image/bmp", u"", {3}))
                     .Build());
  ASSERT_EQ(e.GetArtworkCount(), 3u);
  // The header extension (metadata library) comes before the extended
  // content description in these files; its pictures still come last, as
  // other readers list them.
  const TArtworkType types[] = {TArtworkType::Cover, TArtworkType::Unknown, TArtworkType::Publisher};
  for (int i = 0; i < 3; ++i) {
    TArtworkType type{};
    std::u16string mime, description;
    auto stream = e.GetArtworkS(i, type, mime, description);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(type, types[i]);
    // The stream is handed over at its start, so a caller can read it without seeking first.
    EXPECT_EQ(stream->Position(), 0);
  }
  TArtworkType type{};
  std::u16string mime, description;
  auto first = e.GetArtworkS(0, type, mime, description);
  // The cast is unchecked and relies on GetArtworkS returning a TMemoryStream.
  EXPECT_EQ(static_cast<TMemoryStream&>(*first).Data(), png);
  EXPECT_EQ(mime, u"image/png");
  EXPECT_EQ(description, u"Front");
  // Valid indexes are 0 to 2; one past the last gives a null stream, not an exception.
  EXPECT_EQ(e.GetArtworkS(3, type, mime, description), nullptr);

  TMemoryStream added{Bytes{9, 8, 7}};
  // A new picture goes to the end, so it is found at index 3, after the one from the metadata
  // library.
  e.AddArtworkS(added, TArtworkType::Unknown, u"image/jpeg", u"New");
  auto back = e.GetArtworkS(3, type, mime, description);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<TMemoryStream&>(*back).Data(), (Bytes{9, 8, 7}));
  EXPECT_EQ(description, u"New");
  // Deleting closes the gap: four pictures become three, and the JPEG that was at index 1 is now
  // at 0.
  e.DeleteArtwork(0);
  EXPECT_EQ(e.GetArtworkCount(), 3u);
  ASSERT_NE(e.GetArtworkS(0, type, mime, description), nullptr);
  EXPECT_EQ(mime, u"image/jpeg");
  e.DeleteAllArtworks();
  EXPECT_EQ(e.GetArtworkCount(), 0u);
}

TEST_F(WMAEditor, ReadOnlyAndSavingLeavesTheFileAlone) {
  const Bytes file = TAsfBuilder().ContentDescription(u"Title", u"").Build();
  auto& e = Load(file);
  EXPECT_TRUE(e.Supports(TEncoderFeature::Reading));
  EXPECT_FALSE(e.Supports(TEncoderFeature::Writing));
  EXPECT_FALSE(e.Supports(TEncoderProp::Rating));
  EXPECT_TRUE(e.Supports(TEncoderProp::Artwork));
  // The setter works in memory even without write support; it is the save that refuses, and the
  // bytes on disk must match the original.
  e.SetTitle(u"Other");
  EXPECT_EQ(e.SaveToFile(FPath), TEncodingProcessStatus::Error);
  EXPECT_EQ(ReadFileBytes(FPath), file);

  auto created = TGenericEncodingEditor::CreateNew(u".WMA");
  EXPECT_STREQ(created->ClassName(), "TWMAEditor");
}

TEST_F(WMAEditor, LoadStatuses) {
  EXPECT_EQ(FEditor.LoadFromFile(FDir.File("missing.wma")), TEncodingProcessStatus::FileNotFound);
  const std::string path = FDir.File("junk.wma");
  // The file exists but doesn't begin with an ASF header, which gives a different status from a
  // missing file.
  WriteFileText(path, "ID3 this is no ASF file at all, just text");
  EXPECT_EQ(FEditor.LoadFromFile(path), TEncodingProcessStatus::ErrorSevere);

  // Codes 2 to 5 all fold into ErrorSevere, so the status alone can't tell them apart. 6 lies
  // outside the known codes and gives Unknown.
  const struct {
    int Code;
    TEncodingProcessStatus Status;
  } mapping[] = {{0, TEncodingProcessStatus::Success},     {1, TEncodingProcessStatus::FileNotFound},
                 {2, TEncodingProcessStatus::ErrorSevere}, {3, TEncodingProcessStatus::ErrorSevere},
                 {4, TEncodingProcessStatus::ErrorSevere}, {5, TEncodingProcessStatus::ErrorSevere},
                 {0xFFFF, TEncodingProcessStatus::Error},  {6, TEncodingProcessStatus::Unknown}};
  for (const auto& m : mapping) EXPECT_EQ(WMAResultToStatus(m.Code), m.Status) << m.Code;
}

}  // namespace
