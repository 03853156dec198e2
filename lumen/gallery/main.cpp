// lumen-gallery [--light | --dark]: shows every Lumen control. Without an
// option the gallery follows the desktop's light or dark preference.
#include <QApplication>

#include "lumen/gallery/gallery_window.h"
#include "lumen/theme_manager.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const platform::TCommandLine commandLine = platform::TCommandLine::FromProcess();
  if (commandLine.HasParameter("dark")) lumen::ThemeManager().SetDarkThemeMode(lumen::FXDarkSetting::ForceDark);
  if (commandLine.HasParameter("light")) lumen::ThemeManager().SetDarkThemeMode(lumen::FXDarkSetting::ForceLight);
  auto window = lumen::CreateGalleryWindow();
  window->show();
  return application.exec();
}
