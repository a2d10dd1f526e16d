#include "kesta/image_encode.h"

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
  if (src.bytesPerLine() != qsizetype(src.width()) * 4) src = src.copy();
  // the library only reads the pixels; an empty image is refused there
  const ImgData view{src.width(), src.height(), 4, const_cast<uint8_t*>(src.constBits())};
  BuffDataGuard encoded(kestaBindings().ImageEncode(view, code, quality));
  return buffDataToUint8List(encoded.get());
}
