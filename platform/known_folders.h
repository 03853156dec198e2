// Where things go on this machine: the folders the program and its settings
// name in the Windows manner (%APPDATA%, shell:Personal) mapped onto the XDG
// base and user folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class TKnownFolder {
  RoamingAppData,  // $XDG_CONFIG_HOME or ~/.config
  LocalAppData,    // $XDG_DATA_HOME or ~/.local/share
  Temp,            // $TMPDIR or /tmp
  ProgramFiles,    // /opt
  Home,            // $HOME, else the password database
  Desktop,         // the XDG user folders (user-dirs.dirs), else ~/Desktop ...
  Documents,
  Downloads,
  Music,
  Pictures,
  Videos,
  Applications,    // LocalAppData/applications, where .desktop files go
  Runtime,         // $XDG_RUNTIME_DIR, else Temp
};

// The folder without a trailing "/". Relative or empty XDG settings are
// ignored, as the XDG base directory rules say.
std::string KnownFolderPath(TKnownFolder folder);

// The environment variable when it is set; otherwise the Windows names the
// program's settings use, matched without regard to case: APPDATA,
// LOCALAPPDATA, TEMP, TMP, PROGRAMFILES and USERPROFILE give the folders above.
std::optional<std::string> EnvironmentValue(std::string_view name);

// Expands "%NAME%" references through EnvironmentValue (an unknown name stays
// as it is) and "shell:NAME" references through the Shell Folders key of the
// registry store (machine first, then user), else the common shell folder
// names (Desktop, Personal, My Music ...). A value followed by "/" or "\" loses
// its own trailing "/", so "%TEMP%/" does not give "//".
std::string ExpandPath(std::string_view path);

}  // namespace platform
