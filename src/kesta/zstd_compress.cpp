#include "kesta/zstd_compress.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "kesta/kesta_utils.h"

namespace {
using RawBuffer = std::unique_ptr<uint8_t, decltype(&std::free)>;
}

QByteArray decompress(const QByteArray& frame, qint64 maxSize) {
  KestaBindings& k = kestaBindings();
  RawBuffer srcBytes(copyTypeListToPoint(frame), &std::free);
  BuffDataGuard src(k.genBuffData(frame.size(), srcBytes.get()));
  srcBytes.release();
  const size_t n = k.calcFrameContentSize(src.get());
  if (n > static_cast<size_t>(std::numeric_limits<qsizetype>::max()) || n > static_cast<size_t>(maxSize))
    throw std::runtime_error("decompress: the frame declares " + std::to_string(n) + " bytes, more than " +
                             std::to_string(maxSize));
  RawBuffer dstBytes(allocateNative(n), &std::free);
  BuffDataGuard dst(k.genBuffData(static_cast<intptr_t>(n), dstBytes.get()));
  dstBytes.release();
  const size_t m = k.decompress(dst.get(), src.get());
  if (m != n)
    throw std::runtime_error("decompress: the frame declares " + std::to_string(n) + " bytes but holds " +
                             std::to_string(m));
  QByteArray out(static_cast<qsizetype>(m), Qt::Uninitialized);
  adviseHugePages(out.data(), m);
  std::memcpy(out.data(), dst.get().data, m);
  return out;
}
