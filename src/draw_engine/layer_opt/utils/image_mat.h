#pragma once
// cv::Mat views over QImage pixels (no copy) for the pixel kernels of the operations. Any thread.

#include <QImage>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "utils/image_opt.h"

// The image in the one in-memory format; returns it unchanged (shared, no copy) when it is already in it.
inline QImage toPremultipliedRgba(const QImage& image) {
  if (image.isNull() || image.format() == QImage::Format_RGBA8888_Premultiplied) return image;
  return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// A new, uninitialised image of the given size in the in-memory format (huge pages advised for a large one, so
// that its first touch costs little); throws when it cannot be allocated.
inline QImage newPremultipliedRgba(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull() && width > 0 && height > 0) throw std::runtime_error("out of memory for an image");
  if (image.sizeInBytes() >= qsizetype(kHugePageSize)) adviseHugePages(image.bits(), size_t(image.sizeInBytes()));
  return image;
}

// A writable view over the pixels of an RGBA8888 image (detaches it).
inline cv::Mat matOf(QImage& image) {
  return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), static_cast<size_t>(image.bytesPerLine()));
}

// A view over the pixels of an RGBA8888 image that the caller only reads.
inline cv::Mat constMatOf(const QImage& image) {
  return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                 static_cast<size_t>(image.bytesPerLine()));
}
