// TWAVEEditor: the INFO entries behind the uniform properties, years from
// dates and lenient track numbers, values written back unchanged leaving the
// file as it was, the status mapping and the registry.
#include "editing/wave_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/riff_builder.h"
#include "tests/support/temp_dir.h"

using testsupport::Bytes;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;
using testsupport::riff::Chunk;
using testsupport::riff::InfoList;
using testsupport::riff::Put32;

namespace {

// Gives the payload an INFO text entry has on disk, the raw bytes of s plus the closing NUL, so a
// test can build the chunk it expects to find in a saved file.
Bytes Z(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// 8 kHz mono 16-bit PCM, 1 s of samples, INFO entries after the data.
Bytes Wave(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Little-endian fields: format tag 1 for PCM, then one channel.
  Bytes fmt = {1, 0, 1, 0};
  Put32(fmt, 8000);
  // Bytes per second: 8000 samples of 2 bytes. The bit rate and play time expected by the tests
  // follow from this figure.
  Put32(fmt, 16000);
  fmt.insert(fmt.end(), {2, 0, 16, 0});
  // 16000 bytes at 16000 bytes per second give the one second that GetPlayTime reports as 1000 ms.
  Bytes data(16000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  Bytes chunks = Chunk("fmt ", fmt);
  const Bytes d = Chunk("data", data);
  chunks.insert(chunks.end(), d.begin(), d.end());
  // With no entries the file gets no INFO list at all, rather than an empty one.
  if (!entries.empty()) {
    const Bytes l = InfoList(entries);
    chunks.insert(chunks.end(), l.begin(), l.end());
  }
  Bytes file = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out the 8 bytes of "RIFF" and the size itself, but counts the 4 bytes of
  // "WAVE", hence the + 4.
  Put32(file, static_cast<uint32_t>(chunks.size() + 4));
  file.insert(file.end(), {'W', 'A', 'V', 'E'});
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

// A file on disk for the length of one test. Dir has to stay declared before Path: members are
// initialised in declaration order, and Path is built from Dir.
struct TWaveFile {
  TTempDir Dir;
  std::string Path;
  explicit TWaveFile(const Bytes& bytes) : Path(Dir.File("x.wav")) { WriteFileBytes(Path, bytes); }
};

}  // namespace

TEST(WAVEEditor, NameRegistryAndCapabilities) {
  // The name is passed with a dot and in capitals while the registry holds plain "wav", so the
  // lookup has to cope with both differences.
  auto editor = TGenericEncodingEditor::CreateNew(u".WAV");
  ASSERT_TRUE(editor);
  EXPECT_STREQ(editor->ClassName(), "TWAVEEditor");
  EXPECT_TRUE(editor->Supports(TEncoderFeature::Writing));
  for (auto p : {TEncoderProp::Title, TEncoderProp::Album, TEncoderProp::Artist, TEncoderProp::Comment,
                 TEncoderProp::Genre, TEncoderProp::TrackNo, TEncoderProp::TrackCount, TEncoderProp::Year,
                 TEncoderProp::Bitrate, TEncoderProp::PlayTime})
    EXPECT_TRUE(editor->Supports(p));
  for (auto p : {TEncoderProp::AlbumArtist, TEncoderProp::Composer, TEncoderProp::Lyrics, TEncoderProp::Artwork,
                 TEncoderProp::Rating})
    EXPECT_FALSE(editor->Supports(p));
  // A getter for an unsupported property throws instead of returning empty text, so callers need
  // to ask Supports first.
  EXPECT_THROW(editor->GetComposer(), EAbstractCall);
  // WAVE stands just before Vorbis/Opus.
  const auto& list = RegisteredEditors();
  // Both start at list.size(), which is no valid index. If "wav" were not registered, wav + 1
  // would be size + 1, which ogg can't reach, and the check would fail.
  size_t wav = list.size(), ogg = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    for (const auto& e : list[i].Extensions) {
      if (e == u"wav") wav = i;
      if (e == u"ogg") ogg = i;
    }
  }
  EXPECT_EQ(wav + 1, ogg);
}

TEST(WAVEEditor, PropertiesMapToInfoEntries) {
  TWaveFile f(Wave({{"INAM", "Title"}, {"IART", "Artist"}, {"IPRD", "Album"}, {"ICMT", "Comment"},
                    {"IGNR", "Genre"}, {"ICRD", "1999"}, {"ITRK", "3/12"}}));
  TWAVEEditor editor;
  ASSERT_EQ(editor.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  EXPECT_EQ(editor.GetTitle(), u"Title");
  EXPECT_EQ(editor.GetArtist(), u"Artist");
  EXPECT_EQ(editor.GetAlbum(), u"Album");
  EXPECT_EQ(editor.GetComment(), u"Comment");
  EXPECT_EQ(editor.GetGenre(), u"Genre");
  EXPECT_EQ(editor.GetYear(), 1999u);
  EXPECT_EQ(editor.GetTrackNo(), 3u);
  EXPECT_EQ(editor.GetTrackCount(), 12u);
  // 16000 bytes per second times 8 is 128000 bit/s, reported in kbit/s.
  EXPECT_EQ(editor.GetBitRate(), 128);
  EXPECT_EQ(editor.GetPlayTime(), 1000u);

  editor.SetTitle(u"New \u00e4");
  // Number and count share the one ITRK text. Setting the number must replace only the part before
  // the slash, so "3/12" becomes "4/12" and the count stays 12.
  editor.SetTrackNo(4);
  editor.SetYear(2001);
  // Setting empty text removes the entry instead of storing an empty one.
  editor.SetGenre(u"");
  ASSERT_EQ(editor.SaveToFile(f.Path), TEncodingProcessStatus::Success);
  TWAVEEditor again;
  ASSERT_EQ(again.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  EXPECT_EQ(again.GetTitle(), u"New \u00e4");
  EXPECT_EQ(again.GetTrackNo(), 4u);
  EXPECT_EQ(again.GetTrackCount(), 12u);
  EXPECT_EQ(again.GetYear(), 2001u);
  EXPECT_EQ(again.GetGenre(), u"");
  // The empty genre above would not by itself prove that the entry is gone, so the tagger is asked
  // directly; -1 means not found.
  EXPECT_EQ(again.Tagger->FrameExists(u"IGNR"), -1);
  EXPECT_EQ(again.Tagger->ReadFrameByNameAsText(u"ITRK"), u"4/12");
}

// One stored date and one stored track text with the numbers they should yield. The two are
// independent of each other, and 0 means that no number was found.
struct TNumberCase {
  const char* Year;
  uint32_t ExpectedYear;
  const char* Track;
  uint32_t ExpectedNo;
  uint32_t ExpectedCount;
};

class WAVEEditorNumbers : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(WAVEEditorNumbers, ReadLeniently) {
  const TNumberCase& c = GetParam();
  TWaveFile f(Wave({{"ICRD", c.Year}, {"ITRK", c.Track}}));
  TWAVEEditor editor;
  ASSERT_EQ(editor.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  EXPECT_EQ(editor.GetYear(), c.ExpectedYear);
  EXPECT_EQ(editor.GetTrackNo(), c.ExpectedNo);
  EXPECT_EQ(editor.GetTrackCount(), c.ExpectedCount);
}

// A year is at most four digits at the start, after blanks: "20041" gives 2004, while "circa 1950"
// gives 0 because it opens with a letter. A track number ends at the first non-digit, and a count
// is read only after a slash, so "2 of 10" gives 2 and 0, and "/5" gives 0 and 5.
INSTANTIATE_TEST_SUITE_P(Forms, WAVEEditorNumbers,
                         ::testing::Values(TNumberCase{"2004-05-06", 2004, "7", 7, 0},
                                           TNumberCase{"2004", 2004, "07/09", 7, 9},
                                           TNumberCase{"1999-12-31T23:59", 1999, "3/", 3, 0},
                                           TNumberCase{" 2010", 2010, "/5", 0, 5},
                                           TNumberCase{"circa 1950", 0, "A1", 0, 0},
                                           TNumberCase{"", 0, "", 0, 0},
                                           TNumberCase{"20041", 2004, "2 of 10", 2, 0}));

// The getters lose detail: "2004-05-06" reads as 2004 and "07/09" as 7 and 9. A setter handed the
// value its getter returns must therefore keep the stored text, or the date would shrink to "2004"
// and the track to "7/9".
TEST(WAVEEditor, ValuesWrittenBackUnchangedLeaveTheStoredTextAlone) {
  const Bytes original = Wave({{"INAM", "Title"}, {"ICRD", "2004-05-06"}, {"ITRK", "07/09"}, {"IART", "Odd"}});
  TWaveFile f(original);
  TWAVEEditor editor;
  ASSERT_EQ(editor.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  // What the window does on save: every supported field written back.
  editor.SetTitle(editor.GetTitle());
  editor.SetArtist(editor.GetArtist());
  // Album and genre have no entry here, so this writes empty text to a missing entry, which must
  // not create one. The count of 4 further down checks that.
  editor.SetAlbum(editor.GetAlbum());
  editor.SetComment(editor.GetComment());
  editor.SetGenre(editor.GetGenre());
  editor.SetYear(editor.GetYear());
  editor.SetTrackNo(editor.GetTrackNo());
  editor.SetTrackCount(editor.GetTrackCount());
  ASSERT_EQ(editor.SaveToFile(f.Path), TEncodingProcessStatus::Success);
  TWAVEEditor again;
  ASSERT_EQ(again.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  EXPECT_EQ(again.Tagger->ReadFrameByNameAsText(u"ICRD"), u"2004-05-06");
  EXPECT_EQ(again.Tagger->ReadFrameByNameAsText(u"ITRK"), u"07/09");
  EXPECT_EQ(again.Tagger->Count(), 4);
  EXPECT_EQ(again.Tagger->FrameExists(u"IPRD"), -1);
  EXPECT_EQ(again.Tagger->FrameExists(u"IGNR"), -1);
}

// The window writes every field back: an entry stored in Windows-1252 by an
// older writer keeps its bytes when the user leaves it alone, while a field
// the user changes is written as UTF-8.
TEST(WAVEEditor, AnAnsiEntryLeftAloneKeepsItsBytesAndNewTextIsUtf8) {
  // 0xF3 is o with acute in Windows-1252. As UTF-8 it would open a four-byte sequence, which the
  // plain "n" after it can't continue, so the two encodings can be told apart.
  const std::string ansi = "Electr\xf3nica";
  TWaveFile f(Wave({{"IART", ansi}, {"INAM", "Old"}}));
  TWAVEEditor editor;
  ASSERT_EQ(editor.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  EXPECT_EQ(editor.GetArtist(), u"Electr\u00f3nica");
  editor.SetArtist(editor.GetArtist());
  editor.SetTitle(u"Electr\u00f3nica");
  ASSERT_EQ(editor.SaveToFile(f.Path), TEncodingProcessStatus::Success);
  // The raw bytes are searched because a getter returns the same text for either encoding. Whole
  // chunks are compared, so the stored length is checked too: 12 bytes for the artist, 13 for the
  // title with its two-byte letter.
  const Bytes saved = ReadFileBytes(f.Path);
  const Bytes artist = Chunk("IART", Z(ansi));
  const Bytes title = Chunk("INAM", Z("Electr\xc3\xb3nica"));
  EXPECT_NE(std::search(saved.begin(), saved.end(), artist.begin(), artist.end()), saved.end());
  EXPECT_NE(std::search(saved.begin(), saved.end(), title.begin(), title.end()), saved.end());
  TWAVEEditor again;
  ASSERT_EQ(again.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  EXPECT_EQ(again.GetArtist(), u"Electr\u00f3nica");
  EXPECT_EQ(again.GetTitle(), u"Electr\u00f3nica");
}

// With no ITRK present the track is read from IPRT. Setting it then writes the same text to both
// entries, so that they can't disagree, and the count 8 is carried along.
TEST(WAVEEditor, TrackFromIprtAsFfmpegWritesIt) {
  TWaveFile f(Wave({{"IPRT", "5/8"}}));
  TWAVEEditor editor;
  ASSERT_EQ(editor.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  EXPECT_EQ(editor.GetTrackNo(), 5u);
  EXPECT_EQ(editor.GetTrackCount(), 8u);
  editor.SetTrackNo(6);
  EXPECT_EQ(editor.Tagger->ReadFrameByNameAsText(u"ITRK"), u"6/8");
  EXPECT_EQ(editor.Tagger->ReadFrameByNameAsText(u"IPRT"), u"6/8");
}

TEST(WAVEEditor, DeleteAllDataLeavesNoInfoList) {
  TWaveFile f(Wave({{"INAM", "Title"}}));
  TWAVEEditor editor;
  ASSERT_EQ(editor.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  // This only changes the tags in memory; the list leaves the file with the save that follows.
  editor.DeleteAllData();
  ASSERT_EQ(editor.SaveToFile(f.Path), TEncodingProcessStatus::Success);
  const Bytes saved = ReadFileBytes(f.Path);
  const std::string text(saved.begin(), saved.end());
  // The sample bytes rise by one each, so they can't spell "INFO" by accident, and a hit could
  // only come from a list.
  EXPECT_EQ(text.find("INFO"), std::string::npos);
}

TEST(WAVEEditor, RefusalsAreReportedWithAClearStatus) {
  // A chunk beyond the end: ErrorCorrupt, the file unchanged.
  Bytes damaged = Wave({{"INAM", "Title"}});
  // 12 bytes of RIFF header and 24 of fmt chunk put the data chunk at 36; its size field covers 40
  // to 43, so index 43 is the high byte. The size grows from 0x3E80 to 0x7F003E80, far past the
  // end of the file.
  damaged[4 + 4 + 4 + 24 + 7] = 0x7F;  // data size high byte
  TWaveFile f(damaged);
  TWAVEEditor editor;
  ASSERT_EQ(editor.LoadFromFile(f.Path), TEncodingProcessStatus::Success);
  editor.SetTitle(u"New");
  EXPECT_EQ(editor.SaveToFile(f.Path), TEncodingProcessStatus::ErrorCorrupt);
  EXPECT_EQ(ReadFileBytes(f.Path), damaged);

  // A WAVE behind an ID3v2 tag loads but is not saved.
  Bytes id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  const Bytes wave = Wave({{"INAM", "Title"}});
  id3.insert(id3.end(), wave.begin(), wave.end());
  TWaveFile g(id3);
  TWAVEEditor prefixed;
  ASSERT_EQ(prefixed.LoadFromFile(g.Path), TEncodingProcessStatus::Success);
  EXPECT_EQ(prefixed.GetTitle(), u"Title");
  prefixed.SetTitle(u"New");
  EXPECT_EQ(prefixed.SaveToFile(g.Path), TEncodingProcessStatus::ErrorCorrupt);
  EXPECT_EQ(ReadFileBytes(g.Path), id3);
  EXPECT_EQ(EncodingStatusToString(TEncodingProcessStatus::ErrorCorrupt), u"The file is corrupt.");
}

TEST(WAVEEditor, StatusMapping) {
  // Codes 7 and 9 share one status. Code 3 has no meaning of its own and ends up as Unknown, as 10
  // does, whereas 0xFFFF is the general Error.
  const std::vector<std::pair<int, TEncodingProcessStatus>> table = {
      {0, TEncodingProcessStatus::Success},        {1, TEncodingProcessStatus::TagNotFound},
      {2, TEncodingProcessStatus::TagEmpty},       {4, TEncodingProcessStatus::ErrorOpen},
      {5, TEncodingProcessStatus::ErrorRead},      {6, TEncodingProcessStatus::ErrorWrite},
      {7, TEncodingProcessStatus::ErrorCorrupt},   {9, TEncodingProcessStatus::ErrorCorrupt},
      {10, TEncodingProcessStatus::Unknown},       {11, TEncodingProcessStatus::NeedExclusiveAccess},
      {0xFFFF, TEncodingProcessStatus::Error},     {3, TEncodingProcessStatus::Unknown}};
  for (const auto& [code, status] : table) EXPECT_EQ(WAVResultToStatus(code), status) << code;
  TWAVEEditor editor;
  EXPECT_EQ(editor.LoadFromFile("/nonexistent/a.wav"), TEncodingProcessStatus::ErrorOpen);
}
