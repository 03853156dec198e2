// The MP3 editor against real files built in a temporary folder: the frame
// behind each property, track numbers, comment and lyrics frames, pictures,
// result codes, and the year and number forms written by other programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editing/mp3_editor.h"
#include "platform/memory_stream.h"
#include "tags/id3v2_tag.h"
#include "tests/support/id3v2_builder.h"
#include "tests/support/mpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Bytes;
using testsupport::Concat;
using testsupport::Latin1Text;
using testsupport::TID3v2Builder;
using testsupport::ToBytes;

// Each UTF-16 unit is cut down to one char, which is exact for ASCII and loses the high bits of
// anything wider. The tests use the result just for failure messages and compare the UTF-16
// strings themselves.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// encoding 0, language, description, text: a COMM or USLT content.
Bytes ContentFrame(std::string_view lang, std::string_view description, std::string_view text) {
  // The first zero is the encoding byte (Latin-1), the second ends the description; the text runs
  // to the end of the frame without a terminator. The language has no terminator either, so
  // callers must pass exactly three characters or the description would start at the wrong byte.
  return Concat({{0}, ToBytes(lang), ToBytes(description), {0}, ToBytes(text)});
}

// Gives each test a folder and one path, Name, that the helpers share. Open writes a tag plus
// audio there and loads it into an editor; after the editor saves to the same path, Reload reads
// the result through the tag engine alone, so a mistake in the editor's getters cannot hide one in
// its setters.
class MP3Editing : public ::testing::Test {
 protected:
  // An empty tag gives a file that starts directly with MPEG audio. Calls within one test replace
  // the file at the same path, which lets tables of cases run in a loop.
  void WriteMP3(const Bytes& tag, size_t audioFrames = 20) {
    testsupport::WriteFileBytes(Name, Concat({tag, MakeMPEGFrames(MakeMPEGHeader({}), audioFrames)}));
  }
  std::unique_ptr<TMP3Editor> Open(const Bytes& tag) {
    WriteMP3(tag);
    auto editor = std::make_unique<TMP3Editor>();
    // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns an editor. A failed load is therefore reported and the test
    // goes on with that editor.
    EXPECT_EQ(editor->LoadFromFile(Name), TEncodingProcessStatus::Success);
    return editor;
  }
  // The saved file as the tag engine sees it, independent of the editor.
  std::unique_ptr<TID3v2Tag> Reload() {
    auto tag = std::make_unique<TID3v2Tag>();
    EXPECT_EQ(tag->LoadFromFile(Name), id3v2result::Success);
    return tag;
  }
  // A negative index means that no frame has this ID and gives empty bytes, the same answer as for
  // a frame with no content. Where that difference matters, the tests check FrameExists as well.
  static Bytes FrameBytes(TID3v2Tag& tag, std::string_view id) {
    const int index = tag.FrameExists(id);
    return index < 0 ? Bytes{} : tag.Frame(index)->Stream.Data();
  }

  // Must be declared before Name: members are initialised in declaration order and Name's
  // initialiser calls Dir.File.
  testsupport::TTempDir Dir;
  std::string Name = Dir.File("song.mp3");
};

TEST_F(MP3Editing, EachPropertyReadsAndWritesItsFrame) {
  auto editor = Open(TID3v2Builder(3)
                         .Frame("TIT2", Latin1Text("Title"))
                         .Frame("TPE1", Latin1Text("Artist"))
                         .Frame("TALB", Latin1Text("Album"))
                         .Frame("TPE2", Latin1Text("Band"))
                         .Frame("TCOM", Latin1Text("Composer"))
                         .Frame("TCON", Latin1Text("(17)"))
                         .Build());
  EXPECT_EQ(editor->GetTitle(), u"Title");
  EXPECT_EQ(editor->GetArtist(), u"Artist");
  EXPECT_EQ(editor->GetAlbum(), u"Album");
  EXPECT_EQ(editor->GetAlbumArtist(), u"Band");
  EXPECT_EQ(editor->GetComposer(), u"Composer");
  EXPECT_EQ(editor->GetGenre(), u"Rock");  // the name the reference stands for

  // The snowman has no Latin-1 form, so the saved frame must use a Unicode encoding for the text
  // to come back whole from Reload.
  editor->SetTitle(u"T\u00eetle \u2603");
  editor->SetArtist(u"A2");
  editor->SetAlbum(u"B2");
  editor->SetAlbumArtist(u"C2");
  editor->SetComposer(u"D2");
  editor->SetGenre(u"Jazz");
  ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);

  auto tag = Reload();
  // The file was built as version 3; a save turns it into version 4.
  EXPECT_EQ(tag->MajorVersion, 4);
  const std::vector<std::pair<std::string, std::u16string>> expected = {
      {"TIT2", u"T\u00eetle \u2603"}, {"TPE1", u"A2"}, {"TALB", u"B2"},
      {"TPE2", u"C2"},                {"TCOM", u"D2"}, {"TCON", u"Jazz"}};
  for (const auto& [id, text] : expected) {
    EXPECT_EQ(tag->GetUnicodeText(id), text) << id;
    // A count of one shows that the setter replaced the old frame and did not add a second one
    // beside it, which reading the text alone would not reveal.
    EXPECT_EQ(tag->FrameTypeCount(id), 1) << id;
  }
}

// Other readers show a field stored in two frames as two values; a new value
// replaces both, an unchanged one leaves both as they are.
TEST_F(MP3Editing, NewValueReplacesEveryFrameOfTheField) {
  auto editor = Open(TID3v2Builder(4)
                         .Frame("TPE1", Latin1Text("Old"))
                         .Frame("TIT2", Latin1Text("Title"))
                         .Frame("TPE1", Latin1Text("Older"))
                         .Frame("TCON", Latin1Text("Rock"))
                         .Frame("TCON", Latin1Text("Pop"))
                         .Build());
  // The two TPE1 frames have a title between them, so the replacement must search the whole tag
  // and not just the neighbour of the first match.
  editor->SetArtist(u"New");
  // The first TCON frame already reads Rock, so this counts as no change and both genre frames are
  // still there after the save.
  editor->SetGenre(u"Rock");
  ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);
  auto tag = Reload();
  EXPECT_EQ(tag->FrameTypeCount("TPE1"), 1);
  EXPECT_EQ(tag->GetUnicodeText("TPE1"), u"New");
  EXPECT_EQ(tag->FrameTypeCount("TCON"), 2);
}

// A frame without content is never written; the value shown is the one a
// save keeps (a fuzz run found the track number changing from 0 to 4).
TEST_F(MP3Editing, FramesWithoutContentHideNothing) {
  auto editor = Open(TID3v2Builder(4)
                         .Frame("TRCK", {})
                         .Frame("TIT2", Latin1Text("Title"))
                         .Frame("TRCK", Latin1Text("4"))
                         .Build());
  // The empty TRCK frame comes first and must be passed over. Reading it would give 0 here and 4
  // after the save, which drops the empty frame and keeps the second.
  EXPECT_EQ(editor->GetTrackNo(), 4u);
  editor->SetTitle(u"New");
  ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);
  TMP3Editor again;
  ASSERT_EQ(again.LoadFromFile(Name), TEncodingProcessStatus::Success);
  EXPECT_EQ(again.GetTrackNo(), 4u);
}

// The year shown is the one a save keeps (a fuzz run found "9" shown, then
// dropped by the upgrade to 2.4): a TYER without four leading digits yields
// to TDRC.
TEST_F(MP3Editing, YearShownIsTheYearASaveKeeps) {
  // "9Ym" has a single leading digit and "ca. 1920" has none, so both yield to the 2001 of TDRC.
  // "1999/2000" starts with four digits, so its 1999 wins over TDRC.
  const std::pair<const char*, uint32_t> cases[] = {{"9Ym", 2001}, {"1999/2000", 1999}, {"ca. 1920", 2001}};
  for (const auto& [tyer, shown] : cases) {
    SCOPED_TRACE(tyer);
    auto editor = Open(TID3v2Builder(3).Frame("TYER", Latin1Text(tyer)).Frame("TDRC", Latin1Text("2001")).Build());
    EXPECT_EQ(editor->GetYear(), shown);
    // Changing an unrelated field lets the year pass through the save without SetYear being
    // called; the second editor then shows what really reached the file.
    editor->SetTitle(u"x");
    ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);
    TMP3Editor again;
    ASSERT_EQ(again.LoadFromFile(Name), TEncodingProcessStatus::Success);
    EXPECT_EQ(again.GetYear(), shown);
  }
}

