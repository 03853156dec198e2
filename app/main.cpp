// velloro [FILE...]: the tag editor's window. The first argument that names
// an existing regular file is opened; the others are ignored.
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QTimer>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "lumen/application.h"
#include "platform/command_line.h"

namespace {

class TFirstPaintReporter : public QObject {
 public:
  explicit TFirstPaintReporter(qint64 launchedMs) : FLaunchedMs(launchedMs) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !FReported) {
      FReported = true;
      // After the paint has been handled, so that the frame is complete.
      QTimer::singleShot(0, this, [this] {
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - FLaunchedMs;
        std::fprintf(stderr, "first-paint-ms %lld\n", static_cast<long long>(elapsed));
        QCoreApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  qint64 FLaunchedMs;
  bool FReported = false;
};

}  // namespace

int main(int argc, char** argv) {
  lumen::FXApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velloro"));
  QApplication::setOrganizationName(QStringLiteral("Brennick Software"));
  const platform::TCommandLine commandLine = platform::TCommandLine::FromProcess();
  // File names as given: the switch reading of the command line would turn
  // an absolute path's leading "/" into "-".
  std::vector<std::string> arguments;
  const QStringList given = QCoreApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(given[i].toStdString());

  TFormMain window;
  window.OpenFromCommandLine(arguments);
  window.StartAppManager(commandLine);
  // Start-up measurement (bench/startup.sh): VELLORO_EXIT_AFTER_FIRST_PAINT
  // holds the launch time in milliseconds since the epoch; the program
  // reports how long it took to the first painted frame and ends.
  const QByteArray launched = qgetenv("VELLORO_EXIT_AFTER_FIRST_PAINT");
  if (!launched.isEmpty()) {
    auto* reporter = new TFirstPaintReporter(launched.toLongLong());
    window.installEventFilter(reporter);
  }
  window.show();
  // The window the user just started takes the keyboard, so typing and
  // shortcuts work at once (a desktop without a window manager would leave
  // it without).
  window.activateWindow();
  return QApplication::exec();
}
