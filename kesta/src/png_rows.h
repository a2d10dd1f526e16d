#pragma once
// The rows the PNG writer deflates, each a filter byte (1: Sub) and its bytes less those of the pixel on the left,
// and the Adler-32 of them, on AVX2 where the processor has it.

#include <cstddef>
#include <cstdint>

namespace kesta {

// What zlib's adler32(adler, p, n) gives, for any n.
uint32_t adler32Update(uint32_t adler, const unsigned char* p, size_t n);

// Row `src` of rowBytes bytes of RGBA, filtered into out[0..rowBytes] (rowBytes + 1 bytes, the filter byte first);
// returns adler continued over those bytes.
uint32_t subFilterRow(const unsigned char* src, size_t rowBytes, unsigned char* out, uint32_t adler);

}  // namespace kesta