// Genres that refer to the ID3v1 list show as the names they stand for, as
// other players show them; what the user types is stored as typed, and a
// genre shown unchanged is written back as it was stored.
TEST_F(MP3Editing, GenreReferencesShowAsTheirNames) {
  struct Case {
    uint8_t version;
    // The whole frame content with its encoding byte, so that the comparison after the save covers
    // the encoding too.
    Bytes stored;
    std::u16string shown;
  };
  // Serves the rows without a zero byte inside. The rows with several version 4 values give a
  // length instead, because a string_view made from a plain literal ends at the first zero:
  // "17\0Pop" has 6 bytes and "(17)\0Rock" has 9.
  const auto text = [](std::string_view t) { return Latin1Text(t); };
  // Text behind a reference counts as a further genre unless it repeats the name: "(17)Rock" shows
  // Rock once, "(17)Hard Rock" shows two lines. A doubled opening bracket stands for a literal
  // one, so "((text" shows as "(text". Incomplete or unknown references such as "(17", "()" and
  // "(abc)" show as written, and 191 is the last number that has a name.
  const Case cases[] = {
      {3, text("(17)"), u"Rock"},
      {3, text("(17)Rock"), u"Rock"},
      {3, text("17"), u"Rock"},
      {3, text("017"), u"Rock"},
      {3, text("(RX)"), u"Remix"},
      {3, text("(CR)"), u"Cover"},
      {3, text("(17)(6)"), u"Rock\r\nGrunge"},  // every genre, joined like other multiple values
      {3, text("(17)Hard Rock"), u"Rock\r\nHard Rock"},
      {3, text("(9)(RX)(CR)"), u"Metal\r\nRemix\r\nCover"},
      {3, text("((text"), u"(text"},
      {3, text("(17)((text"), u"Rock\r\n(text"},
      {3, text("(191)"), u"Psybient"},
      {3, text("(192)"), u"(192)"},  // beyond the list: as written
      {3, text("255"), u"255"},
      {3, text("(abc)"), u"(abc)"},
      {3, text("(17"), u"(17"},
      {3, text("()"), u"()"},
      {3, text("Rock (Live)"), u"Rock (Live)"},
      {3, text("Jazz"), u"Jazz"},
      {4, Latin1Text(std::string_view("17\0Pop", 6)), u"Rock\r\nPop"},
      {4, Latin1Text(std::string_view("(17)\0Rock", 9)), u"Rock"},
      {4, Concat({Bytes{3}, ToBytes(std::string_view("21\0(CR)", 7))}), u"Ska\r\nCover"},
  };
  for (const auto& c : cases) {
    auto editor = Open(TID3v2Builder(c.version).Frame("TIT2", Latin1Text("t")).Frame("TCON", c.stored).Build());
    EXPECT_EQ(editor->GetGenre(), c.shown) << Narrow(c.shown);
    // Reading only: the window writes back what it shows.
    editor->SetGenre(editor->GetGenre());
    // A real change beside the unchanged genre, so the save rewrites a tag in which TCON was set
    // but should count as untouched.
    editor->SetTitle(u"changed");
    ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);
    auto tag = Reload();
    // Comparing bytes and not the shown text catches a setter that stores "Rock" where "(17)"
    // stood: both would show the same genre.
    EXPECT_EQ(FrameBytes(*tag, "TCON"), c.stored) << Narrow(c.shown);
  }

  // Typed text is stored as it stands, references included.
  for (const std::u16string typed : {u"(17)", u"Electro (live)", u"31"}) {
    // The tag starts with Jazz so that each typed value differs from the one shown and SetGenre
    // has to write it. The check reads the tag in memory, before any save.
    auto editor = Open(TID3v2Builder(3).Frame("TCON", Latin1Text("Jazz")).Build());
    editor->SetGenre(typed);
    EXPECT_EQ(editor->Tagger->GetUnicodeText("TCON"), typed);
  }
}

// An emptied title is not the same as a frame without content: the TIT2 frame stays in the saved
// tag and holds an empty text. Its index is checked apart from its text so that a removed frame
// cannot pass for an empty one.
TEST_F(MP3Editing, EmptyTitleOverAnExistingOneKeepsTheFrame) {
  auto editor = Open(TID3v2Builder(3).Frame("TIT2", Latin1Text("Title")).Frame("TPE1", Latin1Text("A")).Build());
  editor->SetTitle(u"");
  ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);
  auto tag = Reload();
  EXPECT_GE(tag->FrameExists("TIT2"), 0);
  EXPECT_EQ(tag->GetUnicodeText("TIT2"), u"");
}

TEST_F(MP3Editing, TrackNumberAndCountFromTheStoredText) {
  struct Case {
    const char* text;
    uint32_t number, count;
  };
  // The number stands before the first slash and the count between the first and the second, each
  // read up to the first character that is not a digit: "7a/9b" gives 7 and 9, "1/2/3" gives 1 and
  // 2. A part without leading digits counts as 0, and a number too large for 32 bits stops at
  // 4294967295 and does not wrap round.
  const Case cases[] = {
      {"5/12", 5, 12}, {"5", 5, 0},       {"", 0, 0},        {"05/12 ", 5, 12}, {"3/", 3, 0},
      {"/7", 0, 7},    {"1/2/3", 1, 2},   {"abc", 0, 0},     {"7a/9b", 7, 9},   {"99999999999", 4294967295u, 0},
  };
  for (const auto& c : cases) {
    auto editor = Open(TID3v2Builder(3).Frame("TRCK", Latin1Text(c.text)).Build());
    EXPECT_EQ(editor->GetTrackNo(), c.number) << c.text;
    EXPECT_EQ(editor->GetTrackCount(), c.count) << c.text;
  }
}

TEST_F(MP3Editing, WritingTrackNumberOrCountKeepsTheOther) {
  struct Case {
    const char* before;
    // Selects the setter under test: true calls SetTrackCount with the value, false calls
    // SetTrackNo.
    bool setCount;
    uint32_t value;
    std::u16string after;
  };
  // A count of 0 drops the slash as well, so "5/12" becomes "5". A count without a number needs a
  // 0 in front, so an empty text becomes "0/4". An unreadable number is replaced while the count
  // behind the slash is kept: "abc/12" with number 2 becomes "2/12".
  const Case cases[] = {
      {"5/12", true, 0, u"5"},  {"5/12", false, 7, u"7/12"}, {"5", true, 9, u"5/9"},
      {"", false, 3, u"3"},     {"", true, 4, u"0/4"},       {"abc/12", false, 2, u"2/12"},
  };
  for (const auto& c : cases) {
    auto editor = Open(TID3v2Builder(3).Frame("TIT2", Latin1Text("x")).Frame("TRCK", Latin1Text(c.before)).Build());
    if (c.setCount) {
      editor->SetTrackCount(c.value);
    } else {
      editor->SetTrackNo(c.value);
    }
    EXPECT_EQ(editor->Tagger->GetUnicodeText("TRCK"), c.after) << c.before;
  }
}

// Comment and lyrics behave alike, each over its own frame and fields.
struct ContentCase {
  const char* frameID;
  // Pointers to members let one test body drive both pairs of accessors. They are called as
  // ((*editor).*c.get)() with the editor dereferenced first, because unique_ptr has no ->*
  // operator.
  std::u16string (TMP3Editor::*get)();
  void (TMP3Editor::*set)(std::u16string_view);
  // Points to a data member: the editor exposes the language as a plain field beside the getter
  // and setter.
  TLanguageID TMP3Editor::*language;
};

// Adds the parameter through WithParamInterface, because MP3Editing already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class MP3Content : public MP3Editing, public ::testing::WithParamInterface<ContentCase> {};

