/*
 * Starts a test program: the process gets temporary data and settings folders of its own, then
 * either does the work of a requested child process or runs the tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "child_process.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // CTest runs test cases as parallel processes: each gets its own data and settings folders.
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tenvo-test-XXXXXX"));
  if (!home.isValid()) {
    fprintf(stderr, "cannot make a temporary folder for the test data\n");
    return 1;
  }
  // Set before the application object exists, so that paths looked up from then on lead into the
  // temporary folder, which outlives app.
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  QApplication app(argc, argv);
  QApplication::setApplicationName("tenvo-test");
  ::testing::InitGoogleTest(&argc, argv);
  if (const auto child = test_child::runRequested()) return *child;
  return RUN_ALL_TESTS();
}
