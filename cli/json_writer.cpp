/*
 * Turns UTF-16 text into quoted UTF-8 literals and strings JSON values together, one call at a
 * time. A key or value first goes through BeforeValue, which settles the comma from the stack of
 * open containers, and then appends its text to FText. Begin calls push onto that stack and End
 * calls pop it, so they must pair up.
 */
#include "cli/json_writer.h"

namespace cli {

namespace {

// The lead byte carries the top bits and each following byte six more: U+00E9 gives 0xC3 (0xE9 >>
// 6 is 3) and 0xA9 (low bits 0x29).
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

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string JsonString(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      case u'\b': out += "\\b"; continue;
      case u'\f': out += "\\f"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Each half carries ten bits above 0x10000: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) +
                          (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      AppendUtf8(out, cp);
      // The low half is used up here; without this step the loop would meet it again and write
      // U+FFFD.
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  out += '"';
  return out;
}

void TJsonWriter::BeforeValue() {
  // The comma of this member was written before its key, so the value adds none.
  if (FAfterKey) {
    FAfterKey = false;
    return;
  }
  if (!FHasMember.empty()) {
    if (FHasMember.back()) FText += ',';
    FHasMember.back() = true;
  }
}

TJsonWriter& TJsonWriter::BeginObject() {
  BeforeValue();
  FText += '{';
  // Pushed after BeforeValue, so that the comma is decided by the parent and not by the new
  // container.
  FHasMember.push_back(false);
  return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
  FText += '}';
  FHasMember.pop_back();
  return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
  BeforeValue();
  FText += '[';
  FHasMember.push_back(false);
  return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
  FText += ']';
  FHasMember.pop_back();
  return *this;
}

TJsonWriter& TJsonWriter::Key(std::string_view key) {
  BeforeValue();
  FText += JsonString(std::u16string(key.begin(), key.end()));
  FText += ':';
  FAfterKey = true;
  return *this;
}

TJsonWriter& TJsonWriter::String(std::u16string_view value) {
  BeforeValue();
  FText += JsonString(value);
  return *this;
}

TJsonWriter& TJsonWriter::Number(int64_t value) {
  BeforeValue();
  FText += std::to_string(value);
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool value) {
  BeforeValue();
  FText += value ? "true" : "false";
  return *this;
}

}  // namespace cli
