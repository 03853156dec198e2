// The Vorbis/Opus editor against Ogg files built in a temporary folder: the
// entry behind each property, the year and track forms other programs write,
// pictures with the size and depth of the picture itself, and result codes.
#include "editing/vorbis_editor.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/base64.h"
#include "tags/flac_picture.h"
#include "tags/flac_tag.h"
#include "tags/ogg_page.h"
#include "tags/opus_tag.h"
#include "tests/support/flac_builder.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Bytes;

using TEntries = std::vector<std::pair<std::string, std::string>>;

// Names and raw values of the entries in file order.
TEntries EntriesOf(const TOpusTag& tag) {
  // Names are narrowed unit by unit, which holds for the ASCII names used here. Values are copied
  // as raw bytes with no decoding, so a comparison also catches a changed line end, a lost leading
  // zero or a different UTF-8 form.
  TEntries out;
  for (const auto& f : tag.Frames)
    out.emplace_back(std::string(f->Name.begin(), f->Name.end()),
                     std::string(f->Stream.Data().begin(), f->Stream.Data().end()));
  return out;
}

// "NAME=value" entries for the file builders.
std::vector<std::string> Stored(const TEntries& entries) {
  // An empty value still gives an entry: {"YEAR", ""} becomes "YEAR=", which the year test needs.
  std::vector<std::string> out;
  for (const auto& [name, value] : entries) out.push_back(name + "=" + value);
  return out;
}

// Big-endian, as PNG wants it: 640 is 0x00000280 and goes out as 00 00 02 80. The shift has to be
// signed, since the loop ends when it drops from 0 to -8.
void PutBE32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
void PutBE16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// The start of a PNG file: signature and IHDR, then some data bytes. Enough
// for a header reader; no decoder needs to see it.
Bytes PngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The IHDR length counts the data alone, not the chunk name or checksum: 4 bytes of width, 4 of
  // height and the 5 bytes after them make 13.
  PutBE32(b, 13);
  testsupport::Append(b, "IHDR");
  PutBE32(b, width);
  PutBE32(b, height);
  b.insert(b.end(), {bitDepth, colourType, 0, 0, 0});
  PutBE32(b, 0x12345678);  // checksum, not looked at
  // Filler past the header, so that a picture cut off after its header would fail the byte
  // comparisons below.
  const Bytes rest = testsupport::Filled(200, 5);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// A JPEG start: SOI, an APP0 segment to walk past, then a baseline frame
