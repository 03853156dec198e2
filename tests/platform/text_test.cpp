// Text conversions: single-byte code pages, UTF-8 and UTF-16.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

using platform::Bytes;
using platform::ByteView;

// Checks conversions between UTF-16 strings and bytes in single-byte code pages, UTF-8 and UTF-16.
// Two tables drive most of it: a decode entry names its codec by number and goes through Decode,
// an encode entry carries the function to call. The ANSI conversions depend on a code page set
// outside the call, so AnsiScope selects it around them and puts 1252 back afterwards; the
// settings test relies on that. Further tests cover whole byte and code point ranges, and the hex
// dumps serve the failure messages.
std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof(buf), "%02X ", x);
    s += buf;
  }
  return s;
}

// Dumps code units instead of characters, so lone surrogates and control codes can be told apart
// in a failure message.
std::string Units(const std::u16string& u) {
  std::string s;
  // Room for four hex digits, the blank and the terminating NUL.
  char buf[8];
  for (char16_t c : u) {
    std::snprintf(buf, sizeof(buf), "%04X ", static_cast<unsigned>(c));
    s += buf;
  }
  return s;
}

std::u16string U(std::initializer_list<char16_t> units) { return std::u16string(units); }

// Runs a test body under a given ANSI code page and restores the default.
class AnsiScope {
 public:
  // If the page is refused, ok is false and the body would run under the page that was already
  // set, so users check ok first.
  explicit AnsiScope(int cp) { ok = platform::SetAnsiCodePage(cp); }
  // Goes back to 1252, not to the page that was active before; a nested scope would therefore
  // leave the outer one with the wrong page.
  ~AnsiScope() { platform::SetAnsiCodePage(1252); }
  bool ok;
};

// --- decoding -------------------------------------------------------------

struct DecodeCase {
  // Becomes the last part of the test name, so it must be unique in the table and consist of
  // letters and digits.
  const char* name;
  int codec;  // a code page, or one of the constants below
  Bytes bytes;
  std::u16string expected;
};
// Negative, so they cannot collide with a code page number; a value that matches none of them is
// taken as a code page in Decode.
constexpr int kLatin1 = -1, kUtf8 = -2, kUtf16LE = -3, kUtf16BE = -4, kUtf16Bom = -5;

std::u16string Decode(int codec, const Bytes& b) {
  switch (codec) {
    case kLatin1: return platform::Latin1ToU16(b);
    case kUtf8: return platform::Utf8ToU16(ByteView(b));
    case kUtf16LE: return platform::Utf16LEToU16(b);
    case kUtf16BE: return platform::Utf16BEToU16(b);
    case kUtf16Bom: return platform::Utf16BomToU16(b);
    default: {
      // The scope lives until the return expression has been evaluated, so the conversion runs
      // under this page and 1252 is back when Decode returns.
      AnsiScope scope(codec);
      // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
      EXPECT_TRUE(scope.ok);
      return platform::AnsiToU16(b);
    }
  }
}

