// A small INI reader and writer for settings files. Editing keeps the file as
// the user or another program left it: comments, blank lines and the order of
// sections and keys survive, and a changed key is changed where it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TIniFile {
 public:
  // Reads the file when it exists. A missing file is an empty one; a file that
  // cannot be read (or only partly) never throws: what was read is kept and
  // LoadError() says what went wrong.
  explicit TIniFile(std::string fileName);
  static TIniFile FromText(std::string_view text);

  const std::string& FileName() const { return FFileName; }
  const std::string& LoadError() const { return FLoadError; }
  std::string ToText() const;

  // Section and key names match without regard to ASCII case. Values are
  // trimmed of surrounding blanks.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal with an optional sign; anything else gives def.
  int64_t ReadInteger(std::string_view section, std::string_view key, int64_t def) const;
  // "." is the decimal mark whatever the locale says.
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  // "1"/"0", "true"/"false" (any case); another whole number counts as true
  // when it is not 0.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // A new section goes to the end, a new key after the last key of its
  // section. Line breaks in names or values become spaces, which keeps the
  // file readable as one line per key.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  // The shortest text that reads back as the same double.
  void WriteFloat(std::string_view section, std::string_view key, double value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);
  // Each name once, as first spelled, in file order.
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

  // Writes the text to FileName() atomically (WriteFileAtomically). The folder
  // must exist.
  bool UpdateFile(std::string* error = nullptr);

 private:
  TIniFile() = default;
  void Parse(std::string_view text);

  enum class TLineKind { Other, Key };
  struct TLine {
    TLineKind Kind = TLineKind::Other;
    std::string Raw;  // the line as read (Other) or as last written
    std::string Key;
    std::string Value;
  };
  struct TSection {
    bool HasHeader = true;  // false for the lines in front of the first header
    std::string Name;
    std::string Header;  // the header line as read
    std::vector<TLine> Lines;
  };

  const TLine* FindKey(std::string_view section, std::string_view key) const;
  TLine* FindKey(std::string_view section, std::string_view key);

  std::string FFileName;
  std::string FLoadError;
  bool FBom = false;
  bool FCrLf = false;
  std::vector<TSection> FSections;
};

}  // namespace platform
