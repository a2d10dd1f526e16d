#include "draw_engine/layer_opt/transform/utils.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/layer_opt/utils/quadrilateral.h"
#include "kesta/kesta_utils.h"
#include "kesta/kesta_worker.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "utils/image_opt.h"

namespace {

using Matrix = AffineTransform::Matrix;

// Below this share of the largest divisor a corner counts as lying on the vanishing line.
constexpr double kDivisorMargin = 1e-6;
// Where the finest sampling still shrinks the source this much, it is shrunk by area first.
constexpr double kPreShrinkBelow = 0.75;
// How far past a whole pixel a picture edge may lie and still count as on it.
constexpr double kGridSlack = 1e-3;

double divisorAt(const Matrix& m, QPointF p) { return m[3] * p.x() + m[7] * p.y() + m[15]; }

double length(QPointF d) { return std::hypot(d.x(), d.y()); }

// The plane part of a 4x4 matrix (rows and columns 0, 1 and 3) as a 3x3 one.
cv::Matx33d planeOf(const Matrix& m) {
  return cv::Matx33d(m[0], m[4], m[12],  //
                     m[1], m[5], m[13],  //
                     m[3], m[7], m[15]);
}

cv::Matx33d translation(double dx, double dy) { return cv::Matx33d(1, 0, dx, 0, 1, dy, 0, 0, 1); }

struct RenderJob {
  QImage image;
  Matrix m;
  QPointF origin;
  QSize size;
};

QImage runRender(RenderJob& job) { return renderThroughMatrix(job.image, job.m, job.origin, job.size); }

}  // namespace

QString frameRefusedText() { return S::current().shape_cannot_be_applied; }

QString resultTooLargeText() { return S::current().result_too_large.arg(kMaxResultSide); }

QString nothingVisibleText() { return S::current().nothing_would_stay_visible; }

std::array<QPointF, 4> mappedCorners(const Matrix& m, const QRectF& rect) {
  return {AffineTransform::transformByMatrix(m, rect.topLeft()), AffineTransform::transformByMatrix(m, rect.topRight()),
          AffineTransform::transformByMatrix(m, rect.bottomRight()),
          AffineTransform::transformByMatrix(m, rect.bottomLeft())};
}

bool canDrawRect(const Matrix& m, const QRectF& rect) {
  if (!AffineTransform::isUsable(m)) return false;
  const QPointF corners[4] = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
  double w[4];
  double largest = 0;
  for (int i = 0; i < 4; ++i) {
    w[i] = divisorAt(m, corners[i]);
    if (!std::isfinite(w[i])) return false;
    largest = std::max(largest, std::abs(w[i]));
  }
  // The divisor is affine, so one strict sign at the corners holds over the whole rectangle.
  const double margin = kDivisorMargin * largest;
  const bool positive = w[0] > margin && w[1] > margin && w[2] > margin && w[3] > margin;
  const bool negative = w[0] < -margin && w[1] < -margin && w[2] < -margin && w[3] < -margin;
  if (!positive && !negative) return false;
  return Quadrilateral::isRegularFrame(mappedCorners(m, rect));
}

double largestEdgeScale(const Matrix& m, const QRectF& rect) {
  const auto c = mappedCorners(m, rect);
  const double w = rect.width(), h = rect.height();
  double s = 0;
  if (w > 0) s = std::max({s, length(c[1] - c[0]) / w, length(c[2] - c[3]) / w});
  if (h > 0) s = std::max({s, length(c[3] - c[0]) / h, length(c[2] - c[1]) / h});
  return s;
}

std::array<QPointF, 4> verticalFlip(const std::array<QPointF, 4>& p) { return {p[3], p[2], p[1], p[0]}; }

std::array<QPointF, 4> horizontalFlip(const std::array<QPointF, 4>& p) { return {p[1], p[0], p[3], p[2]}; }

