// The FLAC editor against native and Ogg FLAC files built in a temporary
// folder: the entry behind each property, the year and track forms other
// programs write, pictures and the size their records claim, and the status
// of each model result.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editing/flac_editor.h"
#include "platform/file_stream.h"
#include "platform/memory_stream.h"
#include "platform/text.h"
#include "tags/flac_tag.h"
#include "tests/support/flac_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Bytes;
using testsupport::ToBytes;
using namespace testsupport::flacbuild;

using Entries = std::vector<std::string>;

// Goes into each comment block built here, but EntriesOf lists names and values alone, so the
// vendor text takes no part in the comparisons.
const std::string kVendor = "editor test";
// 20000 bytes are 160000 bits, and over 10 s that makes 16000 bit/s, the 16 that GetBitRate must
// return for the native file.
const Bytes kAudio = Audio(20000);  // 16 kbit/s over the 10 s of StreamInfo()

// Entries are compared as UTF-8 byte strings while the tag and the editor hold UTF-16, so both
// sides of a comparison go through this conversion.
std::string Utf8(std::u16string_view text) { return platform::U16ToUtf8String(text); }

// Every entry as "NAME=value", in order.
Entries EntriesOf(TFlacTag& tag) {
  Entries out;
  // Nothing is sorted, merged or changed in case, so comparing two lists also checks the order of
  // the entries, their duplicates and the spelling of their names.
  for (auto& t : tag.Tags) out.push_back(Utf8(t->Name) + "=" + Utf8(t->GetAsText()));
  return out;
}

enum class TContainer { Native, Ogg };

// Tests build a file with Write, change it through an editor from Open, and check the result with
// Reload, which goes through TFlacTag. A mistake shared by the editor's getters and setters would
// cancel out in a second Open, but it shows in the entries Reload returns. GoogleTest constructs
// the fixture anew for each test, so each one has its own Dir.
class FlacEditing : public ::testing::Test {
 protected:
  // A file with a comment block holding the entries, the extra blocks, and
  // padding.
  std::string Write(const Entries& entries, TContainer container = TContainer::Native,
                    std::vector<Block> extra = {}) {
    // The first number of a block is its FLAC block type: 4 is the Vorbis comment, 1 is padding
    // and 6 is a picture.
    std::vector<Block> blocks = {{4, Comment(kVendor, entries)}};
    blocks.insert(blocks.end(), extra.begin(), extra.end());
    // These 200 bytes are the spare room a save can grow into. A test that needs a full rewrite
    // has to add more than that, as the one with the 5000-character lyrics does.
    blocks.push_back({1, Bytes(200, 0)});
    // The name depends on the container alone, so a second Write in the same test replaces the
    // earlier file. The table loops rely on this: each row starts from fresh content.
    const std::string name = Dir.File(container == TContainer::Native ? "song.flac" : "song.oga");
    // kAudio goes into the native file only, so its bit rate of 16 can be expected there and not
    // for the Ogg file.
    testsupport::WriteFileBytes(name, container == TContainer::Native ? Flac(blocks, kAudio) : OggFlac(blocks, 3));
    return name;
  }
  std::unique_ptr<TFLACEditor> Open(const std::string& name) {
    auto editor = std::make_unique<TFLACEditor>();
    // A failed load is reported, but the editor is returned all the same and the test goes on.
    // Files that are meant to fail, or to load without a tag, need an editor of their own instead
    // of this helper.
    EXPECT_EQ(editor->LoadFromFile(name), TEncodingProcessStatus::Success);
    return editor;
  }
  // The saved file as the model sees it, independent of the editor.
  static std::unique_ptr<TFlacTag> Reload(const std::string& name) {
    auto tag = std::make_unique<TFlacTag>();
    // Compares with the model's own result code, not the editor's status, so the check does not
    // depend on FlacResultToStatus.
    EXPECT_EQ(tag->LoadFromFile(name), flacresult::Success);
    return tag;
  }

  testsupport::TTempDir Dir;
};

