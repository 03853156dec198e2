// The main of the widget tests (the UI library and the editor window): they
// run inside a widget application on the offscreen platform, with the user's
// registry store, configuration and runtime folders in a private temporary
// folder, so that neither the desktop's settings, an update server from the
// environment nor a session bus can change what they see.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string sandbox = (std::filesystem::temp_directory_path() / "velloro-widget-test-XXXXXX").string();
  if (::mkdtemp(sandbox.data()) == nullptr) return 2;
  setenv("VELLORO_REGISTRY_USER", (sandbox + "/registry.store").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (sandbox + "/config").c_str(), 1);
  setenv("APPDATA", (sandbox + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", sandbox.c_str(), 1);
  setenv("VELLORO_UPDATE_ENDPOINT", "", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  int status = 0;
  {
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(sandbox, ignored);
  return status;
}
