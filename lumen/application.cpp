/*
 * Catches exceptions at the edge of the event loop and reports them in a dialog or on standard
 * error. FXApplication::notify and FXRunGuarded both go through Guarded, which hands the message
 * to ReportApplicationException; that queues ShowException or, without a dialog, prints. The halt
 * handler is process-wide state shared by SetHaltHandler and Halt.
 */
#include "lumen/application.h"

#include <QClipboard>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "lumen/dialogs.h"
#include "lumen/theme_manager.h"

namespace lumen {

namespace {

// A function-local static exists from its first use, so a handler can be set at any point of
// start-up.
std::function<void()>& HaltHandler() {
  static std::function<void()> handler;
  return handler;
}

void Halt() {
  // A replacement handler may return, and then control goes back through ShowException as after
  // any other button.
  if (HaltHandler()) {
    HaltHandler()();
    return;
  }
  // At once: no clean-up that could run into the state that failed.
  std::_Exit(1);
}

void StandardErrorDisplay(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
}

// On an exception, result keeps the value the caller gave it; only the return value tells that
// work failed.
template <typename Work>
bool Guarded(Work&& work, bool& result) {
  try {
    result = work();
    return true;
  } catch (const std::exception& error) {
    ReportApplicationException(QString::fromUtf8(error.what()));
  } catch (...) {
    ReportApplicationException(QStringLiteral("Unknown exception"));
  }
  return false;
}

}  // namespace

void SetHaltHandler(std::function<void()> handler) { HaltHandler() = std::move(handler); }

// Exceptions from the dialog itself end here. If they escaped into notify, they would be reported
// again and queue another dialog, possibly without end.
void ShowException(const QString& message) {
  try {
    FXIconDialog dialog;
    dialog.TitlebarText = QStringLiteral("Application error");
    dialog.Title = QStringLiteral("Application error");
    dialog.Text = message;
    dialog.Kind = FXDialogKind::Error;
    dialog.AddButton(QStringLiteral("Close"), {}, true, 0);
    dialog.AddButton(QStringLiteral("Copy"), QString(QChar(0xE8C8)), false, 1);
    if (ThemeManager().ExceptionDisplayHalt) dialog.AddButton(QStringLiteral("Halt"), QString(QChar(0xECE4)), false, 2);
    dialog.ButtonDefault = 0;
    dialog.ButtonCancel = 0;
    QApplication::beep();
    // The cases match the last argument of the AddButton calls above; 0, Close, needs no action
    // and falls to default.
    switch (dialog.Execute()) {
      case 1:
        QGuiApplication::clipboard()->setText(message);
        break;
      case 2:
        if (QuickDialog(QStringLiteral("Are you sure?"),
                        QStringLiteral("Are you sure you want to halt the application? Data may be lost or corrupted."),
                        FXButtons({FXStandardButton::Yes, FXStandardButton::No})) == mrYes) {
          Halt();
        }
        break;
      default: break;
    }
  } catch (const std::exception& failure) {
    StandardErrorDisplay(QStringLiteral("Could not display error.\r") + QString::fromUtf8(failure.what()));
  } catch (...) {
    StandardErrorDisplay(QStringLiteral("Could not display error.\rUnknown exception"));
  }
}

void ReportApplicationException(const QString& message) {
  if (!ThemeManager().HandleApplicationExceptions || QCoreApplication::instance() == nullptr) {
    StandardErrorDisplay(message);
    return;
  }
  // The lambda copies the message because the caller's string may be gone when the timer fires.
  // Using the application object as context runs the dialog on its thread, even when the error was
  // reported from another.
  QTimer::singleShot(0, QCoreApplication::instance(), [message] { ShowException(message); });
}

// Guarded expects a bool result, so the wrapper returns a dummy true that is then ignored.
bool FXRunGuarded(const std::function<void()>& work) {
  bool ignored = false;
  return Guarded(
      [&work] {
        work();
        return true;
      },
      ignored);
}

FXApplication::FXApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool FXApplication::notify(QObject* receiver, QEvent* event) {
  // Stays false when delivery throws, so Qt is told the event was not handled.
  bool handled = false;
  Guarded([&] { return QApplication::notify(receiver, event); }, handled);
  return handled;
}

}  // namespace lumen