// ---------------------------------------------------------------------------
// Properties

// Texts with umlauts, CJK and characters beyond the BMP.
const std::u16string kTitle = u"Gr\u00fc\u00dfe aus K\u00f6ln";
const std::u16string kArtist = u"\u5742\u672c\u9f8d\u4e00";
// Both emoji lie beyond U+FFFF: each takes two UTF-16 units and four UTF-8 bytes, so a conversion
// that treats units one by one would damage them.
const std::u16string kAlbum = u"Emoji \U0001F3B5\U0001F600";
// The CR LF pairs are part of the value and must come back unchanged, not shortened to a single
// LF.
const std::u16string kLyrics = u"Zeile eins\r\n\u7b2c\u4e8c\u884c\r\n\U0001F3A4";

TEST_F(FlacEditing, EveryPropertyRoundTripsThroughItsEntry) {
  for (const TContainer container : {TContainer::Native, TContainer::Ogg}) {
    SCOPED_TRACE(container == TContainer::Native ? "native FLAC" : "Ogg FLAC");
    // Names in any case; duplicates, of which the first counts; an entry no
    // property maps to.
    const std::string name = Write({"title=Old title", "Artist=First", "ARTIST=Second", "album=Old album",
                                    "REPLAYGAIN_TRACK_GAIN=-6.5 dB", "TRACKNUMBER=2/10", "DATE=1999"},
                                   container);
    auto editor = Open(name);
    EXPECT_EQ(editor->GetTitle(), u"Old title");
    // "Artist" and "ARTIST" count as the same name whatever their case, and the entry that stands
    // first in the file supplies the value.
    EXPECT_EQ(editor->GetArtist(), u"First");
    EXPECT_EQ(editor->GetAlbum(), u"Old album");
    // A property without an entry reads as empty text, not as an error.
    EXPECT_EQ(editor->GetComposer(), u"");
    EXPECT_EQ(editor->GetTrackNo(), 2u);
    EXPECT_EQ(editor->GetTrackCount(), 10u);
    EXPECT_EQ(editor->GetYear(), 1999u);
    // Play time is in milliseconds, so the 10 s of the stream information read as 10000.
    EXPECT_EQ(editor->GetPlayTime(), 10000u);
    if (container == TContainer::Native) {
      EXPECT_EQ(editor->GetBitRate(), 16);
    }

    editor->SetTitle(kTitle);
    editor->SetArtist(kArtist);
    editor->SetAlbum(kAlbum);
    editor->SetAlbumArtist(u"Die Band");
    editor->SetComposer(u"Komponist \u00df");
    editor->SetComment(u"Kommentar \"zitiert\"");
    editor->SetGenre(u"Krautrock");
    editor->SetLyrics(kLyrics);
    editor->SetYear(2004);
    // Number and count share one entry here, so the order of the two calls does not matter: 2/10
    // becomes 3/10 with this call and 3/12 with the next.
    editor->SetTrackNo(3);
    editor->SetTrackCount(12);
    ASSERT_EQ(editor->SaveToFile(name), TEncodingProcessStatus::Success);

    // A new editor has nothing in memory from the setters above, so these values can only come
    // from the saved file.
    auto again = Open(name);
    EXPECT_EQ(again->GetTitle(), kTitle);
    EXPECT_EQ(again->GetArtist(), kArtist);
    EXPECT_EQ(again->GetAlbum(), kAlbum);
    EXPECT_EQ(again->GetAlbumArtist(), u"Die Band");
    EXPECT_EQ(again->GetComposer(), u"Komponist \u00df");
    EXPECT_EQ(again->GetComment(), u"Kommentar \"zitiert\"");
    EXPECT_EQ(again->GetGenre(), u"Krautrock");
    EXPECT_EQ(again->GetLyrics(), kLyrics);
    EXPECT_EQ(again->GetYear(), 2004u);
    EXPECT_EQ(again->GetTrackNo(), 3u);
    EXPECT_EQ(again->GetTrackCount(), 12u);

    // The names written, both artists replaced by the one (other programs
    // would show the second beside it), the unmapped entry untouched.
    auto tag = Reload(name);
    // Entries that existed keep their place and get the upper-case name, so "title" becomes
    // "TITLE" in the first slot. New entries follow at the end in the order their setters ran,
    // from ALBUMARTIST to LYRICS. Reordering the setter calls above therefore changes this list.
    EXPECT_EQ(EntriesOf(*tag),
              (Entries{"TITLE=" + Utf8(kTitle), "ARTIST=" + Utf8(kArtist), "ALBUM=" + Utf8(kAlbum),
                       "REPLAYGAIN_TRACK_GAIN=-6.5 dB", "TRACKNUMBER=3/12", "DATE=2004", "ALBUMARTIST=Die Band",
                       "COMPOSER=Komponist \xc3\x9f", "COMMENT=Kommentar \"zitiert\"", "GENRE=Krautrock",
                       "LYRICS=" + Utf8(kLyrics)}));
    // Saving must keep the container the file came in; the entries alone would not reveal an Ogg
    // file rewritten as a native one.
    EXPECT_EQ(tag->StreamType, container == TContainer::Native ? fstNativeFlac : fstOggFlac);
  }
}