const char16_t kFFFD = 0xFFFD;
// Bytes without a meaning in 1252, such as 0x81, decode to the code point of the same number. In
// malformed UTF-8, F0 9F 98 is a valid start of a sequence and gives one U+FFFD when cut short,
// but E0 may not be followed by 80, so E0 80 AF gives three. UTF-16 without a byte order mark is
// read as little-endian: 41 00 00 42 becomes 0041 4200.
const DecodeCase kDecodeCases[] = {
    {"Latin1", kLatin1, {0x41, 0xE9, 0xFF, 0x80, 0x00}, U({u'A', 0xE9, 0xFF, 0x80, 0})},
    {"Cp1252Euro", 1252, {0x80}, U({0x20AC})},
    {"Cp1252YDiaeresis", 1252, {0x9F}, U({0x0178})},
    {"Cp1252Specials", 1252, {0x8A, 0x99, 0x85, 0x93, 0x94, 0xA0, 0xE9}, U({0x0160, 0x2122, 0x2026, 0x201C, 0x201D, 0xA0, 0xE9})},
    {"Cp1252Undefined", 1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, U({0x81, 0x8D, 0x8F, 0x90, 0x9D})},
    {"Cp1250", 1250, {0x8A, 0xA3, 0xB9, 0xE8, 0xFF, 0x80, 0x81}, U({0x0160, 0x0141, 0x0105, 0x010D, 0x02D9, 0x20AC, 0x81})},
    {"Cp1251", 1251, {0xC0, 0xFF, 0x88, 0xA8, 0xB9, 0x80, 0x98}, U({0x0410, 0x044F, 0x20AC, 0x0401, 0x2116, 0x0402, 0x98})},
    {"Cp28591", 28591, {0x80, 0x9F, 0xFF}, U({0x80, 0x9F, 0xFF})},
    {"Cp65001", 65001, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, U({0xE9, 0x20AC})},
    // UTF-8, well-formed.
    {"Utf8Ascii", kUtf8, {'T', 'I', 'T', '2'}, u"TIT2"},
    {"Utf8CjkAndEmoji", kUtf8, {0x41, 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 0xF0, 0x9F, 0x98, 0x80},
     u"A\u00E9\u4E2D\u6587\U0001F600"},
    {"Utf8MaxCodePoint", kUtf8, {0xF4, 0x8F, 0xBF, 0xBF}, U({0xDBFF, 0xDFFF})},
    {"Utf8BomIsKept", kUtf8, {0xEF, 0xBB, 0xBF, 0x41}, U({0xFEFF, u'A'})},
    // UTF-8, malformed: each maximal invalid subpart becomes one U+FFFD.
    {"Utf8LoneContinuation", kUtf8, {0x80}, U({kFFFD})},
    {"Utf8TruncatedAtEnd", kUtf8, {0x41, 0xE4, 0xB8}, U({u'A', kFFFD})},
    {"Utf8TruncatedBeforeAscii", kUtf8, {0xC3, 0x41}, U({kFFFD, u'A'})},
    {"Utf8TruncatedFourByte", kUtf8, {0xF0, 0x9F, 0x98, 0x41}, U({kFFFD, u'A'})},
    {"Utf8Overlong2", kUtf8, {0xC0, 0xAF}, U({kFFFD, kFFFD})},
    {"Utf8Overlong3", kUtf8, {0xE0, 0x80, 0xAF}, U({kFFFD, kFFFD, kFFFD})},
    {"Utf8EncodedSurrogate", kUtf8, {0xED, 0xA0, 0x80}, U({kFFFD, kFFFD, kFFFD})},
    {"Utf8AboveMax", kUtf8, {0xF4, 0x90, 0x80, 0x80}, U({kFFFD, kFFFD, kFFFD, kFFFD})},
    {"Utf8InvalidBytes", kUtf8, {0xFE, 0xFF, 0xF5, 0x41}, U({kFFFD, kFFFD, kFFFD, u'A'})},
    // UTF-16.
    {"Utf16LE", kUtf16LE, {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}, u"A\U0001F600"},
    {"Utf16BE", kUtf16BE, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, u"A\U0001F600"},
    {"Utf16LEOddByteIgnored", kUtf16LE, {0x41, 0x00, 0x42}, u"A"},
    {"Utf16BEOddByteIgnored", kUtf16BE, {0x00, 0x41, 0x00}, u"A"},
    {"Utf16LoneSurrogateKept", kUtf16LE, {0x00, 0xD8, 0x41, 0x00}, U({0xD800, u'A'})},
    {"Utf16BomLE", kUtf16Bom, {0xFF, 0xFE, 0x41, 0x00, 0xE9, 0x00}, u"A\u00E9"},
    {"Utf16BomBE", kUtf16Bom, {0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9}, u"A\u00E9"},
    {"Utf16NoBomIsLE", kUtf16Bom, {0x41, 0x00, 0x00, 0x42}, U({u'A', 0x4200})},
    {"Utf16BomOnly", kUtf16Bom, {0xFE, 0xFF}, u""},
    {"Utf16BomOddByte", kUtf16Bom, {0xFE, 0xFF, 0x00, 0x41, 0x00}, u"A"},
    {"Utf16SingleByte", kUtf16Bom, {0xFF}, u""},
    {"Utf16Empty", kUtf16Bom, {}, u""},
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, Decodes) {
  const DecodeCase& c = GetParam();
  const std::u16string got = Decode(c.codec, c.bytes);
  EXPECT_EQ(got, c.expected) << "got " << Units(got) << " expected " << Units(c.expected);
}

