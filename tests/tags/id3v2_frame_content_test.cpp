// Frame contents read and written as values: encodings, text, comments,
// user-defined text, pictures, rating and counters, identifiers, URLs and
// chapter frames, including contents that are damaged or crafted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/id3v2_tag.h"
#include "tests/support/id3v2_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A piece of a byte fixture: one byte value or the ASCII bytes of a literal
// (without its terminator), so that fixtures read like the layouts they show.
struct Piece {
  Bytes bytes;
  // Cuts the value to one byte. A plain 0 in a list selects this constructor, since an exact match
  // with int is preferred to a conversion to a null pointer.
  Piece(int value) : bytes{static_cast<uint8_t>(value)} {}  // NOLINT: implicit on purpose
  // The length comes from strlen, so a literal ends at its first zero byte. Zeros inside a fixture
  // must therefore be separate pieces, and an empty literal adds nothing.
  Piece(const char* ascii) : bytes(ascii, ascii + std::strlen(ascii)) {}  // NOLINT
};

Bytes Cat(std::initializer_list<Piece> pieces) {
  Bytes out;
  for (const auto& p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

// Takes the first argument by value, so the caller's buffer stays unchanged and calls can be
// nested.
Bytes Append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A version-3 frame header plus content, as it is embedded in chapter frames.
Bytes FrameV3(const char* id, const Bytes& content) {
  // The size is a plain big-endian 32-bit number and counts the content without the 10 header
  // bytes. The two zeros at the end are the flags. The id must have at least four characters, as
  // exactly four are copied.
  const auto n = static_cast<uint32_t>(content.size());
  Bytes out(id, id + 4);
  out.push_back(static_cast<uint8_t>(n >> 24));
  out.push_back(static_cast<uint8_t>(n >> 16));
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
  out.push_back(0);
  out.push_back(0);
  return Append(out, content);
}

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

const TLanguageID kEng{'e', 'n', 'g'};
// The language that the readers are expected to give back when no frame is found.
const TLanguageID kSpaces{' ', ' ', ' '};

class FrameContentTest : public ::testing::Test {
 protected:
  FrameContentTest() {
    // Embedded frames are checked against the size of the whole tag, as for
    // a tag read from a file.
    tag.Size = 1 << 20;
  }

  // Puts bytes straight into a new frame, past all setters, so that a test can store content that
  // no writer would produce. The frame is appended even if one with this id exists, and the
  // returned index is the way to reach it.
  int AddRaw(const char* id, const Bytes& content) {
    const int index = tag.AddFrame(id);
    tag.Frames[index]->Stream.Assign(std::span<const uint8_t>(content));
    return index;
  }
  Bytes Content(int index) const { return tag.Frames[index]->Stream.Data(); }

  TID3v2Tag tag;
};

// ------------------------------------------------------------ text reading

struct TextReadCase {
  const char* name;
  Bytes content;
  std::u16string expected;
};

// Each case lists the raw content of a text frame, whose first byte selects the encoding: 0
// Latin-1, 1 UTF-16 with a mark, 2 big-endian UTF-16, 3 UTF-8. Several values in one frame come
// back as one string joined with a line break.
TEST_F(FrameContentTest, TextFramesDecodeEveryEncodingAndJoinValues) {
  tag.TrimText = false;  // so that stray separators or spaces would show
  const std::vector<TextReadCase> cases = {
      {"utf16 little-endian mark, two values", Cat({1, 0xFF, 0xFE, "A", 0, 0, 0, "B", 0, 0, 0}), u"A\r\nB"},
      {"big-endian mark carries to the next value", Cat({1, 0xFE, 0xFF, 0, "A", 0, 0, 0, "B", 0, 0}), u"A\r\nB"},
      {"each value may bring its own mark", Cat({1, 0xFF, 0xFE, "A", 0, 0, 0, 0xFE, 0xFF, 0, "B", 0, 0}), u"A\r\nB"},
      {"no mark at all means little-endian", Cat({1, 0xE4, 0, 0, 0}), u"\u00E4"},
      {"first byte above 3 is text", Cat({"A", 0xE9, "B"}), u"A\u00E9B"},
      {"latin-1", Cat({0, 0xC4, 0xE9, 0}), u"\u00C4\u00E9"},
      {"latin-1 values", Cat({0, "A", 0, "B"}), u"A\r\nB"},
      {"utf16 big-endian without mark", Cat({2, 0, "A", 0x00, 0xE9, 0, 0}), u"A\u00E9"},
      {"utf8", Cat({3, 0xC3, 0xA4, 0xE2, 0x82, 0xAC, 0}), u"\u00E4\u20AC"},
      {"utf8 values", Cat({3, "x", 0, "y", 0}), u"x\r\ny"},
      {"terminator at the end adds no empty value", Cat({0, "A", 0}), u"A"},
      {"an empty value in the middle is kept", Cat({0, "A", 0, 0, "B", 0}), u"A\r\n\r\nB"},
      {"empty content", Bytes{}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a frame of its own and is read by index. A read by id would give the first
    // TIT2 frame every time.
    const int index = AddRaw("TIT2", c.content);
    EXPECT_EQ(tag.GetUnicodeText(index), c.expected);
  }
}

// Damaged text must give whatever is complete. In the first case the last B is half of a UTF-16
// unit and is dropped. In the case with the straddling zeros the bytes 41 00 00 42 form the units
// 0x4100 and 0x0042, so the two zeros in the middle belong to different units and end nothing.
TEST_F(FrameContentTest, DamagedTextEndsCleanly) {
  tag.TrimText = false;
  // Exactly sized contents: a read past the end shows up under the sanitizers.
  const std::vector<TextReadCase> cases = {
      {"odd utf16 byte count", Cat({1, 0xFF, 0xFE, "A", 0, "B"}), u"A"},
      {"utf16 without terminator", Cat({1, 0xFF, 0xFE, "A", 0}), u"A"},
      {"lone odd byte after a terminated value", Cat({1, 0xFF, 0xFE, "A", 0, 0, 0, "z"}), u"A"},
      {"only the encoding byte", Cat({1}), u""},
      {"half a mark", Cat({1, 0xFF}), u""},
      {"mark only", Cat({1, 0xFE, 0xFF}), u""},
      {"big-endian single byte", Cat({2, 0}), u""},
      {"zero byte straddling two units is no terminator", Cat({2, "A", 0, 0, "B", 0, 0}), u"\u4100\u0042"},
      {"latin-1 without terminator", Cat({0, "AB"}), u"AB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = AddRaw("TIT2", c.content);
    EXPECT_EQ(tag.GetUnicodeText(index), c.expected);
  }
  // How a cut UTF-8 sequence is replaced is the decoder's business; the text
  // before it must survive.
  const int cut = AddRaw("TIT2", Cat({3, "a", 0xE2, 0x82}));
  // Looks at the first character alone, so a decoder may drop the cut sequence or put a
  // replacement in its place.
  EXPECT_EQ(tag.GetUnicodeText(cut).substr(0, 1), u"a");
}

TEST_F(FrameContentTest, TrimTextAppliesToTextFramesButNeverToComments) {
  for (const bool trim : {true, false}) {
    SCOPED_TRACE(trim ? "TrimText on" : "TrimText off");
    // A new tag for each setting keeps the frames of the first round out of the second.
    TID3v2Tag t;
    t.TrimText = trim;
    ASSERT_TRUE(t.SetUnicodeText("TIT2", u"  Title \t"));
    ASSERT_TRUE(t.SetUnicodeContent("COMM", u"  note \t", kEng, u" d "));
    EXPECT_EQ(t.GetUnicodeText("TIT2"), trim ? u"Title" : u"  Title \t");
    TLanguageID language;
    std::u16string description;
    // The comment and its description keep their spaces and tab under both settings, while the
    // title above changes with the switch.
    EXPECT_EQ(t.GetUnicodeComment("COMM", language, description), u"  note \t");
    EXPECT_EQ(description, u" d ");
  }
}

TEST_F(FrameContentTest, NativeTextAndAnsiSwitchChangeTheSingleByteDecoders) {
  const int utf8 = AddRaw("TIT2", Cat({3, 0xC3, 0xA4, 0}));
  EXPECT_EQ(tag.GetUnicodeText(utf8), u"\u00E4");
  // Through the ANSI code page (Windows-1252 by default) the two bytes are two characters.
  EXPECT_EQ(tag.GetUnicodeText(utf8, true), u"\u00C3\u00A4");

  // Byte 0x80 separates the two decoders: Latin-1 maps it to U+0080, and Windows-1252 maps it to
  // the euro sign, U+20AC.
  const int latin1 = AddRaw("TPE1", Cat({0, 0x80, 0}));
  EXPECT_EQ(tag.GetUnicodeText(latin1), u"\u0080");
  // The switch affects how stored bytes are read. The frame is not touched, yet the same index now
  // gives another character.
  tag.DecodeISO88591AsANSI = true;
  EXPECT_EQ(tag.GetUnicodeText(latin1), u"\u20AC");
}

TEST_F(FrameContentTest, MultipleValuesComeBackAsAList) {
  ASSERT_TRUE(tag.SetUnicodeTextMultiple("TCON", {u"Rock", u"Pop"}));
  ASSERT_TRUE(tag.SetUTF8TextMultiple("TPE1", {u"A", u"\u00DF"}));
  std::vector<std::u16string> list;
  EXPECT_TRUE(tag.GetUnicodeTextMultiple("TCON", list));
  EXPECT_THAT(list, ::testing::ElementsAre(u"Rock", u"Pop"));
  EXPECT_TRUE(tag.GetUnicodeTextMultiple("TPE1", list));
  EXPECT_THAT(list, ::testing::ElementsAre(u"A", u"\u00DF"));
  // The list still holds the values of TPE1 at this point, so the check after this one proves that
  // a missing frame clears it.
  EXPECT_FALSE(tag.GetUnicodeTextMultiple("TALB", list));
  EXPECT_TRUE(list.empty());
}

// ------------------------------------------------------------ exact layouts

struct WriteCase {
  const char* name;
  // Takes the frame container and an index, so a single table can cover setters with quite
  // different parameters.
  std::function<bool(TID3v2Frames&, int)> set;
  Bytes expected;
};

TEST_F(FrameContentTest, WritersProduceTheExactLayouts) {
  // The expected bytes fix several rules. Values in one text frame share a single byte order mark,
  // while a description and its text each carry their own. An empty UTF-16 text still has its mark
  // and terminator. A rating counter of zero is left out altogether, and a URL has neither
  // encoding byte nor terminator.
  const std::vector<WriteCase> cases = {
      {"empty title", [](TID3v2Frames& f, int i) { return f.SetUnicodeText(i, u""); }, Cat({1, 0xFF, 0xFE, 0, 0})},
      {"unicode text",
       [](TID3v2Frames& f, int i) { return f.SetUnicodeText(i, u"A\u00E4\u6771"); },
       Cat({1, 0xFF, 0xFE, "A", 0, 0xE4, 0, 0x71, 0x67, 0, 0})},
      {"ansi text", [](TID3v2Frames& f, int i) { return f.SetText(i, u"\u00E9\u20AC"); }, Cat({0, 0xE9, 0x80, 0})},
      {"raw text", [](TID3v2Frames& f, int i) { return f.SetRawText(i, u"ab"); }, Cat({0, "ab", 0})},
      {"utf8 text", [](TID3v2Frames& f, int i) { return f.SetUTF8Text(i, u"\u00E4"); }, Cat({3, 0xC3, 0xA4, 0})},
      {"unicode values, one mark",
       [](TID3v2Frames& f, int i) { return f.SetUnicodeTextMultiple(i, {u"A", u"B"}); },
       Cat({1, 0xFF, 0xFE, "A", 0, 0, 0, "B", 0, 0, 0})},
      {"utf8 values", [](TID3v2Frames& f, int i) { return f.SetUTF8TextMultiple(i, {u"A", u"B"}); },
       Cat({3, "A", 0, "B", 0})},
      {"unicode comment, empty description",
       [](TID3v2Frames& f, int i) { return f.SetUnicodeContent(i, u"x", kEng, u""); },
       Cat({1, "eng", 0xFF, 0xFE, 0, 0, 0xFF, 0xFE, "x", 0, 0, 0})},
      {"ansi comment", [](TID3v2Frames& f, int i) { return f.SetContent(i, u"\u00E9", kEng, u"d"); },
       Cat({0, "eng", "d", 0, 0xE9, 0})},
      {"utf8 lyrics", [](TID3v2Frames& f, int i) { return f.SetUTF8Content(i, u"\u00E9", kEng, u"d"); },
       Cat({3, "eng", "d", 0, 0xC3, 0xA9, 0})},
      {"user-defined text", [](TID3v2Frames& f, int i) { return f.SetUnicodeTXXX(i, u"d", u"v"); },
       Cat({1, 0xFF, 0xFE, "d", 0, 0, 0, 0xFF, 0xFE, "v", 0, 0, 0})},
      {"rating without counter", [](TID3v2Frames& f, int i) { return f.SetPopularimeter(i, u"a@b", 196, 0); },
       Cat({"a@b", 0, 196})},
      {"rating with counter",
       [](TID3v2Frames& f, int i) { return f.SetPopularimeter(i, u"a", 1, 0x01020304); },
       Cat({"a", 0, 1, 1, 2, 3, 4})},
      {"play counter", [](TID3v2Frames& f, int i) { return f.SetPlayCount(i, 0x01020304u); }, Cat({1, 2, 3, 4})},
      {"unique file identifier", [](TID3v2Frames& f, int i) { return f.SetUFID(i, u"o", u"id"); },
       Cat({"o", 0, "id"})},
      {"url", [](TID3v2Frames& f, int i) { return f.SetURL(i, u"http://x.org"); }, Cat({"http://x.org"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a longer content so that a writer that appends instead of
    // replacing is caught.
    const int index = AddRaw("XXXX", Bytes(64, 0xAA));
    ASSERT_TRUE(c.set(tag, index));
    EXPECT_EQ(Content(index), c.expected);
    // A writer has to rewind the stream, so that whoever reads the frame next starts at its first
    // byte.
    EXPECT_EQ(tag.Frames[index]->Stream.Position(), 0);
  }
}

TEST_F(FrameContentTest, ByIDAccessorsUseTheFirstFrameOrAppendOne) {
  EXPECT_EQ(tag.GetUnicodeText("TIT2"), u"");
  const int first = AddRaw("TIT2", Cat({0, "one", 0}));
  // A second frame with the same id makes it visible which of the two the accessors by id choose.
  const int second = AddRaw("TIT2", Cat({0, "two", 0}));
  EXPECT_EQ(tag.GetUnicodeText("TIT2"), u"one");

  // Changes the first TIT2 and adds nothing: the count stays at 2, and the second frame keeps its
  // text.
  ASSERT_TRUE(tag.SetUnicodeText("TIT2", u"new"));
  EXPECT_EQ(tag.FrameCount(), 2);
  EXPECT_EQ(tag.GetUnicodeText(first), u"new");
  EXPECT_EQ(tag.GetUnicodeText(second), u"two");

  // No TALB frame exists yet, so this call appends one at index 2.
  ASSERT_TRUE(tag.SetUTF8Text("TALB", u"album"));
  ASSERT_EQ(tag.FrameCount(), 3);
  EXPECT_TRUE(tag.Frames[2]->IDIs("TALB"));

  // An index outside the list, negative or too large, makes a setter return false and a getter
  // return an empty string.
  EXPECT_FALSE(tag.SetUnicodeText(99, u"x"));
  EXPECT_FALSE(tag.SetUnicodeText(-1, u"x"));
  EXPECT_EQ(tag.GetUnicodeText(99), u"");
}

TEST_F(FrameContentTest, ASetterDropsTheFlagsOfTheOldStoredForm) {
  // The bytes 78 9C are a common start of zlib data, so the content looks like what the flags
  // below claim.
  const int index = AddRaw("TIT2", Cat({0x78, 0x9C, 1, 2, 3}));
  tag.Frames[index]->Compressed = true;
  tag.Frames[index]->DataLengthIndicator = true;
  tag.Frames[index]->Unsynchronised = true;
  ASSERT_TRUE(tag.SetUnicodeText(index, u"plain"));
  // The flags describe how the old bytes were stored. If they stayed set, a reader would try to
  // undo a compression that the new plain text does not have.
  EXPECT_FALSE(tag.Frames[index]->Compressed);
  EXPECT_FALSE(tag.Frames[index]->DataLengthIndicator);
  EXPECT_FALSE(tag.Frames[index]->Unsynchronised);
}

// ------------------------------------------------------------ non-ASCII

TEST_F(FrameContentTest, NonAsciiTextSurvivesUtf16AndUtf8) {
  // The last text needs two UTF-16 units for each symbol: U+1F3B5 is D83C DFB5 in UTF-16 and F0 9F
  // 8E B5 in UTF-8. A conversion that treats each unit as a character would break it.
  const std::vector<std::u16string> texts = {
      u"Gr\u00FC\u00DFe aus K\u00F6ln",
      u"\u6771\u4EAC\u30BF\u30EF\u30FC",
      u"\U0001F3B5 and \U0001F600",  // surrogate pairs
  };
  for (const auto& text : texts) {
    ASSERT_TRUE(tag.SetUnicodeText("TIT2", text));
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), text);
    ASSERT_TRUE(tag.SetUTF8Text("TIT2", text));
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), text);

    TLanguageID language;
    std::u16string description;
    // The same text serves as description and as lyrics, so both halves of the frame go through
    // the encoder and a wrong split between them would show.
    ASSERT_TRUE(tag.SetUnicodeLyrics("USLT", text, kEng, text));
    EXPECT_EQ(tag.GetUnicodeLyrics("USLT", language, description), text);
    EXPECT_EQ(description, text);
    ASSERT_TRUE(tag.SetUTF8Content("USLT", text, kEng, text));
    EXPECT_EQ(tag.GetUnicodeLyrics("USLT", language, description), text);
    EXPECT_EQ(description, text);
  }
}

// ------------------------------------------------------------ comments

TEST_F(FrameContentTest, CommentReaderTakesLanguageDescriptionAndFirstText) {
  TLanguageID language;
  std::u16string description;
  // The big-endian order of the description carries over to the text.
  int index = AddRaw("COMM", Cat({1, "deu", 0xFE, 0xFF, 0, "d", 0, 0, 0, "x", 0, 0}));
  // The text bytes 00 78 carry no mark of their own. Read as big-endian they are x, while
  // little-endian order would turn them into U+7800.
  EXPECT_EQ(tag.GetUnicodeContent(index, language, description), u"x");
  // The extra parentheses keep the commas in the braces from being taken as separators of macro
  // arguments.
  EXPECT_EQ(language, (TLanguageID{'d', 'e', 'u'}));
  EXPECT_EQ(description, u"d");

  // Only the first string after the description.
  index = AddRaw("COMM", Cat({0, "eng", "d", 0, "first", 0, "second", 0}));
  EXPECT_EQ(tag.GetUnicodeComment(index, language, description), u"first");

  // Cut inside the language: what is there is kept, nothing more is read.
  index = AddRaw("COMM", Cat({0, "e"}));
  EXPECT_EQ(tag.GetUnicodeComment(index, language, description), u"");
  // A language that is cut short is filled up with spaces, so the result has three characters
  // whatever the content.
  EXPECT_EQ(language, (TLanguageID{'e', ' ', ' '}));
  EXPECT_EQ(description, u"");

  // Missing frame: three spaces and empty values.
  description = u"stale";
  // The description was set to a stale value just before, which shows that the reader clears its
  // outputs when the frame is absent.
  EXPECT_EQ(tag.GetUnicodeComment("USLT", language, description), u"");
  EXPECT_EQ(language, kSpaces);
  EXPECT_EQ(description, u"");
}

TEST_F(FrameContentTest, CommentsAreFoundByDescriptionIgnoringCase) {
  ASSERT_TRUE(tag.SetUnicodeComment("COMM", u"plain", kEng, u""));
  // Adds the second COMM frame explicitly. Setting it by id would overwrite the plain comment,
  // since access by id takes the first match.
  const int norm = tag.AddFrame("COMM");
  ASSERT_TRUE(tag.SetUnicodeComment(norm, u"0000 1111", kEng, u"iTunNORM"));

  TLanguageID language;
  std::u16string comment;
  EXPECT_EQ(tag.FindUnicodeCommentByDescription(u"ITUNNORM", language, comment), norm);
  EXPECT_EQ(comment, u"0000 1111");
  EXPECT_EQ(language, kEng);
  // A failed search returns -1 and also resets the comment and the language, which still hold the
  // values of the search before.
  EXPECT_EQ(tag.FindUnicodeCommentByDescription(u"other", language, comment), -1);
  EXPECT_EQ(comment, u"");
  EXPECT_EQ(language, kSpaces);

  // Writing by description updates the matching frame (keeping the caller's
  // spelling) and adds a frame only for a new description.
  ASSERT_TRUE(tag.SetUnicodeCommentByDescription(u"itunnorm", kEng, u"2222"));
  // The description differs from the stored one only in case, so the existing frame is updated and
  // the count stays at 2.
  EXPECT_EQ(tag.FrameCount(), 2);
  std::u16string description;
  EXPECT_EQ(tag.GetUnicodeComment(norm, language, description), u"2222");
  ASSERT_TRUE(tag.SetUnicodeCommentByDescription(u"Other", MakeLanguageID("deu"), u"3"));
  ASSERT_EQ(tag.FrameCount(), 3);
  EXPECT_EQ(tag.GetUnicodeComment(2, language, description), u"3");
  EXPECT_EQ(description, u"Other");
}

// ------------------------------------------------------------ TXXX

TEST_F(FrameContentTest, UserDefinedTextRoundTripAndLookup) {
  ASSERT_TRUE(tag.SetUnicodeTXXXByDescription(u"MusicBrainz Album Id", u" abc "));
  ASSERT_TRUE(tag.SetUnicodeTXXXByDescription(u"musicbrainz album id", u"def"));
  // Both calls name the same description apart from case, so they end in one frame. That frame
  // carries the spelling and the text of the second call.
  ASSERT_EQ(tag.FrameCount(), 1);

  std::u16string text;
  // Compares without regard to case and returns the index of the frame, here 0, with its text in
  // the output argument.
  EXPECT_EQ(tag.FindTXXXByDescription(u"MUSICBRAINZ ALBUM ID", text), 0);
  EXPECT_EQ(text, u"def");
  EXPECT_EQ(tag.FindTXXXByDescription(u"Other", text), -1);

  std::u16string description;
  EXPECT_EQ(tag.GetUnicodeUserDefinedTextInformation(0, description), u"def");
  EXPECT_EQ(description, u"musicbrainz album id");

  // The custom-frame lookup compares exactly.
  EXPECT_EQ(tag.FindCustomFrame("TXXX", u"musicbrainz album id"), 0);
  // This spelling was replaced by the second write, and an exact comparison no longer finds it.
  EXPECT_EQ(tag.FindCustomFrame("TXXX", u"MusicBrainz Album Id"), -1);
  // The id has to match as well: the description exists, but in a TXXX frame.
  EXPECT_EQ(tag.FindCustomFrame("WXXX", u"musicbrainz album id"), -1);
}

TEST_F(FrameContentTest, UserDefinedTextWithSeveralValues) {
  // One description followed by two values, each with a stray space that trimming has to remove.
  // The trim setting stays at its default in this test.
  const int index = AddRaw("TXXX", Cat({0, "ARTISTS", 0, " a", 0, "b ", 0}));
  std::u16string description;
  EXPECT_EQ(tag.GetUnicodeUserDefinedTextInformation(index, description), u"a\r\nb");
  std::vector<std::u16string> list;
  EXPECT_TRUE(tag.GetUnicodeUserDefinedTextInformationMultiple(index, description, list));
  EXPECT_THAT(list, ::testing::ElementsAre(u"a", u"b"));
  EXPECT_EQ(tag.FindTXXXByDescriptionMultiple(u"artists", list), index);
  EXPECT_THAT(list, ::testing::ElementsAre(u"a", u"b"));

  // A description without terminator leaves no value.
  const int cut = AddRaw("TXXX", Cat({1, 0xFF, 0xFE, "d", 0}));
  // The end of the content also ends the description, so nothing is left to serve as a value.
  EXPECT_EQ(tag.GetUnicodeUserDefinedTextInformation(cut, description), u"");
  EXPECT_EQ(description, u"d");
}

// ------------------------------------------------------------ pictures

class PictureEncodingTest : public ::testing::TestWithParam<std::pair<TAPICTextEncoding, uint8_t>> {};

TEST_P(PictureEncodingTest, PictureRoundTrip) {
  TID3v2Tag tag;
  // Selects the encoding of the description. The test parameter pairs it with the number expected
  // in the first content byte.
  tag.APICTextEncodingToWrite = GetParam().first;
  // The picture contains zero bytes, one of them at its end. A reader that took them for
  // terminators would return a shortened picture.
  const Bytes picture = {0xFF, 0xD8, 0xFF, 0x00, 0x00, 0x10, 0x4A, 0x00};
  TMemoryStream source{Bytes(picture)};
  source.SetPosition(5);  // the writer takes the whole stream, not the rest
  ASSERT_TRUE(tag.SetUnicodeCoverPictureFromStream("APIC", u"Cover \u00E4", source, u"image/jpeg", 3));
  const Bytes& content = tag.Frames[0]->Stream.Data();
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content[0], GetParam().second);
  EXPECT_EQ(tag.Frames[0]->Stream.Position(), 0);

  // The target stream held something longer before: it is replaced.
  TMemoryStream out{Bytes(100, 0x55)};
  std::u16string mime;
  std::u16string description;
  uint8_t type = 0;
  ASSERT_TRUE(tag.GetUnicodeCoverPictureStream("APIC", out, mime, description, type));
  EXPECT_EQ(mime, u"image/jpeg");
  EXPECT_EQ(description, u"Cover \u00E4");
  EXPECT_EQ(type, 3);
  EXPECT_EQ(out.Data(), picture);
  // The target is rewound, so the caller can read the picture from its start without a seek.
  EXPECT_EQ(out.Position(), 0);
}

// Runs the round trip once for each of the three encodings and ties each to the byte it must
// write: 1, 3 and 0.
INSTANTIATE_TEST_SUITE_P(AllEncodings, PictureEncodingTest,
                         ::testing::Values(std::make_pair(ateUnicode, uint8_t{1}),
                                           std::make_pair(ateUTF8, uint8_t{3}),
                                           std::make_pair(ateANSI, uint8_t{0})));

TEST_F(FrameContentTest, DamagedPicturesGiveWhatIsThereWithoutFailingHard) {
  TMemoryStream out;
  std::u16string mime;
  std::u16string description;
  // Starts at a value that no case here expects, so a type left untouched by the reader would be
  // noticed.
  uint8_t type = 9;
  // Cut inside the MIME type.
  int index = AddRaw("APIC", Cat({0, "image/jp"}));
  EXPECT_FALSE(tag.GetUnicodeCoverPictureStream(index, out, mime, description, type));
  // The content ends before the type byte, and the output is reset to 0 instead of keeping the 9.
  EXPECT_EQ(type, 0);
  // Description without terminator: there is no telling where the picture starts.
  index = AddRaw("APIC", Cat({1, "image/png", 0, 3, 0xFF, 0xFE, "d", 0}));
  EXPECT_FALSE(tag.GetUnicodeCoverPictureStream(index, out, mime, description, type));
  // The reader must not guess: without the end of the description, no byte is handed out as
  // picture data.
  EXPECT_EQ(out.Size(), 0);
  // A picture of zero bytes is still a well-formed frame.
  index = AddRaw("APIC", Cat({0, "image/png", 0, 4, "d", 0}));
  // Success means that the layout is complete. The picture itself may be empty.
  EXPECT_TRUE(tag.GetUnicodeCoverPictureStream(index, out, mime, description, type));
  EXPECT_EQ(type, 4);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_FALSE(tag.GetUnicodeCoverPictureStream("XXXX", out, mime, description, type));
}

TEST_F(FrameContentTest, Version2PictureBecomesAPIC) {
  tag.APICTextEncodingToWrite = ateUTF8;
  const Bytes picture = {0xFF, 0xD8, 0x00, 0xFF, 0xD9};
  // The old layout has a three-letter image format where APIC has a MIME type with a terminator:
  // encoding 1, jpg, type 4, the description in UTF-16, then the picture.
  const int jpg = AddRaw("APIC", Append(Cat({1, "jpg", 4, 0xFF, 0xFE, "d", 0, 0xE4, 0, 0, 0}), picture));
  // The format is two letters and a zero, which together fill its three bytes. The next zero is
  // the picture type, and the last one ends the empty description.
  const int other = AddRaw("APIC", Append(Cat({0, "xy", 0, 0, "", 0}), picture));
  // Only two of the three format bytes are present, so this frame cannot be converted.
  const int cut = AddRaw("APIC", Cat({0, "PN"}));

  ASSERT_TRUE(tag.Convertv2PICtoAPIC(jpg));
  EXPECT_EQ(Content(jpg)[0], 3);  // re-encoded with the encoding to write
  TMemoryStream out;
  std::u16string mime;
  std::u16string description;
  uint8_t type = 0;
  ASSERT_TRUE(tag.GetUnicodeCoverPictureStream(jpg, out, mime, description, type));
  // The format jpg becomes a real MIME type. An unknown format such as xy is carried over in upper
  // case without its zero, as the second frame shows.
  EXPECT_EQ(mime, u"image/jpeg");
  EXPECT_EQ(type, 4);
  EXPECT_EQ(description, u"d\u00E4");
  EXPECT_EQ(out.Data(), picture);

  ASSERT_TRUE(tag.Convertv2PICtoAPIC(other));
  ASSERT_TRUE(tag.GetUnicodeCoverPictureStream(other, out, mime, description, type));
  EXPECT_EQ(mime, u"XY");
  EXPECT_EQ(out.Data(), picture);

  EXPECT_FALSE(tag.Convertv2PICtoAPIC(cut));
  // A conversion that fails must leave the old content as it is and not half rewritten.
  EXPECT_EQ(Content(cut), Cat({0, "PN"}));
}

TEST_F(FrameContentTest, RewriteCoverArtsReencodesDescriptions) {
  // With no picture frame in the tag there is nothing to rewrite, and the call reports false.
  EXPECT_FALSE(tag.RewriteCoverArts());
  const Bytes picture = {1, 2, 3};
  TMemoryStream source{Bytes(picture)};
  ASSERT_TRUE(tag.SetUnicodeCoverPictureFromStream("APIC", u"front", source, u"image/png", 3));
  // A frame without a complete header stands beside the sound one. It must be skipped unchanged
  // and must not make the whole call fail.
  const int damaged = AddRaw("APIC", Cat({0, "image/png"}));
  tag.APICTextEncodingToWrite = ateANSI;
  EXPECT_TRUE(tag.RewriteCoverArts());
  // The description now has encoding 0 and single bytes, while MIME type, type byte and picture
  // are the same as before.
  EXPECT_EQ(Content(0), Append(Cat({0, "image/png", 0, 3, "front", 0}), picture));
  EXPECT_EQ(Content(damaged), Cat({0, "image/png"}));
}

// ------------------------------------------------------------ rating, counters, ids, urls

TEST_F(FrameContentTest, PopularimeterCounterAndLookup) {
  ASSERT_TRUE(tag.SetPopularimeterByEmail(u"a@b.c", 255, 0));
  std::u16string email;
  uint8_t rating = 0;
  // A leftover value of 7 shows that a frame without counter bytes really sets the counter to 0.
  int32_t counter = 7;
  EXPECT_TRUE(tag.GetPopularimeter(0, email, rating, counter));
  EXPECT_EQ(email, u"a@b.c");
  EXPECT_EQ(rating, 255);
  EXPECT_EQ(counter, 0);

  // The same address updates the existing frame. The next call differs in case and adds a second
  // one, so addresses are compared exactly, unlike the descriptions of comments.
  ASSERT_TRUE(tag.SetPopularimeterByEmail(u"a@b.c", 128, 42));
  ASSERT_TRUE(tag.SetPopularimeterByEmail(u"A@B.C", 1, 1));  // not the same address
  ASSERT_EQ(tag.FrameCount(), 2);
  EXPECT_EQ(tag.FindPopularimeter(u"a@b.c", rating, counter), 0);
  EXPECT_EQ(rating, 128);
  EXPECT_EQ(counter, 42);
  EXPECT_EQ(tag.FindPopularimeter(u"nobody", rating, counter), -1);

  struct CounterCase {
    const char* name;
    Bytes content;
    bool ok;
    int32_t counter;
  };
  // The counter may have any number of bytes. Three bytes 01 00 00 give 0x10000, and of five bytes
  // the first is shifted out. Eight bytes of FF leave all 32 bits set, which is -1 in the signed
  // result. A frame too short for its rating byte fails and also reports -1.
  const std::vector<CounterCase> cases = {
      {"three counter bytes", Cat({"e", 0, 5, 1, 0, 0}), true, 0x10000},
      {"five bytes keep the low 32 bits", Cat({"e", 0, 5, 1, 2, 3, 4, 5}), true, 0x02030405},
      {"eight bytes of 0xFF", Cat({"e", 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), true, -1},
      {"no rating byte", Cat({"e", 0}), false, -1},
      {"address without terminator", Cat({"e@x"}), false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = AddRaw("POPM", c.content);
    EXPECT_EQ(tag.GetPopularimeter(index, email, rating, counter), c.ok);
    EXPECT_EQ(counter, c.counter);
  }
}

TEST_F(FrameContentTest, PlayCountIdentifiersAndUrls) {
  // A missing counter reads as 0, without an error.
  EXPECT_EQ(tag.GetPlayCount("PCNT"), 0u);
  AddRaw("PCNT", Cat({0, 0, 1, 0}));
  EXPECT_EQ(tag.GetPlayCount("PCNT"), 256u);
  // The largest 32-bit value checks that the counter passes through unsigned, without turning
  // negative or being capped.
  ASSERT_TRUE(tag.SetPlayCount("PCNT", 0xFFFFFFFFu));
  EXPECT_EQ(tag.GetPlayCount("PCNT"), 0xFFFFFFFFu);

  ASSERT_TRUE(tag.SetUFIDByOwnerIdentifier(u"http://musicbrainz.org", u"1234"));
  // The same owner again must replace the identifier. The frame count of 1 and the value 5678
  // below depend on it.
  ASSERT_TRUE(tag.SetUFIDByOwnerIdentifier(u"http://musicbrainz.org", u"5678"));
  const int ufid = tag.FrameExists("UFID");
  ASSERT_GE(ufid, 0);
  EXPECT_EQ(tag.FrameTypeCount("UFID"), 1);
  std::u16string identifier;
  EXPECT_EQ(tag.FindUFIDByOwnerIdentifier(u"http://musicbrainz.org", identifier), ufid);
  EXPECT_EQ(identifier, u"5678");
  // The first zero ends the owner, and all that follows is the identifier. It is binary and begins
  // with a zero itself, so it has to be read as bytes and not as text.
  const int binary = AddRaw("UFID", Cat({"o", 0, 0, 0xFF, 1}));
  std::u16string owner;
  Bytes bytes;
  EXPECT_TRUE(tag.GetUFIDBytes(binary, owner, bytes));
  EXPECT_EQ(owner, u"o");
  EXPECT_EQ(bytes, (Bytes{0, 0xFF, 1}));

  ASSERT_TRUE(tag.SetURL("WOAR", u"http://example.org/a"));
  EXPECT_EQ(tag.GetURL("WOAR"), u"http://example.org/a");
  // The encoding byte applies to the description alone. The link after it is in single bytes even
  // though the description is UTF-16, and its closing zero is not part of the result.
  const int wxxx = AddRaw("WXXX", Cat({1, 0xFF, 0xFE, "d", 0, 0, 0, "http://x", 0}));
  std::u16string description;
  EXPECT_EQ(tag.GetUnicodeUserDefinedURLLink(wxxx, description), u"http://x");
  EXPECT_EQ(description, u"d");
}

// ------------------------------------------------------------ chapters

Bytes TitleFrame(const char* text) { return FrameV3("TIT2", Cat({0, text})); }

TEST_F(FrameContentTest, ChapterParsesAndRebuildsTheSameBytes) {
  // The layout is the element id with its zero, then four big-endian numbers for start time, end
  // time, start offset and end offset, then complete embedded frames.
  const Bytes content = Append(Append(Cat({"ch1", 0}), Append(Append(Be32(1000), Be32(2000)), Append(Be32(0xFFFFFFFF), Be32(7)))),
                               TitleFrame("Intro"));
  // AddFrameEx creates the class that belongs to the id. The cast gives null if a plain frame came
  // back, and the assertion then stops the test.
  auto* chapter = dynamic_cast<TID3v2FrameCHAP*>(tag.AddFrameEx("CHAP"));
  ASSERT_NE(chapter, nullptr);
  chapter->Stream.Assign(std::span<const uint8_t>(content));
  // Filling the stream does not change the fields. Parse reads them from the stream, and SetData
  // goes the other way.
  ASSERT_TRUE(chapter->Parse());
  EXPECT_EQ(chapter->ElementID, u"ch1");
  EXPECT_EQ(chapter->StartTime, 1000u);
  EXPECT_EQ(chapter->EndTime, 2000u);
  EXPECT_EQ(chapter->StartOffset, 0xFFFFFFFFu);
  EXPECT_EQ(chapter->EndOffset, 7u);
  ASSERT_EQ(chapter->SubFrames->FrameCount(), 1);
  EXPECT_EQ(chapter->SubFrames->GetUnicodeText("TIT2"), u"Intro");

  ASSERT_TRUE(chapter->SetData());
  // Writing back unchanged fields must give the same bytes, including the embedded title frame.
  EXPECT_EQ(chapter->Stream.Data(), content);

  // Parsing twice does not duplicate the embedded frames.
  ASSERT_TRUE(chapter->Parse());
  EXPECT_EQ(chapter->SubFrames->FrameCount(), 1);

  chapter->ElementID = u"intro";
  chapter->EndTime = 3000;
  ASSERT_TRUE(chapter->SubFrames->SetUnicodeText("TIT2", u"Opening"));
  // SetData has to come before Parse. In the other order Parse would read the old stream and
  // overwrite the edits made above.
  ASSERT_TRUE(chapter->SetData());
  ASSERT_TRUE(chapter->Parse());
  EXPECT_EQ(chapter->ElementID, u"intro");
  EXPECT_EQ(chapter->EndTime, 3000u);
  EXPECT_EQ(chapter->SubFrames->GetUnicodeText("TIT2"), u"Opening");
}

TEST_F(FrameContentTest, TableOfContentsParsesAndRebuildsTheSameBytes) {
  // After the id come the flags, here 03, and a single byte with the number of entries. The
  // entries are strings that each end in a zero, and embedded frames follow them.
  const Bytes content = Append(Cat({"toc", 0, 0x03, 2, "ch1", 0, "ch2", 0}), TitleFrame("Book"));
  auto* toc = dynamic_cast<TID3v2FrameCTOC*>(tag.AddFrameEx("CTOC"));
  ASSERT_NE(toc, nullptr);
  toc->Stream.Assign(std::span<const uint8_t>(content));
  ASSERT_TRUE(toc->Parse());
  EXPECT_EQ(toc->ElementID, u"toc");
  EXPECT_TRUE(toc->TopLevelBit());
  EXPECT_TRUE(toc->OrderedBit());
  EXPECT_THAT(toc->ChildElementIDs, ::testing::ElementsAre(u"ch1", u"ch2"));
  EXPECT_EQ(toc->SubFrames->GetUnicodeText("TIT2"), u"Book");
  ASSERT_TRUE(toc->SetData());
  EXPECT_EQ(toc->Stream.Data(), content);

  toc->SetFlagBits(true, false);
  // Bit 0x02 marks the top level and 0x01 the order, so clearing the second argument leaves 0x02.
  EXPECT_EQ(toc->CTOCFlags, 0x02);
  toc->AddChapter(u"ch3");
  // ch1 is now in the list twice, at the front and at the end. A single delete has to remove both,
  // which leaves ch2 and ch3.
  toc->AddChapter(u"ch1");
  EXPECT_TRUE(toc->DeleteChapter(u"ch1"));
  EXPECT_FALSE(toc->DeleteChapter(u"ch9"));
  EXPECT_THAT(toc->ChildElementIDs, ::testing::ElementsAre(u"ch2", u"ch3"));
  ASSERT_TRUE(toc->SetData());
  // The entry count is written from the list as it stands, so it is 2 after the additions and the
  // removal.
  EXPECT_EQ(toc->Stream.Data(), Append(Cat({"toc", 0, 0x02, 2, "ch2", 0, "ch3", 0}), TitleFrame("Book")));
}

TEST_F(FrameContentTest, ChapterCopiesKeepTheirFields) {
  auto* chapter = dynamic_cast<TID3v2FrameCHAP*>(tag.AddFrameEx("CHAP"));
  auto* toc = dynamic_cast<TID3v2FrameCTOC*>(tag.AddFrameEx("CTOC"));
  ASSERT_TRUE(chapter && toc);
  chapter->ElementID = u"c";
  // Each numeric field gets a different value, so two fields swapped in the copy would be seen.
  chapter->StartTime = 1;
  chapter->EndTime = 2;
  chapter->StartOffset = 3;
  chapter->EndOffset = 4;
  toc->ElementID = u"t";
  toc->CTOCFlags = 1;
  toc->ChildElementIDs = {u"c"};

  // The copy is built with the tag as its argument but is not in the tag's frame list, so Assign
  // has to bring over every field.
  TID3v2FrameCHAP chapterCopy(&tag);
  chapterCopy.Assign(*chapter);
  EXPECT_EQ(chapterCopy.ElementID, u"c");
  EXPECT_EQ(chapterCopy.StartTime, 1u);
  EXPECT_EQ(chapterCopy.EndTime, 2u);
  EXPECT_EQ(chapterCopy.StartOffset, 3u);
  EXPECT_EQ(chapterCopy.EndOffset, 4u);
  TID3v2FrameCTOC tocCopy(&tag);
  tocCopy.Assign(*toc);
  EXPECT_EQ(tocCopy.ElementID, u"t");
  EXPECT_EQ(tocCopy.CTOCFlags, 1);
  EXPECT_THAT(tocCopy.ChildElementIDs, ::testing::ElementsAre(u"c"));
}

struct ChapterDamageCase {
  const char* name;
  const char* id;
  Bytes content;
};

TEST_F(FrameContentTest, DamagedChapterFramesGivePartialValues) {
  // The order of these cases matters. They are appended to an empty tag, so case number n becomes
  // Frames[n], and the checks after the loop pick two of them by index. In the last case the
  // embedded frame claims 0x1000 = 4096 bytes while one is present.
  const std::vector<ChapterDamageCase> cases = {
      {"chapter id without terminator", "CHAP", Cat({"ch1"})},
      {"chapter times cut short", "CHAP", Cat({"c", 0, 0, 0, 0, 1, 0, 0})},
      {"more entries claimed than present", "CTOC", Cat({"t", 0, 3, 5, "a", 0, "b", 0})},
      {"entry without terminator", "CTOC", Cat({"t", 0, 3, 2, "a", 0, "bb"})},
      {"no entry count", "CTOC", Cat({"t", 0, 3})},
      {"embedded frame larger than the rest", "CHAP",
       Append(Append(Cat({"c", 0}), Bytes(16, 0)), Cat({"TIT2", 0, 0, 0x10, 0, 0, 0, 0, "A"}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* frame = tag.AddFrameEx(c.id);
    frame->Stream.Assign(std::span<const uint8_t>(c.content));
    if (auto* chapter = dynamic_cast<TID3v2FrameCHAP*>(frame)) {
      // The result is not checked here because the chapter cases differ in their damage. What they
      // share is that no embedded title may appear.
      chapter->Parse();
      EXPECT_EQ(chapter->SubFrames->GetUnicodeText("TIT2"), u"");
    } else {
      auto* toc = dynamic_cast<TID3v2FrameCTOC*>(frame);
      ASSERT_NE(toc, nullptr);
      EXPECT_FALSE(toc->Parse());
      EXPECT_EQ(toc->ElementID, u"t");
      // None of the contents holds more than two complete entries, so a claimed count of 5 must
      // not produce entries beyond them.
      EXPECT_LE(toc->ChildElementIDs.size(), 2u);
    }
  }
  // Index 2 is the case that claims five entries. The two that are really there have to survive
  // the failure.
  auto* toc = dynamic_cast<TID3v2FrameCTOC*>(tag.Frames[2].get());
  ASSERT_NE(toc, nullptr);
  EXPECT_THAT(toc->ChildElementIDs, ::testing::ElementsAre(u"a", u"b"));
  // Index 1 is the chapter with 7 of its 16 number bytes. Parsing fails, but the id in front of
  // them was complete and is kept.
  auto* cut = dynamic_cast<TID3v2FrameCHAP*>(tag.Frames[1].get());
  ASSERT_NE(cut, nullptr);
  EXPECT_FALSE(cut->Parse());
  EXPECT_EQ(cut->ElementID, u"c");
}

TEST_F(FrameContentTest, DeeplyNestedChaptersStopAtAFixedDepth) {
  // Each chapter embeds the next: far deeper than any real file.
  Bytes content = Cat({"leaf", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Each round adds 2 + 16 + 10 = 28 bytes, so 200 levels stay below 6 KB. This is far under the
  // tag size set in the fixture, so the nesting limit has to stop the descent and not a size
  // check.
  for (int level = 0; level < 200; ++level)
    content = Append(Append(Cat({"c", 0}), Bytes(16, 0)), FrameV3("CHAP", content));
  auto* top = dynamic_cast<TID3v2FrameCHAP*>(tag.AddFrameEx("CHAP"));
  ASSERT_NE(top, nullptr);
  top->Stream.Assign(std::span<const uint8_t>(content));
  top->Parse();

  int depth = 0;
  const TID3v2FrameCHAP* level = top;
  // Follows the first embedded frame from level to level until a chapter has none, counting how
  // far Parse went.
  while (level->SubFrames->FrameCount() > 0) {
    level = dynamic_cast<const TID3v2FrameCHAP*>(level->SubFrames->Frames[0].get());
    ASSERT_NE(level, nullptr);
    ++depth;
  }
  EXPECT_GE(depth, 4);   // real nesting still works
  EXPECT_LE(depth, 16);  // but not without bound
  // The raw content of the deepest loaded chapter is kept.
  EXPECT_FALSE(level->Stream.Data().empty());
}

// ------------------------------------------------------------ whole tags

TEST(FrameContentLoadTest, Version2PictureIsConvertedWhileLoading) {
  const Bytes picture = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  // Version 2.2 uses three-letter ids. After loading, the frames answer to TIT2 and APIC.
  const Bytes data = testsupport::TID3v2Builder(2)
                         .Frame("TT2", Cat({0, "Song", 0}))
                         .Frame("PIC", Append(Cat({0, "jpg", 3, "front", 0}), picture))
                         .Build();
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromMemory(data.data(), data.size()), id3v2result::Success);
  EXPECT_EQ(tag.GetUnicodeText("TIT2"), u"Song");
  // The picture counts as normal cover art already, with no call of the conversion by the test.
  ASSERT_EQ(tag.CoverArtCount(), 1);
  TMemoryStream out;
  std::u16string mime;
  std::u16string description;
  uint8_t type = 0;
  ASSERT_TRUE(tag.GetUnicodeCoverPictureStream("APIC", out, mime, description, type));
  EXPECT_EQ(mime, u"image/jpeg");
  EXPECT_EQ(type, 3);
  EXPECT_EQ(description, u"front");
  EXPECT_EQ(out.Data(), picture);
}

TEST(FrameContentLoadTest, ChaptersOfALoadedVersion4Tag) {
  // Embedded frames use the tag's own version: synchsafe sizes in 2.4.
  const Bytes chapterTitle = testsupport::TID3v2Builder(4).Frame("TIT2", Cat({3, "Kapitel \xC3\xBC", 0})).Body();
  // Both offsets have all bits set, which is written as ~0u. The end time of 90000 is checked
  // after loading.
  const Bytes chapter = Append(Append(Cat({"c1", 0}), Append(Append(Be32(0), Be32(90000)), Append(Be32(~0u), Be32(~0u)))),
                               chapterTitle);
  const Bytes toc = Append(Cat({"toc", 0, 0x03, 1, "c1", 0}),
                           testsupport::TID3v2Builder(4).Frame("TIT2", Cat({0, "Contents", 0})).Body());
  // The table of contents is placed before the chapter, and the casts below rely on this order.
  const Bytes data = testsupport::TID3v2Builder(4).Frame("CTOC", toc).Frame("CHAP", chapter).Build();

  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromMemory(data.data(), data.size()), id3v2result::Success);
  ASSERT_EQ(tag.FrameCount(), 2);
  // Loading must create the special classes by itself and also parse them: the test reads the
  // fields without calling Parse.
  auto* ctoc = dynamic_cast<TID3v2FrameCTOC*>(tag.Frames[0].get());
  auto* chap = dynamic_cast<TID3v2FrameCHAP*>(tag.Frames[1].get());
  ASSERT_TRUE(ctoc && chap);
  EXPECT_THAT(ctoc->ChildElementIDs, ::testing::ElementsAre(u"c1"));
  EXPECT_EQ(ctoc->SubFrames->GetUnicodeText("TIT2"), u"Contents");
  EXPECT_EQ(chap->ElementID, u"c1");
  EXPECT_EQ(chap->EndTime, 90000u);
  EXPECT_EQ(chap->SubFrames->GetUnicodeText("TIT2"), u"Kapitel \u00FC");

  ASSERT_TRUE(ctoc->SetData());
  ASSERT_TRUE(chap->SetData());
  // A rebuild without edits has to reproduce the embedded frames byte for byte, as they were built
  // for version 4.
  EXPECT_EQ(ctoc->Stream.Data(), toc);
  EXPECT_EQ(chap->Stream.Data(), chapter);
}

std::vector<std::filesystem::path> CorpusTagFiles() {
  std::vector<std::filesystem::path> files;
  // With an error code, a folder that does not exist gives an empty iteration instead of an
  // exception. The caller then gets an empty list and skips its test.
  std::error_code ec;
  for (const char* folder : {"mutagen", "taglib"}) {
    const std::filesystem::path dir = std::filesystem::path(VELLORO_CORPUS_DIR) / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      const auto ext = entry.path().extension().string();
      // Compares the extension exactly as written and looks only at the top level of each folder.
      if (ext == ".mp3" || ext == ".id3" || ext == ".tag") files.push_back(entry.path());
    }
  }
  return files;
}

TEST(FrameContentCorpusTest, TableOfContentsWithManyChildren) {
  const auto file = std::filesystem::path(VELLORO_CORPUS_DIR) / "taglib" / "toc_many_children.mp3";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus not present";
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(file.string()), id3v2result::Success);
  const int index = tag.FrameExists("CTOC");
  ASSERT_GE(index, 0);
  auto* toc = dynamic_cast<TID3v2FrameCTOC*>(tag.Frames[index].get());
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(toc->ElementID, u"toc");
  // The count of 129 is above 127, so reading the single count byte as signed would give -127. The
  // first and last names below confirm that the list runs from chapter0 to chapter128.
  ASSERT_EQ(toc->ChildElementIDs.size(), 129u);
  EXPECT_EQ(toc->ChildElementIDs.front(), u"chapter0");
  EXPECT_EQ(toc->ChildElementIDs.back(), u"chapter128");
  EXPECT_EQ(toc->SubFrames->GetUnicodeText("TIT2"), u"toplevel toc");
  // The chapters themselves are frames of the tag, and there must be one for each entry of the
  // table.
  EXPECT_EQ(tag.FrameTypeCount("CHAP"), 129);
  const Bytes original = toc->Stream.Data();
  ASSERT_TRUE(toc->SetData());
  EXPECT_EQ(toc->Stream.Data(), original);
}

// Every accessor on every frame of the real-world samples (many of them
// damaged on purpose); run under the sanitizers this catches any read outside
// a content. Chapter frames must survive a rebuild with the same values.
TEST(FrameContentCorpusTest, AccessorsOnEveryCorpusFrame) {
  const auto files = CorpusTagFiles();
  if (files.empty()) GTEST_SKIP() << "corpus not present";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    TID3v2Tag tag;
    // The result is ignored because some samples are damaged on purpose. The loop then works on
    // whatever frames were loaded, perhaps none.
    tag.LoadFromFile(file.string());
    for (int i = 0; i < tag.FrameCount(); ++i) {
      TLanguageID language;
      std::u16string a;
      std::u16string b;
      std::vector<std::u16string> list;
      Bytes bytes;
      uint8_t byte = 0;
      int32_t counter = 0;
      TMemoryStream picture;
      // These calls are made without regard to the frame's type, so most of them read content that
      // was laid out for something else. Their results are not checked, since the point is that no
      // read leaves the content.
      tag.GetUnicodeText(i);
      tag.GetUnicodeText(i, true);
      tag.GetUnicodeTextMultiple(i, list);
      tag.GetUnicodeContent(i, language, a);
      tag.GetUnicodeUserDefinedTextInformationMultiple(i, a, list);
      tag.GetUnicodeCoverPictureStream(i, picture, a, b, byte);
      tag.GetPopularimeter(i, a, byte, counter);
      tag.GetPlayCount(i);
      tag.GetUFIDBytes(i, a, bytes);
      tag.GetUnicodeUserDefinedURLLink(i, a);
      if (auto* chap = dynamic_cast<TID3v2FrameCHAP*>(tag.Frames[i].get())) {
        // The values are saved before SetData and Parse, which rewrite the stream and then fill
        // the same fields again.
        const std::u16string id = chap->ElementID;
        const uint32_t end = chap->EndTime;
        const int subFrames = chap->SubFrames->FrameCount();
        ASSERT_TRUE(chap->SetData());
        chap->Parse();
        EXPECT_EQ(chap->ElementID, id);
        EXPECT_EQ(chap->EndTime, end);
        // An embedded frame lost or doubled by the rebuild would change this count.
        EXPECT_EQ(chap->SubFrames->FrameCount(), subFrames);
      }
      if (auto* toc = dynamic_cast<TID3v2FrameCTOC*>(tag.Frames[i].get())) {
        // The plain auto makes a copy. A reference would follow the list while Parse refills it,
        // and the comparison would then prove nothing.
        const auto children = toc->ChildElementIDs;
        ASSERT_TRUE(toc->SetData());
        toc->Parse();
        EXPECT_EQ(toc->ChildElementIDs, children);
      }
    }
  }
}

}  // namespace
