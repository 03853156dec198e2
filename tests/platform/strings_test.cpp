// Small string helpers: trimming, ASCII case, strict numbers, lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/text.h"

namespace {

using platform::U16ToUtf8String;

// Checks the string helpers: number conversion, trimming, ASCII letter case and line splitting.
// StrToInt64 is driven by a table of IntCase entries, where an entry holds either the expected
// number or nullopt for a text that must be refused; the other helpers have plain tests with
// literal inputs. The recurring themes are strictness, with no blanks or stray characters in
// numbers, and ASCII-only behaviour, with other characters passed through unchanged.
struct IntCase {
  std::u16string text;
  std::optional<int64_t> expected;  // nullopt: EConvertError
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IntCase. Failures then show the input as readable text.
void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << U16ToUtf8String(c.text) << '"'; }

class StrToInt64Table : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToInt64Table, Converts) {
  const IntCase& c = GetParam();
  if (c.expected) {
    EXPECT_EQ(platform::StrToInt64(c.text), *c.expected);
  } else {
    // A try block instead of EXPECT_THROW, because the message is checked too. FAIL() returns from
    // the test when no exception came.
    try {
      platform::StrToInt64(c.text);
      FAIL() << "accepted";
    } catch (const EConvertError& e) {
      // The message must quote the refused text. For the empty text find() returns 0 whatever the
      // message says, so there just the exception type counts.
      EXPECT_NE(std::string(e.what()).find(U16ToUtf8String(c.text)), std::string::npos) << e.what();
    }
  }
}

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Both limits are tested together with their neighbours one step outside. 18446744073709551616 is
// 2^64, which wraps to 0 in 64 bits, so without an overflow check it would pass as a valid zero.
// Digits from other scripts are refused even though Unicode classes them as digits.
INSTANTIATE_TEST_SUITE_P(
    Strings, StrToInt64Table,
    ::testing::Values(IntCase{u"12", 12}, IntCase{u"0", 0}, IntCase{u"-0", 0}, IntCase{u"007", 7},
                      IntCase{u"-5", -5}, IntCase{u"+7", 7}, IntCase{u" 12", std::nullopt},
                      IntCase{u"12 ", std::nullopt}, IntCase{u"12a", std::nullopt}, IntCase{u"", std::nullopt},
                      IntCase{u"-", std::nullopt}, IntCase{u"+", std::nullopt}, IntCase{u"--5", std::nullopt},
                      IntCase{u"+-5", std::nullopt}, IntCase{u"0x10", std::nullopt}, IntCase{u"1e3", std::nullopt},
                      IntCase{u"1.0", std::nullopt}, IntCase{u"\u0663", std::nullopt},  // Arabic-Indic three
                      IntCase{u"\uFF11", std::nullopt},                                   // fullwidth one
                      IntCase{u"9223372036854775807", kMax}, IntCase{u"9223372036854775808", std::nullopt},
                      IntCase{u"-9223372036854775808", kMin}, IntCase{u"-9223372036854775809", std::nullopt},
                      IntCase{u"18446744073709551616", std::nullopt},
                      IntCase{u"99999999999999999999999999", std::nullopt}));

TEST(Strings, StrToIntRange) {
  EXPECT_EQ(platform::StrToInt(u"2147483647"), 2147483647);
  EXPECT_EQ(platform::StrToInt(u"-2147483648"), std::numeric_limits<int32_t>::min());
  // One past the 32-bit range: the value fits int64_t, so it must be refused and not cut down to
  // 32 bits.
  EXPECT_THROW(platform::StrToInt(u"2147483648"), EConvertError);
  EXPECT_THROW(platform::StrToInt(u"-2147483649"), EConvertError);
  EXPECT_THROW(platform::StrToInt(u"4x"), EConvertError);
  EXPECT_EQ(platform::StrToIntDef(u"42", -1), 42);
  EXPECT_EQ(platform::StrToIntDef(u" 42", -1), -1);
  // Out of range is treated like malformed text: the result is the default 7, not a clipped
  // number.
  EXPECT_EQ(platform::StrToIntDef(u"2147483648", 7), 7);
  EXPECT_EQ(platform::StrToIntDef(u"", 3), 3);
}

