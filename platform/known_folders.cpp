/*
 * Turns folder identifiers, environment names and whole path strings into concrete paths.
 * ExpandPath replaces the %NAME% references first, through EnvironmentValue, and then the shell:
 * references, through ShellFolder; both fall back on KnownFolderPath. That in turn asks the XDG
 * variables, user-dirs.dirs and the home folder. Nothing is cached, so a change to the
 * environment, the file or the registry store shows at the next call. KnownFolderPath and UserDir
 * call each other, which ends because UserDir asks only for RoamingAppData, and that never needs
 * UserDir.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/registry_store.h"

namespace platform {

namespace {

// Returns the first match at or after from, ignoring ASCII case, or npos. The size check in the
// loop also covers a from beyond the end.
size_t FindAscii(std::string_view text, std::string_view what, size_t from = 0) {
  if (what.size() > text.size()) return std::string_view::npos;
  for (size_t i = from; i + what.size() <= text.size(); ++i) {
    if (SameTextAscii(text.substr(i, what.size()), what)) return i;
  }
  return std::string_view::npos;
}

// A lone "/" stays, since an empty string would no longer name the root.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A variable that is set but empty gives an empty string, not nullopt; callers that need a real
// path test for that themselves.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// XDG settings count only when they are absolute paths.
std::optional<std::string> XdgEnv(const char* name) {
  auto v = Env(name);
  if (!v || v->empty() || v->front() != '/') return std::nullopt;
  return WithoutTrailingSlash(*v);
}

// An empty HOME counts as unset. Then the password database is asked, and "/" is the last resort,
// which UserFolder and InHome treat specially when they join paths.
std::string HomeFolder() {
  if (auto home = Env("HOME"); home && !home->empty()) return WithoutTrailingSlash(*home);
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // A user without an entry gives return code 0 with found null, so both are tested. pw_dir points
  // into buffer, and the returned string is a copy that outlives it.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return WithoutTrailingSlash(found->pw_dir);
  }
  return "/";
}

// The user folder NAME ("DESKTOP", "MUSIC") from user-dirs.dirs: lines of the
// form XDG_NAME_DIR="$HOME/Folder" or XDG_NAME_DIR="/absolute/path".
std::optional<std::string> UserDir(std::string_view name, const std::string& home) {
  // Looked up in the config folder, so XDG_CONFIG_HOME moves this file too.
  std::ifstream file(KnownFolderPath(TKnownFolder::RoamingAppData) + "/user-dirs.dirs");
  if (!file) return std::nullopt;
  const std::string wanted = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> result;
  std::string line;
  while (std::getline(file, line)) {
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.empty() || l.front() == '#') continue;
    const size_t eq = l.find('=');
    // The name must reach right up to the '=' and match in case; a line with a blank in front of
    // '=' is passed over.
    if (eq == std::string_view::npos || l.substr(0, eq) != wanted) continue;
    std::string_view v = l.substr(eq + 1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
    v = v.substr(1, v.size() - 2);
    std::string path;
    if (v.starts_with("$HOME")) {
      const std::string_view rest = v.substr(5);
      // "$HOME" must be the whole variable name: "$HOME/Music" and plain "$HOME" pass,
      // "$HOMEWORK/x" is skipped.
      if (!rest.empty() && rest.front() != '/') continue;
      path = home;
      v = rest;
    } else if (v.empty() || v.front() != '/') {
      continue;
    }
    for (size_t i = 0; i < v.size(); ++i) {
      // The backslash is dropped and the next character taken as it is, so "My\$Files" becomes
      // "My$Files". A backslash at the very end stays.
      if (v[i] == '\\' && i + 1 < v.size()) ++i;  // the file's shell-style escapes
      path += v[i];
    }
    result = WithoutTrailingSlash(path);  // the last assignment wins, as in the shell
  }
  return result;
}

std::string UserFolder(std::string_view xdgName, std::string_view fallback) {
  const std::string home = HomeFolder();
  if (auto dir = UserDir(xdgName, home)) return *dir;
  // A home of "/" is joined as an empty string, which gives "/Desktop" and not "//Desktop".
  return (home == "/" ? "" : home) + "/" + std::string(fallback);
}

std::string InHome(std::string_view sub) {
  const std::string home = HomeFolder();
  return (home == "/" ? "" : home) + std::string(sub);
}

// An ExpandString value of the store may name environment folders itself;
// shell: references are not followed from there (no loops).
std::string ExpandEnvironment(std::string_view path) {
  std::string s(path);
  size_t pos = 0;
  for (;;) {
    const size_t open = s.find('%', pos);
    if (open == std::string::npos) break;
    const size_t close = s.find('%', open + 1);
    if (close == std::string::npos) break;
    const std::string name = s.substr(open + 1, close - open - 1);
    auto value = EnvironmentValue(name);
    if (!value) {
      // Going on behind the closing '%' means it is not taken as the start of another reference.
      // In "%X%APPDATA%" with X unknown, the rest has just one '%' left and the text stays as it
      // is.
      pos = close + 1;
      continue;
    }
    if (close + 1 < s.size() && (s[close + 1] == '/' || s[close + 1] == '\\') && !value->empty() &&
        value->back() == '/') {
      // A value of "/" becomes empty here, so "%X%/a" gives "/a".
      value->pop_back();
    }
    const std::string reference = "%" + name + "%";
    const size_t at = FindAscii(s, reference);  // the first one, as asked; normally the one just found
    s.replace(at, reference.size(), *value);
    // Scanning goes on behind the closing "%" as it now stands.
    pos = at == open ? open + value->size() : close + 1 + value->size() - reference.size();
  }
  return s;
}

struct TShellName {
  std::string_view Name;
  TKnownFolder Folder;
};

// Names used when the store has no usable value; several may lead to one folder, as "Personal" and
// "Documents" do.
constexpr TShellName kShellNames[] = {
    {"Desktop", TKnownFolder::Desktop},
    {"Personal", TKnownFolder::Documents},
    {"Documents", TKnownFolder::Documents},
    {"My Documents", TKnownFolder::Documents},
    {"Downloads", TKnownFolder::Downloads},
    {"My Music", TKnownFolder::Music},
    {"Music", TKnownFolder::Music},
    {"My Pictures", TKnownFolder::Pictures},
    {"Pictures", TKnownFolder::Pictures},
    {"My Video", TKnownFolder::Videos},
    {"Videos", TKnownFolder::Videos},
    {"AppData", TKnownFolder::RoamingAppData},
    {"Local AppData", TKnownFolder::LocalAppData},
    {"Programs", TKnownFolder::Applications},
    {"Start Menu", TKnownFolder::Applications},
};

constexpr std::string_view kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::optional<std::string> ShellFolder(std::string_view name) {
  // The machine root is asked first, so its value wins over the user's. A value of another type
  // than the two below is passed over and the search goes on.
  for (TRegistryRoot root : {TRegistryRoot::LocalMachine, TRegistryRoot::CurrentUser}) {
    TRegistryStore store(root);
    if (auto v = store.ReadValue(kShellFoldersKey, name)) {
      // A plain String is returned literally: a %NAME% in it is not expanded, neither here nor
      // later in ExpandPath.
      if (v->Type == TRegValueType::String) return v->Text;
      if (v->Type == TRegValueType::ExpandString) return ExpandEnvironment(v->Text);
    }
  }
  for (const TShellName& s : kShellNames) {
    if (SameTextAscii(s.Name, name)) return KnownFolderPath(s.Folder);
  }
  return std::nullopt;
}

}  // namespace

std::string KnownFolderPath(TKnownFolder folder) {
  switch (folder) {
    case TKnownFolder::RoamingAppData:
      return XdgEnv("XDG_CONFIG_HOME").value_or(InHome("/.config"));
    case TKnownFolder::LocalAppData:
      return XdgEnv("XDG_DATA_HOME").value_or(InHome("/.local/share"));
    case TKnownFolder::Temp:
      // Unlike the XDG variables, TMPDIR is not required to be an absolute path.
      if (auto t = Env("TMPDIR"); t && !t->empty()) return WithoutTrailingSlash(*t);
      return "/tmp";
    case TKnownFolder::ProgramFiles:
      return "/opt";
    case TKnownFolder::Home:
      return HomeFolder();
    case TKnownFolder::Desktop:
      return UserFolder("DESKTOP", "Desktop");
    case TKnownFolder::Documents:
      return UserFolder("DOCUMENTS", "Documents");
    case TKnownFolder::Downloads:
      return UserFolder("DOWNLOAD", "Downloads");
    case TKnownFolder::Music:
      return UserFolder("MUSIC", "Music");
    case TKnownFolder::Pictures:
      return UserFolder("PICTURES", "Pictures");
    case TKnownFolder::Videos:
      return UserFolder("VIDEOS", "Videos");
    case TKnownFolder::Applications:
      return KnownFolderPath(TKnownFolder::LocalAppData) + "/applications";
    case TKnownFolder::Runtime:
      // The argument of value_or is worked out even when the variable is set; that is harmless, as
      // it only reads the environment.
      return XdgEnv("XDG_RUNTIME_DIR").value_or(KnownFolderPath(TKnownFolder::Temp));
  }
  // Reached only by a value that is none of the enumerators.
  return "/tmp";
}

std::optional<std::string> EnvironmentValue(std::string_view name) {
  // A zero byte would cut the name short at c_str(), and a different, shorter variable would be
  // looked up.
  if (!name.empty() && name.find('\0') == std::string_view::npos) {
    // The real environment comes first and is matched with case. "temp" therefore reaches the
    // table below unless a variable of just that spelling is set.
    if (auto v = Env(std::string(name).c_str())) return v;
  }
  struct TMapped {
    std::string_view Name;
    TKnownFolder Folder;
  };
  static constexpr TMapped kMapped[] = {
      {"APPDATA", TKnownFolder::RoamingAppData}, {"LOCALAPPDATA", TKnownFolder::LocalAppData},
      {"TEMP", TKnownFolder::Temp},              {"TMP", TKnownFolder::Temp},
      {"PROGRAMFILES", TKnownFolder::ProgramFiles}, {"USERPROFILE", TKnownFolder::Home},
  };
  for (const TMapped& m : kMapped) {
    if (SameTextAscii(m.Name, name)) return KnownFolderPath(m.Folder);
  }
  return std::nullopt;
}

std::string ExpandPath(std::string_view path) {
  // This has to come first, so that a shell: reference brought in by a variable's value is still
  // resolved below.
  std::string s = ExpandEnvironment(path);
  // shell:NAME runs to the next "/" or "\" or the end.
  size_t pos = 0;
  constexpr std::string_view kShell = "shell:";
  for (;;) {
    const size_t at = FindAscii(s, kShell, pos);
    if (at == std::string::npos) break;
    const size_t nameStart = at + kShell.size();
    size_t nameEnd = s.find_first_of("/\\", nameStart);
    if (nameEnd == std::string::npos) nameEnd = s.size();
    // In "shell:Personal/a.txt" the name runs from 6 to 14, which leaves "Personal".
    auto value = ShellFolder(std::string_view(s).substr(nameStart, nameEnd - nameStart));
    if (!value) {
      // An unknown name stays, and only its "shell:" is skipped, so in "shell:shell:Music" the
      // second reference is still found.
      pos = nameStart;
      continue;
    }
    if (nameEnd < s.size() && !value->empty() && value->back() == '/') value->pop_back();
    s.replace(at, nameEnd - at, *value);
    // Scanning resumes behind the inserted value, so a "shell:" inside it is not expanded and the
    // loop cannot run forever.
    pos = at + value->size();
  }
  return s;
}

}  // namespace platform
