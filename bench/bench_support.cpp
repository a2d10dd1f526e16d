#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "draw_engine/layer_opt/utils/image_mat.h"

QString benchPhotoPath(const QString& name) { return QStringLiteral(TENVO_PHOTO_DIR "/") + name; }

const QImage& benchBigPhoto() {
  static const QImage image = [] {
    const QImage src = QImage(benchPhotoPath("astronaut.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (src.isNull()) throw std::runtime_error("missing test photo astronaut.png (run scripts/setup)");
    QImage big = newPremultipliedRgba(4000, 3000);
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
  return 0;
}
