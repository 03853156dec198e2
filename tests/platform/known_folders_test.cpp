// Known folders and path expansion in a sandboxed environment: every variable
// they read is set (or removed) by the test and put back afterwards.
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/known_folders.h"
#include "platform/registry_store.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::EnvironmentValue;
using platform::ExpandPath;
using platform::KnownFolderPath;
using platform::TKnownFolder;
using testsupport::TTempDir;

// Sets variables for the life of the object and restores them after.
class TEnvironment {
 public:
  ~TEnvironment() {
    for (const auto& [name, old] : FSaved) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!FSaved.contains(name)) {
      const char* old = std::getenv(name.c_str());
      FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> FSaved;
};

// A home of its own and none of the variables the functions consult.
class KnownFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    FHome = FDir.File("home");
    std::filesystem::create_directories(FHome + "/.config");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "APPDATA", "LOCALAPPDATA", "TEMP",
                             "TMP", "PROGRAMFILES", "USERPROFILE", "appdata", "temp"}) {
      FEnv.Set(name, std::nullopt);
    }
    FEnv.Set("HOME", FHome);
    FEnv.Set("TMPDIR", FDir.File("tmp"));
    // The shell folder keys come from stores of the sandbox only.
    FEnv.Set("VELLORO_REGISTRY_USER", FDir.File("user.store"));
    FEnv.Set("VELLORO_REGISTRY_MACHINE", FDir.File("machine.store"));
  }

  TTempDir FDir;
  TEnvironment FEnv;
  std::string FHome;
};

TEST_F(KnownFoldersTest, DefaultsUnderHome) {
  const std::map<TKnownFolder, std::string> expected = {
      {TKnownFolder::RoamingAppData, FHome + "/.config"},
      {TKnownFolder::LocalAppData, FHome + "/.local/share"},
      {TKnownFolder::Temp, FDir.File("tmp")},
      {TKnownFolder::ProgramFiles, "/opt"},
      {TKnownFolder::Home, FHome},
      {TKnownFolder::Desktop, FHome + "/Desktop"},
      {TKnownFolder::Documents, FHome + "/Documents"},
      {TKnownFolder::Downloads, FHome + "/Downloads"},
      {TKnownFolder::Music, FHome + "/Music"},
      {TKnownFolder::Pictures, FHome + "/Pictures"},
      {TKnownFolder::Videos, FHome + "/Videos"},
      {TKnownFolder::Applications, FHome + "/.local/share/applications"},
      {TKnownFolder::Runtime, FDir.File("tmp")},
  };
  for (const auto& [folder, path] : expected) {
    SCOPED_TRACE(static_cast<int>(folder));
    EXPECT_EQ(KnownFolderPath(folder), path);
  }
  FEnv.Set("TMPDIR", std::nullopt);
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Temp), "/tmp");
  FEnv.Set("HOME", FHome + "/");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Home), FHome);  // never a trailing "/"
}

TEST_F(KnownFoldersTest, XdgSettingsCountOnlyWhenAbsolute) {
  FEnv.Set("XDG_CONFIG_HOME", "/srv/config/");
  FEnv.Set("XDG_DATA_HOME", "/srv/data");
  FEnv.Set("XDG_RUNTIME_DIR", "/run/user/4711");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::RoamingAppData), "/srv/config");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::LocalAppData), "/srv/data");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Applications), "/srv/data/applications");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Runtime), "/run/user/4711");

  FEnv.Set("XDG_CONFIG_HOME", "relative/config");
  FEnv.Set("XDG_DATA_HOME", "");
  FEnv.Set("XDG_RUNTIME_DIR", "run");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::RoamingAppData), FHome + "/.config");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::LocalAppData), FHome + "/.local/share");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Runtime), FDir.File("tmp"));
}

TEST_F(KnownFoldersTest, UserFoldersComeFromUserDirsFile) {
  testsupport::WriteFileText(FHome + "/.config/user-dirs.dirs",
                             "# written by xdg-user-dirs-update\n"
                             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                             "XDG_MUSIC_DIR=\"/srv/Musik/\"\n"
                             "XDG_DOWNLOAD_DIR=\"relative/Downloads\"\n"
                             "XDG_PICTURES_DIR=\"$HOME/My\\ Pictures\"\n"
                             "XDG_VIDEOS_DIR=\"$HOMEVideos\"\n");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Desktop), FHome + "/Schreibtisch");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Music), "/srv/Musik");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Downloads), FHome + "/Downloads");  // relative: ignored
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Pictures), FHome + "/My Pictures");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Videos), FHome + "/Videos");
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Documents), FHome + "/Documents");  // not in the file

  // The file lives in the configuration folder, wherever that is.
  FEnv.Set("XDG_CONFIG_HOME", FDir.File("elsewhere"));
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Desktop), FHome + "/Desktop");
}

