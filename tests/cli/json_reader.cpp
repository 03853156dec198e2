/*
 * Turns JSON text into a tree of TJson values and gives tests checked access to it. ParseJson
 * hands the text to a TParser, which first validates all of it as UTF-8, then descends recursively
 * from one value and insists that only white space follows. Malformed JSON syntax ends in an
 * exception carrying the offset, so no partial tree gets out. The accessors work on the finished
 * tree and throw when a value is of another kind, which makes a wrong expectation in a test
 * visible instead of yielding a default.
 */
#include "tests/cli/json_reader.h"

#include <cmath>
#include <stdexcept>

namespace clitest {

namespace {

// Picks the shortest form for the code point: U+00FC becomes C3 BC, U+1F3B5 becomes F0 9F 8E B5.
// The caller must have ruled out surrogates and values above U+10FFFF; nothing is checked here.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF, no truncated sequences.
void CheckUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint32_t cp = 0;
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
    // rejected as overlong.
    uint32_t min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      length = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, cp = b & 0x07, min = 0x10000;
    } else {
      throw std::runtime_error("invalid UTF-8 lead byte at " + std::to_string(i));
    }
    // Must come before the loop, which reads text[i + k] without a bounds check.
    if (i + length > text.size()) throw std::runtime_error("truncated UTF-8 at " + std::to_string(i));
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) throw std::runtime_error("invalid UTF-8 continuation at " + std::to_string(i + k));
      cp = (cp << 6) | (c & 0x3F);
    }
    // ED A0 80 decodes to 0xD800, an encoded surrogate, and fails here although its bytes are well
    // formed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      throw std::runtime_error("invalid UTF-8 code point at " + std::to_string(i));
    }
    i += length;
  }
}

// FPos only moves forward and never passes the end of FText. The text is viewed, not copied, so it
// must outlive the parser.
class TParser {
 public:
  explicit TParser(std::string_view text) : FText(text) {}