// A player's data frame with a description comes first; the frame in use is
// the first one without a description, and the other frames stay as they
// were, byte for byte.
TEST_P(MP3Content, FirstFrameWithoutDescriptionIsUsed) {
  const auto& c = GetParam();
  auto editor = Open(TID3v2Builder(3)
                         .Frame(c.frameID, ContentFrame("eng", "iTunNORM", "norm data"))
                         .Frame(c.frameID, ContentFrame("deu", "", "hallo"))
                         .Frame(c.frameID, ContentFrame("fra", "", "salut"))
                         .Build());
  // Looks a frame up by index, since FrameBytes goes by ID and all three frames here share one.
  const auto bytesOf = [](const TID3v2Tag& t, int i) {
    const auto b = t.Frame(i)->Stream.Bytes();
    return Bytes(b.begin(), b.end());
  };
  // These copies are taken before the setter runs. They are the reference for the two frames that
  // the edit must not touch.
  const Bytes norm = bytesOf(*editor->Tagger, 0);
  const Bytes salut = bytesOf(*editor->Tagger, 2);
  EXPECT_EQ(((*editor).*c.get)(), u"hallo");
  // The language comes from the frame in use, the second one, and not from the described frame in
  // front of it.
  EXPECT_EQ((*editor).*c.language, MakeLanguageID("deu"));

  ((*editor).*c.set)(u"line 1\r\nline 2");
  ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);
  auto tag = Reload();
  // Still three frames: the new text went into the frame at index 1, which kept its place and its
  // language.
  ASSERT_EQ(tag->FrameTypeCount(c.frameID), 3);
  EXPECT_EQ(bytesOf(*tag, 0), norm);
  EXPECT_EQ(bytesOf(*tag, 2), salut);
  TLanguageID lang{};
  std::u16string description;
  EXPECT_EQ(tag->GetUnicodeContent(1, lang, description), u"line 1\r\nline 2");
  EXPECT_EQ(lang, MakeLanguageID("deu"));
  EXPECT_EQ(description, u"");

  // Only frames with a description: nothing is shown, and a new comment
  // gets a frame of its own.
  auto other = Open(TID3v2Builder(3).Frame(c.frameID, ContentFrame("eng", "iTunSMPB", "data")).Build());
  EXPECT_EQ(((*other).*c.get)(), u"");
  ((*other).*c.set)(u"");
  // Writing an empty text where nothing is shown must not add a frame. Otherwise a window that
  // writes back its fields would leave an empty comment in the file.
  EXPECT_EQ(other->Tagger->FrameTypeCount(c.frameID), 1);
  ((*other).*c.set)(u"mine");
  // The new text gets a second frame and does not overwrite the described one, whose data and
  // description are checked next at index 0.
  ASSERT_EQ(other->Tagger->FrameTypeCount(c.frameID), 2);
  EXPECT_EQ(other->Tagger->GetUnicodeContent(0, lang, description), u"data");
  EXPECT_EQ(description, u"iTunSMPB");
  EXPECT_EQ(((*other).*c.get)(), u"mine");
}

TEST_P(MP3Content, NewFrameGetsNoLanguageAndNoDescription) {
  const auto& c = GetParam();
  auto editor = Open(TID3v2Builder(3).Frame("TIT2", Latin1Text("x")).Build());
  EXPECT_EQ(((*editor).*c.get)(), u"");
  // Three spaces stand for no language, both in the editor's field before there is a frame and in
  // the frame that the setter creates.
  EXPECT_EQ((*editor).*c.language, MakeLanguageID("   "));
  ((*editor).*c.set)(u"text");
  TLanguageID lang{};
  // Starts with text so that the later check proves the call cleared the description, and did not
  // merely leave an empty string alone.
  std::u16string description = u"stale";
  EXPECT_EQ(editor->Tagger->GetUnicodeContent(c.frameID, lang, description), u"text");
  EXPECT_EQ(lang, MakeLanguageID("   "));
  EXPECT_EQ(description, u"");
}

// Runs the MP3Content tests once per frame. The last argument names each run after its frame ID,
// which works because gtest wants unique names made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CommentAndLyrics, MP3Content,
                         ::testing::Values(ContentCase{"COMM", &TMP3Editor::GetComment, &TMP3Editor::SetComment,
                                                       &TMP3Editor::CommentLanguageID},
                                           ContentCase{"USLT", &TMP3Editor::GetLyrics, &TMP3Editor::SetLyrics,
                                                       &TMP3Editor::LyricsLanguageID}),
                         [](const auto& info) { return std::string(info.param.frameID); });

TEST_F(MP3Editing, ArtworksAddGetDeleteWithPictureTypes) {
  auto editor = Open(TID3v2Builder(3).Frame("TIT2", Latin1Text("x")).Build());
  struct Pic {
    TArtworkType type;
    // The picture type byte expected in the stored frame. It is checked through the tag engine,
    // because the editor shows the type already turned into a TArtworkType.
    uint8_t code;
    std::u16string mime, description;
    Bytes bytes;
  };
  const std::vector<Pic> pics = {
      {TArtworkType::Cover, 3, u"image/png", u"front \u00e9", testsupport::Pattern(300, 1)},
      {TArtworkType::Illustration, 18, u"image/jpeg", u"", testsupport::Pattern(50, 2)},
      {TArtworkType::Publisher, 20, u"image/bmp", u"logo", testsupport::Pattern(70, 3)},
  };
  // Pictures are numbered in the order they are added; the loops and the deletion below rely on
  // pics[i] being artwork i.
  for (const auto& p : pics) {
    TMemoryStream stream(p.bytes);
    stream.Seek(0, TSeekOrigin::soEnd);  // the whole content counts, whatever the position
    editor->AddArtworkS(stream, p.type, p.mime, p.description);
  }
  ASSERT_EQ(editor->GetArtworkCount(), 3u);
  ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);

  TMP3Editor reopened;
  ASSERT_EQ(reopened.LoadFromFile(Name), TEncodingProcessStatus::Success);
  ASSERT_EQ(reopened.GetArtworkCount(), 3u);
  for (size_t i = 0; i < pics.size(); ++i) {
    TArtworkType type{};
    std::u16string mime, description;
    auto stream = reopened.GetArtworkS(static_cast<int32_t>(i), type, mime, description);
    ASSERT_NE(stream, nullptr) << i;
    // The stream is handed out at its start, so a caller can read it without seeking first.
    EXPECT_EQ(stream->Position(), 0);
    auto* memory = dynamic_cast<TMemoryStream*>(stream.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->Data(), pics[i].bytes) << i;
    EXPECT_EQ(type, pics[i].type) << i;
    EXPECT_EQ(mime, pics[i].mime) << i;
    EXPECT_EQ(description, pics[i].description) << i;

    TMemoryStream raw;
    uint8_t code = 0;
    // Artwork numbers and frame numbers differ, since the title takes up a frame as well. The
    // artwork index has to be translated before the engine is asked for the picture.
    ASSERT_TRUE(reopened.Tagger->GetUnicodeCoverPictureStream(reopened.Tagger->GetFrameIndexOfCoverArtIndex(
                                                                  static_cast<int>(i)),
                                                              raw, mime, description, code));
    EXPECT_EQ(code, pics[i].code) << i;
  }

  TArtworkType type = TArtworkType::Cover;
  // Filled beforehand so that the checks below show that a failed call empties both strings.
  std::u16string mime = u"x", description = u"y";
  // With three pictures the valid indexes are 0 to 2, so 3 is the first one past the end. A bad
  // index gives a null stream and no exception.
  EXPECT_EQ(reopened.GetArtworkS(3, type, mime, description), nullptr);
  EXPECT_EQ(reopened.GetArtworkS(-1, type, mime, description), nullptr);
  EXPECT_EQ(mime, u"");
  EXPECT_EQ(description, u"");

  reopened.DeleteArtwork(7);  // out of range: nothing happens
  EXPECT_EQ(reopened.GetArtworkCount(), 3u);
  // Removes the illustration. The publisher logo moves up from index 2 to index 1, so a caller
  // that deletes in a loop has to allow for the shift.
  reopened.DeleteArtwork(1);
  ASSERT_EQ(reopened.GetArtworkCount(), 2u);
  auto second = reopened.GetArtworkS(1, type, mime, description);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(type, TArtworkType::Publisher);
  reopened.DeleteAllArtworks();
  EXPECT_EQ(reopened.GetArtworkCount(), 0u);
  EXPECT_EQ(reopened.GetTitle(), u"x");  // only pictures went
}

