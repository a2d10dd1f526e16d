#pragma once
// Shared set-up of the benchmark programs: a Qt application (offscreen) around Google Benchmark.

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <utility>

QString benchPhotoPath(const QString& name);

// The program's own support folder on the project's disk (the working folder, not a memory file system), with
// its preferences; made on the first call, its name from `pattern` ("pages_bench_XXXXXX").
QTemporaryDir& benchSupportDir(const char* pattern);

// The astronaut enlarged to 4000 × 3000 (12 megapixels), premultiplied RGBA; made once per program.
const QImage& benchBigPhoto();

// Held until the last benchmark has run, then dropped while the application and the program's statics still
// exist: what a scene holds (a document, its layers' files) must not outlive them.
void dropAfterTheRun(std::shared_ptr<void> holder);
template <typename T, typename... Args>
T& heldForTheRun(Args&&... args) {
  auto held = std::make_shared<T>(std::forward<Args>(args)...);
  dropAfterTheRun(held);
  return *held;
}