TEST_F(FlacEditing, EmptyTextRemovesTheEntry) {
  const std::string name = Write({"TITLE=gone soon", "ARTIST=stays"});
  auto editor = Open(name);
  editor->SetTitle(u"");
  editor->SetAlbum(u"");  // no entry: nothing added
  ASSERT_EQ(editor->SaveToFile(name), TEncodingProcessStatus::Success);
  // The tag Reload returns is a temporary that lives until the end of this statement, long enough
  // for EntriesOf to copy the texts out of it.
  EXPECT_EQ(EntriesOf(*Reload(name)), (Entries{"ARTIST=stays"}));
}

// The window writes every field on save: setting each property to what it
// reads must leave the entries exactly as other programs wrote them.
TEST_F(FlacEditing, UnchangedValuesLeaveTheStoredTextAlone) {
  // Each value differs from what its number would print as: "03" reads as 3, "09" as 9 and " 2004
  // AD" as 2004. A setter that wrote without first comparing the numbers would lose the zeros, the
  // month and day, or the text around the year.
  const Entries entries = {"TITLE=Song", "DATE=2004-05-06", "TRACKNUMBER=03", "TRACKTOTAL=09", "YEAR= 2004 AD"};
  const std::string name = Write(entries);
  auto editor = Open(name);
  editor->SetTitle(editor->GetTitle());
  // There is no ARTIST entry, so this sets empty text, which must not create an empty entry.
  editor->SetArtist(editor->GetArtist());
  editor->SetYear(editor->GetYear());
  editor->SetTrackNo(editor->GetTrackNo());
  editor->SetTrackCount(editor->GetTrackCount());
  ASSERT_EQ(editor->SaveToFile(name), TEncodingProcessStatus::Success);
  EXPECT_EQ(EntriesOf(*Reload(name)), entries);
}

