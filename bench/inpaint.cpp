// Inpainting: our fill beside the library's reference fills (frequency-selective reconstruction, Telea,
// Navier–Stokes) on the same holes, with the PSNR inside the holes against the untouched photo.
#include <benchmark/benchmark.h>

#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/xphoto.hpp>

#include "bench_support.h"
#include "kesta/kesta_utils.h"

namespace {
// The enumerators travel as integer benchmark arguments and Inpaint casts them back, so their
// order sets the method numbers in the benchmark names.
enum Method { Ours, FsrFast, Telea, NavierStokes };
// The values also index the four-element cache in scene(), so another kind of hole needs a larger
// array there.
enum Holes { SmallDiscs, Blob, Stroke, LargeBlob };

struct Scene {
  QImage image;  // opaque, premultiplied RGBA
  QImage mask;   // marked = opaque white
  cv::Mat bgr;
  cv::Mat hole;  // 255 = marked
};

cv::Mat bgrOf(const QImage& img) {
  // This header borrows the image's pixels with Qt's row stride; cvtColor then writes into memory
  // of its own, so the returned Mat may outlive img.
  const cv::Mat rgba(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()),
                     static_cast<size_t>(img.bytesPerLine()));
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

// 25 discs of radius 7 on a 0.5 MP photo; a 30 000-pixel blob, a stroke or a blob over 2 % of a 12 MP photo.
const Scene& scene(Holes holes) {
  // Each scene is built on first use and kept for the run; a non-null image marks it as built.
  static Scene scenes[4];
  Scene& s = scenes[holes];
  if (!s.image.isNull()) return s;
  const QSize size = holes == SmallDiscs ? QSize(866, 577) : QSize(4000, 3000);
  s.image = QImage(benchPhotoPath("coffee.png"))
                .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  s.mask = QImage(size, QImage::Format_RGBA8888_Premultiplied);
  s.mask.fill(Qt::transparent);
  QPainter p(&s.mask);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  if (holes == SmallDiscs) {
    // The fixed seed puts the discs in the same places on every run. With width 866 a centre's x
    // lies in 10 to 855, so radius 7 stays inside the photo.
    QRandomGenerator rng(7);
    for (int i = 0; i < 25; ++i)
      p.drawEllipse(QPointF(10 + rng.bounded(size.width() - 20), 10 + rng.bounded(size.height() - 20)), 7, 7);
  } else if (holes == Blob) {
    p.drawEllipse(QPointF(1800, 1400), 120, 80);  // 30 000 pixels
  } else if (holes == LargeBlob) {
    p.drawEllipse(QPointF(1800, 1400), 277, 277);
  } else {
    p.setPen(QPen(Qt::white, 70, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(500, 600), QPointF(3500, 2200));  // ~3400 px long: 2 %
  }
  // Painting must be finished before the mask's raw pixels are read below.
  p.end();
  s.bgr = bgrOf(s.image);
  const cv::Mat rgba(size.height(), size.width(), CV_8UC4, const_cast<uchar*>(s.mask.constBits()),
                     static_cast<size_t>(s.mask.bytesPerLine()));
  cv::Mat alpha;
  cv::extractChannel(rgba, alpha, 3);
  s.hole = alpha > 0;
  return s;
}

// Averages the squared error over the marked pixels and three channels: an error of 10 everywhere
// gives 100, about 28.1 dB. The 1e-9 floor keeps a perfect fill finite, at about 138 dB.
double psnrInHole(const cv::Mat& original, const cv::Mat& out, const cv::Mat& hole) {
  cv::Mat diff;
  cv::absdiff(original, out, diff);
  // Squares reach 65025, which 8-bit channels would clip at 255.
  diff.convertTo(diff, CV_64F);
  cv::Mat squared = diff.mul(diff);
  squared.setTo(0, hole == 0);
  const cv::Scalar se = cv::sum(squared);
  return 10 * std::log10(255.0 * 255.0 / std::max(1e-9, (se[0] + se[1] + se[2]) / (3.0 * cv::countNonZero(hole))));
}

void Inpaint(benchmark::State& state) {
  const auto holes = static_cast<Holes>(state.range(0));
  const auto method = static_cast<Method>(state.range(1));
  const Scene& s = scene(holes);
  cv::Mat out;
  if (method == Ours) {
    ImgDataGuard mask(uiImage2ImgDataSync(s.mask));
    for (auto _ : state) {
      state.PauseTiming();
      // The result is read back from this same buffer, so each iteration starts from a new
      // conversion of the untouched photo, made off the clock.
      ImgDataGuard img(uiImage2ImgDataSync(s.image));
      state.ResumeTiming();
      kestaBindings().Inpainting(img.get(), mask.get(), 500000, 100, 16, 500);
      state.PauseTiming();
      out = bgrOf(imgData2UiImageSync(img.get()));
      state.ResumeTiming();
    }
  } else {
    for (auto _ : state) {
      // The two libraries read masks in opposite senses: xphoto fills the zero pixels, hence the
      // inversion, while cv::inpaint fills the non-zero ones.
      if (method == FsrFast)
        cv::xphoto::inpaint(s.bgr, s.hole == 0, out, cv::xphoto::INPAINT_FSR_FAST);
      else
        cv::inpaint(s.bgr, s.hole, out, 3, method == Telea ? cv::INPAINT_TELEA : cv::INPAINT_NS);
    }
  }
  // Scores the last iteration's output, outside the timed loop.
  state.counters["psnr_dB"] = psnrInHole(s.bgr, out, s.hole);
  state.counters["marked_px"] = cv::countNonZero(s.hole);
}

// Argument order is holes, then method, matching ArgNames and the range() calls in Inpaint.
void smallHoles(benchmark::internal::Benchmark* b) {
  for (int method : {Ours, FsrFast, Telea, NavierStokes}) b->Args({SmallDiscs, method});
}
void largeHoles(benchmark::internal::Benchmark* b) {
  for (int holes : {Blob, Stroke, LargeBlob})
    for (int method : {Ours, FsrFast, Telea, NavierStokes}) b->Args({holes, method});
}
// CPU time covers the whole process, so work on other threads counts too.
BENCHMARK(Inpaint)
    ->ArgNames({"holes", "method"})
    ->Apply(smallHoles)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// The reference fills take a minute and more on 12 MP: one run each.
BENCHMARK(Inpaint)
    ->ArgNames({"holes", "method"})
    ->Apply(largeHoles)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
}  // namespace
