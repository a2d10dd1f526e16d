#pragma once
// Shared helpers of the test programs.

#include <QCoroTask>
#include <QString>
#include <exception>
#include <optional>

// A photo of the test set unpacked by scripts/setup ("astronaut.png"); fails the test when missing.
QString photoPath(const QString& name);
// A small file in tests/fixtures.
QString fixturePath(const QString& name);

// Runs a task to completion in a local event loop (tests only) and returns its value or rethrows.
template <typename T>
T runTask(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}
inline void runTask(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }
