/*
 * Moves pixels and file bytes between Qt objects and malloc'ed buffers that the native library can
 * work on. Buffers come from allocateNative(), are wrapped into records by the library's
 * genImgData or genBuffData, and go back through releaseImgData() or releaseBuffData(), usually by
 * way of a guard. Until the record exists, the function that allocated the buffer must free it on
 * failure. Native calls go through kestaBindings(), which keeps one instance per thread.
 */
#include "kesta/kesta_utils.h"

#include <QFile>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "kesta/kesta_worker.h"
#include "utils/app_assets.h"

namespace {
// The cast is explicit because brace initialisation, as in Point4{...}, refuses an implicit
// narrowing from double to float.
float f(double v) { return static_cast<float>(v); }
}  // namespace

uint8_t* allocateNative(size_t size) {
  void* p = nullptr;
  if (size >= 2 * kHugePageSize) {
    // Large buffers (pixels of a photo, the model) start on a huge page; free() releases them too.
    const size_t rounded = (size + kHugePageSize - 1) & ~(kHugePageSize - 1);
    // aligned_alloc wants a size that is a multiple of the alignment. The mask rounds up correctly
    // for a power of two: with pages of 2 MiB, 5 MiB would become 6 MiB.
    p = std::aligned_alloc(kHugePageSize, rounded);
    if (p) adviseHugePages(p, rounded);
  } else {
    // malloc(0) may give nullptr; keep every buffer a real allocation.
    p = std::malloc(size == 0 ? 1 : size);
  }
  if (!p) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

KestaBindings& kestaBindings() {
  thread_local std::unique_ptr<KestaBindings> bindings;
  // The pointer is set once openDefault() has succeeded, so after a failure the next call on this
  // thread tries again.
  if (!bindings) bindings = std::make_unique<KestaBindings>(KestaBindings::openDefault());
  return *bindings;
}

uint8_t* copyTypeListToPoint(const uint8_t* bytes, size_t size) {
  uint8_t* p = allocateNative(size);
  // memcpy must not be given a null pointer even for zero bytes, and an empty source may have one.
  if (size) std::memcpy(p, bytes, size);
  return p;
}

uint8_t* copyTypeListToPoint(const QByteArray& bytes) {
  return copyTypeListToPoint(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

ImgData uiImage2ImgDataSync(const QImage& image) {
  const QImage src = image.format() == QImage::Format_RGBA8888_Premultiplied
                         ? image
                         : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const auto w = static_cast<size_t>(std::max(0, src.width()));
  const auto h = static_cast<size_t>(std::max(0, src.height()));
  const size_t row = w * 4;
  uint8_t* data = allocateNative(row * h);
  // Rows are copied one by one because a QImage may pad its lines, while the native buffer is
  // packed at 4 bytes per pixel. A null image copies no rows and yields a 0x0 record.
  for (size_t y = 0; y < h; ++y) std::memcpy(data + y * row, src.constScanLine(static_cast<int>(y)), row);
  try {
    return kestaBindings().genImgData(static_cast<intptr_t>(w), static_cast<intptr_t>(h), 4, data);
  } catch (...) {
    // No guard owns the buffer yet, so it would leak if the library could not be opened or
    // reported an error.
    std::free(data);
    throw;
  }
}

QCoro::Task<ImgData> uiImage2ImgData(QImage image) { co_return uiImage2ImgDataSync(image); }

QImage imgData2UiImageSync(ImgData img) {
  // The width limit keeps the bytes of a row, width * 4, within an int.
  if (img.width < 0 || img.height < 0 || img.width > INT_MAX / 4 || img.height > INT_MAX)
    throw std::runtime_error("imgData2UiImage: bad size " + std::to_string(img.width) + "x" +
                             std::to_string(img.height));
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  if (w == 0 || h == 0) return QImage();
  if (!img.data) throw std::runtime_error("imgData2UiImage: no pixel buffer");
  QImage out(w, h, QImage::Format_RGBA8888_Premultiplied);
  // QImage reports a failed allocation as a null image, not as an exception.
  if (out.isNull()) throw std::bad_alloc();
  adviseHugePages(out.bits(), static_cast<size_t>(out.sizeInBytes()));
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), img.data + static_cast<size_t>(y) * row, row);
  return out;
}

QCoro::Task<QImage> imgData2UiImage(ImgData img) { co_return imgData2UiImageSync(img); }

QByteArray buffDataToUint8List(BuffData buff) {
  // Size is tested before the pointer, so an empty buffer with a null pointer is no error.
  if (buff.size == 0) return QByteArray();
  if (!buff.data) throw std::runtime_error("buffDataToUint8List: no buffer");
  if (buff.size > static_cast<size_t>(std::numeric_limits<qsizetype>::max()))
    throw std::runtime_error("buffDataToUint8List: buffer too large");
  return QByteArray(reinterpret_cast<const char*>(buff.data), static_cast<qsizetype>(buff.size));
}

QString modelAssetPath() {
  const QString path = assetFilePath(QStringLiteral("params/ibr.pth"));
  if (path.isEmpty()) throw std::runtime_error("asset params/ibr.pth not found (run scripts/setup)");
  return path;
}

BuffData loadFileSync(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
  const qint64 size = file.size();
  // Read straight into the native buffer: the model is large.
  uint8_t* data = allocateNative(static_cast<size_t>(size));
  qint64 done = 0;
  while (done < size) {
    const qint64 n = file.read(reinterpret_cast<char*>(data) + done, size - done);
    // Zero counts as failure too: a file that shrank after size() was read would otherwise keep
    // this loop running forever.
    if (n <= 0) {
      std::free(data);
      throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    done += n;
  }
  try {
    return kestaBindings().genBuffData(static_cast<intptr_t>(size), data);
  } catch (...) {
    std::free(data);
    throw;
  }
}

QCoro::Task<QImage> applyMaskToImage(QImage image, QImage mask) {
  QImage out = newTransparentImage(image.width(), image.height());
  {
    // The inner block ends the painter before the image it paints on is returned.
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, mask);
    // SourceIn replaces the mask's colours with the image's, scaled by the alpha already there: an
    // opaque pixel under mask alpha 128 ends with alpha 128. Parts the mask does not cover stay
    // transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.drawImage(0, 0, image);
  }
  co_return out;
}

// The record is passed by value, so the caller's copy keeps the old pointer and must not be
// released again.
void releaseImgData(ImgData img) { std::free(img.data); }
void releaseBuffData(BuffData buff) { std::free(buff.data); }

std::array<double, 16> getPerspectiveTransform(const std::array<QPointF, 4>& src, const std::array<QPointF, 4>& dst) {
  // Point4 buffers are allocated by us around the call, as every input buffer is.
  std::unique_ptr<Point4, decltype(&std::free)> s(static_cast<Point4*>(std::malloc(sizeof(Point4))), &std::free);
  std::unique_ptr<Point4, decltype(&std::free)> d(static_cast<Point4*>(std::malloc(sizeof(Point4))), &std::free);
  if (!s || !d) throw std::bad_alloc();
  *s = Point4{f(src[0].x()), f(src[0].y()), f(src[1].x()), f(src[1].y()),
              f(src[2].x()), f(src[2].y()), f(src[3].x()), f(src[3].y())};
  *d = Point4{f(dst[0].x()), f(dst[0].y()), f(dst[1].x()), f(dst[1].y()),
              f(dst[2].x()), f(dst[2].y()), f(dst[3].x()), f(dst[3].y())};
  const Matrix3x3 h = kestaBindings().getPerspectiveTransformBy4Point(*s, *d);
  // The native 3×3 matrix is read row by row, whereas set() below writes column by column: at(0,
  // 2) is h.m[2] and lands through set(0, 3) in m[12].
  const auto at = [&h](int r, int c) { return h.m[r * 3 + c]; };
  std::array<double, 16> m{};
  const auto set = [&m](int r, int c, double v) { m[static_cast<size_t>(c * 4 + r)] = v; };
  // rows (h00, h01, 0, h02), (h10, h11, 0, h12), (0, 0, 1, 0), (h20, h21, 0, 1)
  set(0, 0, at(0, 0)), set(0, 1, at(0, 1)), set(0, 3, at(0, 2));
  set(1, 0, at(1, 0)), set(1, 1, at(1, 1)), set(1, 3, at(1, 2));
  set(2, 2, 1.0);
  set(3, 0, at(2, 0)), set(3, 1, at(2, 1)), set(3, 3, 1.0);
  return m;
}

QRectF cFuncDetectImageValidRoi(ImgData& img) { return roiToRect(kestaBindings().DetectImageValidRoi(img)); }

QRectF roiToRect(const ImgRoi& roi) {
  // ROI corners are inclusive, hence the added 1: x0 = 2 and x1 = 5 give left 2, right 6 and width
  // 4.
  return QRectF(QPointF(static_cast<double>(roi.x0), static_cast<double>(roi.y0)),
                QPointF(static_cast<double>(roi.x1) + 1.0, static_cast<double>(roi.y1) + 1.0));
}

QCoro::Task<QRectF> detectImageValidRoi(QImage image) {
  // The guard must outlive the wait below, since the worker reads these pixels; it also frees them
  // when the job throws.
  ImgDataGuard img(co_await uiImage2ImgData(image));
  const QRectF rect = co_await kestaWorkerRun(img.get(), &cFuncDetectImageValidRoi);
  co_return rect;
}
