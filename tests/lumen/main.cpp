// The manager hands results from worker threads to the UI thread through
// Qt's event queue, and the drawn controls need a GUI application, so the
// tests run inside one. Without a display they draw offscreen.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
