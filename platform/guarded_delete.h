// Removing a folder tree, for the uninstaller, with guards against removing
// anything it must not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct TDeleteReport {
  bool Refused = false;
  std::string Refusal;  // why, when refused; nothing was touched then
  bool Missing = false;  // the path did not exist: nothing to do, a success
  uint64_t Removed = 0;  // entries removed (files, links, folders, the path itself)
  // Entries that could not be removed: path and reason.
  std::vector<std::pair<std::string, std::string>> Failures;
  bool Success() const { return !Refused && Failures.empty(); }
};

// Why `path` must not be deleted, or nullopt when it may be. Refused are:
//  - paths that are not absolute and canonical (".", "..", "//", or a
//    symbolic link anywhere in them, the last part included; one trailing '/'
//    is fine);
//  - "/" and every folder right under it;
//  - the home folder and everything above it;
//  - the XDG base folders ($XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME,
//    $XDG_STATE_HOME or their defaults, ~/.local, ~/.local/bin,
//    $XDG_RUNTIME_DIR, $XDG_DATA_DIRS, $XDG_CONFIG_DIRS) and the user folders
//    (~/Desktop, ~/Documents, ~/Music, ... and those user-dirs.dirs names),
//    and every folder above one of them;
//  - system folders: the top-level ones and /usr/*, /usr/local/*, /var/*,
//    and anything inside /proc, /sys and /dev.
// Folders inside these (~/.config/velloro, /opt/velloro, /tmp/x) may go.
std::optional<std::string> DeleteRefusal(const std::string& path);

// Deletes `path` (a folder with everything in it, or a single file) when
// DeleteRefusal allows it. The walk never follows a symbolic link (a link in
// the tree is removed as a link; its target stays), never enters another
// file system (a mount point in the tree is a failure and stays), goes at
// most 256 folders deep (deeper ones are failures) and uses no recursion.
// What cannot be removed is listed in Failures and the folders holding it
// stay; everything else goes. A missing path is a success with Removed = 0.
TDeleteReport DeleteTreeGuarded(const std::string& path);

}  // namespace platform