PictureFrame pictureFrameOf(const Matrix& m, QSizeF imageSize) {
  const QRectF rect(QPointF(0, 0), imageSize);
  if (!(imageSize.width() > 0 && imageSize.height() > 0) || !canDrawRect(m, rect))
    throw tenvo::Failure(&S::shape_cannot_be_applied);
  const auto c = mappedCorners(m, rect);
  double left = c[0].x(), right = left, top = c[0].y(), bottom = top;
  for (const QPointF& p : c) {
    left = std::min(left, p.x()), right = std::max(right, p.x());
    top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
  }
  if (!(right - left <= kMaxResultSide + 1 && bottom - top <= kMaxResultSide + 1))
    throw tenvo::Failure(&S::result_too_large, {QString::number(kMaxResultSide)});
  // Whole pixels of the outer space, so that the picture is later drawn 1:1 at a whole offset; the corners
  // come from a single-precision solve, so a hair past a pixel edge counts as on it.
  const double l = std::floor(left + kGridSlack), t = std::floor(top + kGridSlack);
  const double r = std::ceil(right - kGridSlack), b = std::ceil(bottom - kGridSlack);
  const QSize size(int(r - l), int(b - t));
  if (size.width() > kMaxResultSide || size.height() > kMaxResultSide)
    throw tenvo::Failure(&S::result_too_large, {QString::number(kMaxResultSide)});
  if (size.width() < 1 || size.height() < 1) throw tenvo::Failure(&S::nothing_would_stay_visible);
  return {QRectF(QPointF(l, t), QSizeF(size)), size};
}

QImage renderThroughMatrix(const QImage& image, const Matrix& m, QPointF origin, QSize size) {
  QImage out = newTransparentImage(size.width(), size.height());
  if (out.isNull()) {
    if (size.width() > 0 && size.height() > 0) throw std::runtime_error("out of memory for the picture");
    return out;
  }
  QImage src = toPremultipliedRgba(image);
  if (src.isNull()) return out;
  // Pixel edges: source point p lands on picture point T(-origin)·m·p.
  cv::Matx33d g = translation(-origin.x(), -origin.y()) * planeOf(m);

  const double finest = largestEdgeScale(m, QRectF(QPointF(0, 0), QSizeF(src.size())));
  cv::Mat source = constMatOf(src);
  cv::Mat shrunk;
  if (finest > 0 && finest < kPreShrinkBelow) {
    // Bilinear sampling alone would skip source pixels here: average them down first.
    const int w = std::max(1, int(std::ceil(src.width() * finest)));
    const int h = std::max(1, int(std::ceil(src.height() * finest)));
    cv::resize(source, shrunk, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    const double fx = double(w) / src.width(), fy = double(h) / src.height();
    g = g * cv::Matx33d(1 / fx, 0, 0, 0, 1 / fy, 0, 0, 0, 1);
    source = shrunk;
  }
  // OpenCV samples at pixel centres: move the mapping from pixel edges to centres.
  const cv::Matx33d centred = translation(-0.5, -0.5) * g * translation(0.5, 0.5);
  cv::Mat dst = matOf(out);
  cv::warpPerspective(source, dst, cv::Mat(centred), dst.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar(0, 0, 0, 0));
  return out;
}

QCoro::Task<TrimmedPicture> renderTrimmed(QImage image, Matrix m) {
  const PictureFrame frame = pictureFrameOf(m, QSizeF(image.size()));
  RenderJob job{std::move(image), m, frame.bounds.topLeft(), frame.size};
  auto render = kestaWorkerRun(std::move(job), &runRender);
  QImage picture = co_await std::move(render);
  auto detect = detectImageValidRoi(picture);
  const QRectF valid = co_await std::move(detect);
  if (!(valid.width() >= 1 && valid.height() >= 1)) throw tenvo::Failure(&S::nothing_would_stay_visible);
  auto cut = cutRectImage(std::move(picture), valid);
  QImage trimmed = co_await std::move(cut);
  co_return TrimmedPicture{std::move(trimmed), frame.bounds.topLeft() + valid.topLeft()};
}

void paintImagePreview(QPainter& canvas, LayerImage& layer) {
  if (layer.isArchived()) return;
  const QSizeF own(layer.image().size());
  // device pixels, so a device pixel ratio above 1 picks a finer copy
  const QPolygonF poly = canvas.deviceTransform().map(QPolygonF(QRectF(QPointF(0, 0), own)));
  double scale = 1;
  if (poly.size() >= 4) {
    const std::array<QPointF, 4> c = {poly[0], poly[1], poly[2], poly[3]};
    double s = 0;
    if (own.width() > 0) s = std::max({s, length(c[1] - c[0]) / own.width(), length(c[2] - c[3]) / own.width()});
    if (own.height() > 0) s = std::max({s, length(c[3] - c[0]) / own.height(), length(c[2] - c[1]) / own.height()});
    if (std::isfinite(s) && s > 0) scale = s;
  }
  const QImage& picture = layer.paintImage(scale);
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  canvas.drawImage(QRectF(QPointF(0, 0), own), picture);
  canvas.restore();
}
