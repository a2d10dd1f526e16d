#pragma once
// Encoding an image as a PNG, WEBP or JPEG file. imageEncode: UI thread, the encoding runs on the worker;
// imageEncodeSync: any thread, the encoding runs on the caller's.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <functional>

#include "kesta.h"
#include "utils/export_image_format.h"

// The library's encoder code of a format; throws std::runtime_error "unsupport format ..." for HEIF.
int32_t nativeFormatCode(ExportImageFormat format);

// A complete file of the format. quality (0 to 100) applies to JPEG and WEBP.
QCoro::Task<QByteArray> imageEncode(QImage image, ExportImageFormat format, int quality);
// The same bytes, made on the calling thread; a premultiplied RGBA image is read in place, not copied.
QByteArray imageEncodeSync(const QImage& image, ExportImageFormat format, int quality);
// The same bytes again, handed to `use` while they last, made without a copy of the pixels: the encoder rewrites
// the image's own (premultiplied RGBA; any other is converted first), which holds no picture afterwards (it is
// made null). With `memoryLeft`, that takes the rewritten image once the bytes are used, for a caller that reuses
// its memory: its pixels are no picture. Any thread.
void imageEncodeConsuming(QImage& image, ExportImageFormat format, int quality,
                          const std::function<void(QByteArrayView)>& use, QImage* memoryLeft = nullptr);

// Built on the UI thread and handed to the worker; its buffers are not touched until the answer arrives.
struct ImageEncodeParams {
  ImgData image;
  int32_t format;
  int quality;
};
BuffData cFuncImageEncode(ImageEncodeParams& p);  // worker thread