TEST_F(MP3Editing, StoredPictureTypesWithoutAnArtworkTypeReadAsUnknown) {
  TID3v2Builder builder(3);
  // 21 and 255 lie beyond the picture types that ID3v2 defines, while 1, 2 and 17 are defined
  // there but have no TArtworkType of their own. They share one answer, Unknown, and the picture
  // stays readable.
  for (uint8_t code : {1, 2, 17, 21, 255}) {
    // The content runs: encoding, MIME type, a zero that ends it, the type code, description, a
    // zero that ends it, then three bytes of picture.
    builder.Frame("APIC", Concat({{0}, ToBytes("image/png"), {0, code}, ToBytes("d"), {0}, {1, 2, 3}}));
  }
  auto editor = Open(builder.Build());
  ASSERT_EQ(editor->GetArtworkCount(), 5u);
  for (int32_t i = 0; i < 5; ++i) {
    TArtworkType type = TArtworkType::Cover;
    std::u16string mime, description;
    auto stream = editor->GetArtworkS(i, type, mime, description);
    ASSERT_NE(stream, nullptr) << i;
    EXPECT_EQ(type, TArtworkType::Unknown) << i;
    EXPECT_EQ(mime, u"image/png");
  }
}

// Listings ask for a picture's fields and size without its bytes; they must
// agree with the picture itself, also for the pictures that cannot be read.
TEST_F(MP3Editing, PictureInfoWithoutTheBytesAgreesWithThePicture) {
  const Bytes png = testsupport::Pattern(500, 4);
  // The second picture has a UTF-16 description: a little-endian byte order mark, the letter b and
  // a two-byte terminator. The third has no picture bytes, which is still readable with size 0. In
  // the fourth the description has no end, and the fifth stops inside the MIME type, so neither
  // can be read.
  auto editor = Open(TID3v2Builder(3)
                         .Frame("APIC", Concat({{0}, ToBytes("image/png"), {0, 3}, ToBytes("front"), {0}, png}))
                         .Frame("APIC", Concat({{1}, ToBytes("image/jpeg"), {0, 4, 0xFF, 0xFE, 'b', 0, 0, 0}, {1, 2}}))
                         .Frame("APIC", Concat({{0}, ToBytes("image/bmp"), {0, 17}, ToBytes("empty"), {0}}))
                         .Frame("APIC", Concat({{0}, ToBytes("image/png"), {0, 3}, ToBytes("no end")}))
                         .Frame("APIC", Concat({{0}, ToBytes("image/png")}))
                         .Build());
  // The count includes the two pictures that cannot be read. A listing must therefore expect
  // GetArtworkInfo to fail for an index below the count.
  ASSERT_EQ(editor->GetArtworkCount(), 5u);
  const std::vector<bool> readable = {true, true, true, false, false};
  // Goes one past the last picture, so that both functions are also compared on an index out of
  // range.
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    TArtworkType type{}, infoType{};
    // The info variables start with values that no picture here has, so a field that
    // GetArtworkInfo fails to fill in shows up as a difference.
    std::u16string mime, description, infoMime = u"x", infoDescription = u"y";
    uint64_t size = 99;
    auto picture = editor->GetArtworkS(i, type, mime, description);
    EXPECT_EQ(editor->GetArtworkInfo(i, infoType, infoMime, infoDescription, size), picture != nullptr);
    // The test for i < 5 must come first: it keeps index 5 from reaching past the end of readable.
    ASSERT_EQ(picture != nullptr, i < 5 && readable[static_cast<size_t>(i)]);
    if (!picture) continue;
    EXPECT_EQ(size, static_cast<uint64_t>(picture->Size()));
    EXPECT_EQ(infoType, type);
    EXPECT_EQ(infoMime, mime);
    EXPECT_EQ(infoDescription, description);
  }
  TArtworkType type{};
  std::u16string mime, description;
  uint64_t size = 0;
  // Agreement alone would also hold if both functions were wrong in the same way, so one picture
  // is checked against the values it was built from: 500 bytes and the description "front".
  ASSERT_TRUE(editor->GetArtworkInfo(0, type, mime, description, size));
  EXPECT_EQ(size, png.size());
  EXPECT_EQ(description, u"front");
}

TEST(MP3Status, EngineResultsMapToStatuses) {
  // Plain numbers are used on purpose here, so a renumbered engine constant makes the test fail.
  // Codes 6, 12 and 13 all become ErrorWrite. Values outside the known range, such as 14 and -1,
  // become Unknown, while 65535 has a status of its own, Error.
  const std::vector<std::pair<int, TEncodingProcessStatus>> cases = {
      {0, TEncodingProcessStatus::Success},       {1, TEncodingProcessStatus::TagNotFound},
      {2, TEncodingProcessStatus::TagEmpty},      {3, TEncodingProcessStatus::Unknown},
      {4, TEncodingProcessStatus::ErrorOpen},     {5, TEncodingProcessStatus::ErrorRead},
      {6, TEncodingProcessStatus::ErrorWrite},    {7, TEncodingProcessStatus::ErrorCorrupt},
      {8, TEncodingProcessStatus::Unknown},       {9, TEncodingProcessStatus::Unknown},
      {10, TEncodingProcessStatus::Unknown},      {11, TEncodingProcessStatus::NeedExclusiveAccess},
      {12, TEncodingProcessStatus::ErrorWrite},   {13, TEncodingProcessStatus::ErrorWrite},
      {14, TEncodingProcessStatus::Unknown},      {65535, TEncodingProcessStatus::Error},
      {-1, TEncodingProcessStatus::Unknown},
  };
  for (const auto& [result, status] : cases) EXPECT_EQ(ID3v2ResultToStatus(result), status) << result;
}

TEST_F(MP3Editing, FileWithoutTagStillGivesStreamInformation) {
  WriteMP3({}, 24);
  TMP3Editor editor;
  // TagNotFound is not a failure to open: the fields read as empty or 0, and the audio properties
  // are filled in all the same.
  ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::TagNotFound);
  EXPECT_EQ(editor.GetTitle(), u"");
  EXPECT_EQ(editor.GetYear(), 0u);
  EXPECT_EQ(editor.GetTrackNo(), 0u);
  EXPECT_EQ(editor.GetArtworkCount(), 0u);
  EXPECT_EQ(editor.GetBitRate(), 128);
  // 24 frames of 417 bytes at 128 kbit/s last 625.5 ms: a half goes to the
  // even neighbour.
  EXPECT_EQ(editor.GetPlayTime(), 626u);
  // The second length lands on the other side of the tie: 8 frames of 417 bytes are 26688 bits,
  // 208.5 ms at 128 kbit/s, and the even neighbour is 208. Rounding halves up would give 209.
  // Loading into the same editor also shows that the earlier play time is replaced.
  WriteMP3({}, 8);  // 208.5 ms
  ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::TagNotFound);
  EXPECT_EQ(editor.GetPlayTime(), 208u);
}

TEST_F(MP3Editing, LoadAndSaveFailuresAreStatuses) {
  TMP3Editor editor;
  EXPECT_EQ(editor.LoadFromFile(Dir.File("missing.mp3")), TEncodingProcessStatus::ErrorOpen);

  auto loaded = Open(TID3v2Builder(3).Frame("TIT2", Latin1Text("keep")).Build());
  // Taken after the load and before DeleteAllData, to show that clearing the editor works in
  // memory and leaves the file alone.
  const Bytes before = testsupport::ReadFileBytes(Name);
  loaded->DeleteAllData();
  EXPECT_EQ(loaded->GetTitle(), u"");
  // Saving without any frame is refused and does not remove the tag: the old title stays in the
  // file, as the next comparison shows.
  EXPECT_EQ(loaded->SaveToFile(Name), TEncodingProcessStatus::TagEmpty);
  EXPECT_EQ(testsupport::ReadFileBytes(Name), before);
}

