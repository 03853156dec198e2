// Feeds arbitrary text to the INI reader, writes it out, reads that again and
// checks that every section, key and value came through; then changes a key
// and checks the change reads back the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckSame(const platform::TIniFile& a, const platform::TIniFile& b) {
  const std::vector<std::string> sections = a.Sections();
  Check(sections == b.Sections());
  for (const std::string& s : sections) {
    const std::vector<std::string> keys = a.Keys(s);
    Check(keys == b.Keys(s));
    for (const std::string& k : keys) Check(a.ReadString(s, k, "\x01") == b.ReadString(s, k, "\x02"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::TIniFile first = platform::TIniFile::FromText(text);
  const std::string written = first.ToText();
  platform::TIniFile second = platform::TIniFile::FromText(written);
  CheckSame(first, second);
  Check(second.ToText() == written);

  // An edit of an existing section with a value taken from the input.
  const std::vector<std::string> sections = first.Sections();
  if (!sections.empty()) {
    const std::string_view value = text.substr(0, 64);
    first.WriteString(sections.front(), "Fuzz key", value);
    first.WriteFloat(sections.back(), "Fuzz float", static_cast<double>(size) / 7.0);
    const platform::TIniFile third = platform::TIniFile::FromText(first.ToText());
    CheckSame(first, third);
    Check(third.ReadFloat(sections.back(), "fuzz FLOAT", -1) == static_cast<double>(size) / 7.0);
    first.DeleteKey(sections.front(), "Fuzz key");
    first.EraseSection(sections.back());
    CheckSame(first, platform::TIniFile::FromText(first.ToText()));
  }
  return 0;
}
