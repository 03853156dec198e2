/*
 * Decides whether a path may be removed and, if so, removes the tree under it and reports what
 * stayed. The check looks at the path text, at the path's components on disk and at a list of
 * protected folders gathered from the environment, the user's account and user-dirs.dirs. Deletion
 * runs that check first, then walks down to the target through folder descriptors, so its later
 * steps work with opened folders and single names instead of the full path. A stack of open
 * folders drives the removal: contents go before their folder, and a failure keeps the folders
 * above it.
 */
#include "platform/guarded_delete.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace platform {

namespace {

// Deeper trees are reported, not followed: each level holds a descriptor.
constexpr size_t MaxDepth = 256;

// The path must start with '/', since its first character is dropped unseen. Empty parts are kept
// so that callers can detect them: "/a//b" gives "a", "", "b", and "/" gives one empty part. The
// views point into the caller's string, which must outlive them unchanged.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  path.remove_prefix(1);  // the leading '/'
  while (true) {
    size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Lexically tidied: no "//", no "." parts, no trailing '/'. Used for the
// folders we protect, which come from the environment and may be untidy;
// ".." is left alone (realpath takes care of it).
std::string Tidy(const std::string& path) {
  std::string out;
  for (std::string_view part : SplitComponents(path)) {
    if (part.empty() || part == ".") continue;
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// A relative value counts as unset, so callers use their fallback, and whatever is returned
// non-empty can go to SplitComponents.
std::string EnvPath(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// HOME wins over the account's entry in the user database; the result is empty when neither gives
// an absolute path.
std::string HomeFolder() {
  std::string home = EnvPath("HOME");
  if (!home.empty()) return home;
  if (passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
    return pw->pw_dir;
  }
  return {};
}

// The folders of user-dirs.dirs: lines like XDG_MUSIC_DIR="$HOME/Music".
void AddUserDirs(const std::string& configHome, const std::string& home, std::vector<std::string>& out) {
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string line;
  int lines = 0;
  while (std::getline(in, line) && ++lines < 1000) {
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // "$HOME" is five characters long, so with home /home/u the value $HOME/Music becomes
    // /home/u/Music. Values that are still relative after this are dropped.
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') out.push_back(value);
  }
}

std::vector<std::string> ProtectedFolders() {
  std::vector<std::string> list;
  const std::string home = HomeFolder();
  auto xdg = [&](const char* name, const char* fallback) {
    std::string value = EnvPath(name);
    if (value.empty() && !home.empty()) value = home + fallback;
    return value;
  };
  if (!home.empty()) {
    // The default places are listed even when an XDG variable points elsewhere, so both the
    // default and the configured folder are protected.
    list.push_back(home);
    for (const char* sub : {"/.local", "/.local/bin", "/.local/lib", "/.config", "/.local/share", "/.cache",
                            "/.local/state", "/Desktop", "/Documents", "/Downloads", "/Music", "/Pictures",
                            "/Public", "/Templates", "/Videos"}) {
      list.push_back(home + sub);
    }
  }
  std::string configHome = xdg("XDG_CONFIG_HOME", "/.config");
  for (const std::string& value : {configHome, xdg("XDG_DATA_HOME", "/.local/share"),
                                   xdg("XDG_CACHE_HOME", "/.cache"), xdg("XDG_STATE_HOME", "/.local/state"),
                                   EnvPath("XDG_RUNTIME_DIR")}) {
    if (!value.empty()) list.push_back(value);
  }
  if (!configHome.empty()) AddUserDirs(configHome, home, list);
  for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
    const char* value = std::getenv(name);
    std::string_view dirs = value != nullptr ? value : "";
    while (!dirs.empty()) {
      size_t colon = dirs.find(':');
      std::string dir(dirs.substr(0, colon));
      if (!dir.empty() && dir[0] == '/') list.push_back(dir);
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  list.push_back("/etc/xdg");
  // Through links (a home folder under a linked /home) the same folder has a
  // second name; both are protected.
  size_t count = list.size();
  // The loop appends to the list it walks, so the bound is the count taken beforehand and access
  // is by index; iterators could be invalidated by push_back. A folder that realpath cannot
  // resolve, such as one that does not exist, stays protected under its tidied name only.
  for (size_t i = 0; i < count; ++i) {
    list[i] = Tidy(list[i]);
    if (char* real = ::realpath(list[i].c_str(), nullptr)) {
      if (list[i] != real) list.push_back(real);
      std::free(real);
    }
  }
  return list;
}

// Sole owner of one descriptor, with a negative value meaning none. Copying is disabled because
// two owners would close the same number twice.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  // The new descriptor must already be open when this is called: the walk opens each child
  // relative to the old one, which is closed here.
  void Reset(int fd) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }

 private:
  int FFd;
};

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

// The first rule that matches supplies the reason. The checks by name also apply to a path that
// does not exist.
std::optional<std::string> DeleteRefusal(const std::string& input) {
  if (input.empty()) return "No path was given.";
  if (input[0] != '/') return "\"" + input + "\" is not an absolute path.";
  std::string path = input;
  // Just one slash is dropped, so "/a/b//" still ends in an empty part and is refused below.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return "The root folder is never deleted.";
  auto parts = SplitComponents(path);
  for (std::string_view part : parts) {
    if (part.empty() || part == "." || part == "..") {
      return "\"" + input + "\" is not a canonical path (it contains \"//\", \".\" or \"..\").";
    }
  }
  // No symbolic link anywhere: what is checked below is then the folder that
  // would be deleted, not a name for something else.
  std::string prefix;
  // The prefix grows by one part per turn: /opt/x/y is checked as /opt, /opt/x and /opt/x/y. lstat
  // reports on a link itself, where stat would report on its target.
  for (std::string_view part : parts) {
    prefix += '/';
    prefix += part;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) break;  // the rest does not exist
      return "Cannot check " + prefix + ": " + ErrnoText(errno);
    }
    if (S_ISLNK(st.st_mode)) return "\"" + input + "\" goes through the symbolic link " + prefix + ".";
  }
  if (parts.size() == 1) return path + " is a folder of the system.";
  // Kernel file systems: removing there means removing cgroups or devices.
  if (parts[0] == "proc" || parts[0] == "sys" || parts[0] == "dev") return path + " belongs to the kernel.";
  // This refuses /usr/lib and /usr/local/bin themselves; /usr/lib/x and /usr/local/bin/x pass this
  // test.
  if ((parts.size() == 2 && (parts[0] == "usr" || parts[0] == "var")) ||
      (parts.size() == 3 && parts[0] == "usr" && parts[1] == "local")) {
    return path + " is a folder of the system.";
  }
  // Tidy needs at least the leading '/', hence the "/" in place of an unknown home.
  const std::string home = Tidy(HomeFolder().empty() ? "/" : HomeFolder());
  for (const std::string& folder : ProtectedFolders()) {
    // The '/' test makes this a comparison of whole names: /home/u/Doc is not above
    // /home/u/Documents, because the character after the common start is 'u'. The size test before
    // it keeps that index in range.
    if (folder == path || (folder.size() > path.size() && folder.starts_with(path) && folder[path.size()] == '/')) {
      if (folder == home) return path == home ? path + " is the home folder." : path + " holds the home folder.";
      return folder == path ? path + " is a folder the desktop relies on."
                            : path + " holds " + folder + ", a folder the desktop relies on.";
    }
  }
  return std::nullopt;
}

TDeleteReport DeleteTreeGuarded(const std::string& input) {
  TDeleteReport report;
  if (auto why = DeleteRefusal(input)) {
    report.Refused = true;
    report.Refusal = *why;
    return report;
  }
  std::string path = input;
  if (path.back() == '/') path.pop_back();
  // The parts are views into path, so path must not be modified from here on.
  auto parts = SplitComponents(path);

  // Down to the parent folder one step at a time without following links,
  // so a link put in place after the check above is not followed either.
  TFd parent(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent.Get() < 0) {
    report.Failures.emplace_back(path, ErrnoText(errno));
    return report;
  }
  // Stops before the last part: for /opt/x/y it opens opt and then x, which leaves parent on x,
  // and y is handled by name inside it.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string name(parts[i]);
    int fd = ::openat(parent.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        report.Missing = true;
      } else {
        report.Failures.emplace_back(path, ErrnoText(errno));
      }
      return report;
    }
    parent.Reset(fd);
  }
  const std::string last(parts.back());
  struct stat top {};
  if (::fstatat(parent.Get(), last.c_str(), &top, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      report.Missing = true;
    } else {
      report.Failures.emplace_back(path, ErrnoText(errno));
    }
    return report;
  }
  if (!S_ISDIR(top.st_mode)) {
    if (S_ISLNK(top.st_mode)) {  // appeared since the check
      report.Refused = true;
      report.Refusal = "\"" + path + "\" is a symbolic link.";
    } else if (::unlinkat(parent.Get(), last.c_str(), 0) == 0) {
      report.Removed = 1;
    } else {
      report.Failures.emplace_back(path, ErrnoText(errno));
    }
    return report;
  }