// The last argument names each test after its entry, so a failure reads as Cp1250 and not as an
// index.
INSTANTIATE_TEST_SUITE_P(Text, DecodeTable, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// --- encoding -------------------------------------------------------------

struct EncodeCase {
  const char* name;
  // Takes the text alone. Functions with a second, optional BOM argument are wrapped in lambdas in
  // the table, since default arguments are not available through std::function.
  std::function<Bytes(std::u16string_view)> encode;
  std::u16string text;
  Bytes expected;
};

// Returns a converter that remembers the page number. The page is selected when the converter is
// called, not while the table is being built, so the entries do not disturb one another.
std::function<Bytes(std::u16string_view)> Ansi(int cp) {
  return [cp](std::u16string_view t) {
    AnsiScope scope(cp);
    EXPECT_TRUE(scope.ok);
    return platform::U16ToAnsi(t);
  };
}

// What a code page cannot express becomes '?', and a surrogate pair gives one, not two. In 1252,
// U+0080 is unmappable because byte 0x80 stands for the euro sign, while U+0081 maps to byte 0x81.
// In UTF-8 a lone surrogate is written as EF BF BD, the encoding of U+FFFD. With the BOM flag set,
// even empty text yields the two mark bytes.
const EncodeCase kEncodeCases[] = {
    {"Latin1", platform::U16ToLatin1, U({u'A', 0xE9, 0xFF, 0x100, 0x20AC}), {0x41, 0xE9, 0xFF, '?', '?'}},
    {"Latin1EmojiIsOneQuestionMark", platform::U16ToLatin1, u"a\U0001F600b", {'a', '?', 'b'}},
    {"Latin1LoneSurrogate", platform::U16ToLatin1, U({0xDC00}), {'?'}},
    {"Cp1252", Ansi(1252), U({0x20AC, 0x0178, 0x0081, 0x9D, 0xE9, 0x2122, 0x0100, u'z'}),
     {0x80, 0x9F, 0x81, 0x9D, 0xE9, 0x99, '?', 'z'}},
    {"Cp1252Unmappable", Ansi(1252), U({0x80, 0x0410, 0x4E2D}), {'?', '?', '?'}},
    {"Cp1250", Ansi(1250), U({0x0160, 0x0141, 0x02D9, 0x20AC, 0x0178}), {0x8A, 0xA3, 0xFF, 0x80, '?'}},
    {"Cp1251", Ansi(1251), U({0x0410, 0x044F, 0x20AC, 0x2116, 0xE9}), {0xC0, 0xFF, 0x88, 0xB9, '?'}},
    {"Cp28591", Ansi(28591), U({0x80, 0xFF, 0x20AC}), {0x80, 0xFF, '?'}},
    {"Cp65001", Ansi(65001), U({0xE9, 0x20AC}), {0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
    {"Utf8CjkAndEmoji", platform::U16ToUtf8, u"A\u00E9\u4E2D\u6587\U0001F600",
     {0x41, 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 0xF0, 0x9F, 0x98, 0x80}},
    {"Utf8MaxCodePoint", platform::U16ToUtf8, U({0xDBFF, 0xDFFF}), {0xF4, 0x8F, 0xBF, 0xBF}},
    {"Utf8LoneHighSurrogate", platform::U16ToUtf8, U({u'a', 0xD800, u'b'}), {0x61, 0xEF, 0xBF, 0xBD, 0x62}},
    {"Utf8LoneHighSurrogateAtEnd", platform::U16ToUtf8, U({0xD83D}), {0xEF, 0xBF, 0xBD}},
    {"Utf8LoneLowSurrogate", platform::U16ToUtf8, U({0xDC00}), {0xEF, 0xBF, 0xBD}},
    {"Utf8ReversedPair", platform::U16ToUtf8, U({0xDE00, 0xD83D}), {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
    {"Utf8Nul", platform::U16ToUtf8, U({0}), {0}},
    {"Utf16LE", [](std::u16string_view t) { return platform::U16ToUtf16LE(t); }, u"A\U0001F600",
     {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}},
    {"Utf16LEBom", [](std::u16string_view t) { return platform::U16ToUtf16LE(t, true); }, u"A", {0xFF, 0xFE, 0x41, 0x00}},
    {"Utf16BE", [](std::u16string_view t) { return platform::U16ToUtf16BE(t); }, u"A\U0001F600",
     {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}},
    {"Utf16BEBom", [](std::u16string_view t) { return platform::U16ToUtf16BE(t, true); }, u"A", {0xFE, 0xFF, 0x00, 0x41}},
    {"Utf16BomEmpty", [](std::u16string_view t) { return platform::U16ToUtf16LE(t, true); }, u"", {0xFF, 0xFE}},
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, Encodes) {
  const EncodeCase& c = GetParam();
  const Bytes got = c.encode(c.text);
  EXPECT_EQ(got, c.expected) << "got " << Hex(got) << " expected " << Hex(c.expected);
}

INSTANTIATE_TEST_SUITE_P(Text, EncodeTable, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

// --- whole tables and settings -------------------------------------------

// Every byte of every single-byte code page decodes to one character and
// encodes back to itself.
TEST(Text, SingleByteCodePagesRoundTripAllBytes) {
  // Holds each byte value once, at the index equal to the value.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  for (int cp : {1252, 1250, 1251, 28591}) {
    AnsiScope scope(cp);
    ASSERT_TRUE(scope.ok) << cp;
    const std::u16string text = platform::AnsiToU16(all);
    // Must stop the test on failure, because the loop below indexes the text directly.
    ASSERT_EQ(text.size(), 256u) << cp;
    // The lower half is ASCII in all four pages, so the character equals the byte.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(text[static_cast<size_t>(i)], i) << cp;
    // Getting the same bytes back also proves that no two bytes share a character within a page.
    EXPECT_EQ(platform::U16ToAnsi(text), all) << cp;
  }
  EXPECT_EQ(platform::U16ToLatin1(platform::Latin1ToU16(all)), all);
}

TEST(Text, AnsiCodePageSetting) {
  // Holds at the start because 1252 is the default and AnsiScope restores it in the tests before
  // this one.
  EXPECT_EQ(platform::AnsiCodePage(), 1252);
  // A page that is not supported is refused and the setting stays as it was, which the checks
  // after each refusal confirm.
  EXPECT_FALSE(platform::SetAnsiCodePage(932));
  EXPECT_FALSE(platform::SetAnsiCodePage(0));
  EXPECT_EQ(platform::AnsiCodePage(), 1252);
  {
    AnsiScope scope(1251);
    EXPECT_EQ(platform::AnsiCodePage(), 1251);
    // Refusal keeps the page chosen by the scope, 1251; it does not fall back to 1252.
    EXPECT_FALSE(platform::SetAnsiCodePage(437));
    EXPECT_EQ(platform::AnsiCodePage(), 1251);
  }
  EXPECT_EQ(platform::AnsiCodePage(), 1252);
}

TEST(Text, Utf8RoundTripOfEveryScalarValue) {
  std::u16string all;
  // Starts at 1; zero has its own entry, Utf8Nul, in the encode table.
  for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogate code points are not characters. Put in alone, they would encode as U+FFFD and not
    // survive the round trip.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all.push_back(static_cast<char16_t>(cp));
    } else {
      // Splits a code point above 0xFFFF into a pair. For 0x1F600 the offset is 0xF600; its upper
      // bits give 0x3D, so the first unit is 0xD83D, and its lower ten bits give 0x200, so the
      // second is 0xDE00.
      all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  const Bytes utf8 = platform::U16ToUtf8(all);
  EXPECT_EQ(platform::Utf8ToU16(utf8), all);
  const std::string s = platform::U16ToUtf8String(all);
  // The std::string form must hold exactly the bytes of the Bytes form.
  EXPECT_EQ(Bytes(s.begin(), s.end()), utf8);
  EXPECT_EQ(platform::Utf8ToU16(std::string_view(s)), all);
  // The encoder writes the mark, and the decoder picks the byte order from it and drops it. U+FEFF
  // inside the text is an ordinary character here and has to survive.
  EXPECT_EQ(platform::Utf16BomToU16(platform::U16ToUtf16BE(all, true)), all);
  EXPECT_EQ(platform::Utf16BomToU16(platform::U16ToUtf16LE(all, true)), all);
}

TEST(Text, StringOverloadsAndAscii) {
  EXPECT_EQ(platform::U16ToUtf8String(u"\u00E9t\u00E9"), "\xC3\xA9t\xC3\xA9");
  // Selects the string_view overload, which must decode like the byte one.
  EXPECT_EQ(platform::Utf8ToU16(std::string_view("\xE2\x82\xAC")), U({0x20AC}));
  EXPECT_EQ(platform::AsciiToU16("TIT2"), u"TIT2");
  EXPECT_EQ(platform::AsciiToU16(""), u"");
}

}  // namespace
