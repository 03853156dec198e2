// velloro [FILE...]: the tag editor's window. The first argument that names
// an existing regular file is opened; the others are ignored.
#include <QTimer>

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
  std::vector<std::string> arguments;
  for (size_t i = 1; i <= commandLine.Count(); ++i) arguments.push_back(commandLine.GetParameter(i));

  TFormMain window;
  window.OpenFromCommandLine(arguments);
  window.StartAppManager(commandLine);
  window.show();
  return QApplication::exec();
}
