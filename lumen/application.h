// The application object and the handling of errors that nothing else
// caught: they are shown in the "Application error" dialog instead of ending
// the program.
#pragma once

#include <QApplication>

#include <functional>

class QString;

namespace lumen {

// Shows the "Application error" dialog for the message now (Close, Copy and,
// with the theme manager's ExceptionDisplayHalt, Halt). When the dialog
// itself cannot be shown, the failure goes to the standard error display.
void ShowException(const QString& message);

// Reports an error that escaped: with the theme manager's
// HandleApplicationExceptions the dialog is shown from the event loop once
// the current handler has returned (no second event loop inside a handler);
// otherwise the message goes to the standard error display (standard error).
void ReportApplicationException(const QString& message);

// Runs work; an exception leaving it is reported as above. False when one
// was caught.
bool FXRunGuarded(const std::function<void()>& work);

// What "Halt" does after the user confirmed: ends the process at once with
// exit status 1. Tests replace it; an empty function restores the default.
void SetHaltHandler(std::function<void()> handler);

// A QApplication whose event delivery is guarded: an exception leaving a
// slot or an event handler is reported instead of ending the program.
class FXApplication : public QApplication {
  Q_OBJECT

 public:
  FXApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace lumen
