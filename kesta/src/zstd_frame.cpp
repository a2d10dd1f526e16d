/*
 * Reads the content size a zstd frame declares, from which a caller can size the destination, and
 * decompresses into memory the caller owns; both entry points do their work inside kesta::guarded
 * and raise kesta::Error on bad input.
 */
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound
#include <zstd.h>

#include "kesta_internal.h"

namespace {
void checkBuffer(const BuffData& b, const char* what) {
  // A null pointer with size 0 passes, so each caller decides whether empty is allowed.
  if (b.size > 0 && !b.data) throw kesta::Error(std::string(what) + " has no buffer");
}
}  // namespace

extern "C" {
size_t calcFrameContentSize(BuffData frame) {
  return kesta::guarded("calcFrameContentSize", [&]() -> size_t {
    checkBuffer(frame, "frame");
    if (frame.size == 0) throw kesta::Error("empty input is not a zstd frame");
    const unsigned long long n = ZSTD_getFrameContentSize(frame.data, frame.size);
    // Both sentinels are huge unsigned values, so they must be ruled out before n is compared as a
    // size.
    if (n == ZSTD_CONTENTSIZE_UNKNOWN) throw kesta::Error("the zstd frame does not declare its content size");
    if (n == ZSTD_CONTENTSIZE_ERROR) throw kesta::Error("not a zstd frame, or its header is damaged");
    // A damaged header can claim far more than the frame's blocks could ever produce.
    const size_t frameSize = ZSTD_findFrameCompressedSize(frame.data, frame.size);
    if (ZSTD_isError(frameSize)) throw kesta::Error(std::string("damaged zstd frame: ") + ZSTD_getErrorName(frameSize));
    // Bounded by frameSize, since n describes the first frame only.
    const unsigned long long bound = ZSTD_decompressBound(frame.data, frameSize);
    if (bound == ZSTD_CONTENTSIZE_ERROR || n > bound)
      throw kesta::Error("damaged zstd frame: it declares more content than its blocks can hold");
    if (n > static_cast<unsigned long long>(SIZE_MAX)) throw kesta::Error("zstd frame content is too large");
    return static_cast<size_t>(n);
  });
}

size_t decompress(BuffData dst, BuffData src) {
  return kesta::guarded("decompress", [&]() -> size_t {
    checkBuffer(dst, "destination");
    checkBuffer(src, "source");
    if (src.size == 0) throw kesta::Error("empty input is not a zstd frame");
    // Frames back to back are all decoded, so dst.size must hold their sum.
    const size_t n = ZSTD_decompress(dst.data, dst.size, src.data, src.size);
    if (ZSTD_isError(n)) throw kesta::Error(std::string("damaged zstd frame: ") + ZSTD_getErrorName(n));
    return n;
  });
}
}