TEST(Strings, IntToStr) {
  EXPECT_EQ(platform::IntToStr(0), u"0");
  EXPECT_EQ(platform::IntToStr(7), u"7");
  EXPECT_EQ(platform::IntToStr(-5), u"-5");
  EXPECT_EQ(platform::IntToStr(1234567890), u"1234567890");
  EXPECT_EQ(platform::IntToStr(kMax), u"9223372036854775807");
  // The minimum has no positive counterpart in int64_t, so forming the digits by first negating
  // the value would overflow.
  EXPECT_EQ(platform::IntToStr(kMin), u"-9223372036854775808");
  // The explicit int64_t casts give the braced list a single element type, without which the loop
  // would not compile.
  for (int64_t v : {int64_t{-1000}, int64_t{99}, kMin + 1}) {
    EXPECT_EQ(platform::StrToInt64(platform::IntToStr(v)), v);
  }
}

TEST(Strings, Trim) {
  // Samples of the codes from 1 to 32; code 0 is tested separately below.
  const std::u16string controls = u"\x01\t\n\r\x1F ";
  EXPECT_EQ(platform::Trim(u"  a b \t\n"), u"a b");
  EXPECT_EQ(platform::Trim(controls + u"x" + controls), u"x");
  // The NULs are made by count, since a NUL inside a literal would end the string early.
  EXPECT_EQ(platform::Trim(std::u16string(3, u'\0') + u"x"), u"x");
  EXPECT_EQ(platform::Trim(u""), u"");
  EXPECT_EQ(platform::Trim(u" \t "), u"");
  EXPECT_EQ(platform::Trim(u"\u00A0a\u3000"), u"\u00A0a\u3000");  // only codes up to 32
  EXPECT_EQ(platform::Trim(u"!x!"), u"!x!");                       // 33 stays
  EXPECT_EQ(platform::TrimLeft(u"  a  "), u"a  ");
  EXPECT_EQ(platform::TrimRight(u"  a  "), u"  a");
  EXPECT_EQ(platform::TrimLeft(u"   "), u"");
  EXPECT_EQ(platform::TrimRight(u"   "), u"");
}

TEST(Strings, AsciiCase) {
  // Upper-casing by subtracting 0x20 would turn U+00E9 into U+00C9; letters outside a to z must
  // stay as they are.
  EXPECT_EQ(platform::AsciiUpper(u"abc XYZ 09 \u00E9\u00FF\u0101"), u"ABC XYZ 09 \u00E9\u00FF\u0101");
  // '@' (0x40) and '[' (0x5B) sit directly outside A to Z (0x41 to 0x5A) and catch a range that is
  // off by one.
  EXPECT_EQ(platform::AsciiLower(u"ABC xyz @[ \u00C9"), u"abc xyz @[ \u00C9");
  EXPECT_TRUE(platform::SameTextAscii(u"TiT2", u"tit2"));
  EXPECT_TRUE(platform::SameTextAscii(u"", u""));
  EXPECT_FALSE(platform::SameTextAscii(u"\u00E9", u"\u00C9"));
  EXPECT_FALSE(platform::SameTextAscii(u"abc", u"abcd"));
  EXPECT_FALSE(platform::SameTextAscii(u"@", u"`"));  // 0x40 / 0x60 are not letters
}

TEST(Strings, SplitLines) {
  using V = std::vector<std::u16string>;
  // Empty text has no lines, while a lone break further down gives one empty line.
  EXPECT_EQ(platform::SplitLines(u""), V{});
  EXPECT_EQ(platform::SplitLines(u"a"), V{u"a"});
  // A break ends a line and does not open another, so a final one adds nothing.
  EXPECT_EQ(platform::SplitLines(u"a\n"), V{u"a"});
  // CR LF, CR and LF all end a line, and CR LF counts once: three breaks, four lines.
  EXPECT_EQ(platform::SplitLines(u"a\r\nb\rc\nd"), (V{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(platform::SplitLines(u"a\n\nb"), (V{u"a", u"", u"b"}));
  EXPECT_EQ(platform::SplitLines(u"\n"), V{u""});
  // The first CR LF ends "a", the second ends an empty line, and nothing follows it.
  EXPECT_EQ(platform::SplitLines(u"a\r\n\r\n"), (V{u"a", u""}));
  EXPECT_EQ(platform::SplitLines(u"\r\r"), (V{u"", u""}));
  EXPECT_EQ(platform::SplitLines(u"\n\r"), (V{u"", u""}));  // LF CR is two breaks
  EXPECT_EQ(platform::SplitLines(u"x\r"), V{u"x"});
}

}  // namespace