// Other programs store dates and padded numbers where a year or a track is
// expected; such files must open, and the year must survive the move to 2.4.
TEST_F(MP3Editing, YearFromTYERElseFromTheStartOfTDRC) {
  struct Case {
    // Null and an empty string are different cases: null builds no frame, "" builds a frame with
    // an empty text.
    const char* tyer;  // null: no frame
    const char* tdrc;
    uint32_t year;
    // The default lets the rows that need no TRDA frame leave it out.
    const char* trda = nullptr;
  };
  // The year is the first four characters when they are digits: "2004-05-06" gives 2004, "20051"
  // gives 2005 and "x1987" gives 0. A usable TYER wins over TDRC, an empty one yields to it. TRDA
  // counts when there is no TDRC and its text starts like a date: "2005-09-05" gives 2005,
  // "5th-7th June 2005" gives 0.
  const Case cases[] = {
      {"1987", nullptr, 1987},     {"2004-05-06", nullptr, 2004}, {nullptr, "1999-05-06T10:00", 1999},
      {"", "1999", 1999},          {"1987", "1999-01-01", 1987},  {nullptr, "abcd", 0},
      {nullptr, "20051", 2005},    {"x1987", nullptr, 0},         {nullptr, nullptr, 0},
      // Recording dates that a save turns into TDRC show as its year now.
      {nullptr, nullptr, 2005, "2005-09-05"}, {nullptr, nullptr, 0, "5th-7th June 2005"},
      {nullptr, "1999", 1999, "2005-09-05"},
  };
  for (const auto& c : cases) {
    // Built as version 4 although TYER and TRDA belong to earlier versions, because files with
    // such a mix must read the same before and after a save.
    TID3v2Builder builder(4);
    builder.Frame("TIT2", Latin1Text("x"));
    if (c.tyer) builder.Frame("TYER", Latin1Text(c.tyer));
    if (c.tdrc) builder.Frame("TDRC", Latin1Text(c.tdrc));
    if (c.trda) builder.Frame("TRDA", Latin1Text(c.trda));
    auto editor = Open(builder.Build());
    EXPECT_EQ(editor->GetYear(), c.year) << (c.tyer ? c.tyer : "-") << " " << (c.tdrc ? c.tdrc : "-");
    editor->SetTitle(u"y");
    ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);
    TMP3Editor saved;
    ASSERT_EQ(saved.LoadFromFile(Name), TEncodingProcessStatus::Success);
    EXPECT_EQ(saved.GetYear(), c.year) << "after a save";
  }
}

TEST_F(MP3Editing, SavingMovesTheYearToTDRC) {
  struct Case {
    const char* tyer;
    const char* tdrc;
    uint32_t setYear;
    // The full text expected in the file. It can hold more than the year when SetYear was given
    // the year already shown.
    std::u16string savedTDRC;
  };
  const Case cases[] = {
      {"1999", nullptr, 1999, u"1999"},                  // version 3 year becomes a timestamp
      {"2004-05-06", nullptr, 2004, u"2004-05-06"},      // unchanged: the whole text survives
      {nullptr, "2004-05-06", 2004, u"2004-05-06"},      // unchanged: month and day stay
      {nullptr, "2004-05-06", 2010, u"2010"},            // a new year replaces the timestamp
      {"1999", "1999-12-31", 1999, u"1999-12-31"},       // both agree: the fuller one stays
      {nullptr, nullptr, 1984, u"1984"},
  };
  for (const auto& c : cases) {
    TID3v2Builder builder(3);
    builder.Frame("TIT2", Latin1Text("x"));
    if (c.tyer) builder.Frame("TYER", Latin1Text(c.tyer));
    if (c.tdrc) builder.Frame("TDRC", Latin1Text(c.tdrc));
    auto editor = Open(builder.Build());
    // In the rows where this is the year already shown, the setter must leave the stored text
    // alone. In the others it writes the bare year, so 2010 over "2004-05-06" loses the month and
    // day.
    editor->SetYear(c.setYear);
    ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);
    // Asked of the editor that did the save: its own tag must still give the year after TYER has
    // gone.
    EXPECT_EQ(editor->GetYear(), c.setYear);
    auto tag = Reload();
    EXPECT_EQ(tag->MajorVersion, 4);
    EXPECT_LT(tag->FrameExists("TYER"), 0) << Narrow(c.savedTDRC);
    EXPECT_EQ(tag->GetUnicodeText("TDRC"), c.savedTDRC);
    TMP3Editor reopened;
    ASSERT_EQ(reopened.LoadFromFile(Name), TEncodingProcessStatus::Success);
    EXPECT_EQ(reopened.GetYear(), c.setYear) << Narrow(c.savedTDRC);
  }
}

// Version 2.3 keeps the day and the time beside the year; saved as 2.4 they
// join the year in TDRC, whatever number of copies the old tag held.
TEST_F(MP3Editing, SavingAVersion3TagJoinsYearDateAndTime) {
  TID3v2Builder builder(3);
  builder.Frame("TIT2", Latin1Text("x")).Frame("TYER", Latin1Text("1999"));
  // Adds 1000 TDAT frames with "1503" and 1000 TYER frames with "2000", in turn. The TYER with
  // 1999 stands before them, so the result shows that the first copy of a frame decides.
  for (int i = 0; i < 2000; ++i) builder.Frame(i % 2 ? "TYER" : "TDAT", Latin1Text(i % 2 ? "2000" : "1503"));
  builder.Frame("TIME", Latin1Text("1230")).Frame("TORY", Latin1Text("1970")).Frame("TPE1", Latin1Text("Artist"));
  auto editor = Open(builder.Build());
  editor->SetTitle(u"New");
  ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);
  auto tag = Reload();
  EXPECT_EQ(tag->MajorVersion, 4);
  std::vector<std::string> ids;
  // The ID is read with an explicit length of four, so no terminator is needed behind it.
  for (const auto& f : tag->Frames) ids.emplace_back(f->ID.data(), 4);
  // TDRC stands where the first TYER stood, TORY has become TDOR in its place, and the extra
  // copies are gone together with TDAT and TIME.
  EXPECT_EQ(ids, (std::vector<std::string>{"TIT2", "TDRC", "TDOR", "TPE1"}));
  // TDAT holds the day before the month, so "1503" turns into 03-15, and "1230" from TIME turns
  // into T12:30.
  EXPECT_EQ(tag->GetUnicodeText("TDRC"), u"1999-03-15T12:30");
  EXPECT_EQ(tag->GetUnicodeText("TDOR"), u"1970");
  EXPECT_EQ(tag->GetUnicodeText("TPE1"), u"Artist");
  TMP3Editor reopened;
  ASSERT_EQ(reopened.LoadFromFile(Name), TEncodingProcessStatus::Success);
  EXPECT_EQ(reopened.GetYear(), 1999u);
}

TEST_F(MP3Editing, WritingBackWhatWasReadKeepsTheStoredText) {
  // Each value here would change if it were tidied up on the way: spaces round the title and
  // comment, a padded track number with a space behind it, and two artists separated by a zero
  // byte. That zero is why the length 7 is given.
  auto editor = Open(TID3v2Builder(3)
                         .Frame("TIT2", Latin1Text("  Title  "))
                         .Frame("TRCK", Latin1Text("05/12 "))
                         .Frame("TPE1", Latin1Text(std::string_view("One\0Two", 7)))
                         .Frame("COMM", ContentFrame("eng", "", "  spaced  "))
                         .Build());
  const Bytes title = FrameBytes(*editor->Tagger, "TIT2");
  const Bytes track = FrameBytes(*editor->Tagger, "TRCK");
  const Bytes artist = FrameBytes(*editor->Tagger, "TPE1");
  const Bytes comment = FrameBytes(*editor->Tagger, "COMM");

  // What the window does on save: every field written with what it shows.
  editor->SetTitle(editor->GetTitle());
  // The getter gives 5 for "05/12 ". The setter must compare with the number shown and skip the
  // write, or the text would turn into "5/12" and lose its padding.
  editor->SetTrackNo(editor->GetTrackNo());
  editor->SetTrackCount(editor->GetTrackCount());
  editor->SetArtist(editor->GetArtist());
  editor->SetComment(editor->GetComment());
  // No year is stored, so this passes 0, which must not create a TYER or TDRC frame. The empty
  // lyrics in the next line must not create a USLT frame either.
  editor->SetYear(editor->GetYear());
  editor->SetLyrics(editor->GetLyrics());
  ASSERT_EQ(editor->SaveToFile(Name), TEncodingProcessStatus::Success);

  auto tag = Reload();
  EXPECT_EQ(FrameBytes(*tag, "TIT2"), title);
  EXPECT_EQ(FrameBytes(*tag, "TRCK"), track);
  EXPECT_EQ(FrameBytes(*tag, "TPE1"), artist);
  EXPECT_EQ(FrameBytes(*tag, "COMM"), comment);
  EXPECT_LT(tag->FrameExists("TYER"), 0);
  EXPECT_LT(tag->FrameExists("TDRC"), 0);
  EXPECT_LT(tag->FrameExists("USLT"), 0);
}