// header with the size and component count.
Bytes JpegHeader(uint16_t width, uint16_t height, uint8_t components) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0};
  // A JPEG segment length includes its own two bytes: 2 + the 14 bytes that follow = 16. A reader
  // that skips by this length lands exactly on the frame header.
  PutBE16(b, 16);
  // The explicit 14 is needed because the text holds zero bytes. Built from the bare literal, the
  // view would end after "JFIF" and the length above would be wrong.
  testsupport::Append(b, std::string_view("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  b.insert(b.end(), {0xFF, 0xC0});
  // Length 2, precision 1, height 2, width 2 and component count 1 make 8, and every component
  // adds 3. A colour picture gives 8 + 3 * 3 = 17, a grey one 11.
  PutBE16(b, static_cast<uint16_t>(8 + 3 * components));
  // Bits per sample. The colour depth expected later is this times the component count: 8 * 3 = 24
  // for colour, 8 for grey.
  b.push_back(8);
  // JPEG stores the height before the width, the reverse of PNG. Swapping these two would make the
  // 1200 x 300 case read as 300 x 1200.
  PutBE16(b, height);
  PutBE16(b, width);
  b.push_back(components);
  for (uint8_t c = 1; c <= components; ++c) b.insert(b.end(), {c, 0x11, 0});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// A "METADATA_BLOCK_PICTURE" or "COVERART" value as other programs store it.
std::string PictureEntryValue(uint32_t pictureType, std::u16string_view mime, const Bytes& picture) {
  TFlacTagCoverArtInfo info;
  info.PictureType = pictureType;
  info.MIMEType = mime;
  info.Description = u"stored";
  // The stated size is 1 x 1 whatever the picture holds. The tests that use this helper compare
  // type, MIME type, description and bytes, not the size.
  info.Width = 1;
  info.Height = 1;
  info.ColorDepth = 8;
  // The record is binary while a comment entry is text, hence the base64 around the whole record
  // and not just around the picture.
  return base64::Encode(flacpicture::BuildPictureRecord(info, picture));
}

// Open sets Path, and SavedEntries reads the file at Path, so a test calls Open first and saves to
// Path before it looks at SavedEntries. Changes that are still in the editor do not show there;
// tests that want those pass the editor's Tagger to EntriesOf.
class VorbisEditing : public ::testing::Test {
 protected:
  // Writes the file and opens it through the registry, as the window does.
  std::unique_ptr<TVorbisEditor> Open(const Bytes& file, const std::string& name = "song.ogg") {
    Path = Dir.File(name);
    testsupport::WriteFileBytes(Path, file);
    // The name must contain a dot. Without one rfind returns npos and substr throws. The dot stays
    // part of the extension, and its case is kept, so "d.OPUS" asks the registry for ".OPUS".
    const std::string extension = name.substr(name.rfind('.'));
    auto generic = TGenericEncodingEditor::CreateNew(std::u16string(extension.begin(), extension.end()));
    // The cast gives null when the registry answers with another kind of editor. In that case
    // generic still owns the object and frees it on return.
    auto* editor = dynamic_cast<TVorbisEditor*>(generic.get());
    EXPECT_NE(editor, nullptr) << name;
    if (!editor) return nullptr;
    // Ownership moves only after the cast has succeeded. Without the release both pointers would
    // delete the same editor.
    generic.release();
    std::unique_ptr<TVorbisEditor> owned(editor);
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value. A failed load
    // therefore marks the test as failed but still hands back the editor.
    EXPECT_EQ(owned->LoadFromFile(Path), TEncodingProcessStatus::Success);
    return owned;
  }
  std::unique_ptr<TVorbisEditor> OpenEntries(const TEntries& entries) {
    return Open(testsupport::VorbisFile(Stored(entries)));
  }
  // The saved file as the tag model sees it, independent of the editor.
  TEntries SavedEntries() {
    // A new tag object for every call, so nothing the editor holds in memory can hide an entry
    // that did not reach the file.
    TOpusTag tag;
    EXPECT_EQ(tag.LoadFromFile(Path), opusresult::Success);
    return EntriesOf(tag);
  }

  testsupport::TTempDir Dir;
  // The file of the latest Open. A second Open with the same name overwrites that file.
  std::string Path;
};

// Runs every writable text and number property through set, save and reload, and checks the stored
// entries in between. Play times follow from the sample counts: 48000 * 3 + 312 samples less the
// 312 of pre-skip are 144000, which at 48 kHz is 3000 ms.
TEST_F(VorbisEditing, EveryPropertyRoundTripsOnOpusAndVorbisWhateverTheExtension) {
  struct Case {
    const char* fileName;
    Bytes file;
    TOggFormat format;
    uint32_t playTimeMs;
    int32_t bitRate;  // Vorbis: the nominal rate; 0 for Opus, whose rate is measured
  };
  // The codec comes from the file: Opus content named .ogg, Vorbis named .opus.
  // Opus plays from the end of its pre-skip of 312 samples.
  const Case cases[] = {
      {"a.opus", testsupport::OpusFile({"TITLE=Old"}, 48000 * 3 + 312), ofOpus, 3000, 0},
      {"b.ogg", testsupport::VorbisFile({"TITLE=Old"}, 3000, 160000), ofVorbis, 2000, 160},
      {"c.ogg", testsupport::OpusFile({}, 48000 * 5 / 2 + 312), ofOpus, 2500, 0},
      {"d.OPUS", testsupport::VorbisFile({}), ofVorbis, 2000, 128},
      {"e.oga", testsupport::OpusFile({}, 48000 + 312), ofOpus, 1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    auto editor = Open(c.file, c.fileName);
    ASSERT_NE(editor, nullptr);
    // The format must match the content even where the name says otherwise, as in "c.ogg" and
    // "d.OPUS".
    EXPECT_EQ(editor->Tagger->Format, c.format);
    EXPECT_EQ(editor->GetPlayTime(), c.playTimeMs);
    if (c.bitRate > 0) {
      // The editor reports kilobits: the nominal 160000 of "b.ogg" reads as 160.
      EXPECT_EQ(editor->GetBitRate(), c.bitRate);
    } else {
      EXPECT_GT(editor->GetBitRate(), 0);
    }

    // Characters outside ASCII show that the text is converted to UTF-8 on the way into the file
    // and back again on reading.
    editor->SetTitle(u"Ünïcode title ✓");
    editor->SetArtist(u"Artist");
    editor->SetAlbum(u"Album");
    editor->SetAlbumArtist(u"Album Artist");
    editor->SetComposer(u"Composer");
    editor->SetComment(u"Comment");
    editor->SetGenre(u"Genre");
    editor->SetLyrics(u"line one\r\nline two");
    editor->SetYear(2004);
    editor->SetTrackNo(3);
    // The number is already stored as "3" and no separate count entry exists, so the count joins
    // it in one entry, "3/12".
    editor->SetTrackCount(12);
    ASSERT_EQ(editor->SaveToFile(Path), TEncodingProcessStatus::Success);

    // The order is that of the setter calls, because missing entries are appended. Files that
    // start with TITLE=Old give the same list, as the title is replaced where it stands and was
    // first anyway.
    const TEntries expected = {{"TITLE", "Ünïcode title ✓"},
                               {"ARTIST", "Artist"},
                               {"ALBUM", "Album"},
                               {"ALBUMARTIST", "Album Artist"},
                               {"COMPOSER", "Composer"},
                               {"COMMENT", "Comment"},
                               {"GENRE", "Genre"},
                               {"LYRICS", "line one\r\nline two"},
                               {"DATE", "2004"},
                               {"TRACKNUMBER", "3/12"}};
    EXPECT_EQ(SavedEntries(), expected);

    // A second editor, so that the values come from the file and not from what the setters left in
    // memory.
    TVorbisEditor again;
    ASSERT_EQ(again.LoadFromFile(Path), TEncodingProcessStatus::Success);
    EXPECT_EQ(again.GetTitle(), u"Ünïcode title ✓");
    EXPECT_EQ(again.GetArtist(), u"Artist");
    EXPECT_EQ(again.GetAlbum(), u"Album");
    EXPECT_EQ(again.GetAlbumArtist(), u"Album Artist");
    EXPECT_EQ(again.GetComposer(), u"Composer");
    EXPECT_EQ(again.GetComment(), u"Comment");
    EXPECT_EQ(again.GetGenre(), u"Genre");
    EXPECT_EQ(again.GetLyrics(), u"line one\r\nline two");
    EXPECT_EQ(again.GetYear(), 2004u);
    EXPECT_EQ(again.GetTrackNo(), 3u);
    EXPECT_EQ(again.GetTrackCount(), 12u);
    // Saving rewrites the comment ahead of the audio. Play time and format must come out as they
    // were before.
    EXPECT_EQ(again.GetPlayTime(), c.playTimeMs);
    EXPECT_EQ(again.Tagger->Format, c.format);
  }
}

TEST(VorbisEditor, SupportsEverythingButRating) {
  TVorbisEditor editor;
  // Runs one past the last supported ordinal: 15 must be refused just as Rating is, and 0 to 14
  // apart from Rating accepted.
  for (int ord = 0; ord <= 15; ++ord) {
    const auto prop = static_cast<TEncoderProp>(ord);
    EXPECT_EQ(editor.Supports(prop), prop != TEncoderProp::Rating && ord <= 14) << ord;
  }
  EXPECT_TRUE(editor.Supports(TEncoderFeature::Reading));
  EXPECT_TRUE(editor.Supports(TEncoderFeature::Writing));
  // Reading an unsupported property throws instead of returning an empty value, so callers have to
  // ask Supports first.
  EXPECT_THROW(editor.GetRating(u""), EAbstractCall);
}

// A field reads its first entry; setting it replaces every entry of the
// name, so that other programs, which list them all, do not show the new
// value beside the old ones.
TEST_F(VorbisEditing, NamesMatchIgnoringCaseTheFirstEntryReadsAndASetReplacesThemAll) {
  auto editor = OpenEntries({{"title", "First"},
                             {"Title", "Second"},
                             {"artist", "Band"},
                             {"GENRE", "Rock"},
                             {"Artist", "Other band"},
                             {"genre", "Jazz"}});
  EXPECT_EQ(editor->GetTitle(), u"First");
  EXPECT_EQ(editor->GetGenre(), u"Rock");
  // Both "title" and "Title" go, and one TITLE takes the place of the first.
  editor->SetTitle(u"Changed");
  editor->SetArtist(u"");    // an empty text removes every entry
  editor->SetAlbum(u"");     // and adds none
  editor->SetComposer(u"Composer");  // a missing entry is appended
  editor->SetGenre(u"Rock");  // what the field reads already: the entries stay
  ASSERT_EQ(editor->SaveToFile(Path), TEncodingProcessStatus::Success);
  // The entry stored as "genre" comes out as GENRE although its value was left alone: names end up
  // in upper case. The second genre, Jazz, survives because setting Rock again counts as no
  // change.
  EXPECT_EQ(SavedEntries(),
            (TEntries{{"TITLE", "Changed"}, {"GENRE", "Rock"}, {"GENRE", "Jazz"}, {"COMPOSER", "Composer"}}));
}

// The window writes every field on save: values written back as they read
// must leave the stored text alone, odd forms included.
TEST_F(VorbisEditing, WritingBackWhatWasReadKeepsTheStoredText) {
  // Forms that a plain rewrite would lose: "05" reads as 5, "012" as 12, " 2004" as 2004 and the
  // full date as its year. ARTIST, ALBUM, ALBUMARTIST, COMPOSER and GENRE are missing on purpose,
  // so that writing back their empty text must not add entries.
  const TEntries stored = {{"DATE", "2004-05-06"},   {"TRACKNUMBER", "05"}, {"TOTALTRACKS", "012"},
                           {"YEAR", " 2004"},        {"TITLE", "Song"},     {"COMMENT", "c"},
                           {"LYRICS", "la\r\nla\n"}};
  auto editor = OpenEntries(stored);
  EXPECT_EQ(editor->GetTrackNo(), 5u);
  EXPECT_EQ(editor->GetTrackCount(), 12u);
  EXPECT_EQ(editor->GetYear(), 2004u);
  editor->SetTitle(editor->GetTitle());
  editor->SetArtist(editor->GetArtist());
  editor->SetAlbum(editor->GetAlbum());
  editor->SetAlbumArtist(editor->GetAlbumArtist());
  editor->SetComposer(editor->GetComposer());
  editor->SetComment(editor->GetComment());
  editor->SetGenre(editor->GetGenre());
  editor->SetLyrics(editor->GetLyrics());
  editor->SetYear(editor->GetYear());
  editor->SetTrackNo(editor->GetTrackNo());
  editor->SetTrackCount(editor->GetTrackCount());
  // Compared in memory without a save, so this is the work of the setters alone.
  EXPECT_EQ(EntriesOf(*editor->Tagger), stored);
}

// Reading takes YEAR if it yields a number, else the leading four digits of DATE. Setting makes
// DATE carry the year, adding it if missing, and updates YEAR only where it exists. An entry that
// already reads as the new year is left as stored.
TEST_F(VorbisEditing, YearFromYEARElseTheStartOfDATEWrittenToDATE) {
  struct Case {
    const char* name;
    TEntries entries;
    uint32_t reads;
    uint32_t set;
    TEntries after;
  };
  // Traced for "YEAR and DATE": YEAR 2003 wins the read; setting 2004 rewrites YEAR, while
  // "2004-05-06" already reads as 2004 and keeps its month and day. "20041" reads as 2004 from its
  // first four digits, so setting 2004 changes nothing. A year of 0 is stored as "0"; it does not
  // remove the entry.
  const Case cases[] = {
      {"plain DATE", {{"DATE", "2004"}}, 2004, 2005, {{"DATE", "2005"}}},
      {"full date, other year", {{"DATE", "2004-05-06"}}, 2004, 1999, {{"DATE", "1999"}}},
      {"no year at all", {}, 0, 2020, {{"DATE", "2020"}}},
      {"unreadable DATE", {{"DATE", "unknown"}}, 0, 2001, {{"DATE", "2001"}}},
      {"five digits in DATE", {{"DATE", "20041"}}, 2004, 2004, {{"DATE", "20041"}}},
      {"YEAR only", {{"YEAR", "1999"}}, 1999, 2001, {{"YEAR", "2001"}, {"DATE", "2001"}}},
      // YEAR wins; a DATE already in the new year keeps its month and day.
      {"YEAR and DATE",
       {{"YEAR", "2003"}, {"DATE", "2004-05-06"}},
       2003,
       2004,
       {{"YEAR", "2004"}, {"DATE", "2004-05-06"}}},
      {"YEAR and DATE, both change",
       {{"DATE", "2004-05-06"}, {"YEAR", "2004"}},
       2004,
       2010,
       {{"DATE", "2010"}, {"YEAR", "2010"}}},
      {"empty YEAR", {{"YEAR", ""}, {"DATE", "1987"}}, 1987, 1990, {{"YEAR", "1990"}, {"DATE", "1990"}}},
      {"lower-case names", {{"date", "2004"}}, 2004, 2008, {{"DATE", "2008"}}},
      {"zero is written", {{"DATE", "2004"}}, 2004, 0, {{"DATE", "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto editor = OpenEntries(c.entries);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetYear(), c.reads);
    editor->SetYear(c.set);
    EXPECT_EQ(EntriesOf(*editor->Tagger), c.after);
    EXPECT_EQ(editor->GetYear(), c.set);
  }
}

// The number is what stands before the slash in TRACKNUMBER. The count is what follows it, else
// TRACKTOTAL, else TOTALTRACKS. Setting one of the two must keep the other, and a count goes where
// a count is already stored.
TEST_F(VorbisEditing, TrackNumberAndCountFromTRACKNUMBERorTheCountEntries) {
  // Every case calls a single setter, so a change to the other value shows up in the list of
  // entries.
  enum class Op { Number, Count };
  struct Case {
    const char* name;
    TEntries entries;
    uint32_t number, count;  // as read
    Op op;
    uint32_t value;
    TEntries after;
  };
  // With "5/12", number 6 gives "6/12" and count 0 gives "5". With "5" and TRACKTOTAL "12", count
  // 13 changes TRACKTOTAL and leaves "5" without a slash. A count with no number at all becomes
  // "0/10", since the form needs something before the slash. Rewriting drops leftovers: "5/"
  // becomes "6" and "2/7/9" becomes "3/7".
  const Case cases[] = {
      {"n/m, count to 0", {{"TRACKNUMBER", "5/12"}}, 5, 12, Op::Count, 0, {{"TRACKNUMBER", "5"}}},
      {"n/m, new number", {{"TRACKNUMBER", "5/12"}}, 5, 12, Op::Number, 6, {{"TRACKNUMBER", "6/12"}}},
      {"n, new count", {{"TRACKNUMBER", "5"}}, 5, 0, Op::Count, 9, {{"TRACKNUMBER", "5/9"}}},
      {"n/ and nothing", {{"TRACKNUMBER", "5/"}}, 5, 0, Op::Number, 6, {{"TRACKNUMBER", "6"}}},
      {"not a number", {{"TRACKNUMBER", "A1"}}, 0, 0, Op::Number, 2, {{"TRACKNUMBER", "2"}}},
      {"n/m/x", {{"TRACKNUMBER", "2/7/9"}}, 2, 7, Op::Number, 3, {{"TRACKNUMBER", "3/7"}}},
      {"nothing, count first", {}, 0, 0, Op::Count, 10, {{"TRACKNUMBER", "0/10"}}},
      {"TRACKTOTAL, new count",
       {{"TRACKNUMBER", "5"}, {"TRACKTOTAL", "12"}},
       5,
       12,
       Op::Count,
       13,
       {{"TRACKNUMBER", "5"}, {"TRACKTOTAL", "13"}}},
      {"TRACKTOTAL, new number",
       {{"TRACKNUMBER", "5"}, {"TRACKTOTAL", "12"}},
       5,
       12,
       Op::Number,
       6,
       {{"TRACKNUMBER", "6"}, {"TRACKTOTAL", "12"}}},
      {"TOTALTRACKS, count to 0",
       {{"TRACKNUMBER", "5"}, {"TOTALTRACKS", "12"}},
       5,
       12,
       Op::Count,
       0,
       {{"TRACKNUMBER", "5"}}},
      {"both count entries kept in step",
       {{"TRACKNUMBER", "5"}, {"TRACKTOTAL", "12"}, {"TOTALTRACKS", "12"}},
       5,
       12,
       Op::Count,
       14,
       {{"TRACKNUMBER", "5"}, {"TRACKTOTAL", "14"}, {"TOTALTRACKS", "14"}}},
      {"TRACKTOTAL before TOTALTRACKS",
       {{"TOTALTRACKS", "9"}, {"TRACKTOTAL", "8"}, {"TRACKNUMBER", "1"}},
       1,
       8,
       Op::Number,
       2,
       {{"TOTALTRACKS", "9"}, {"TRACKTOTAL", "8"}, {"TRACKNUMBER", "2"}}},
      {"count entry without a number",
       {{"TRACKTOTAL", "12"}},
       0,
       12,
       Op::Number,
       4,
       {{"TRACKTOTAL", "12"}, {"TRACKNUMBER", "4"}}},
      // An n/m form wins over a count entry; both are written.
      {"n/m and TRACKTOTAL",
       {{"TRACKNUMBER", "5/12"}, {"TRACKTOTAL", "11"}},
       5,
       12,
       Op::Count,
       13,
       {{"TRACKNUMBER", "5/13"}, {"TRACKTOTAL", "13"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto editor = OpenEntries(c.entries);
    ASSERT_NE(editor, nullptr);
    // Both values are read before the set, as afterwards the stored forms may have changed.
    EXPECT_EQ(editor->GetTrackNo(), c.number);
    EXPECT_EQ(editor->GetTrackCount(), c.count);
    if (c.op == Op::Number)
      editor->SetTrackNo(c.value);
    else
      editor->SetTrackCount(c.value);
    EXPECT_EQ(EntriesOf(*editor->Tagger), c.after);
    EXPECT_EQ(c.op == Op::Number ? editor->GetTrackNo() : editor->GetTrackCount(), c.value);
  }
}

// Adds pictures through the editor, saves, and reads them back both through the editor and from
// the stored record. The size and depth are not passed in; the editor has to take them from the
// picture's own header.
TEST_F(VorbisEditing, AddedPicturesCarryTheirRealSizeAndDepth) {
  struct Case {
    const char* name;
    Bytes picture;
    TArtworkType type;
    std::u16string mime;
    uint32_t pictureType, width, height, depth;
  };
  // Depth is bits per sample times channels: RGBA gives 8 * 4 = 32, 16-bit grey gives 16 * 1 = 16.
  // The height of 70000 does not fit in 16 bits, so it would show a PNG size cut short. The number
  // after the MIME type is the picture type expected in the record for that artwork type.
  const Case cases[] = {
      {"RGBA PNG", PngHeader(640, 480, 8, 6), TArtworkType::Cover, u"image/png", 3, 640, 480, 32},
      {"grey PNG", PngHeader(3, 70000, 16, 0), TArtworkType::Illustration, u"image/png", 18, 3, 70000, 16},
      {"colour JPEG", JpegHeader(1200, 300, 3), TArtworkType::Publisher, u"Image/JPEG", 20, 1200, 300, 24},
      {"grey JPEG", JpegHeader(17, 9, 1), TArtworkType::Unknown, u"image/jpeg", 0, 17, 9, 8},
      // No header to read: the fixed values.
      {"unreadable", testsupport::ToBytes("not a picture at all"), TArtworkType::Band, u"image/gif", 10, 500, 500,
       24},
  };
  // A different last letter per index, so that two pictures swapped on the way would be noticed.
  // The accented letter tests the text conversion inside the record.
  const auto Description = [](size_t i) { return u"about \u00e9 " + std::u16string(1, char16_t(u'a' + i)); };
  auto editor = Open(testsupport::OpusFile({"TITLE=t"}), "pics.opus");
  ASSERT_NE(editor, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The stream gets its own copy, which keeps the bytes in cases for the comparison after the
    // reload.
    TMemoryStream stream{Bytes(cases[i].picture)};
    stream.SetPosition(stream.Size());  // the whole content counts, whatever the position
    editor->AddArtworkS(stream, cases[i].type, cases[i].mime, Description(i));
  }
  ASSERT_EQ(editor->SaveToFile(Path), TEncodingProcessStatus::Success);

  TVorbisEditor again;
  ASSERT_EQ(again.LoadFromFile(Path), TEncodingProcessStatus::Success);
  ASSERT_EQ(again.GetArtworkCount(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    TArtworkType type{};
    std::u16string mime, description;
    auto stream = again.GetArtworkS(static_cast<int32_t>(i), type, mime, description);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Position(), 0);
    // The whole picture must come back byte for byte, filler included.
    EXPECT_EQ(static_cast<TMemoryStream&>(*stream).Data(), c.picture);
    EXPECT_EQ(type, c.type);
    std::u16string lower = c.mime;
    // The expected MIME type is lowered here by hand, ASCII letters only: "Image/JPEG" goes in and
    // "image/jpeg" must come out.
    for (auto& ch : lower) ch = (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch;
    EXPECT_EQ(mime, lower);
    EXPECT_EQ(description, Description(i));

    TOpusVorbisCoverArtInfo info;
    // Picture numbers and entry numbers differ, because TITLE takes up an entry as well.
    // GetCoverArtInfo wants the entry number, hence the translation.
    ASSERT_TRUE(again.Tagger->GetCoverArtInfo(again.Tagger->GetFrameIndexOfCoverArtIndex(static_cast<int>(i)), info));
    EXPECT_EQ(info.PictureType, c.pictureType);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_EQ(info.ColorDepth, c.depth);
    // The record has a field for the number of palette colours. None of these pictures has a
    // palette, so it stays 0.
    EXPECT_EQ(info.NoOfColors, 0u);
  }
}

// Picture records are the pictures. The older COVERART entries (bare base64
// picture bytes) are no pictures for other readers, nor here: the count, the
// list and the export agree on leaving them out, and they stay as stored.
TEST_F(VorbisEditing, StoredPicturesReadDeleteAndKeepTheOtherEntries) {
  const Bytes front = PngHeader(10, 10, 8, 2);
  const Bytes other = JpegHeader(5, 5, 3);
  const std::string legacy = base64::Encode(JpegHeader(3, 3, 1));
  // Picture 0 is the first entry and picture 1 the fourth; COVERART and TITLE lie between them and
  // are not counted.
  auto editor = OpenEntries({{"METADATA_BLOCK_PICTURE", PictureEntryValue(3, u"image/png", front)},
                             {"COVERART", legacy},
                             {"TITLE", "t"},
                             {"METADATA_BLOCK_PICTURE", PictureEntryValue(17, u"image/jpeg", other)},
                             {"ARTIST", "a"}});
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->GetArtworkCount(), 2u);

  // Filled with other values first, so that the checks prove the call wrote all three outputs.
  TArtworkType type = TArtworkType::Band;
  std::u16string mime = u"x", description = u"x";
  auto second = editor->GetArtworkS(1, type, mime, description);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(type, TArtworkType::Unknown);  // type 17 has no artwork type
  EXPECT_EQ(mime, u"image/jpeg");
  EXPECT_EQ(description, u"stored");
  EXPECT_EQ(static_cast<TMemoryStream&>(*second).Data(), other);

  // Two pictures have the indexes 0 and 1, so 2 is the first one past the end. The outputs are
  // filled again in every round, because the round before has cleared them.
  for (int32_t outside : {2, -1, 1000}) {
    type = TArtworkType::Band;
    mime = u"x";
    description = u"x";
    EXPECT_EQ(editor->GetArtworkS(outside, type, mime, description), nullptr) << outside;
    EXPECT_EQ(type, TArtworkType::Unknown);
    EXPECT_TRUE(mime.empty());
    EXPECT_TRUE(description.empty());
  }

  editor->DeleteArtwork(5);  // nothing there
  // Picture 1 is the fourth entry. Taking the index as an entry number would remove COVERART
  // instead.
  editor->DeleteArtwork(1);
  ASSERT_EQ(editor->SaveToFile(Path), TEncodingProcessStatus::Success);
  TEntries saved = SavedEntries();
  ASSERT_EQ(saved.size(), 4u);
  // The name is enough here; the picture's bytes are compared after the reload below.
  EXPECT_EQ(saved[0].first, "METADATA_BLOCK_PICTURE");
  EXPECT_EQ(saved[1], (std::pair<std::string, std::string>{"COVERART", legacy}));
  EXPECT_EQ(saved[2], (std::pair<std::string, std::string>{"TITLE", "t"}));
  EXPECT_EQ(saved[3], (std::pair<std::string, std::string>{"ARTIST", "a"}));

  TVorbisEditor again;
  ASSERT_EQ(again.LoadFromFile(Path), TEncodingProcessStatus::Success);
  ASSERT_EQ(again.GetArtworkCount(), 1u);
  auto first = again.GetArtworkS(0, type, mime, description);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(type, TArtworkType::Cover);
  EXPECT_EQ(static_cast<TMemoryStream&>(*first).Data(), front);

  again.DeleteAllArtworks();
  EXPECT_EQ(again.GetArtworkCount(), 0u);
  // Checked in memory, with no save after the deletion.
  EXPECT_EQ(EntriesOf(*again.Tagger), (TEntries{{"COVERART", legacy}, {"TITLE", "t"}, {"ARTIST", "a"}}));
}

// FLAC in Ogg is Ogg audio too: the editor of ".ogg" and ".oga" looks at the
// first page and hands such a file to the FLAC editor, whose metadata blocks
// it has. The same editor then opens a Vorbis file as before.
TEST_F(VorbisEditing, FlacInOggOpensThroughTheFlacEditor) {
  using namespace testsupport::flacbuild;
  // The numbers are FLAC block types: 4 is the Vorbis comment, 6 a picture, 1 padding.
  const Bytes file = OggFlac({{4, Comment("v", {"TITLE=Flac in Ogg", "ARTIST=Band"})},
                              {6, PictureRecord(3, "image/png", "front", kPngRgba5x3)},
                              {1, Bytes(300, 0)}},
                             3);
  for (const char* name : {"flac.ogg", "flac.oga"}) {
    SCOPED_TRACE(name);
    auto editor = Open(file, name);
    ASSERT_NE(editor, nullptr);
    // Open has already shown that the object is a TVorbisEditor. ClassName names the editor that
    // does the work, so the class name follows the loaded file and not the object.
    EXPECT_STREQ(editor->ClassName(), "TFLACEditor");
    EXPECT_EQ(editor->GetTitle(), u"Flac in Ogg");
    EXPECT_EQ(editor->GetArtist(), u"Band");
    EXPECT_EQ(editor->GetPlayTime(), 10000u);  // 441000 samples at 44.1 kHz
    ASSERT_EQ(editor->GetArtworkCount(), 1u);
    TArtworkType type = TArtworkType::Unknown;
    std::u16string mime, description;
    auto picture = editor->GetArtworkS(0, type, mime, description);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(static_cast<TMemoryStream&>(*picture).Data(), kPngRgba5x3);
    EXPECT_EQ(description, u"front");

    editor->SetTitle(u"Changed");
    editor->SetYear(2004);
    ASSERT_EQ(editor->SaveToFile(Path), TEncodingProcessStatus::Success);
    TFlacTag saved;
    ASSERT_EQ(saved.LoadFromFile(Path), flacresult::Success);
    // The save has to keep the Ogg wrapping; a native FLAC stream under an .ogg name would fail
    // here.
    EXPECT_EQ(saved.StreamType, fstOggFlac);
    EXPECT_EQ(saved.ReadFrameByNameAsText(u"TITLE"), u"Changed");
    EXPECT_EQ(saved.ReadFrameByNameAsText(u"ARTIST"), u"Band");
    EXPECT_EQ(saved.ReadFrameByNameAsText(u"DATE"), u"2004");
    EXPECT_EQ(saved.CoverArtCount(), 1);

    // The same editor object loads a file of the other kind. The new title and the picture count
    // of 0 show that nothing of the FLAC file is left over.
    const std::string vorbis = Dir.File("vorbis.oga");
    testsupport::WriteFileBytes(vorbis, testsupport::VorbisFile({"TITLE=Vorbis"}));
    ASSERT_EQ(editor->LoadFromFile(vorbis), TEncodingProcessStatus::Success);
    EXPECT_STREQ(editor->ClassName(), "TVorbisEditor");
    EXPECT_EQ(editor->GetTitle(), u"Vorbis");
    EXPECT_EQ(editor->GetArtworkCount(), 0u);
  }
}

TEST_F(VorbisEditing, DeleteAllDataLeavesNoEntriesAndNoPictures) {
  auto editor = OpenEntries({{"TITLE", "t"},
                             {"METADATA_BLOCK_PICTURE", PictureEntryValue(3, u"image/png", PngHeader(1, 1, 8, 2))},
                             {"DATE", "2001"}});
  ASSERT_NE(editor, nullptr);
  editor->DeleteAllData();
  ASSERT_EQ(editor->SaveToFile(Path), TEncodingProcessStatus::Success);
  // SavedEntries also expects the load to succeed, so the file must keep a readable comment header
  // with no entries in it.
  EXPECT_TRUE(SavedEntries().empty());
  TVorbisEditor again;
  ASSERT_EQ(again.LoadFromFile(Path), TEncodingProcessStatus::Success);
  EXPECT_EQ(again.GetArtworkCount(), 0u);
  EXPECT_EQ(again.GetTitle(), u"");
  EXPECT_EQ(again.GetYear(), 0u);
}

TEST(VorbisStatus, TagResultsMapToStatuses) {
  // Several results share a status: 6, 11 and 12 are all ErrorWrite. 0xFFFF has a status of its
  // own, Error, while -1 shows that a code below the range falls to Unknown.
  const std::pair<int, TEncodingProcessStatus> cases[] = {
      {0, TEncodingProcessStatus::Success},
      {1, TEncodingProcessStatus::TagNotFound},
      {2, TEncodingProcessStatus::TagEmpty},
      {3, TEncodingProcessStatus::Unknown},
      {4, TEncodingProcessStatus::ErrorOpen},
      {5, TEncodingProcessStatus::ErrorRead},
      {6, TEncodingProcessStatus::ErrorWrite},
      {7, TEncodingProcessStatus::Unknown},  // damaged comment header
      {8, TEncodingProcessStatus::Unknown},
      {9, TEncodingProcessStatus::Unknown},  // saving into a file with no comment header
      {10, TEncodingProcessStatus::NeedExclusiveAccess},
      {11, TEncodingProcessStatus::ErrorWrite},  // read-only file
      {12, TEncodingProcessStatus::ErrorWrite},  // hard links
      {13, TEncodingProcessStatus::Unknown},
      {0xFFFF, TEncodingProcessStatus::Error},
      {-1, TEncodingProcessStatus::Unknown},
  };
  for (const auto& [code, status] : cases) EXPECT_EQ(OpusResultToStatus(code), status) << code;
}

TEST_F(VorbisEditing, LoadAndSaveFailuresAreStatuses) {
  TVorbisEditor editor;
  EXPECT_EQ(editor.LoadFromFile(Dir.File("missing.ogg")), TEncodingProcessStatus::ErrorOpen);

  const std::string notOgg = Dir.File("not.ogg");
  testsupport::WriteFileBytes(notOgg, testsupport::Filled(600, 3));
  // Loading a file that is not Ogg gives Error, while saving into the same file below gives
  // Unknown.
  EXPECT_EQ(editor.LoadFromFile(notOgg), TEncodingProcessStatus::Error);

  // Two entries announced, one present, and no page after the comment.
  Bytes comment = testsupport::CommentPacket("OpusTags", "v", {"A=1"}, false);
  // The count follows the 8 bytes of "OpusTags", the 4-byte vendor length and the 1-byte vendor
  // "v", so it starts at offset 13. It is little-endian, so changing the first byte turns 1 into
  // 2.
  comment[8 + 4 + 1] = 2;
  testsupport::TOggBuilder damaged;
  damaged.Page({testsupport::OpusHead()}, 0, ogg::kFirstPage);
  damaged.Page({comment}, 0);
  const std::string damagedPath = Dir.File("damaged.opus");
  testsupport::WriteFileBytes(damagedPath, damaged.Data);
  EXPECT_EQ(editor.LoadFromFile(damagedPath), TEncodingProcessStatus::Unknown);

  auto good = Open(testsupport::OpusFile({"TITLE=t"}), "good.opus");
  ASSERT_NE(good, nullptr);
  good->SetTitle(u"new");
  // A save writes the tag into a file that already exists, so the target needs a comment header of
  // its own. This one has none and must stay byte for byte as it was.
  EXPECT_EQ(good->SaveToFile(notOgg), TEncodingProcessStatus::Unknown);
  EXPECT_EQ(testsupport::ReadFileBytes(notOgg), testsupport::Filled(600, 3));
  // A missing target is an error: saving does not create the file.
  EXPECT_EQ(good->SaveToFile(Dir.File("missing.opus")), TEncodingProcessStatus::ErrorOpen);
}

}  // namespace
