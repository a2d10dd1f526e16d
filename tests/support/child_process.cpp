/*
 * Runs a named function in a fresh process of the same test program. Static initialisers fill a
 * name table through add, start launches the program with the name in its environment, and
 * runRequested there looks it up and turns the outcome into an exit code.
 */
#include "child_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>

namespace {
constexpr char kVariable[] = "TENVO_TEST_CHILD";

// A local static is built on first use, so add works from static initialisers of other sources in
// whatever order they run.
QHash<QString, void (*)()>& children() {
  static QHash<QString, void (*)()> all;
  return all;
}
}  // namespace

namespace test_child {

bool add(const char* name, void (*body)()) {
  children().insert(QString::fromLatin1(name), body);
  return true;
}

std::optional<int> runRequested() {
  const QString name = qEnvironmentVariable(kVariable);
  if (name.isEmpty()) return std::nullopt;
  const auto body = children().value(name);
  if (!body) {
    std::fprintf(stderr, "no child process named %s\n", qPrintable(name));
    return 2;
  }
  body();
  // Expectations that fail outside a test case are gathered in the ad hoc result.
  return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0;
}

void start(QProcess& process, const char* name, QProcessEnvironment env) {
  env.insert(QString::fromLatin1(kVariable), QString::fromLatin1(name));
  process.setProcessEnvironment(env);
  process.start(QCoreApplication::applicationFilePath(), {});
}

void expectRaceReport(const char* name, const char* sourceFile) {
  QProcess child;
  start(child, name);
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray err = child.readAllStandardError();
  EXPECT_NE(child.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(err.contains("ThreadSanitizer: data race")) << err.toStdString();
  EXPECT_TRUE(err.contains(sourceFile)) << err.toStdString();
}

}  // namespace test_child
