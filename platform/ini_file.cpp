/*
 * Keeps a settings file as a list of sections, each a list of lines that hold their raw text
 * beside the parsed key and value. Parse fills the list, from the file in the constructor or from
 * a string in FromText, and ToText joins the raw texts again, so unedited lines come out as they
 * went in apart from their line ends. Value reads and writes to existing keys go through FindKey,
 * which takes the first match. An edit must keep Raw and Value of a line in step, and it stays in
 * memory until UpdateFile writes it out.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "platform/strings.h"
#include "platform/atomic_write.h"

namespace platform {

namespace {

// Settings files are small; a bigger one is not ours and is not read whole
// into memory.
constexpr size_t kMaxFileSize = size_t{16} << 20;

// '\n' is not in the set: Parse splits at it and OneLine turns it into a space before Trim sees
// the text.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names and values live on one line each.
std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
  Parse({});  // the lines in front of the first section always have their place
  const int fd = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) {
    if (errno != ENOENT) FLoadError = "Cannot open \"" + FFileName + "\": " + std::strerror(errno);
    return;
  }
  std::string text;
  struct stat st {};
  // Opening a folder read-only succeeds, so the kind of file is checked on the open descriptor.
  // When fstat itself fails, the read below is left to report the trouble.
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    FLoadError = "\"" + FFileName + "\" is not a regular file";
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == -1 && errno == EINTR) continue;
      if (n == -1) {
        FLoadError = "Cannot read \"" + FFileName + "\": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      // text never grows past kMaxFileSize, so the subtraction below cannot wrap. A file of
      // exactly 16777216 bytes loads without an error; with one byte more, FLoadError is set and
      // the excess dropped.
      if (text.size() + static_cast<size_t>(n) > kMaxFileSize) {
        FLoadError = "\"" + FFileName + "\" is larger than a settings file can be; only its start was read";
        text.append(buffer, kMaxFileSize - text.size());
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // Runs after a failed read too: text then holds what arrived before it, perhaps nothing, and the
  // object stays usable.
  Parse(text);
}

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  ini.Parse(text);
  return ini;
}

void TIniFile::Parse(std::string_view text) {
  FSections.clear();
  FBom = text.starts_with("\xEF\xBB\xBF");
  if (FBom) text.remove_prefix(3);
  // This headerless section makes FSections.back() valid for the loop below. EraseSection never
  // removes it, so WriteString can rely on back() as well.
  FSections.push_back(TSection{false, {}, {}, {}});
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a '\n', end is npos and substr takes the rest. A final '\n' starts no extra line:
    // "a\nb\n" and "a\nb" both give two lines.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Every CR at the end goes: one that stayed in the line would come back
    // as a CR LF line end when the file is written with LF.
    if (!line.empty() && line.back() == '\r') {
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // The first line alone picks the line end; ToText uses it for the whole file, so mixed ends
      // come out uniform.
      if (first) FCrLf = true;
    }
    first = false;

    const std::string_view t = Trim(line);
    // The first ']' closes the name, and what follows it survives only in Header: "[View] ; main"
    // is named "View". A '[' line without ']' falls through and may still count as a key line.
    if (!t.empty() && t.front() == '[' && t.find(']') != std::string_view::npos) {
      const size_t close = t.find(']');
      FSections.push_back(TSection{true, std::string(Trim(t.substr(1, close - 1))), std::string(line), {}});
      continue;
    }
    TLine l;
    l.Raw = line;
    const size_t eq = t.find('=');
    // Lines in front of the first header have no section to belong to; they
    // are kept as they are but are not keys.
    if (!t.empty() && t.front() != ';' && t.front() != '#' && eq != std::string_view::npos && eq > 0 &&
        FSections.back().HasHeader) {
      const std::string_view key = Trim(t.substr(0, eq));
      if (!key.empty()) {
        l.Kind = TLineKind::Key;
        l.Key = key;
        // Only the first '=' splits, so "a = b=c" gives key "a" and value "b=c". Quotes and a ';'
        // behind the value are part of it.
        l.Value = Trim(t.substr(eq + 1));
      }
    }
    FSections.back().Lines.push_back(std::move(l));
  }
}

// Each stored line gets a line end, so a file whose last line had none gains one.
std::string TIniFile::ToText() const {
  const char* eol = FCrLf ? "\r\n" : "\n";
  std::string out = FBom ? "\xEF\xBB\xBF" : "";
  for (const TSection& s : FSections) {
    if (s.HasHeader) (out += s.Header) += eol;
    for (const TLine& l : s.Lines) (out += l.Raw) += eol;
  }
  return out;
}

// Sections that repeat are searched in file order, so the first copy of a key hides later ones.
// The pointer goes into a Lines vector and must not be used after lines or sections are added or
// removed.
const TIniFile::TLine* TIniFile::FindKey(std::string_view section, std::string_view key) const {
  for (const TSection& s : FSections) {
    if (!s.HasHeader || !SameTextAscii(s.Name, section)) continue;
    for (const TLine& l : s.Lines) {
      if (l.Kind == TLineKind::Key && SameTextAscii(l.Key, key)) return &l;
    }
  }
  return nullptr;
}

TIniFile::TLine* TIniFile::FindKey(std::string_view section, std::string_view key) {
  // Casting const away is sound because this overload runs on a non-const object, which owns the
  // line.
  return const_cast<TLine*>(std::as_const(*this).FindKey(section, key));
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const TLine* l = FindKey(section, key);
  return l ? l->Value : std::string(def);
}

int64_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int64_t def) const {
  const TLine* l = FindKey(section, key);
  if (!l) return def;
  std::string_view v = l->Value;
  if (v.starts_with('+')) v.remove_prefix(1);
  int64_t value = 0;
  // from_chars takes a '-' but no '+', hence the step above. It must also use up the whole value:
  // "12px" stops at 'p' and gives def, as does a number that does not fit int64_t.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  return (ec == std::errc() && end == v.data() + v.size() && !v.empty()) ? value : def;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  const TLine* l = FindKey(section, key);
  if (!l) return def;
  std::string_view v = l->Value;
  if (v.starts_with('+')) v.remove_prefix(1);
  double value = 0;
  // Exponents such as "1e3" are accepted. "1,5" stops at the comma and gives def.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  return (ec == std::errc() && end == v.data() + v.size() && !v.empty()) ? value : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const TLine* l = FindKey(section, key);
  if (!l) return def;
  if (SameTextAscii(l->Value, "true")) return true;
  if (SameTextAscii(l->Value, "false")) return false;
  // def travels through ReadInteger as 1 or 0, so text that is neither a word above nor a number,
  // such as "yes", comes back as def.
  const int64_t none = def ? 1 : 0;
  const int64_t n = ReadInteger(section, key, none);
  return n != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Trim returns a view into the temporary from OneLine, so it has to be copied into a string
  // within this statement.
  const std::string v(Trim(OneLine(value)));
  // Existing names are looked up as given (a file may have odd ones); only
  // names that are new get cleaned up for their own line.
  if (TLine* l = FindKey(section, key)) {
    l->Value = v;
    // The key keeps the spelling it has in the file, but indentation and blanks around '=' go:
    // writing 7 over "  Width = 5" gives "Width=7".
    l->Raw = l->Key + "=" + v;
    return;
  }
  const std::string k(Trim(OneLine(key)));
  TLine line{TLineKind::Key, k + "=" + v, k, v};
  for (TSection& s : FSections) {
    if (!s.HasHeader || !SameTextAscii(s.Name, section)) continue;
    // After the last key, so that comments and blank lines that separate this
    // section from the next stay where they are.
    size_t at = 0;
    // With a key, a comment and a blank line, at ends as 1; with no key it stays 0, directly under
    // the header.
    for (size_t i = 0; i < s.Lines.size(); ++i) {
      if (s.Lines[i].Kind == TLineKind::Key) at = i + 1;
    }
    // line is moved from here, so the return must follow at once. When a section name repeats, its
    // first copy gets the key.
    s.Lines.insert(s.Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    return;
  }
  // A blank line in front of a new section when the file has content.
  TSection& last = FSections.back();
  const bool endsBlank = !last.Lines.empty() && Trim(last.Lines.back().Raw).empty();
  // A default TLine has an empty Raw and is written as a blank line. In an empty file the
  // condition fails, so the new header becomes the first line.
  if ((last.HasHeader || !last.Lines.empty()) && !endsBlank) last.Lines.push_back(TLine{});
  const std::string name(Trim(OneLine(section)));
  // push_back may move the sections in memory, so last must not be used from here on.
  FSections.push_back(TSection{true, name, "[" + name + "]", {}});
  FSections.back().Lines.push_back(std::move(line));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  char buffer[64];
  // to_chars adds no terminating zero; the length comes from end.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteString(section, key, ec == std::errc() ? std::string_view(buffer, static_cast<size_t>(end - buffer)) : "0");
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const {
  for (const TSection& s : FSections) {
    if (s.HasHeader && SameTextAscii(s.Name, section)) return true;
  }
  return false;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  // Every copy goes, or a duplicate further down would show through.
  for (TSection& s : FSections) {
    if (!s.HasHeader || !SameTextAscii(s.Name, section)) continue;
    // Comments and blank lines around the key stay.
    std::erase_if(s.Lines, [&](const TLine& l) { return l.Kind == TLineKind::Key && SameTextAscii(l.Key, key); });
  }
}

void TIniFile::EraseSection(std::string_view section) {
  // Drops every copy of the section with its comments. Lines in front of the first header are out
  // of reach, since they have no name to match.
  std::erase_if(FSections, [&](const TSection& s) { return s.HasHeader && SameTextAscii(s.Name, section); });
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;  // a hostile file may have very many
  for (const TSection& s : FSections) {
    // The lowered name only serves to spot repeats; the caller gets the first spelling. "[View]"
    // followed by "[VIEW]" gives just "View".
    if (s.HasHeader && seen.insert(AsciiLower(s.Name)).second) names.push_back(s.Name);
  }
  return names;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const TSection& s : FSections) {
    if (!s.HasHeader || !SameTextAscii(s.Name, section)) continue;
    for (const TLine& l : s.Lines) {
      if (l.Kind == TLineKind::Key && seen.insert(AsciiLower(l.Key)).second) names.push_back(l.Key);
    }
  }
  return names;
}

// An object made by FromText has no file name and is refused here. ToText builds the whole text
// first, so the write replaces all of the file, not just the changed lines.
bool TIniFile::UpdateFile(std::string* error) {
  if (FFileName.empty()) {
    if (error) *error = "The settings have no file name";
    return false;
  }
  return WriteFileAtomically(FFileName, ToText(), error);
}

}  // namespace platform
