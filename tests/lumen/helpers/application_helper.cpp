// A program on FXApplication whose timer slot throws: the application
// object must catch it and show (here: answer) the "Application error"
// dialog, and the program must go on to end normally.
//   application_helper dialog   the error is shown in the dialog
//   application_helper plain    HandleApplicationExceptions off: standard error
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "lumen/application.h"
#include "lumen/dialogs.h"
#include "lumen/theme_manager.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  lumen::FXApplication application(argc, argv);
  const bool plain = argc > 1 && std::strcmp(argv[1], "plain") == 0;
  lumen::FXDialogAnswers::SetFailWhenEmpty(true);
  if (plain) {
    lumen::ThemeManager().HandleApplicationExceptions = false;
  } else {
    lumen::FXDialogAnswers::PushButton(0);  // Close
  }
  QTimer::singleShot(0, &application, [] { throw std::runtime_error("thrown from a slot"); });
  // Ends the program once the dialog was answered (or at once without one).
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &application, [plain] {
    if (!plain && lumen::FXDialogAnswers::History().empty()) return;
    const lumen::FXAnsweredDialog& last = lumen::FXDialogAnswers::Last();
    std::printf("survived dialogs=%zu title=%s text=%s failures=%lld\n", lumen::FXDialogAnswers::History().size(),
                last.Title.toUtf8().constData(), last.Text.toUtf8().constData(),
                static_cast<long long>(lumen::FXDialogAnswers::Failures().size()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  poll.start(0);
  return application.exec();
}
