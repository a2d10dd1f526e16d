#pragma once
// Helpers that a test runs as a child process of its own program, to kill it or watch it end. They are not
// test cases: the program runs one instead of its tests when the environment names it.

#include <QProcess>
#include <QProcessEnvironment>
#include <optional>

namespace test_child {
bool add(const char* name, void (*body)());
// The exit code of the child the environment names, run now; none when the tests are to run.
std::optional<int> runRequested();
// Starts this program as the child `name`, with `env`.
void start(QProcess& process, const char* name, QProcessEnvironment env = QProcessEnvironment::systemEnvironment());
// Runs the child `name` (built with the thread checker) and expects it to end on a race report naming sourceFile.
void expectRaceReport(const char* name, const char* sourceFile);
}  // namespace test_child

// TENVO_CHILD_PROCESS(Name) { body }: a child, started with test_child::start(process, "Name").
#define TENVO_CHILD_PROCESS(name)                                                                       \
  static void tenvoChild##name();                                                                       \
  [[maybe_unused]] static const bool tenvoChildAdded##name = test_child::add(#name, &tenvoChild##name); \
  static void tenvoChild##name()
