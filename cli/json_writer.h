// A small JSON writer for the machine-readable output of velloro-tag. Text
// arrives as UTF-16 (the editor contract's strings) and leaves as UTF-8, so
// every line the tool prints is valid UTF-8 whatever the tag held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The text as a JSON string literal, quotes included. Quote, backslash and
// control characters are escaped (the short forms where JSON has them,
// \u00XX otherwise); everything else is written as UTF-8. A surrogate pair
// becomes one four-byte sequence; a lone surrogate, which UTF-8 cannot carry,
// becomes U+FFFD.
std::string JsonString(std::u16string_view text);

// Builds one JSON value into a string. Commas and nesting are tracked here,
// so callers only say what comes next. Misuse (a value without a key inside
// an object, unbalanced ends) is a programming error and is not diagnosed.
class TJsonWriter {
 public:
  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  TJsonWriter& Key(std::string_view key);  // ASCII key names
  TJsonWriter& String(std::u16string_view value);
  TJsonWriter& Number(int64_t value);
  TJsonWriter& Bool(bool value);

  const std::string& Text() const { return FText; }

 private:
  void BeforeValue();

  std::string FText;
  // One entry per open object or array: whether it has a member yet.
  std::vector<bool> FHasMember;
  bool FAfterKey = false;
};

}  // namespace cli
