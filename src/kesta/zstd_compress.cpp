#include "kesta/zstd_compress.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "kesta/kesta_utils.h"

namespace {
using RawBuffer = std::unique_ptr<uint8_t, decltype(&std::free)>;
}

qint64 declaredSize(const QByteArray& frame) {
  KestaBindings& k = kestaBindings();
  RawBuffer srcBytes(copyTypeListToPoint(frame), &std::free);
  BuffDataGuard src(k.genBuffData(frame.size(), srcBytes.get()));
  srcBytes.release();
  const size_t n = k.calcFrameContentSize(src.get());
  if (n > static_cast<size_t>(std::numeric_limits<qint64>::max()))
    throw std::runtime_error("decompress: the frame declares " + std::to_string(n) + " bytes");
  return static_cast<qint64>(n);
}

NativeBytes decompressNative(const QByteArray& frame, qint64 maxSize) {
  KestaBindings& k = kestaBindings();
  RawBuffer srcBytes(copyTypeListToPoint(frame), &std::free);
  BuffDataGuard src(k.genBuffData(frame.size(), srcBytes.get()));
  srcBytes.release();
  const size_t n = k.calcFrameContentSize(src.get());
  if (n > static_cast<size_t>(std::numeric_limits<qsizetype>::max()) || n > static_cast<size_t>(maxSize))
    throw std::runtime_error("decompress: the frame declares " + std::to_string(n) + " bytes, more than " +
                             std::to_string(maxSize));
  NativeBytes out;
  out.data.reset(allocateNative(n));
  out.size = n;
  adviseHugePages(out.data.get(), n);
  // The record does not own the buffer: `out` frees it.
  const BuffData dst = k.genBuffData(static_cast<intptr_t>(n), out.data.get());
  const size_t m = k.decompress(dst, src.get());
  if (m != n)
    throw std::runtime_error("decompress: the frame declares " + std::to_string(n) + " bytes but holds " +
                             std::to_string(m));
  return out;
}

QByteArray decompress(const QByteArray& frame, qint64 maxSize) {
  const NativeBytes bytes = decompressNative(frame, maxSize);
  QByteArray out(static_cast<qsizetype>(bytes.size), Qt::Uninitialized);
  std::memcpy(out.data(), bytes.data.get(), bytes.size);
  return out;
}