TEST_F(FlacEditing, YearFromYearOrDate) {
  struct Case {
    const char* what;
    Entries before;
    uint32_t read;
    uint32_t set;
    Entries after;
  };
  // YEAR is read first, and DATE when YEAR gives no year. Setting a new year writes DATE in any
  // case and YEAR only where it already exists: YEAR=1998 with DATE=2004 reads 1998, and setting
  // 2001 changes both. The digits must lead the text, so "circa 1970" reads as 0. Setting 0 over
  // an existing year stores "0" and does not remove the entry.
  const std::vector<Case> cases = {
      {"year only in DATE", {"DATE=2004"}, 2004, 2005, {"DATE=2005"}},
      {"full date, same year kept as written", {"DATE=2004-05-06"}, 2004, 2004, {"DATE=2004-05-06"}},
      {"full date, new year", {"DATE=2004-05-06"}, 2004, 1999, {"DATE=1999"}},
      {"eight digits: the first four", {"DATE=20041231"}, 2004, 2004, {"DATE=20041231"}},
      {"YEAR before DATE, both updated", {"YEAR=1998", "DATE=2004"}, 1998, 2001, {"YEAR=2001", "DATE=2001"}},
      {"YEAR alone gains a DATE", {"year=1977"}, 1977, 1978, {"YEAR=1978", "DATE=1978"}},
      {"empty YEAR falls back to DATE", {"YEAR=", "DATE=1990"}, 1990, 1991, {"YEAR=1991", "DATE=1991"}},
      {"no digits read as 0", {"DATE=circa 1970"}, 0, 1970, {"DATE=1970"}},
      {"nothing yet", {}, 0, 2010, {"DATE=2010"}},
      {"nothing, 0 stays nothing", {}, 0, 0, {}},
      {"0 is written as 0", {"DATE=2004"}, 2004, 0, {"DATE=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto editor = Open(Write(c.before));
    EXPECT_EQ(editor->GetYear(), c.read);
    editor->SetYear(c.set);
    // Looks at the entries in the editor's own tag without saving, so the row tests the setter
    // alone.
    EXPECT_EQ(EntriesOf(*editor->Tagger), c.after);
    EXPECT_EQ(editor->GetYear(), c.set);
  }
}

TEST_F(FlacEditing, TrackNumberAndCountKeepTheFilesConvention) {
  // Names the one setter a row calls. The other value is never set, so the entries afterwards also
  // show that it was left as it was.
  enum TOp { SetNo, SetCount };
  struct Case {
    const char* what;
    Entries before;
    uint32_t number, count;
    TOp op;
    uint32_t value;
    Entries after;
  };
  // A count is read from behind the slash first, then from TRACKTOTAL or TOTALTRACKS: 5/12 beside
  // TRACKTOTAL=99 reads 12. A new count goes to each place that already holds one; with no such
  // place it joins TRACKNUMBER, so 5 becomes 5/9 and a missing number gives 0/4. Count 0 removes
  // the slash part or the total entry. A new number leaves the total entry alone, and "7 of 9" has
  // no count because only a slash separates one.
  const std::vector<Case> cases = {
      {"n/m, count to 0", {"TRACKNUMBER=5/12"}, 5, 12, SetCount, 0, {"TRACKNUMBER=5"}},
      {"n/m, new number", {"TRACKNUMBER=5/12"}, 5, 12, SetNo, 6, {"TRACKNUMBER=6/12"}},
      {"n/ without a count", {"TRACKNUMBER=5/"}, 5, 0, SetNo, 6, {"TRACKNUMBER=6"}},
      {"plain number gains n/m", {"TRACKNUMBER=5"}, 5, 0, SetCount, 9, {"TRACKNUMBER=5/9"}},
      {"nothing, number", {}, 0, 0, SetNo, 3, {"TRACKNUMBER=3"}},
      {"nothing, count", {}, 0, 0, SetCount, 4, {"TRACKNUMBER=0/4"}},
      {"TRACKTOTAL, new count", {"TRACKNUMBER=5", "TRACKTOTAL=12"}, 5, 12, SetCount, 13,
       {"TRACKNUMBER=5", "TRACKTOTAL=13"}},
      {"TRACKTOTAL, new number", {"TRACKNUMBER=5", "TRACKTOTAL=12"}, 5, 12, SetNo, 6,
       {"TRACKNUMBER=6", "TRACKTOTAL=12"}},
      {"TRACKTOTAL, count to 0", {"TRACKNUMBER=5", "TRACKTOTAL=12"}, 5, 12, SetCount, 0, {"TRACKNUMBER=5"}},
      {"TOTALTRACKS, new count", {"TOTALTRACKS=12", "TRACKNUMBER=5"}, 5, 12, SetCount, 14,
       {"TOTALTRACKS=14", "TRACKNUMBER=5"}},
      {"total entry without a number", {"TRACKTOTAL=8"}, 0, 8, SetCount, 7, {"TRACKTOTAL=7"}},
      {"both forms stay in step", {"TRACKNUMBER=5/12", "TRACKTOTAL=12"}, 5, 12, SetCount, 10,
       {"TRACKNUMBER=5/10", "TRACKTOTAL=10"}},
      {"the count in TRACKNUMBER wins", {"TRACKNUMBER=5/12", "TRACKTOTAL=99"}, 5, 12, SetNo, 6,
       {"TRACKNUMBER=6/12", "TRACKTOTAL=99"}},
      {"leading zeros kept when unchanged", {"TRACKNUMBER=03", "TRACKTOTAL=09"}, 3, 9, SetNo, 3,
       {"TRACKNUMBER=03", "TRACKTOTAL=09"}},
      {"leading digits only", {"TRACKNUMBER= 7 of 9"}, 7, 0, SetNo, 7, {"TRACKNUMBER= 7 of 9"}},
      {"no digits read as 0", {"TRACKNUMBER=A1/B2"}, 0, 0, SetNo, 1, {"TRACKNUMBER=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto editor = Open(Write(c.before));
    // Both values are read before the setter runs, so a wrong reading is reported apart from a
    // wrong write.
    EXPECT_EQ(editor->GetTrackNo(), c.number);
    EXPECT_EQ(editor->GetTrackCount(), c.count);
    if (c.op == SetNo) {
      editor->SetTrackNo(c.value);
      EXPECT_EQ(editor->GetTrackNo(), c.value);
    } else {
      editor->SetTrackCount(c.value);
      EXPECT_EQ(editor->GetTrackCount(), c.value);
    }
    EXPECT_EQ(EntriesOf(*editor->Tagger), c.after);
  }
}

// ---------------------------------------------------------------------------
// Pictures

TEST_F(FlacEditing, AddedPicturesClaimTheirRealSize) {
  struct Case {
    const char* what;
    Bytes picture;
    const char16_t* mime;
    TArtworkType type;
    // What the stored record must claim: the picture type code, then width, height and bits per
    // pixel. RGBA at 8 bits a channel gives 4 * 8 = 32, and 16-bit grey gives 1 * 16 = 16.
    uint32_t code, width, height, depth;
  };
  const Bytes gif = ToBytes("GIF89a\x05\x00\x03\x00\x80\x00\x00");
  // Where no size can be read, the record claims 500 x 500 at 24 bits. The cut PNG keeps 20 bytes:
  // 8 of signature, 8 of chunk length and type, and 4 of width. The height would start at the next
  // byte, so the width that is present is not used alone.
  const std::vector<Case> cases = {
      {"PNG RGBA", kPngRgba5x3, u"image/png", TArtworkType::Cover, 3, 5, 3, 32},
      {"PNG grey 16-bit", kPngGrey16Bit7x2, u"image/png", TArtworkType::Illustration, 18, 7, 2, 16},
      {"JPEG", kJpeg37x21, u"image/jpeg", TArtworkType::Publisher, 20, 37, 21, 24},
      {"BMP", kBmp11x5, u"image/bmp", TArtworkType::CoverBack, 4, 11, 5, 24},
      // Headers that cannot be read keep the fixed values.
      {"GIF", gif, u"image/gif", TArtworkType::Unknown, 0, 500, 500, 24},
      {"PNG cut in its header", Bytes(kPngRgba5x3.begin(), kPngRgba5x3.begin() + 20), u"image/png",
       TArtworkType::Band, 10, 500, 500, 24},
  };
  const std::string name = Write({"TITLE=t"});
  auto editor = Open(name);
  for (const auto& c : cases) {
    // The stream gets a copy, because c.picture is needed again below to compare with the stored
    // data.
    TMemoryStream stream{Bytes(c.picture)};
    stream.Seek(0, TSeekOrigin::soEnd);  // as AddArtwork hands it over: the whole content counts
    editor->AddArtworkS(stream, c.type, c.mime, u"Bild \u00e4 \U0001F5BC");
  }
  EXPECT_EQ(editor->GetArtworkCount(), cases.size());
  ASSERT_EQ(editor->SaveToFile(name), TEncodingProcessStatus::Success);

  auto tag = Reload(name);
  // Stops the test on a wrong count, since the loop below uses the index of a case as the index of
  // its picture in both the tag and the editor.
  ASSERT_EQ(tag->CoverArtCount(), static_cast<int>(cases.size()));
  auto again = Open(name);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    TFlacTagCoverArtInfo info;
    Bytes data;
    ASSERT_TRUE(tag->GetCoverArtInfo(static_cast<int>(i), info, &data));
    EXPECT_EQ(info.PictureType, c.code);
    EXPECT_EQ(info.MIMEType, c.mime);
    EXPECT_EQ(info.Description, u"Bild \u00e4 \U0001F5BC");
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_EQ(info.ColorDepth, c.depth);
    // In a FLAC picture record, 0 colours stands for a picture without an indexed palette.
    EXPECT_EQ(info.NoOfColors, 0u);
    EXPECT_EQ(data, c.picture);

    TArtworkType type{};
    std::u16string mime, description;
    auto stream = again->GetArtworkS(static_cast<int32_t>(i), type, mime, description);
    ASSERT_NE(stream, nullptr);
    // The stream must be handed out at its start, so that a caller can read the picture without
    // seeking first.
    EXPECT_EQ(stream->Position(), 0);
    EXPECT_EQ(static_cast<TMemoryStream&>(*stream).Data(), c.picture);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(mime, c.mime);
    EXPECT_EQ(description, u"Bild \u00e4 \U0001F5BC");
  }
}

TEST_F(FlacEditing, PictureTypesListAndDeletion) {
  // Codes without a value of their own read as Unknown and are written back
  // as they were; the comment entries do not touch the pictures.
  const Bytes odd = PictureRecord(17, "image/png", "fish", kPngRgba5x3, 5, 3, 32);
  const Bytes icon = PictureRecord(1, "image/png", "icon", kPngRgba5x3, 5, 3, 32);
  const Bytes front = PictureRecord(3, "image/jpeg", "front", kJpeg37x21, 37, 21, 24);
  const std::string name = Write({"TITLE=t"}, TContainer::Native, {{6, odd}, {6, icon}, {6, front}});
  auto editor = Open(name);
  ASSERT_EQ(editor->GetArtworkCount(), 3u);
  TArtworkType type = TArtworkType::Cover;
  // Starting with text in both strings shows that the call really sets them; strings that began
  // empty would pass the checks for a bad index even if they were never touched.
  std::u16string mime = u"x", description = u"y";
  ASSERT_NE(editor->GetArtworkS(0, type, mime, description), nullptr);
  EXPECT_EQ(type, TArtworkType::Unknown);
  EXPECT_EQ(description, u"fish");
  ASSERT_NE(editor->GetArtworkS(2, type, mime, description), nullptr);
  EXPECT_EQ(type, TArtworkType::Cover);
  // The file has three pictures, so 3 is the first index past the end, and -1 covers the negative
  // side.
  for (int32_t bad : {3, -1}) {
    SCOPED_TRACE(bad);
    mime = u"x", description = u"y";
    EXPECT_EQ(editor->GetArtworkS(bad, type, mime, description), nullptr);
    EXPECT_EQ(mime, u"");
    EXPECT_EQ(description, u"");
  }

  // Removes "icon"; "front" then moves from index 2 to index 1, which is where the reloaded tag is
  // checked for it.
  editor->DeleteArtwork(1);
  editor->DeleteArtwork(7);  // out of range: nothing
  editor->DeleteAllData();   // the entries go, the pictures stay
  EXPECT_EQ(editor->GetTitle(), u"");
  ASSERT_EQ(editor->GetArtworkCount(), 2u);
  ASSERT_EQ(editor->SaveToFile(name), TEncodingProcessStatus::Success);
  auto tag = Reload(name);
  EXPECT_EQ(tag->Count(), 0);
  ASSERT_EQ(tag->CoverArtCount(), 2);
  // Compares the whole record byte for byte. A record rebuilt from the editor's view would carry
  // type 0 in place of 17 and fail here.
  EXPECT_EQ(tag->MetaBlocksCoverArts[0].Data->Data(), odd);
  EXPECT_EQ(tag->MetaBlocksCoverArts[1].Data->Data(), front);

  auto again = Open(name);
  again->DeleteAllArtworks();
  EXPECT_EQ(again->GetArtworkCount(), 0u);
  ASSERT_EQ(again->SaveToFile(name), TEncodingProcessStatus::Success);
  EXPECT_EQ(Reload(name)->CoverArtCount(), 0);
}

// Replacing a picture the way velloro-tag does (delete, add again) with one
// that differs only in type or description keeps every block size: the save
// must write it all the same, and the file must show the new picture.
TEST_F(FlacEditing, PictureReplacedByOneOfTheSameSizeIsSaved) {
  struct Case {
    const char* what;
    TArtworkType type;
    std::u16string description;
  };
  // The type is a field of fixed width, and "front" and "FRONT" are both five bytes, so the new
  // record is as long as the old one. A save that looked for changes by block size would miss both
  // cases.
  const Case cases[] = {{"other type", TArtworkType::CoverBack, u"front"},
                        {"other description", TArtworkType::Cover, u"FRONT"}};
  for (const TContainer container : {TContainer::Native, TContainer::Ogg}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (container == TContainer::Native ? "native, " : "Ogg, ") << c.what);
      // The padding right after the comment: the layout saved in place.
      const std::vector<Block> blocks = {{4, Comment(kVendor, {"TITLE=t"})},
                                         {1, Bytes(200, 0)},
                                         {6, PictureRecord(3, "image/png", "front", kPngRgba5x3, 5, 3, 32)}};
      // Write puts the padding last, behind the extra blocks, so this test builds its file itself
      // to get the padding in front of the picture.
      const std::string name = Dir.File(container == TContainer::Native ? "same.flac" : "same.oga");
      testsupport::WriteFileBytes(name, container == TContainer::Native ? Flac(blocks, kAudio) : OggFlac(blocks, 3));
      auto editor = Open(name);
      ASSERT_EQ(editor->GetArtworkCount(), 1u);
      editor->DeleteArtwork(0);
      TMemoryStream png{Bytes(kPngRgba5x3)};
      editor->AddArtworkS(png, c.type, u"image/png", c.description);
      ASSERT_EQ(editor->SaveToFile(name), TEncodingProcessStatus::Success);

      auto reread = Open(name);
      ASSERT_EQ(reread->GetArtworkCount(), 1u);
      TArtworkType type = TArtworkType::Unknown;
      std::u16string mime, description;
      const auto picture = reread->GetArtworkS(0, type, mime, description);
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(description, c.description);
    }
  }
}

// ---------------------------------------------------------------------------
// Statuses

TEST(FlacEditorStatus, EachModelCodeMapsToItsStatus) {
  using S = TEncodingProcessStatus;
  // Several codes share a status: 6, 10 and 11 all become ErrorWrite, and 3, 7, 8 and 12 become
  // Unknown. A status therefore cannot be turned back into the model's code. Of the values outside
  // 0 to 12, 0xFFFF gives Error and -1 gives Unknown.
  const std::vector<std::pair<int, S>> cases = {
      {0, S::Success},      {1, S::TagNotFound}, {2, S::TagEmpty},   {3, S::Unknown},
      {4, S::ErrorOpen},    {5, S::ErrorRead},   {6, S::ErrorWrite}, {7, S::Unknown},
      {8, S::Unknown},      {9, S::NeedExclusiveAccess},             {10, S::ErrorWrite},
      {11, S::ErrorWrite},  {12, S::Unknown},
      {0xFFFF, S::Error},   {-1, S::Unknown},
  };
  for (const auto& [code, status] : cases) EXPECT_EQ(FlacResultToStatus(code), status) << code;
}

TEST_F(FlacEditing, LoadAndSaveStatusesOfRealFiles) {
  using S = TEncodingProcessStatus;
  {
    SCOPED_TRACE("missing file");
    TFLACEditor editor;
    EXPECT_EQ(editor.LoadFromFile(Dir.File("none.flac")), S::ErrorOpen);
    // Saving needs an existing file to put the tag into; it does not create one.
    EXPECT_EQ(editor.SaveToFile(Dir.File("none.flac")), S::ErrorOpen);
  }
  {
    // STREAMINFO as the only block: nowhere to put a tag.
    SCOPED_TRACE("STREAMINFO only");
    const std::string name = Dir.File("bare.flac");
    const Bytes bare = Flac({}, kAudio);
    testsupport::WriteFileBytes(name, bare);
    TFLACEditor editor;
    EXPECT_EQ(editor.LoadFromFile(name), S::TagNotFound);
    EXPECT_EQ(editor.GetTitle(), u"");
    // TagNotFound still leaves the stream information loaded, so the play time is known for a file
    // without a tag.
    EXPECT_EQ(editor.GetPlayTime(), 10000u);
    editor.SetTitle(u"x");
    EXPECT_EQ(editor.SaveToFile(name), S::Error);
    // The refused save must leave the file identical to the last byte.
    EXPECT_EQ(testsupport::ReadFileBytes(name), bare);
  }
  {
    SCOPED_TRACE("not FLAC");  // the model's InvalidStream has no status of its own
    const std::string name = Dir.File("text.flac");
    testsupport::WriteFileText(name, "RIFF....WAVEfmt and more");
    TFLACEditor editor;
    EXPECT_EQ(editor.LoadFromFile(name), S::Unknown);
  }
  {
    SCOPED_TRACE("full rewrite while another program reads the file");
    const std::string name = Write({"TITLE=t"});
    auto editor = Open(name);
    // 5000 one-byte characters against 200 bytes of padding: the tag cannot be saved in place, and
    // the whole file has to be rewritten.
    editor->SetLyrics(std::u16string(5000, u'l'));  // more than the padding holds
    {
      // This handle lets others read but not write. The inner braces close it before the second
      // save, which must then succeed.
      TFileStream other(name, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
      EXPECT_EQ(editor->SaveToFile(name), S::NeedExclusiveAccess);
    }
    // The same editor saves again without setting the lyrics anew, so a failed save must keep the
    // pending changes.
    EXPECT_EQ(editor->SaveToFile(name), S::Success);
    EXPECT_EQ(Open(name)->GetLyrics(), std::u16string(5000, u'l'));
  }
}

// ---------------------------------------------------------------------------
// Registry

TEST(FlacEditorRegistry, ServesFlacRightAfterMp3) {
  const auto editor = TGenericEncodingEditor::CreateNew(u".FLAC");
  ASSERT_NE(editor, nullptr);
  EXPECT_STREQ(editor->ClassName(), "TFLACEditor");
  EXPECT_TRUE(editor->Supports(TEncoderFeature::Writing));
  EXPECT_TRUE(editor->Supports(TEncoderProp::Artwork));
  EXPECT_FALSE(editor->Supports(TEncoderProp::Rating));

  const auto& list = RegisteredEditors();
  // The list size stands for "not found". If mp3 were missing, mp3 + 1 would be one past the size,
  // which no valid flac index equals, so the check below fails as it should.
  size_t mp3 = list.size(), flac = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    for (const auto& ext : list[i].Extensions) {
      if (ext == u"mp3") mp3 = i;
      if (ext == u"flac") flac = i;
    }
  }
  ASSERT_LT(flac, list.size());
  EXPECT_EQ(flac, mp3 + 1);
  EXPECT_EQ(list[flac].Extensions, std::vector<std::u16string>{u"flac"});
}

}  // namespace
