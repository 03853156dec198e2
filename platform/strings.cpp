/*
 * Locale-free text helpers: trimming, ASCII case mapping and comparison, integer conversion and
 * line splitting. The integer parsers share one strict routine that reports failure as a bool;
 * they differ in the range they accept and in whether failure throws or yields a default. Case
 * functions touch the ASCII letters alone, so accented letters compare exactly.
 */
#include "platform/strings.h"

#include <limits>

#include "platform/text.h"

namespace platform {

namespace {

// Covers every code unit from 0 to the space, so tabs, line breaks and NUL go too; a no-break
// space (U+00A0) stays.
bool IsTrimmed(char16_t c) { return c <= u' '; }

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Strict parse: optional sign, then one or more ASCII digits, nothing else.
bool TryParseInt64(std::u16string_view s, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  // Refuses empty text and a lone sign.
  if (i == s.size()) return false;
  // The magnitude of the most negative value is one more than the maximum.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < u'0' || c > u'9') return false;
    const auto digit = static_cast<uint64_t>(c - u'0');
    // Checked before multiplying, so magnitude cannot pass the limit. With the positive limit
    // 9223372036854775807 and magnitude 922337203685477580, digit 7 passes, while digit 8 lowers
    // the quotient to 922337203685477579 and is refused.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating in unsigned arithmetic keeps 2^63 valid; as a signed value it would overflow.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

[[noreturn]] void ThrowConvert(std::u16string_view s) {
  throw EConvertError("'" + U16ToUtf8String(s) + "' is not a valid integer value");
}

}  // namespace

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

std::u16string TrimLeft(std::u16string_view s) {
  size_t b = 0;
  while (b < s.size() && IsTrimmed(s[b])) ++b;
  return std::u16string(s.substr(b));
}

std::u16string TrimRight(std::u16string_view s) {
  size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return std::u16string(s.substr(0, e));
}

std::u16string AsciiUpper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = UpperAscii(c);
  return out;
}

std::u16string AsciiLower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = LowerAscii(c);
  return out;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  // ASCII case mapping never changes the length, so texts of unequal length cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Works on UTF-8 as well, since the bytes of multi-byte characters lie outside A to Z and pass
// unchanged.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int64_t StrToInt64(std::u16string_view s) {
  int64_t v = 0;
  if (!TryParseInt64(s, v)) ThrowConvert(s);
  return v;
}

int32_t StrToInt(std::u16string_view s) {
  int64_t v = 0;
  if (!TryParseInt64(s, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max()) {
    ThrowConvert(s);
  }
  return static_cast<int32_t>(v);
}

// A number outside 32 bits, such as 2147483648, gives def just as malformed text does.
int32_t StrToIntDef(std::u16string_view s, int32_t def) {
  int64_t v = 0;
  if (!TryParseInt64(s, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max()) {
    return def;
  }
  return static_cast<int32_t>(v);
}

std::u16string IntToStr(int64_t value) {
  // Work on the negative side so the most negative value needs no special case.
  char16_t buf[24];
  size_t pos = sizeof(buf) / sizeof(buf[0]);
  const bool negative = value < 0;
  int64_t v = negative ? value : -value;
  // Runs at least once, so 0 yields one digit.
  do {
    // v is zero or negative here, so the remainder is 0 to -9 and subtracting it gives the digit:
    // -42 writes 2, then 4 before it.
    buf[--pos] = static_cast<char16_t>(u'0' - v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) buf[--pos] = u'-';
  return std::u16string(buf + pos, sizeof(buf) / sizeof(buf[0]) - pos);
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.emplace_back(text.substr(start, i - start));
      // Takes CR LF as one break; otherwise it would add an empty line.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      ++i;
      start = i;
    } else {
      ++i;
    }
  }
  // A final break opens no further line: "a\n" gives one line, "a\n\n" gives "a" and an empty one,
  // and empty text gives none.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace platform