// ---------------------------------------------------------------------------
// The ID3v1 trailer

using TrailerFields = TID3v1Fields;
Bytes MakeTrailer(const TrailerFields& f) { return MakeID3v1Trailer(f); }
// Takes pairs of field ID and text in the order in which they are to stand in the block.
Bytes MakeLyricsBlock(const std::vector<std::pair<std::string, std::string>>& fields) {
  return ToBytes(MakeLyrics3Block(fields));
}

// Extends the fixture with files that end in a 128-byte ID3v1 trailer, with or without a Lyrics3
// block in front of it. Tests write with Write, edit through a TMP3Editor and then compare the end
// of the file byte for byte, since that part must stay as it was except for the changed fields.
class MP3Trailer : public MP3Editing {
 protected:
  // tag (may be empty), audio, Lyrics3 block (may be empty), trailer.
  void Write(const Bytes& tag, const Bytes& lyrics, const Bytes& trailer) {
    testsupport::WriteFileBytes(Name, Concat({tag, Audio, lyrics, trailer}));
  }
  // Takes the last 128 bytes whatever they contain. The file must be at least that long, or the
  // iterator would point before its start.
  Bytes FileTrailer() const {
    const Bytes file = testsupport::ReadFileBytes(Name);
    return Bytes(file.end() - 128, file.end());
  }
  // The audio is where it was relative to the end of the file.
  void ExpectAudioBehindTheTag(size_t tailSize) const {
    auto tag = std::make_unique<TID3v2Tag>();
    ASSERT_EQ(tag->LoadFromFile(Name), id3v2result::Success);
    const Bytes file = testsupport::ReadFileBytes(Name);
    // Proves that tag, audio and tail fit into the file without overlapping, and keeps the
    // iterators below in range.
    ASSERT_GE(file.size(), tag->Size + Audio.size() + tailSize);
    // Counted from the end, because the tag in front can grow on a save and move the audio.
    EXPECT_EQ(Bytes(file.end() - static_cast<std::ptrdiff_t>(Audio.size() + tailSize),
                    file.end() - static_cast<std::ptrdiff_t>(tailSize)),
              Audio);
  }

  // Kept as a member so that the bytes written by Write are the very ones the audio check compares
  // with.
  Bytes Audio = MakeMPEGFrames(MakeMPEGHeader({}), 20);
};

// Without an ID3v2 tag the trailer's values are what the file says, as every
// other player shows them; with one, its frames are, and the trailer fills
// in the fields the tag leaves empty.
TEST_F(MP3Trailer, ValuesOfTheTrailerShowWhenThereIsNoID3v2Tag) {
  struct Case {
    // Name, the three parts of the file, the status of the load, and then the values the editor
    // should show. Tables below fill these in by position, so the order matters.
    const char* name;
    Bytes tag, lyrics, trailer;
    TEncodingProcessStatus status;
    std::u16string title, artist, album, comment, genre, lyricsText;
    uint32_t year, track;
  };
  // Title, artist, album, year, comment, genre number and track; 17 shows as Rock.
  const TrailerFields all{"Title", "Artist", "Album", "1999", "Comment", 17, 5};
  // A track of -1 builds the older form without a track byte, which leaves room for a comment of
  // 30 characters. The extended title from Lyrics3 replaces the trailer's title, which is its
  // first 30 characters. A TRCK of "/9" has no number, yet the field is not empty, so the track
  // shows as 0 and the trailer's 5 is not used. A trailer with nothing in it gives TagEmpty, not
  // TagNotFound.
  const Case cases[] = {
      {"revision 1.1", {}, {}, MakeTrailer(all), TEncodingProcessStatus::Success, u"Title", u"Artist", u"Album",
       u"Comment", u"Rock", u"", 1999, 5},
      {"revision 1.0, no genre", {}, {},
       MakeTrailer({"T", "A", "", "2001", "A comment of thirty characters", 255, -1}),
       TEncodingProcessStatus::Success, u"T", u"A", u"", u"A comment of thirty characters", u"", u"", 2001, 0},
      {"a genre byte beyond the list", {}, {}, MakeTrailer({.title = "T", .genre = 200}),
       TEncodingProcessStatus::Success, u"T", u"", u"", u"", u"", u"", 0, 0},
      {"Lyrics3 lyrics and an extended title", {},
       MakeLyricsBlock({{"IND", "10"}, {"LYR", "la la\r\nlo"}, {"ETT", "A title longer than thirty letters"}}),
       MakeTrailer({.title = "A title longer than thirty let"}), TEncodingProcessStatus::Success,
       u"A title longer than thirty letters", u"", u"", u"", u"", u"la la\r\nlo", 0, 0},
      {"an empty trailer", {}, {}, MakeTrailer({}), TEncodingProcessStatus::TagEmpty, u"", u"", u"", u"", u"", u"",
       0, 0},
      {"an ID3v2 tag first", TID3v2Builder(3).Frame("TIT2", Latin1Text("v2 title")).Build(), {}, MakeTrailer(all),
       TEncodingProcessStatus::Success, u"v2 title", u"Artist", u"Album", u"Comment", u"Rock", u"", 1999, 5},
      {"an ID3v2 tag with every field",
       TID3v2Builder(3)
           .Frame("TIT2", Latin1Text("T2"))
           .Frame("TPE1", Latin1Text("A2"))
           .Frame("TALB", Latin1Text("B2"))
           .Frame("COMM", Concat({{0}, ToBytes("eng"), {0}, ToBytes("C2")}))
           .Frame("TCON", Latin1Text("Jazz"))
           .Frame("TYER", Latin1Text("2002"))
           .Frame("TRCK", Latin1Text("/9"))
           .Build(),
       {}, MakeTrailer(all), TEncodingProcessStatus::Success, u"T2", u"A2", u"B2", u"C2", u"Jazz", u"", 2002, 0},
      {"an ID3v2 tag without frames", TID3v2Builder(3).Padding(100).Build(), {}, MakeTrailer(all),
       TEncodingProcessStatus::Success, u"Title", u"Artist", u"Album", u"Comment", u"Rock", u"", 1999, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.tag, c.lyrics, c.trailer);
    TMP3Editor editor;
    ASSERT_EQ(editor.LoadFromFile(Name), c.status);
    EXPECT_EQ(editor.GetTitle(), c.title);
    EXPECT_EQ(editor.GetArtist(), c.artist);
    EXPECT_EQ(editor.GetAlbum(), c.album);
    EXPECT_EQ(editor.GetComment(), c.comment);
    EXPECT_EQ(editor.GetGenre(), c.genre);
    EXPECT_EQ(editor.GetLyrics(), c.lyricsText);
    EXPECT_EQ(editor.GetYear(), c.year);
    EXPECT_EQ(editor.GetTrackNo(), c.track);
    EXPECT_EQ(editor.GetBitRate(), 128);
  }
}

