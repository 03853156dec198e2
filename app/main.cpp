// velloro [FILE...]: the tag editor's window. The first argument that names
// an existing regular file is opened; the others are ignored.
#include <QCoreApplication>
#include <QStringList>

#include <string>
#include <vector>

#include "app/form_main.h"
#include "lumen/application.h"
#include "platform/command_line.h"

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
  window.show();
  return QApplication::exec();
}