  TJson ParseDocument() {
    // Done up front so that ParseString can copy bytes from 0x80 upwards without examining them.
    CheckUtf8(FText);
    TJson value = ParseValue(0);
    SkipSpace();
    if (FPos != FText.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(FPos));
  }
  void SkipSpace() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\n' || FText[FPos] == '\r')) {
      ++FPos;
    }
  }
  // Moves on only when the whole word matches; near the end substr yields a shorter piece, which
  // simply differs. What follows the word is left to the caller, so "truex" fails there.
  bool Consume(std::string_view word) {
    if (FText.substr(FPos, word.size()) != word) return false;
    FPos += word.size();
    return true;
  }
  // The zero at the end of the text matches no token, which spares callers a bounds check of their
  // own.
  char Peek() const { return FPos < FText.size() ? FText[FPos] : '\0'; }

  // Skips space before the value and stops right behind it; space after it is the caller's to
  // skip.
  TJson ParseValue(int depth) {
    // Bounds the recursion. The outermost value has depth 0, so 65 levels pass and the next one
    // fails.
    if (depth > 64) Fail("nesting too deep");
    SkipSpace();
    TJson value;
    const char c = Peek();
    if (c == '{') {
      value.Type = TJson::Kind::Object;
      ++FPos;
      SkipSpace();
      if (Peek() == '}') {
        ++FPos;
        return value;
      }
      while (true) {
        SkipSpace();
        if (Peek() != '"') Fail("expected a key");
        std::string key = ParseString();
        // Lookup returns the first match, so a repeated key would otherwise hide its second value.
        if (value.Has(key)) Fail("duplicate key '" + key + "'");
        SkipSpace();
        if (!Consume(":")) Fail("expected ':'");
        value.MemberKeys.push_back(std::move(key));
        value.MemberValues.push_back(ParseValue(depth + 1));
        SkipSpace();
        if (Consume("}")) return value;
        // After a comma the loop demands another key, so a trailing comma as in {"a":1,} is an
        // error.
        if (!Consume(",")) Fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      value.Type = TJson::Kind::Array;
      ++FPos;
      SkipSpace();
      if (Peek() == ']') {
        ++FPos;
        return value;
      }
      while (true) {
        value.Items.push_back(ParseValue(depth + 1));
        SkipSpace();
        if (Consume("]")) return value;
        if (!Consume(",")) Fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      value.Type = TJson::Kind::String;
      value.Text = ParseString();
      return value;
    }
    if (Consume("true")) {
      value.Type = TJson::Kind::Bool;
      value.Boolean = true;
      return value;
    }
    if (Consume("false")) {
      value.Type = TJson::Kind::Bool;
      return value;
    }
    if (Consume("null")) return value;
    if (c == '-' || (c >= '0' && c <= '9')) {
      value.Type = TJson::Kind::Number;
      value.Number = ParseNumber();
      return value;
    }
    Fail("expected a value");
  }

  // Walks the JSON grammar before converting, as std::stod alone would also take forms such as
  // "inf" or hex. In "01" it stops after the 0 and the caller rejects the remaining 1.
  double ParseNumber() {
    const size_t start = FPos;
    if (Peek() == '-') ++FPos;
    if (Peek() == '0') {
      ++FPos;
    } else if (Peek() >= '1' && Peek() <= '9') {
      while (Peek() >= '0' && Peek() <= '9') ++FPos;
    } else {
      Fail("bad number");
    }
    if (Peek() == '.') {
      ++FPos;
      if (!(Peek() >= '0' && Peek() <= '9')) Fail("bad fraction");
      while (Peek() >= '0' && Peek() <= '9') ++FPos;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++FPos;
      if (Peek() == '+' || Peek() == '-') ++FPos;
      if (!(Peek() >= '0' && Peek() <= '9')) Fail("bad exponent");
      while (Peek() >= '0' && Peek() <= '9') ++FPos;
    }
    return std::stod(std::string(FText.substr(start, FPos - start)));
  }

  uint32_t ParseHex4() {
    if (FPos + 4 > FText.size()) Fail("short \\u escape");
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = FText[FPos++];
      value <<= 4;
      if (h >= '0' && h <= '9') value |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') value |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') value |= static_cast<uint32_t>(h - 'A' + 10);
      else Fail("bad hex digit");
    }
    return value;
  }

  std::string ParseString() {
    ++FPos;  // opening quote
    std::string out;
    while (true) {
      if (FPos >= FText.size()) Fail("unterminated string");
      const char c = FText[FPos++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes of multi-byte characters would be negative
      // and look like control characters.
      if (static_cast<uint8_t>(c) < 0x20) Fail("raw control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (FPos >= FText.size()) Fail("unterminated escape");
      const char e = FText[FPos++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = ParseHex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) Fail("lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!Consume("\\u")) Fail("lone high surrogate");
            const uint32_t low = ParseHex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("high surrogate without a low one");
            // For D83C DFB5: 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }

  std::string_view FText;
  size_t FPos = 0;
};

// Returns its argument so accessors can check and read in one expression.
const TJson& Expect(const TJson& value, TJson::Kind kind) {
  if (value.Type != kind) throw std::logic_error("JSON value of another kind");
  return value;
}

}  // namespace

// Has no kind check: anything but an object has no keys and gives false.
bool TJson::Has(std::string_view key) const {
  for (const auto& k : MemberKeys)
    if (k == key) return true;
  return false;
}

const TJson& TJson::operator[](std::string_view key) const {
  Expect(*this, Kind::Object);
  for (size_t i = 0; i < MemberKeys.size(); ++i)
    if (MemberKeys[i] == key) return MemberValues[i];
  throw std::out_of_range("no key '" + std::string(key) + "'");
}

const TJson& TJson::operator[](size_t index) const {
  Expect(*this, Kind::Array);
  if (index >= Items.size()) throw std::out_of_range("no item " + std::to_string(index));
  return Items[index];
}

const std::string& TJson::Str() const { return Expect(*this, Kind::String).Text; }

int64_t TJson::Int() const {
  const double n = Expect(*this, Kind::Number).Number;
  // 2.0 and 1e3 count as whole, 7.5 throws. A double is exact for whole numbers up to 2^53.
  if (n != std::floor(n)) throw std::logic_error("not a whole number");
  return static_cast<int64_t>(n);
}

bool TJson::Bool() const { return Expect(*this, Kind::Bool).Boolean; }

size_t TJson::Size() const { return Type == Kind::Array ? Items.size() : Expect(*this, Kind::Object).MemberKeys.size(); }

std::vector<std::string> TJson::Keys() const {
  return Expect(*this, Kind::Object).MemberKeys;
}

TJson ParseJson(std::string_view text) { return TParser(text).ParseDocument(); }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\n\nb\n" gives "a", "" and "b"; empty text gives no lines.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace clitest
