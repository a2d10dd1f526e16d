/*
 * Allocates transparent images and draws into them with a QPainter. Cutting and resizing are each
 * one drawImage call into a new image of rounded size. The target rectangle keeps the unrounded
 * size, so a side of 10.6 is drawn 10.6 wide into 11 pixels.
 */
#include "utils/image_opt.h"

#include <sys/mman.h>

#include <QPainter>
#include <cmath>
#include <stdexcept>

namespace {
// Rejects NaN, infinity, negatives and sides above 1048576 before the cast to int, which could not
// hold them all. 2.5 gives 3.
int roundSide(double v) {
  if (!std::isfinite(v) || v < 0 || v > 1 << 20) throw std::invalid_argument("image side out of range");
  return static_cast<int>(std::round(v));
}
}  // namespace

void adviseHugePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // The start is rounded up and the end down, so only whole huge pages inside the buffer are
  // advised: a buffer from 1 MB to 7 MB gives 2 MB to 6 MB.
  const uintptr_t first = (begin + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const uintptr_t last = (begin + size) & ~(kHugePageSize - 1);
  // A buffer with no whole huge page is left alone. The result is ignored because the advice
  // affects speed, not contents.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

QImage newTransparentImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
  // Must come before fill(), which is the first write to the pixels. A null image (a zero side or
  // a failed allocation) has no memory to advise.
  if (!image.isNull()) adviseHugePages(image.bits(), static_cast<size_t>(image.sizeInBytes()));
  image.fill(Qt::transparent);
  return image;
}

QImage genImageFrom(int width, int height, const std::function<void(QPainter&)>& painter) {
  QImage image = newTransparentImage(std::max(0, width), std::max(0, height));
  // An empty image cannot be painted on; the painter still runs once, on a scratch pixel.
  QImage scratch = image.isNull() ? newTransparentImage(1, 1) : QImage();
  {
    // The inner scope ends the painter before the image is returned.
    QPainter p(image.isNull() ? &scratch : &image);
    painter(p);
  }
  return image;
}

QImage cutRectImageSync(const QImage& image, const QRectF& rect) {
  const int w = roundSide(rect.width()), h = roundSide(rect.height());
  return genImageFrom(w, h, [&](QPainter& p) {
    // Default paint: opaque, nearest sampling.
    p.drawImage(QRectF(0, 0, rect.width(), rect.height()), image, rect);
  });
}

// Never suspends, so the cut is made on the calling thread.
QCoro::Task<QImage> cutRectImage(QImage image, QRectF rect) { co_return cutRectImageSync(image, rect); }

QImage resizeImageSync(const QImage& image, const QSizeF& size) {
  const int w = roundSide(size.width()), h = roundSide(size.height());
  return genImageFrom(w, h, [&](QPainter& p) {
    p.drawImage(QRectF(0, 0, size.width(), size.height()), image, QRectF(0, 0, image.width(), image.height()));
  });
}
