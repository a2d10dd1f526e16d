/*
 * Inflates one zstd frame through the native kesta bindings. Both decompress functions take the
 * same path: wrap the frame without copying it, have its declared size checked, allocate exactly
 * that much, inflate into it and compare the count written. They differ only in the buffer they
 * hand back.
 */
#include "kesta/zstd_compress.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "kesta/kesta_utils.h"

namespace {
// A record over the frame's own bytes, which kesta only reads; the record frees nothing.
BuffData borrow(KestaBindings& k, const QByteArray& frame) {
  return k.genBuffData(frame.size(), reinterpret_cast<uint8_t*>(const_cast<char*>(frame.constData())));
}

size_t checkedSize(KestaBindings& k, BuffData src, qint64 maxSize) {
  const size_t n = k.calcFrameContentSize(src);
  // Compared while still unsigned, so that a size beyond qsizetype is refused before decompress
  // narrows it for QByteArray.
  if (n > static_cast<size_t>(std::numeric_limits<qsizetype>::max()) || n > static_cast<size_t>(maxSize))
    throw std::runtime_error("decompress: the frame declares " + std::to_string(n) + " bytes, more than " +
                             std::to_string(maxSize));
  return n;
}

void inflateInto(KestaBindings& k, BuffData src, uint8_t* dst, size_t n) {
  const size_t m = k.decompress(k.genBuffData(static_cast<intptr_t>(n), dst), src);
  // A shorter result would leave the tail of the buffer unwritten, so only an exact count passes.
  if (m != n)
    throw std::runtime_error("decompress: the frame declares " + std::to_string(n) + " bytes but holds " +
                             std::to_string(m));
}
}  // namespace

qint64 declaredSize(const QByteArray& frame) {
  KestaBindings& k = kestaBindings();
  const size_t n = k.calcFrameContentSize(borrow(k, frame));
  if (n > static_cast<size_t>(std::numeric_limits<qint64>::max()))
    throw std::runtime_error("decompress: the frame declares " + std::to_string(n) + " bytes");
  return static_cast<qint64>(n);
}

NativeBytes decompressNative(const QByteArray& frame, qint64 maxSize) {
  KestaBindings& k = kestaBindings();
  const BuffData src = borrow(k, frame);
  const size_t n = checkedSize(k, src, maxSize);
  NativeBytes out;
  out.data.reset(allocateNative(n));
  out.size = n;
  // The buffer already belongs to out, so a throw here frees it.
  inflateInto(k, src, out.data.get(), n);
  return out;
}

QByteArray decompress(const QByteArray& frame, qint64 maxSize) {
  KestaBindings& k = kestaBindings();
  const BuffData src = borrow(k, frame);
  const size_t n = checkedSize(k, src, maxSize);
  // Left unfilled because inflateInto writes all n bytes or throws.
  QByteArray out(static_cast<qsizetype>(n), Qt::Uninitialized);
  // Fresh pages are slow to fault in one by one on some machines; large ones come in whole.
  adviseHugePages(out.data(), n);
  inflateInto(k, src, reinterpret_cast<uint8_t*>(out.data()), n);
  return out;
}
