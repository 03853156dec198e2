/*
 * Keeps a tree of keys and typed values in one text file, addressed by paths split at backslashes.
 * TRegistryTree is the in-memory half: ParseText builds it, ToText writes it out, and lookups
 * ignore ASCII case. TRegistryStore ties a tree to a file: reads go through Read, which reloads
 * when the file has changed, and changes go through Modify, which locks, reloads, edits and
 * writes. Even const reads may replace the cached tree. A file that cannot be read or parsed
 * leaves an empty tree and sets FDamaged, which blocks writing.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <set>

#include "platform/strings.h"
#include "platform/atomic_write.h"
#include "platform/known_folders.h"

namespace platform {

namespace {

// Must match the first line exactly, as ToText writes it.
constexpr std::string_view kFirstLine = "velloro-registry-store 1";
// The same line without its number: it lets ParseText tell a store in another format from a file
// that is no store at all.
constexpr std::string_view kFormatName = "velloro-registry-store ";
// The limits of the registry this stands in for; they also keep a hostile
// file from nesting keys deep enough to exhaust the stack.
constexpr size_t kMaxKeyName = 255;
// Clone, Same and AppendNode recurse once per level, so this also bounds their stack use. It holds
// because each path passes SplitKey before MakeNode sees it.
constexpr size_t kMaxDepth = 512;
constexpr size_t kMaxValueName = 16383;
// A store holds a few records; a bigger file is not ours.
constexpr int64_t kMaxFileSize = int64_t{64} << 20;


// Splits a key path into names. One leading and one trailing "\" are
// tolerated from callers (file headers have none).
bool SplitKey(std::string_view key, bool lenient, std::vector<std::string_view>& names, std::string* error) {
  // The names are views into the caller's key text, which must outlive them. In lenient mode
  // "\A\B\" gives A and B, and both "" and "\" give no names at all, which means the root. "A\\B"
  // with a doubled separator fails on its empty middle name.
  names.clear();
  if (lenient) {
    if (key.starts_with('\\')) key.remove_prefix(1);
    if (key.ends_with('\\')) key.remove_suffix(1);
  }
  if (key.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t at = key.find('\\', start);
    const std::string_view name = key.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    const char* problem = nullptr;
    if (name.empty()) problem = "has an empty key name";
    else if (name.size() > kMaxKeyName) problem = "has a key name longer than 255 bytes";
    for (unsigned char c : name) {
      // Keys are written to the file unescaped, so a line break in a name would split its header
      // in two.
      if (c < 0x20 || c == 0x7F) problem = "has a control character in a key name";
    }
    // Tested before the name is added: 512 names pass, the 513th is refused.
    if (!problem && names.size() >= kMaxDepth) problem = "is nested deeper than 512 keys";
    if (problem) {
      if (error) *error = "The key path \"" + std::string(key.substr(0, 300)) + "\" " + problem;
      return false;
    }
    names.push_back(name);
    if (at == std::string_view::npos) return true;
    start = at + 1;
  }
}

bool CheckValueName(std::string_view name, std::string* error) {
  if (name.size() <= kMaxValueName) return true;
  if (error) *error = "A value name is longer than 16383 bytes";
  return false;
}

// Only the fields of its type; the others would be lost by a save anyway.
TRegValue Normalized(const TRegValue& v) {
  TRegValue n;
  // A field left over from another type would also make a tree differ from the same tree after a
  // save and a reload.
  n.Type = v.Type;
  switch (v.Type) {
    case TRegValueType::String:
    case TRegValueType::ExpandString: n.Text = v.Text; break;
    case TRegValueType::DWord:
    case TRegValueType::QWord: n.Number = v.Number; break;
    case TRegValueType::Binary: n.Data = v.Data; break;
    case TRegValueType::MultiString: n.Lines = v.Lines; break;
  }
  return n;
}

const char kHex[] = "0123456789abcdef";

void AppendEscaped(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters.
    // As unsigned they reach the default branch and are copied unchanged, so UTF-8 text stays
    // readable in the file.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Control characters without a short form become two hex digits: byte 27 is written as
        // \x1b. With line breaks escaped as well, a value always stays on one line.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void AppendHex(std::string& out, uint64_t value, int digits) {
  // Starts at the highest digit, so the width is fixed: 31 with 8 digits gives 0000001f. Bits
  // above the requested digits are dropped, which is why WriteValue checks the range of a DWord.
  for (int i = digits - 1; i >= 0; --i) out += kHex[(value >> (4 * i)) & 15];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Upper case is accepted on reading, although kHex writes lower case.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over one line of the file.
struct TLineReader {
  // What is still to be read. The methods cut what they consume off its front; after a failure it
  // may stand anywhere in the line, and only Problem is of use.
  std::string_view Rest;
  std::string Problem;

  bool Fail(std::string text) {
    // The first problem is kept, since later ones tend to follow from it. Returning false lets
    // callers fail and leave in one statement.
    if (Problem.empty()) Problem = std::move(text);
    return false;
  }
  bool Take(std::string_view what) {
    if (!Rest.starts_with(what)) return Fail("expected \"" + std::string(what) + "\"");
    Rest.remove_prefix(what.size());
    return true;
  }
  bool Quoted(std::string& out) {
    // On failure out may hold part of the text, so callers must not use it then.
    out.clear();
    if (!Take("\"")) return false;
    while (!Rest.empty()) {
      const char c = Rest.front();
      Rest.remove_prefix(1);
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Fail("a control character that is not escaped");
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as a missing closing
      // quote.
      if (Rest.empty()) break;
      const char e = Rest.front();
      Rest.remove_prefix(1);
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          const int hi = Rest.size() >= 2 ? HexDigit(Rest[0]) : -1;
          const int lo = Rest.size() >= 2 ? HexDigit(Rest[1]) : -1;
          if (hi < 0 || lo < 0) return Fail("\\x without two hexadecimal digits");
          // Undoes the escape of AppendEscaped: \x1b gives 1 * 16 + 11 = 27.
          out += static_cast<char>(hi * 16 + lo);
          Rest.remove_prefix(2);
          break;
        }
        default: return Fail(std::string("an unknown escape \\") + e);
      }
    }
    return Fail("a text without its closing quote");
  }
  bool Number(int digits, uint64_t& value) {
    // The number must fill the rest of the line exactly, so shorter or longer ones are errors and
    // nothing can follow it. With at most 16 digits asked for, the value cannot overflow 64 bits.
    if (Rest.size() != static_cast<size_t>(digits)) {
      return Fail("a number that is not " + std::to_string(digits) + " hexadecimal digits");
    }
    value = 0;
    for (char c : Rest) {
      const int d = HexDigit(c);
      if (d < 0) return Fail("a number that is not " + std::to_string(digits) + " hexadecimal digits");
      value = value * 16 + static_cast<uint64_t>(d);
    }
    Rest = {};
    return true;
  }
};

}  // namespace

struct TRegistryTree::TNode {
  // The spelling used when the key was first made; the root's is empty.
  std::string Name;
  // Indexed by the ASCII lower-case name; the node keeps the spelling.
  std::map<std::string, std::unique_ptr<TNode>> Children;
  // Lower-case name to the pair of original spelling and value. The map's order also fixes the
  // order of values in the file, so equal trees give equal text.
  std::map<std::string, std::pair<std::string, TRegValue>> Values;

  std::unique_ptr<TNode> Clone() const {
    auto copy = std::make_unique<TNode>();
    copy->Name = Name;
    copy->Values = Values;
    // The copy shares no node with the source, so changing one tree never shows in the other.
    for (const auto& [key, child] : Children) copy->Children.emplace(key, child->Clone());
    return copy;
  }
  bool Same(const TNode& other) const {
    // Spelling counts here, though lookups ignore case: keys "Abc" and "abc" make two trees
    // unequal. The sizes are compared first so that the paired walk below cannot run past the end
    // of Children.
    if (Name != other.Name || Values != other.Values || Children.size() != other.Children.size()) return false;
    auto a = Children.begin();
    // Both maps are sorted by the same keys, so equal trees have equal entries at each step.
    for (auto b = other.Children.begin(); b != other.Children.end(); ++a, ++b) {
      if (a->first != b->first || !a->second->Same(*b->second)) return false;
    }
    return true;
  }
};

namespace {

using TNode = TRegistryTree::TNode;

const TNode* FindNode(const TNode& root, std::string_view key) {
  std::vector<std::string_view> names;
  // A malformed path gives the same answer as a missing key. An empty path leaves names empty and
  // returns the root.
  if (!SplitKey(key, true, names, nullptr)) return nullptr;
  const TNode* node = &root;
  for (std::string_view name : names) {
    const auto it = node->Children.find(AsciiLower(name));
    if (it == node->Children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

TNode* MakeNode(TNode& root, const std::vector<std::string_view>& names) {
  TNode* node = &root;
  for (std::string_view name : names) {
    // Creates missing parents on the way and keeps the spelling of keys that exist: making
    // "soft\B" after "Soft\A" adds B under "Soft". Nodes are held by pointer, so a returned
    // address stays valid while others are added.
    auto& slot = node->Children[AsciiLower(name)];
    if (!slot) {
      slot = std::make_unique<TNode>();
      slot->Name = name;
    }
    node = slot.get();
  }
  return node;
}

void AppendValue(std::string& out, const std::string& name, const TRegValue& v) {
  // Gives lines such as "Size"=dword:0000001f, the name in quotes, then the type that ParseValue
  // uses to choose its branch.
  AppendEscaped(out, name);
  out += '=';
  switch (v.Type) {
    case TRegValueType::String:
      out += "sz:";
      AppendEscaped(out, v.Text);
      break;
    case TRegValueType::ExpandString:
      out += "expand:";
      AppendEscaped(out, v.Text);
      break;
    case TRegValueType::DWord:
      out += "dword:";
      AppendHex(out, v.Number, 8);
      break;
    case TRegValueType::QWord:
      out += "qword:";
      AppendHex(out, v.Number, 16);
      break;
    case TRegValueType::Binary:
      out += "hex:";
      for (size_t i = 0; i < v.Data.size(); ++i) {
        if (i) out += ',';
        AppendHex(out, v.Data[i], 2);
      }
      break;
    case TRegValueType::MultiString:
      out += "multi:";
      // No lines at all gives a bare multi: while a single empty line gives multi:"", so the two
      // stay distinct after a reload.
      for (size_t i = 0; i < v.Lines.size(); ++i) {
        if (i) out += ',';
        AppendEscaped(out, v.Lines[i]);
      }
      break;
  }
  out += '\n';
}

void AppendNode(std::string& out, const TNode& node, const std::string& path, bool root) {
  // The root gets a header, [], only when it has values of its own. Other keys always get one, so
  // a key without values or children is not lost by a save.
  if (!root || !node.Values.empty()) {
    out += "\n[" + path + "]\n";
    for (const auto& [key, named] : node.Values) AppendValue(out, named.first, named.second);
  }
  for (const auto& [key, child] : node.Children) {
    // Children of the root start a path without a separator, since ParseText splits headers
    // strictly and would see an empty name before a leading backslash.
    AppendNode(out, *child, root ? child->Name : path + "\\" + child->Name, false);
  }
}

// The value part of a value line, after "=".
bool ParseValue(TLineReader& r, TRegValue& v) {
  // The first colon ends the type; any colon inside a quoted text comes after it.
  const size_t colon = r.Rest.find(':');
  if (colon == std::string_view::npos) return r.Fail("a value without its type");
  const std::string_view type = r.Rest.substr(0, colon);
  r.Rest.remove_prefix(colon + 1);
  if (type == "sz" || type == "expand") {
    v.Type = type == "sz" ? TRegValueType::String : TRegValueType::ExpandString;
    if (!r.Quoted(v.Text)) return false;
  } else if (type == "dword") {
    v.Type = TRegValueType::DWord;
    if (!r.Number(8, v.Number)) return false;
  } else if (type == "qword") {
    v.Type = TRegValueType::QWord;
    if (!r.Number(16, v.Number)) return false;
  } else if (type == "hex") {
    v.Type = TRegValueType::Binary;
    while (!r.Rest.empty()) {
      // A comma is needed before each byte but the first. After a trailing comma, as in hex:01,
      // the loop goes straight on to the digit check and fails there.
      if (!v.Data.empty() && !r.Take(",")) return false;
      const int hi = r.Rest.size() >= 2 ? HexDigit(r.Rest[0]) : -1;
      const int lo = r.Rest.size() >= 2 ? HexDigit(r.Rest[1]) : -1;
      if (hi < 0 || lo < 0) return r.Fail("a byte that is not two hexadecimal digits");
      v.Data.push_back(static_cast<uint8_t>(hi * 16 + lo));
      r.Rest.remove_prefix(2);
    }
  } else if (type == "multi") {
    v.Type = TRegValueType::MultiString;
    // Tracks the separators as for bytes; a trailing comma fails in Quoted, which finds no opening
    // quote.
    bool first = true;
    while (!r.Rest.empty()) {
      if (!first && !r.Take(",")) return false;
      first = false;
      std::string line;
      if (!r.Quoted(line)) return false;
      v.Lines.push_back(std::move(line));
    }
  } else {
    return r.Fail("an unknown value type \"" + std::string(type.substr(0, 40)) + "\"");
  }
  // Catches what follows a closing quote, as in sz:"a"b. The other types consume the whole rest or
  // have failed by now.
  if (!r.Rest.empty()) return r.Fail("text after the value");
  return true;
}

}  // namespace

TRegistryTree::TRegistryTree() : FRoot(std::make_unique<TNode>()) {}
TRegistryTree::~TRegistryTree() = default;
TRegistryTree::TRegistryTree(const TRegistryTree& other) : FRoot(other.FRoot->Clone()) {}
TRegistryTree& TRegistryTree::operator=(const TRegistryTree& other) {
  // The clone is complete before the old root is let go, so running out of memory while copying
  // leaves this tree unchanged.
  if (this != &other) FRoot = other.FRoot->Clone();
  return *this;
}
// A moved-from tree is left empty, not without a root.
TRegistryTree::TRegistryTree(TRegistryTree&& other) noexcept : FRoot(std::move(other.FRoot)) {
  other.FRoot.reset(new (std::nothrow) TNode());
}
TRegistryTree& TRegistryTree::operator=(TRegistryTree&& other) noexcept {
  if (this != &other) {
    FRoot = std::move(other.FRoot);
    other.FRoot.reset(new (std::nothrow) TNode());
  }
  return *this;
}

bool operator==(const TRegistryTree& a, const TRegistryTree& b) { return a.FRoot->Same(*b.FRoot); }

std::optional<TRegistryTree> TRegistryTree::ParseText(std::string_view text, std::string* error) {
  try {
    TRegistryTree tree;
    // Keys that had a header of their own. Parents made on the way by MakeNode are not in it, so
    // [A\B] may come before [A], but a second [A] or [a] is an error.
    std::set<const TNode*> declared;
    // The key that value lines go into; null until the first header.
    TNode* current = nullptr;
    size_t lineNumber = 0;
    std::string problem;
    while (!text.empty() && problem.empty()) {
      const size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      // A line break at the very end leaves the text empty and ends the loop, so it does not count
      // as one more line.
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++lineNumber;

      if (lineNumber == 1) {
        if (line == kFirstLine) continue;
        problem = line.starts_with(kFormatName) ? "written in a format this version does not know (\"" +
                                                      std::string(line.substr(0, 60)) + "\")"
                                                : "not a registry store (the first line is not \"" +
                                                      std::string(kFirstLine) + "\")";
        break;
      }
      if (line.empty()) continue;
      if (line.front() == '[') {
        if (line.size() < 2 || line.back() != ']') {
          problem = "a key header without its closing \"]\"";
          break;
        }
        std::vector<std::string_view> names;
        std::string why;
        // Only the first and last characters are cut off, so a key name may itself contain "]".
        // Strict splitting: headers get no leeway for outer backslashes.
        if (!SplitKey(line.substr(1, line.size() - 2), false, names, &why)) {
          problem = why;
          break;
        }
        current = MakeNode(*tree.FRoot, names);
        if (!declared.insert(current).second) {
          problem = "a second header for the key \"" + std::string(line.substr(1, std::min<size_t>(line.size() - 2, 300))) + "\"";
          break;
        }
        continue;
      }
      if (line.front() != '"') {
        problem = "a line that is neither a key header nor a value";
        break;
      }
      if (!current) {
        problem = "a value in front of the first key header";
        break;
      }
      TLineReader r{line, {}};
      std::string name;
      TRegValue value;
      // Stops at the first part that fails, whose reason is then in r.Problem.
      if (r.Quoted(name) && r.Take("=") && ParseValue(r, value)) {
        if (!CheckValueName(name, &problem)) break;
        const std::string key = AsciiLower(name);
        // Compared in lower case, so "Size" and "size" in one key are duplicates. Keeping either
        // would lose the other at the next save.
        if (current->Values.contains(key)) {
          problem = "a second value named \"" + name.substr(0, 300) + "\" in the same key";
          break;
        }
        current->Values.emplace(key, std::make_pair(std::move(name), std::move(value)));
      } else {
        problem = r.Problem;
      }
    }
    // All or nothing: one bad line discards the whole tree, so a caller never gets half a store
    // that it might write back.
    if (!problem.empty()) {
      if (error) *error = "line " + std::to_string(lineNumber) + ": " + problem;
      return std::nullopt;
    }
    // An empty text is an error here, but Refresh accepts an empty file before it gets this far.
    if (lineNumber == 0) {
      if (error) *error = "the file is empty";
      return std::nullopt;
    }
    return tree;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return std::nullopt;
}

std::string TRegistryTree::ToText() const {
  std::string out(kFirstLine);
  out += '\n';
  AppendNode(out, *FRoot, "", true);
  return out;
}

bool TRegistryTree::KeyExists(std::string_view key) const { return FindNode(*FRoot, key) != nullptr; }

std::vector<std::string> TRegistryTree::SubKeys(std::string_view key) const {
  std::vector<std::string> names;
  if (const TNode* node = FindNode(*FRoot, key)) {
    // Returns the stored spelling in the order of the lower-case names. A missing key gives an
    // empty list too; KeyExists tells the two apart.
    for (const auto& [lower, child] : node->Children) names.push_back(child->Name);
  }
  return names;
}

std::vector<std::string> TRegistryTree::ValueNames(std::string_view key) const {
  std::vector<std::string> names;
  if (const TNode* node = FindNode(*FRoot, key)) {
    for (const auto& [lower, named] : node->Values) names.push_back(named.first);
  }
  return names;
}

std::optional<TRegValue> TRegistryTree::ReadValue(std::string_view key, std::string_view name) const {
  const TNode* node = FindNode(*FRoot, key);
  if (!node) return std::nullopt;
  const auto it = node->Values.find(AsciiLower(name));
  if (it == node->Values.end()) return std::nullopt;
  return it->second.second;
}

bool TRegistryTree::CreateKey(std::string_view key, std::string* error) {
  std::vector<std::string_view> names;
  if (!SplitKey(key, true, names, error)) return false;
  // Succeeds without a change when the key is already there.
  MakeNode(*FRoot, names);
  return true;
}

bool TRegistryTree::WriteValue(std::string_view key, std::string_view name, const TRegValue& value,
                               std::string* error) {
  std::vector<std::string_view> names;
  if (!SplitKey(key, true, names, error) || !CheckValueName(name, error)) return false;
  // AppendHex would write only the low 8 digits, turning 0x100000000 into 0. All checks come
  // before MakeNode, so a refused value does not leave a new key behind.
  if (value.Type == TRegValueType::DWord && value.Number > 0xFFFFFFFFu) {
    if (error) *error = "The number " + std::to_string(value.Number) + " does not fit a DWORD value";
    return false;
  }
  TNode* node = MakeNode(*FRoot, names);
  auto& slot = node->Values[AsciiLower(name)];
  if (slot.first.empty()) slot.first = name;  // a new value; an existing one keeps its spelling
  slot.second = Normalized(value);
  return true;
}

bool TRegistryTree::DeleteValue(std::string_view key, std::string_view name) {
  // Lets both lookups share FindNode; the nodes themselves are not const, so the cast is valid.
  // The key stays even when its last value goes.
  auto* node = const_cast<TNode*>(FindNode(*FRoot, key));
  return node && node->Values.erase(AsciiLower(name)) > 0;
}

bool TRegistryTree::DeleteKey(std::string_view key) {
  std::vector<std::string_view> names;
  // The root has no parent to be erased from and cannot be deleted.
  if (!SplitKey(key, true, names, nullptr) || names.empty()) return false;
  TNode* parent = FRoot.get();
  // Walks to the parent, one name short of the end: for A\B\C it stops at B.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const auto it = parent->Children.find(AsciiLower(names[i]));
    if (it == parent->Children.end()) return false;
    parent = it->second.get();
  }
  // Erasing the entry destroys the node with all keys and values below it.
  return parent->Children.erase(AsciiLower(names.back())) > 0;
}

// ---------------------------------------------------------------------------

std::string RegistryStoreFile(TRegistryRoot root) {
  const char* name = root == TRegistryRoot::CurrentUser ? "VELLORO_REGISTRY_USER" : "VELLORO_REGISTRY_MACHINE";
  // The environment variable wins over the usual place, but counts as unset when empty.
  if (const char* v = std::getenv(name); v && *v) return v;
  if (root == TRegistryRoot::CurrentUser) return KnownFolderPath(TKnownFolder::RoamingAppData) + "/velloro/registry.store";
  return "/var/lib/velloro/registry.store";
}

TRegistryStore::TRegistryStore(TRegistryRoot root)
    : FFileName(RegistryStoreFile(root)), FUserStore(root == TRegistryRoot::CurrentUser) {}

// A store given by file name gets the private permissions of a user store in Modify.
TRegistryStore::TRegistryStore(std::string fileName) : FFileName(std::move(fileName)), FUserStore(true) {}

namespace {

std::string SystemError(const std::string& what, const std::string& file, int error) {
  return what + " \"" + file + "\": " + std::strerror(error);
}

// Creates the missing folders above `file`.
bool MakeFolders(const std::string& file, mode_t mode, std::string* error) {
  const size_t slash = file.rfind('/');
  // A bare file name or one directly under "/" needs no folder, which also ends the recursion.
  if (slash == std::string::npos || slash == 0) return true;
  const std::string dir = file.substr(0, slash);
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return true;
  // Parents first: for /a/b/c/f with only /a present, /a/b is made and then /a/b/c. The error
  // pointer must not be null here.
  if (!MakeFolders(dir, mode, error)) return false;
  // Another process may have made the folder since the stat above; that is no failure.
  if (::mkdir(dir.c_str(), mode) == -1 && errno != EEXIST) {
    *error = SystemError("Cannot create the folder", dir, errno);
    return false;
  }
  return true;
}

}  // namespace

void TRegistryStore::Refresh(bool force) const {
  struct stat st {};
  if (::stat(FFileName.c_str(), &st) == -1) {
    const int e = errno;
    FTree = TRegistryTree();
    // With no identity stored, the next call looks at the file again, so a store that appears
    // later is noticed.
    FLoaded.reset();
    FHaveLoaded = true;
    FDamaged = e != ENOENT;  // a missing file is an empty store
    FDamage = FDamaged ? SystemError("Cannot read the registry store", FFileName, e) : "";
    return;
  }
  const auto identityOf = [](const struct stat& s) {
    // Times are joined into nanoseconds: 2 s and 5 ns give 2000000005. A replaced file normally
    // shows by its inode, and an edit that keeps size and modification time still shows by its
    // change time.
    return TIdentity{s.st_dev, s.st_ino, s.st_size, int64_t{s.st_mtim.tv_sec} * 1000000000 + s.st_mtim.tv_nsec,
                     int64_t{s.st_ctim.tv_sec} * 1000000000 + s.st_ctim.tv_nsec};
  };
  if (!force && FHaveLoaded && FLoaded && *FLoaded == identityOf(st)) return;

  FTree = TRegistryTree();
  FLoaded.reset();
  FHaveLoaded = false;
  // Damaged until proven otherwise: each early return, and an exception on the way, leaves the
  // flag set, and FHaveLoaded stays false so that the next call tries again.
  FDamaged = true;
  const int fd = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) {
    FDamage = SystemError("Cannot read the registry store", FFileName, errno);
    return;
  }
  std::string text;
  FDamage.clear();
  // Asks the open descriptor, since the path may by now name another file than the first stat saw.
  // The identity kept below then belongs to the file actually read.
  if (::fstat(fd, &st) == -1) {
    FDamage = SystemError("Cannot read the registry store", FFileName, errno);
  } else if (!S_ISREG(st.st_mode)) {
    FDamage = "The registry store \"" + FFileName + "\" is not a regular file";
  } else if (st.st_size > kMaxFileSize) {
    FDamage = "The registry store \"" + FFileName + "\" is damaged: it is larger than 64 MiB";
  } else {
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == -1 && errno == EINTR) continue;
      if (n == -1) {
        FDamage = SystemError("Cannot read the registry store", FFileName, errno);
        break;
      }
      if (n == 0) break;
      // The size was checked above, but the file may grow while it is being read.
      if (static_cast<int64_t>(text.size()) + n > kMaxFileSize) {
        FDamage = "The registry store \"" + FFileName + "\" is damaged: it is larger than 64 MiB";
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (!FDamage.empty()) return;
  // Stored before parsing, so a file that does not parse is not parsed again on each read, only
  // once it changes or a reload is forced.
  FLoaded = identityOf(st);
  FHaveLoaded = true;
  // An empty file holds nothing that a write could destroy.
  if (text.empty()) {
    FDamaged = false;
    return;
  }
  std::string why;
  if (auto tree = TRegistryTree::ParseText(text, &why)) {
    FTree = std::move(*tree);
    FDamaged = false;
  } else {
    FDamage = "The registry store \"" + FFileName + "\" is damaged: " + why;
  }
}

bool TRegistryStore::Damaged() const {
  try {
    Refresh(false);
  } catch (...) {
    // When even checking fails, the cautious answer is given.
    return true;
  }
  return FDamaged;
}

template <typename F>
auto TRegistryStore::Read(F read) const -> decltype(read()) {
  try {
    FLastError.clear();
    Refresh(false);
    // The lookup still runs, on an empty tree: a damaged store answers as if nothing were there,
    // and only FLastError tells the difference.
    if (FDamaged) FLastError = FDamage;
    return read();
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "Cannot read \"" + FFileName + "\"";
  }
  // The empty result of whichever type the lookup has: false, an empty list or no value.
  return {};
}

bool TRegistryStore::KeyExists(std::string_view key) const {
  return Read([&] { return FTree.KeyExists(key); });
}

std::vector<std::string> TRegistryStore::SubKeys(std::string_view key) const {
  return Read([&] { return FTree.SubKeys(key); });
}

std::vector<std::string> TRegistryStore::ValueNames(std::string_view key) const {
  return Read([&] { return FTree.ValueNames(key); });
}

std::optional<TRegValue> TRegistryStore::ReadValue(std::string_view key, std::string_view name) const {
  return Read([&] { return FTree.ReadValue(key, name); });
}

std::optional<std::string> TRegistryStore::ReadString(std::string_view key, std::string_view name) const {
  const auto v = ReadValue(key, name);
  // A value of another type counts as absent and is not converted. An ExpandString comes back as
  // stored, with nothing expanded here.
  if (!v || (v->Type != TRegValueType::String && v->Type != TRegValueType::ExpandString)) return std::nullopt;
  return v->Text;
}

std::optional<uint64_t> TRegistryStore::ReadNumber(std::string_view key, std::string_view name) const {
  const auto v = ReadValue(key, name);
  // No result means missing or not a number; a stored 0 is returned as 0.
  if (!v || (v->Type != TRegValueType::DWord && v->Type != TRegValueType::QWord)) return std::nullopt;
  return v->Number;
}

template <typename F>
bool TRegistryStore::Modify(F change) {
  FLastError.clear();
  int lock = -1;
  try {
    std::string error;
    // User stores are closed to other accounts, machine stores readable by them; the umask may
    // narrow both further.
    if (!MakeFolders(FFileName, FUserStore ? 0700 : 0755, &error)) {
      FLastError = error;
      return false;
    }
    // The lock has a file of its own, so it can be taken before the store exists and does not
    // depend on which file currently bears the store's name.
    const std::string lockName = FFileName + ".lock";
    lock = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, FUserStore ? 0600 : 0644);
    if (lock == -1) {
      FLastError = SystemError("Cannot open the lock file", lockName, errno);
      return false;
    }
    // Waits until other holders are done; a signal merely restarts the wait.
    while (::flock(lock, LOCK_EX) == -1) {
      if (errno != EINTR) {
        FLastError = SystemError("Cannot lock", lockName, errno);
        ::close(lock);
        return false;
      }
    }
    // Under the lock the file is read whatever it looks like: a change made
    // by another program must not be lost.
    Refresh(true);
    bool ok = false;
    // Saving now would replace the unreadable content with a nearly empty tree.
    if (FDamaged) {
      FLastError = FDamage + "; nothing was written";
    } else if (!change(FTree, error)) {
      FLastError = error;
    } else if (!WriteFileAtomically(FFileName, FTree.ToText(), &error)) {
      FLastError = error;
      FHaveLoaded = false;  // FTree holds what is not on disk
    } else {
      ok = true;
      FHaveLoaded = false;
      Refresh(false);  // takes the identity of what was just written
    }
    ::close(lock);
    return ok;
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "Cannot write \"" + FFileName + "\"";
  }
  // Closing the descriptor releases the lock, so a failed change does not block other writers. The
  // tree may have been edited but not saved, hence the forced reload.
  if (lock != -1) ::close(lock);
  FHaveLoaded = false;
  return false;
}

bool TRegistryStore::CreateKey(std::string_view key) {
  // The file is rewritten even when the key already exists.
  return Modify([&](TRegistryTree& t, std::string& e) { return t.CreateKey(key, &e); });
}

bool TRegistryStore::WriteValue(std::string_view key, std::string_view name, const TRegValue& value) {
  return Modify([&](TRegistryTree& t, std::string& e) { return t.WriteValue(key, name, value, &e); });
}

bool TRegistryStore::WriteString(std::string_view key, std::string_view name, std::string_view text) {
  TRegValue v;
  v.Type = TRegValueType::String;
  v.Text = text;
  return WriteValue(key, name, v);
}

bool TRegistryStore::WriteDWord(std::string_view key, std::string_view name, uint32_t value) {
  TRegValue v;
  v.Type = TRegValueType::DWord;
  v.Number = value;
  return WriteValue(key, name, v);
}

bool TRegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  return Modify([&](TRegistryTree& t, std::string& e) {
    // A missing value is reported as a failure, and Modify then writes nothing.
    if (t.DeleteValue(key, name)) return true;
    e = "There is no value \"" + std::string(name) + "\" in the key \"" + std::string(key) + "\"";
    return false;
  });
}

bool TRegistryStore::DeleteKey(std::string_view key) {
  return Modify([&](TRegistryTree& t, std::string& e) {
    // False covers a missing key, a malformed path and the root alike; all three get the message
    // below.
    if (t.DeleteKey(key)) return true;
    e = "There is no key \"" + std::string(key) + "\" to delete";
    return false;
  });
}

}  // namespace platform
