// lumen-gallery [--light | --dark] [--press NAME] [--scroll NAME PIXELS]:
// shows every Lumen control. Without an option the gallery follows the
// desktop's light or dark preference. --press clicks the button with that
// accessible name once the window is up (a dialog, the task overlay or a
// menu then opens by itself, for screenshots); --scroll moves the scroll
// layout of that name down by the given pixels.
#include <QApplication>
#include <QScrollArea>
#include <QTimer>

#include "lumen/button.h"
#include "lumen/gallery/gallery_window.h"
#include "lumen/scroll_layout.h"
#include "lumen/theme_manager.h"
#include "platform/command_line.h"

namespace {

template <typename T>
T* FindNamed(QWidget* window, const QString& name) {
  for (T* candidate : window->findChildren<T*>()) {
    if (candidate->accessibleName() == name || candidate->objectName() == name) return candidate;
  }
  return nullptr;
}

// Brings `widget` into the gallery's visible part.
void ShowInGallery(QWidget* window, QWidget* widget) {
  if (auto* area = window->findChild<QScrollArea*>()) area->ensureWidgetVisible(widget, 50, 150);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const platform::TCommandLine commandLine = platform::TCommandLine::FromProcess();
  if (commandLine.HasParameter("dark")) lumen::ThemeManager().SetDarkThemeMode(lumen::FXDarkSetting::ForceDark);
  if (commandLine.HasParameter("light")) lumen::ThemeManager().SetDarkThemeMode(lumen::FXDarkSetting::ForceLight);
  auto window = lumen::CreateGalleryWindow();
  window->show();

  QWidget* gallery = window.get();
  const int scrollIndex = commandLine.FindParameter("scroll");
  if (scrollIndex >= 0) {
    const QString name = QString::fromStdString(commandLine.GetParameter(static_cast<size_t>(scrollIndex) + 1));
    const int pixels = QString::fromStdString(commandLine.GetParameter(static_cast<size_t>(scrollIndex) + 2)).toInt();
    QTimer::singleShot(300, gallery, [gallery, name, pixels] {
      if (auto* layout = FindNamed<lumen::FXScrollLayout>(gallery, name)) {
        ShowInGallery(gallery, layout);
        layout->SetValueY(pixels);
      }
    });
  }
  const QString press = QString::fromStdString(commandLine.GetParameterValue("press"));
  if (!press.isEmpty()) {
    QTimer::singleShot(500, gallery, [gallery, press] {
      if (auto* button = FindNamed<lumen::FXButton>(gallery, press)) {
        ShowInGallery(gallery, button);
        button->Click();
      }
    });
  }
  return application.exec();
}
