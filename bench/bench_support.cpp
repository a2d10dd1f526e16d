/*
 * Runs a whole benchmark program: main builds the application, lets Google Benchmark run what the
 * linked sources registered, then takes the shared state down in a fixed order. Scenes handed to
 * dropAfterTheRun stay alive between benchmarks and go before the open project does. The photo and
 * the support folder are built on first use and shared from then on.
 */
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QThreadPool>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/operate/operate.h"
#include "platform/preference_store.h"
#include "run_task.h"
#include "storage/path_utils.h"

namespace {
std::vector<std::shared_ptr<void>>& heldForTheRun() {
  static std::vector<std::shared_ptr<void>> held;
  return held;
}
}  // namespace

void dropAfterTheRun(std::shared_ptr<void> holder) { heldForTheRun().push_back(std::move(holder)); }

QString benchPhotoPath(const QString& name) { return QStringLiteral(TENVO_PHOTO_DIR "/") + name; }

const QImage& benchBigPhoto() {
  static const QImage image = [] {
    // A file that cannot be read gives a null image, and converting it keeps it null, so the one
    // check below covers both steps.
    const QImage src = QImage(benchPhotoPath("astronaut.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (src.isNull()) throw std::runtime_error("missing test photo astronaut.png (run scripts/setup)");
    QImage big = newPremultipliedRgba(4000, 3000);
    // A matrix over the pixels of big. Its size and type already fit the result, so resize writes
    // straight into the image instead of allocating its own buffer.
    cv::Mat dst = matOf(big);
    cv::resize(constMatOf(src), dst, dst.size(), 0, 0, cv::INTER_CUBIC);
    return big;
  }();
  return image;
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Newest first, as statics would go, then the document, before the application.
  while (!heldForTheRun().empty()) heldForTheRun().pop_back();
  setOpenProject(nullptr);
  // Tasks still in the pool end here, while app exists; it is destroyed on return.
  QThreadPool::globalInstance()->waitForDone();
  return 0;
}

QTemporaryDir& benchSupportDir(const char* pattern) {
  static QTemporaryDir dir(QDir::current().filePath(QString::fromLatin1(pattern)));
  // Runs once, so later calls neither reopen the preferences nor look at their pattern.
  static bool set = [] {
    setAppSupportPath(dir.path());
    setSharedPreferences(runTask(PreferenceStore::open(dir.filePath("prefs.ini"))));
    return true;
  }();
  (void)set;
  return dir;
}
