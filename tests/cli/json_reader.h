// A strict JSON reader for checking the tool's output and the helper
// script's reports: one value, valid UTF-8, no duplicate keys, nothing behind
// the value. Written apart from the tool's writer so it judges it
// independently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clitest {

struct TJson {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind Type = Kind::Null;
  bool Boolean = false;
  double Number = 0;
  std::string Text;  // UTF-8
  std::vector<TJson> Items;
  // Object members in document order: key i belongs to value i.
  std::vector<std::string> MemberKeys;
  std::vector<TJson> MemberValues;

  bool Has(std::string_view key) const;
  // Throw std::out_of_range for a missing key or index, std::logic_error for
  // a value of another kind.
  const TJson& operator[](std::string_view key) const;
  const TJson& operator[](size_t index) const;
  const std::string& Str() const;
  int64_t Int() const;
  bool Bool() const;
  size_t Size() const;  // items of an array or members of an object
  std::vector<std::string> Keys() const;
};

// Throws std::runtime_error naming the offset of the first fault.
TJson ParseJson(std::string_view text);

// Lines of text without their line breaks; a final line break ends the last
// line rather than starting an empty one.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace clitest
