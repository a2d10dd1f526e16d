/*
 * Encodes pictures to PNG, WEBP or JPEG through the native library: as an awaited worker job,
 * directly on the calling thread, or directly while using up the picture and passing the bytes to
 * a callback. Each way settles the format code first, so an unsupported format throws before any
 * pixel is converted.
 */
#include "kesta/image_encode.h"

#include <exception>
#include <stdexcept>

#include "kesta/kesta_utils.h"
#include "kesta/kesta_worker.h"

int32_t nativeFormatCode(ExportImageFormat format) {
  switch (format) {
    case ExportImageFormat::PNG:
      return 1;
    case ExportImageFormat::WEBP:
      return 2;
    case ExportImageFormat::JPEG:
      return 0;
    case ExportImageFormat::HEIF:
      // HEIF has no code here and ends in the throw below.
      break;
  }
  throw std::runtime_error("unsupport format " + toString(format).toStdString());
}

BuffData cFuncImageEncode(ImageEncodeParams& p) { return kestaBindings().ImageEncode(p.image, p.format, p.quality); }

QCoro::Task<QByteArray> imageEncode(QImage image, ExportImageFormat format, int quality) {
  const int32_t code = nativeFormatCode(format);  // before anything is converted
  ImgDataGuard img(co_await uiImage2ImgData(image));
  BuffDataGuard encoded(co_await kestaWorkerRun(ImageEncodeParams{img.get(), code, quality}, &cFuncImageEncode));
  QByteArray bytes = buffDataToUint8List(encoded.get());
  co_return bytes;
}

QByteArray imageEncodeSync(const QImage& image, ExportImageFormat format, int quality) {
  const int32_t code = nativeFormatCode(format);
  QImage src = image;
  if (!src.isNull() && src.format() != QImage::Format_RGBA8888_Premultiplied)
    src = src.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // The library is given no row stride, so rows must be packed: a width of 100 needs exactly 400
  // bytes a row, and a picture with padded rows is copied.
  if (src.bytesPerLine() != qsizetype(src.width()) * 4) src = src.copy();
  // the library only reads the pixels; an empty image is refused there
  const ImgData view{src.width(), src.height(), 4, const_cast<uint8_t*>(src.constBits())};
  BuffDataGuard encoded(kestaBindings().ImageEncode(view, code, quality));
  return buffDataToUint8List(encoded.get());
}

namespace {
struct SinkCall {
  const std::function<void(QByteArrayView)>* use;
  std::exception_ptr failure;
};
// Called by the library with its bytes; nothing may be thrown back through it.
int32_t toUse(void* context, const uint8_t* data, size_t size) {
  auto* call = static_cast<SinkCall*>(context);
  try {
    (*call->use)(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
  } catch (...) {
    // Kept for imageEncodeConsuming, which rethrows it once the library has returned. The return
    // value is the same after a failure.
    call->failure = std::current_exception();
  }
  return 1;
}
}  // namespace

void imageEncodeConsuming(QImage& image, ExportImageFormat format, int quality,
                          const std::function<void(QByteArrayView)>& use, QImage* memoryLeft) {
  const int32_t code = nativeFormatCode(format);
  if (!image.isNull() && image.format() != QImage::Format_RGBA8888_Premultiplied)
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
  if (image.bytesPerLine() != qsizetype(image.width()) * 4) image = image.copy();
  // bits() copies a picture that is shared: the others keep theirs; an empty image is refused by the library
  const ImgData pixels{image.width(), image.height(), 4, image.isNull() ? nullptr : image.bits()};
  SinkCall call{&use, nullptr};
  try {
    kestaBindings().ImageEncodeInPlace(pixels, code, quality, &toUse, &call);
  } catch (...) {
    // The encoder works in the picture's own pixels, so they are dropped after a failure too;
    // memoryLeft is then left as it was.
    image = QImage();
    throw;
  }
  // Handed over before the rethrow below, so the caller gets the memory back even when its
  // callback threw. The pixels are no longer the picture.
  if (memoryLeft) *memoryLeft = std::move(image);
  image = QImage();
  if (call.failure) std::rethrow_exception(call.failure);
}