TEST_F(KnownFoldersTest, HomeFallsBackToThePasswordDatabase) {
  FEnv.Set("HOME", std::nullopt);
  const struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  std::string expected = pw->pw_dir;
  while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
  EXPECT_EQ(KnownFolderPath(TKnownFolder::Home), expected);
}

TEST_F(KnownFoldersTest, EnvironmentValueMapsWindowsNames) {
  const std::string config = FHome + "/.config";
  EXPECT_EQ(EnvironmentValue("APPDATA"), config);
  EXPECT_EQ(EnvironmentValue("AppData"), config);
  EXPECT_EQ(EnvironmentValue("LOCALAPPDATA"), FHome + "/.local/share");
  EXPECT_EQ(EnvironmentValue("temp"), FDir.File("tmp"));
  EXPECT_EQ(EnvironmentValue("TMP"), FDir.File("tmp"));
  EXPECT_EQ(EnvironmentValue("ProgramFiles"), "/opt");
  EXPECT_EQ(EnvironmentValue("USERPROFILE"), FHome);
  EXPECT_EQ(EnvironmentValue("VELLORO_NO_SUCH_NAME"), std::nullopt);
  EXPECT_EQ(EnvironmentValue(""), std::nullopt);

  // A variable that is really set wins over the mapping.
  FEnv.Set("APPDATA", "/mnt/roaming");
  FEnv.Set("VELLORO_TEST_VALUE", "");
  EXPECT_EQ(EnvironmentValue("APPDATA"), "/mnt/roaming");
  EXPECT_EQ(EnvironmentValue("appdata"), config);  // the lookup of the real one keeps case
  EXPECT_EQ(EnvironmentValue("VELLORO_TEST_VALUE"), "");
}

TEST_F(KnownFoldersTest, ExpandsPercentReferences) {
  const std::string config = KnownFolderPath(TKnownFolder::RoamingAppData);
  const std::string temp = KnownFolderPath(TKnownFolder::Temp);
  FEnv.Set("VELLORO_SLASHED", "/data/");
  struct TCase {
    std::string Path, Expected;
  };
  const TCase cases[] = {
      {"%APPDATA%/Brennick Software/Velloro", config + "/Brennick Software/Velloro"},
      {"%TEMP%/", temp + "/"},
      {"%temp%\\x", temp + "\\x"},
      {"%VELLORO_SLASHED%/a", "/data/a"},     // no "//"
      {"%VELLORO_SLASHED%a", "/data/a"},      // nothing to drop for
      {"%VELLORO_SLASHED%", "/data/"},
      {"%NOPE%/x", "%NOPE%/x"},               // unknown names stay
      {"%NOPE%TEMP%", "%NOPE%TEMP%"},         // the scan goes on after the closing "%"
      {"%NOPE%%TEMP%", "%NOPE%" + temp},
      {"100%", "100%"},
      {"%%", "%%"},
      {"%TMP%|%TMP%", temp + "|" + temp},
      {"no references", "no references"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExpandPath(c.Path), c.Expected);
  }
}

TEST_F(KnownFoldersTest, ExpandsShellFoldersFromStoresThenTheCommonNames) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  platform::TRegistryStore machine(platform::TRegistryRoot::LocalMachine);
  platform::TRegistryStore user(platform::TRegistryRoot::CurrentUser);
  ASSERT_TRUE(machine.WriteString(key, "My Music", "/srv/music/")) << machine.LastError();
  ASSERT_TRUE(user.WriteString(key, "My Music", "/home/music")) << user.LastError();
  ASSERT_TRUE(user.WriteString(key, "Personal", "/data/docs")) << user.LastError();
  platform::TRegValue expand;
  expand.Type = platform::TRegValueType::ExpandString;
  expand.Text = "%APPDATA%/Stuff";
  ASSERT_TRUE(user.WriteValue(key, "Stuff", expand)) << user.LastError();

  struct TCase {
    std::string Path, Expected;
  };
  const TCase cases[] = {
      {"shell:My Music/a.mp3", "/srv/music/a.mp3"},  // the machine's wins; its "/" dropped
      {"shell:my music", "/srv/music/"},
      {"SHELL:Personal/x", "/data/docs/x"},
      {"shell:Stuff", FHome + "/.config/Stuff"},
      {"shell:Desktop", FHome + "/Desktop"},
      {"shell:My Pictures\\p.jpg", FHome + "/Pictures\\p.jpg"},
      {"shell:Local AppData/v", FHome + "/.local/share/v"},
      {"shell:Start Menu", FHome + "/.local/share/applications"},
      {"shell:Unknown/x", "shell:Unknown/x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExpandPath(c.Path), c.Expected);
  }
}

}  // namespace
