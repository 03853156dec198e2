// Small string helpers of the tag engine (UTF-16 strings).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace platform {

// Removes leading and trailing characters with codes up to 32 (spaces and
// control characters).
std::u16string Trim(std::u16string_view s);
std::u16string TrimLeft(std::u16string_view s);
std::u16string TrimRight(std::u16string_view s);

// ASCII-only case folding; other characters are left as they are.
std::u16string AsciiUpper(std::u16string_view s);
std::u16string AsciiLower(std::u16string_view s);
bool SameTextAscii(std::u16string_view a, std::u16string_view b);
// The same for UTF-8 text (names in settings files, paths, switches).
std::string AsciiLower(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);

// Strict decimal conversion: optional sign, ASCII digits, nothing else (no
// spaces); throws EConvertError with a message naming the text otherwise, or
// when the value does not fit. StrToIntDef returns def in those cases.
int64_t StrToInt64(std::u16string_view s);
int32_t StrToInt(std::u16string_view s);
int32_t StrToIntDef(std::u16string_view s, int32_t def);
std::u16string IntToStr(int64_t value);

// Splits text into lines at CR LF, LF or CR, the way a string list takes
// text: a final line break does not add an empty line.
std::vector<std::u16string> SplitLines(std::u16string_view text);

}  // namespace platform
