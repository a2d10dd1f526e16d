#pragma once
// Rendering a painter into an image, cutting a rectangle out of an image, resizing an image.
// Sizes are rounded to the nearest whole pixel (halves away from zero); scaling samples the nearest
// source pixel. Safe on any thread (QImage painting only).

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <functional>

class QPainter;

// The size of one huge page (x86-64 and arm64 with 4 KB base pages).
inline constexpr size_t kHugePageSize = size_t(2) << 20;
// Asks the kernel to back the whole 2 MB pages inside [data, data + size) with huge pages. Call it on
// fresh memory before it is first written: the first touch of a large buffer then costs far less.
void adviseHugePages(void* data, size_t size);
// A transparent premultiplied RGBA image (huge pages advised for large ones).
QImage newTransparentImage(int width, int height);

// An image of exactly width × height (premultiplied RGBA, transparent where nothing was drawn) that
// holds what the painter drew; it is called once.
QImage genImageFrom(int width, int height, const std::function<void(QPainter&)>& painter);

// The part of the image inside rect (image pixel coordinates), as an image of the rect's rounded size.
QCoro::Task<QImage> cutRectImage(QImage image, QRectF rect);
QImage cutRectImageSync(const QImage& image, const QRectF& rect);

// The whole image drawn onto (0, 0, size), as an image of the rounded size.
QImage resizeImageSync(const QImage& image, const QSizeF& size);