// An edit of a file with only a trailer: the new ID3v2 tag holds every value
// shown, not only the one typed; the trailer takes the new title and keeps
// the bytes of the rest; the Lyrics3 block and the audio stay.
TEST_F(MP3Trailer, SavingAFileWithOnlyATrailerWritesEveryValue) {
  // The block holds lyrics that the ID3v2 tag lacks, so they must turn up in the new USLT frame
  // while the block itself stays as it is.
  const Bytes lyrics = MakeLyricsBlock({{"IND", "10"}, {"LYR", "la la"}});
  Bytes trailer = MakeTrailer({"Old title", "Artist", "Album", "1999", "Comment", 17, 5});
  trailer[3 + 12] = 'x';  // behind the title's end: kept unless the title changes
  Write({}, lyrics, trailer);
  TMP3Editor editor;
  ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
  editor.SetArtist(u"New artist");
  ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);

  auto tag = Reload();
  // The title was read up to its first zero byte, so the x placed at byte 15 of the trailer is not
  // part of it.
  EXPECT_EQ(tag->GetUnicodeText("TIT2"), u"Old title");
  EXPECT_EQ(tag->GetUnicodeText("TPE1"), u"New artist");
  EXPECT_EQ(tag->GetUnicodeText("TALB"), u"Album");
  EXPECT_EQ(tag->GetUnicodeText("TDRC"), u"1999");
  EXPECT_EQ(tag->GetUnicodeText("TRCK"), u"5");
  EXPECT_EQ(tag->GetUnicodeText("TCON"), u"Rock");
  TLanguageID language{};
  std::u16string description;
  EXPECT_EQ(tag->GetUnicodeContent("COMM", language, description), u"Comment");
  EXPECT_EQ(tag->GetUnicodeContent("USLT", language, description), u"la la");

  Bytes expected = trailer;
  // The artist field is 30 bytes wide and starts at 33, behind "TAG" and the 30 bytes of title. It
  // is zeroed first so that nothing of the old name remains behind the new one.
  std::fill_n(expected.begin() + 33, 30, 0);
  const Bytes artist = ToBytes("New artist");
  std::copy(artist.begin(), artist.end(), expected.begin() + 33);
  EXPECT_EQ(FileTrailer(), expected);
  const Bytes file = testsupport::ReadFileBytes(Name);
  // The Lyrics3 block ends where the trailer begins, hence the 128 in both limits.
  EXPECT_EQ(Bytes(file.end() - 128 - static_cast<std::ptrdiff_t>(lyrics.size()), file.end() - 128), lyrics);
  ExpectAudioBehindTheTag(lyrics.size() + 128);

  TMP3Editor reopened;
  ASSERT_EQ(reopened.LoadFromFile(Name), TEncodingProcessStatus::Success);
  EXPECT_EQ(reopened.GetArtist(), u"New artist");
  EXPECT_EQ(reopened.GetTrackNo(), 5u);
}

// With an ID3v2 tag and a trailer, each field the user changes is brought
// into the trailer as far as it fits; the fields not changed keep their
// bytes, even where they differ from the tag's values.
TEST_F(MP3Trailer, ChangedFieldsGoIntoTheTrailerOfAFileWithBothTags) {
  const Bytes tag = TID3v2Builder(3)
                        .Frame("TIT2", Latin1Text("The title of the ID3v2 tag, longer than the trailer's"))
                        .Frame("TPE1", Latin1Text("Artist"))
                        .Frame("TRCK", Latin1Text("3/12"))
                        .Frame("TCON", Latin1Text("(17)"))
                        .Build();
  const Bytes trailer = MakeTrailer({"Stale title", "Artist", "Album", "1999", "Comment", 17, 3});
  struct Case {
    const char* name;
    // The edit made through the editor. Its partner, expect, makes the matching change to a copy
    // of the original trailer, so a byte changed anywhere else shows up as a difference.
    std::function<void(TMP3Editor&)> change;
    std::function<void(Bytes&)> expect;
  };
  // Clears the whole field and then copies the value in. The value must fit the width, because the
  // copy does not check it.
  const auto field = [](Bytes& b, size_t at, size_t width, const Bytes& value) {
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), width, 0);
    std::copy(value.begin(), value.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // Trailer offsets: title 3, artist 33, album 63, year 93, comment 97 with 28 bytes when there is
  // a track, track 126, genre 127. A number that does not fit empties its field: year 12345 leaves
  // four zeros and track 300 leaves 0. An unlisted genre becomes 12 (Other) and an emptied one
  // 255.
  const Case cases[] = {
      {"each field written back as shown",
       [](TMP3Editor& e) {
         // The tag's title differs from "Stale title" in the trailer. Setting the title shown is
         // no change, so the stale one must stay.
         e.SetTitle(e.GetTitle());
         e.SetArtist(e.GetArtist());
         e.SetAlbum(e.GetAlbum());
         e.SetComment(e.GetComment());
         e.SetGenre(e.GetGenre());
         e.SetYear(e.GetYear());
         e.SetTrackNo(e.GetTrackNo());
         e.SetLyrics(e.GetLyrics());
         // A real change, so the save has something to write while no trailer field is affected.
         e.SetComposer(u"only the ID3v2 tag has a composer");
       },
       [](Bytes&) {}},
      {"a title cut to the field, Windows-1252",
       [](TMP3Editor& e) { e.SetTitle(u"\u00dcberschrift \u2013 \u6771\u4eac\u306e\u591c and more words"); },
       [&](Bytes& b) {
         // Exactly 30 bytes: Ü is 0xDC and the dash 0x96 in Windows-1252, and the four Japanese
         // characters have no place there and become question marks. The cut falls inside "words".
         field(b, 3, 30, Concat({{0xDC}, ToBytes("berschrift "), {0x96}, ToBytes(" ???? and more wo")}));
       }},
      {"the year", [](TMP3Editor& e) { e.SetYear(2024); }, [&](Bytes& b) { field(b, 93, 4, ToBytes("2024")); }},
      {"a year the trailer cannot hold", [](TMP3Editor& e) { e.SetYear(12345); }, [&](Bytes& b) { field(b, 93, 4, {}); }},
      {"the track", [](TMP3Editor& e) { e.SetTrackNo(7); }, [](Bytes& b) { b[126] = 7; }},
      {"a track the trailer cannot hold", [](TMP3Editor& e) { e.SetTrackNo(300); }, [](Bytes& b) { b[126] = 0; }},
      {"the album the trailer shows emptied", [](TMP3Editor& e) { e.SetAlbum(u""); },
       [&](Bytes& b) { field(b, 63, 30, {}); }},
      {"a comment", [](TMP3Editor& e) { e.SetComment(u"A new comment, longer than 28 bytes"); },
       [&](Bytes& b) { field(b, 97, 28, ToBytes("A new comment, longer than 2")); }},
      {"a genre of the list", [](TMP3Editor& e) { e.SetGenre(u"Jazz"); }, [](Bytes& b) { b[127] = 8; }},
      {"a reference to the list", [](TMP3Editor& e) { e.SetGenre(u"(31)"); }, [](Bytes& b) { b[127] = 31; }},
      {"several genres: the first", [](TMP3Editor& e) { e.SetGenre(u"Pop\r\nJazz"); }, [](Bytes& b) { b[127] = 13; }},
      {"a genre the list lacks", [](TMP3Editor& e) { e.SetGenre(u"Elektro"); }, [](Bytes& b) { b[127] = 12; }},
      {"no genre", [](TMP3Editor& e) { e.SetGenre(u""); }, [](Bytes& b) { b[127] = 255; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the save of the case before has changed the file.
    Write(tag, {}, trailer);
    TMP3Editor editor;
    ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
    c.change(editor);
    ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);
    Bytes expected = trailer;
    c.expect(expected);
    EXPECT_EQ(FileTrailer(), expected);
    ExpectAudioBehindTheTag(128);
  }

  // The values the trailer filled in are the ID3v2 tag's after a save.
  {
    Write(tag, {}, trailer);
    TMP3Editor editor;
    ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
    // Sets just the number; the count of 12 in the tag must survive, giving "4/12", while album,
    // year and comment come over from the trailer.
    editor.SetTrackNo(4);
    ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);
    auto saved = Reload();
    EXPECT_EQ(saved->GetUnicodeText("TALB"), u"Album");
    EXPECT_EQ(saved->GetUnicodeText("TDRC"), u"1999");
    EXPECT_EQ(saved->GetUnicodeText("TRCK"), u"4/12");
    TLanguageID language{};
    std::u16string description;
    EXPECT_EQ(saved->GetUnicodeContent("COMM", language, description), u"Comment");
  }

  // An editor that saved keeps the trailer in step on its next save.
  {
    Write(tag, {}, trailer);
    TMP3Editor editor;
    ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
    editor.SetYear(2001);
    ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);
    // A second change after the save, made without loading again. If the editor lost track of the
    // trailer during its first save, the year there would still be 2001.
    editor.SetYear(2002);
    ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);
    Bytes expected = trailer;
    field(expected, 93, 4, ToBytes("2002"));
    EXPECT_EQ(FileTrailer(), expected);
  }

  // The album emptied in the ID3v2 tag: the trailer's album goes with it.
  const Bytes withAlbum = TID3v2Builder(3).Frame("TALB", Latin1Text("Album")).Build();
  Write(withAlbum, {}, trailer);
  TMP3Editor editor;
  ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
  // Here the album shown comes from the tag itself, while the case in the table above empties one
  // that came from the trailer. Both must clear the trailer's field, or the old album could show
  // again on the next load.
  editor.SetAlbum(u"");
  ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);
  Bytes expected = trailer;
  field(expected, 63, 30, {});
  EXPECT_EQ(FileTrailer(), expected);
}