  // One open folder of the walk. The frame does not close Dir by itself; that happens when the
  // frame is popped. Failed means something inside stays, so the folder cannot be removed.
  struct TFrame {
    DIR* Dir;
    std::string Path;
    std::string Name;  // in the folder of the frame below
    bool Failed;
  };
  std::vector<TFrame> stack;
  // Marks the innermost open folder, so it may be called only while the stack is not empty.
  auto fail = [&](const std::string& where, int err) {
    report.Failures.emplace_back(where, ErrnoText(err));
    stack.back().Failed = true;
  };
  // Returns null with errno set on failure. After a successful fdopendir the descriptor belongs to
  // the DIR and closedir closes it; only when fdopendir fails is it closed here, with errno saved
  // because close may change it.
  auto openFolder = [](int at, const std::string& name) -> DIR* {
    int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      int err = errno;
      ::close(fd);
      errno = err;
    }
    return dir;
  };

  DIR* topDir = openFolder(parent.Get(), last);
  if (topDir == nullptr) {
    report.Failures.emplace_back(path, ErrnoText(errno));
    return report;
  }
  stack.push_back({topDir, path, last, false});
  // Each turn either handles one entry of the innermost folder or, at its end, closes and removes
  // that folder. Pushing a subfolder makes the next turn continue inside it; popping resumes its
  // parent where reading stopped.
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    const int frameFd = ::dirfd(frame.Dir);
    // readdir returns null both at the end and on an error; only errno tells them apart, and
    // readdir leaves it unchanged at the end.
    errno = 0;
    dirent* entry = ::readdir(frame.Dir);
    if (entry != nullptr) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string entryPath = frame.Path + "/" + name;
      struct statx sx {};
      if (::statx(frameFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0) {
        if (errno != ENOENT) fail(entryPath, errno);  // gone by itself is fine
        continue;
      }
      if (!S_ISDIR(sx.stx_mode)) {
        if (::unlinkat(frameFd, name.c_str(), 0) == 0) {
          ++report.Removed;
        } else if (errno != ENOENT) {
          fail(entryPath, errno);
        }
        continue;
      }
      // A bind mount of the same file system has the same device number, so comparing devices
      // alone would miss it. The mask tells whether the attribute is supported here; where it is
      // not, the device comparison still applies.
      bool mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                       (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
      if (mountRoot || makedev(sx.stx_dev_major, sx.stx_dev_minor) != top.st_dev) {
        report.Failures.emplace_back(entryPath, "another file system is mounted here; it is left alone");
        frame.Failed = true;
        continue;
      }
      // The top folder counts as a frame, so with 256 folders open a further subfolder is reported
      // and stays.
      if (stack.size() >= MaxDepth) {
        report.Failures.emplace_back(entryPath, "folders nested too deeply; left alone");
        frame.Failed = true;
        continue;
      }
      DIR* child = openFolder(frameFd, name);
      struct stat childStat {};
      if (child != nullptr && (::fstat(::dirfd(child), &childStat) != 0 || childStat.st_dev != top.st_dev)) {
        // Swapped for a mount point between the look and the open.
        ::closedir(child);
        report.Failures.emplace_back(entryPath, "another file system is mounted here; it is left alone");
        frame.Failed = true;
        continue;
      }
      // The test above does not call fstat for a null child, so errno is still the one openFolder
      // left.
      if (child == nullptr) {
        fail(entryPath, errno);
        continue;
      }
      stack.push_back({child, entryPath, name, false});  // `frame` is not used after this
      continue;
    }
    // Must come before the pop, because fail marks the frame on top. An unreadable folder
    // therefore counts as failed and is not removed.
    if (errno != 0) fail(frame.Path, errno);
    // The folder is read to its end: remove it unless something in it stays.
    TFrame done = std::move(stack.back());
    stack.pop_back();
    ::closedir(done.Dir);
    // After the pop the top frame is the containing folder; for the tree's own top folder that is
    // parent.
    const int at = stack.empty() ? parent.Get() : ::dirfd(stack.back().Dir);
    if (done.Failed) {
      // Hands the failure up one level without a new entry in Failures: if /t/a/b cannot be
      // removed, a and t stay too, but only b is listed.
      if (!stack.empty()) stack.back().Failed = true;
      continue;
    }
    // Removes empty folders only, so an entry created after the reading ended makes this fail, and
    // the folder is then listed and kept.
    if (::unlinkat(at, done.Name.c_str(), AT_REMOVEDIR) == 0) {
      ++report.Removed;
    } else {
      report.Failures.emplace_back(done.Path, ErrnoText(errno));
      if (!stack.empty()) stack.back().Failed = true;
    }
  }
  return report;
}

}  // namespace platform