// New lyrics reach the Lyrics3 block, which changes its size; its other
// fields stay.
TEST_F(MP3Trailer, LyricsGoIntoTheLyrics3Block) {
  const Bytes tag = TID3v2Builder(3).Frame("TIT2", Latin1Text("T")).Build();
  // IND and AUT stand on either side of the lyrics, so the check covers fields before and behind
  // the one that grows.
  const Bytes lyrics = MakeLyricsBlock({{"IND", "10"}, {"LYR", "old"}, {"AUT", "Writer"}});
  const Bytes trailer = MakeTrailer({.title = "T"});
  Write(tag, lyrics, trailer);
  TMP3Editor editor;
  ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
  editor.SetLyrics(u"first line\nsecond line");
  ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);
  // The line break set as "\n" is stored in the block as "\r\n". Building the expected block
  // afresh also gives it the size that fits the longer lyrics.
  const Bytes block = MakeLyricsBlock({{"IND", "10"}, {"LYR", "first line\r\nsecond line"}, {"AUT", "Writer"}});
  const Bytes file = testsupport::ReadFileBytes(Name);
  EXPECT_EQ(Bytes(file.end() - 128 - static_cast<std::ptrdiff_t>(block.size()), file.end()),
            Concat({block, trailer}));
  ExpectAudioBehindTheTag(block.size() + 128);
}

// The last 128 bytes of a file whose ID3v2 tag reaches into them are no
// trailer, even when they start with "TAG": writing them would change the
// tag and what follows it.
TEST_F(MP3Trailer, TAGInsideTheID3v2TagIsNoTrailer) {
  const Bytes trailer = MakeTrailer({"Trailer title", "Trailer artist", "", "1999", "", 17, 1});
  // Splits the trailer so that 90 bytes lie in the tag and 38 behind it. The last 128 bytes of the
  // file then start with "TAG" and look like a complete trailer.
  const Bytes inside(trailer.begin(), trailer.begin() + 90);
  const Bytes behind(trailer.begin() + 90, trailer.end());
  // The 20 zero bytes read as padding, which ends the list of frames before the trailer's bytes.
  // The tag is therefore valid but has no frames.
  const Bytes tag = TID3v2Builder(3).Raw(Concat({Bytes(20, 0), inside})).Build();
  testsupport::WriteFileBytes(Name, Concat({tag, behind}));
  TMP3Editor editor;
  ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
  EXPECT_EQ(editor.GetTitle(), u"");
  EXPECT_EQ(editor.GetArtist(), u"");
  editor.SetTitle(u"New");
  editor.SetYear(2024);
  ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);
  const Bytes file = testsupport::ReadFileBytes(Name);
  // The 38 bytes behind the tag must come through unchanged. Writing the new title or year into
  // the supposed trailer would hit the tag or these bytes.
  EXPECT_EQ(Bytes(file.end() - static_cast<std::ptrdiff_t>(behind.size()), file.end()), behind);
}

// A Lyrics3 block that reaches into the ID3v2 tag is none: the trailer's own
// fields show, and a save leaves the trailer as it is.
TEST_F(MP3Trailer, ALyrics3BlockReachingIntoTheID3v2TagIsNone) {
  const Bytes lyrics = MakeLyricsBlock({{"IND", "10"}, {"EAR", "Lyrics3 artist"}});
  const Bytes trailer = MakeTrailer({.title = "Trailer title", .artist = "Trailer artist"});
  // The first 10 bytes of the block go into the tag's padding and the rest follows the tag, so the
  // block would be complete if read across the border. The trailer behind it lies wholly outside
  // the tag and is valid.
  const Bytes inside(lyrics.begin(), lyrics.begin() + 10);
  const Bytes behind = Concat({Bytes(lyrics.begin() + 10, lyrics.end()), trailer});
  const Bytes tag = TID3v2Builder(3).Frame("TIT2", Latin1Text("v2 title")).Raw(Concat({Bytes(20, 0), inside})).Build();
  testsupport::WriteFileBytes(Name, Concat({tag, behind}));
  // The second round loads the file that the first one saved, to show that rewriting the tag does
  // not turn the remains of the block into a valid one.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as found" : "after a save");
    TMP3Editor editor;
    ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
    EXPECT_EQ(editor.GetTitle(), round == 0 ? u"v2 title" : u"New");
    EXPECT_EQ(editor.GetArtist(), u"Trailer artist");
    editor.SetTitle(u"New");
    ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);
    const Bytes file = testsupport::ReadFileBytes(Name);
    // The new title goes into the tag alone: the trailer must still say "Trailer title" after both
    // saves.
    EXPECT_EQ(Bytes(file.end() - 128, file.end()), trailer);
  }
}

// A large picture stays in the file until it is needed; the save reads it
// before the trailer write changes the file.
TEST_F(MP3Trailer, ALargePictureSurvivesASaveThatChangesTheTrailer) {
  const Bytes picture = testsupport::Pattern(50000, 3);
  // Encoding 0, MIME type with its ending zero, type 3 for the cover, an empty description, then
  // the picture.
  const Bytes apic = Concat({Bytes{0}, ToBytes("image/jpeg"), Bytes{0, 3, 0}, picture});
  Write(TID3v2Builder(3).Frame("TIT2", Latin1Text("Old")).Frame("APIC", apic).Build(), {},
        MakeTrailer({.title = "Old"}));
  TMP3Editor editor;
  ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
  editor.SetTitle(u"New");
  ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);
  TMP3Editor reopened;
  ASSERT_EQ(reopened.LoadFromFile(Name), TEncodingProcessStatus::Success);
  EXPECT_EQ(reopened.GetTitle(), u"New");
  TArtworkType type{};
  std::u16string mime, description;
  const std::unique_ptr<TStream> read = reopened.GetArtworkS(0, type, mime, description);
  ASSERT_NE(read, nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(read->Size()));
  // Reads through the general stream interface, so the test does not depend on whether the picture
  // comes from memory or from the file.
  read->ReadBuffer(bytes.data(), read->Size());
  EXPECT_EQ(bytes, picture);
  // Byte 3 is the first letter of the title, N for New where O for Old stood. It proves that the
  // save really changed the trailer, without which the picture check would say nothing about the
  // order of the two steps.
  EXPECT_EQ(FileTrailer()[3], 'N');
}

// A save that fails after the trailer was written puts the trailer back: the
// file is left as it was.
TEST_F(MP3Trailer, AFailedSaveLeavesTheTrailerAsItWas) {
  const Bytes tag = TID3v2Builder(3).Frame("TIT2", Latin1Text("T")).Build();  // no room for more
  Write(tag, {}, MakeTrailer({"T", "Artist", "Album", "1999", "Comment", 17, 3}));
  // The whole file is kept, so the comparison after the failure covers the tag and the audio as
  // well as the trailer.
  const Bytes before = testsupport::ReadFileBytes(Name);
  // A file with another name cannot be rewritten, which a larger tag needs.
  ASSERT_EQ(::link(Name.c_str(), Dir.File("other name.mp3").c_str()), 0);
  TMP3Editor editor;
  ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::Success);
  editor.SetTitle(u"A new title that makes the tag larger than its room");
  EXPECT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::ErrorWrite);
  // The status alone says ErrorWrite; the detail must carry some text about the reason, whose
  // wording is left open here.
  EXPECT_NE(editor.StatusDetail(), u"");
  EXPECT_EQ(testsupport::ReadFileBytes(Name), before);

  // Without frames nothing is written, the trailer included.
  editor.DeleteAllData();
  EXPECT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::TagEmpty);
  EXPECT_EQ(testsupport::ReadFileBytes(Name), before);
}

}  // namespace
