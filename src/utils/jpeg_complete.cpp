/*
 * Walks JPEG data with one index in two modes. Between segments it reads a marker and jumps over
 * the segment by its length; after a start-of-scan header it searches the coded data for the next
 * real marker. Reaching the end marker gives true, running out of data gives false.
 */
#include "utils/jpeg_complete.h"

#include <cstring>

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kSoi = 0xD8;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kSos = 0xDA;

// Markers with no length field after them, so the walk must not try to read one.
bool standalone(unsigned char code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

}  // namespace

bool jpegReachesItsEnd(QByteArrayView data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const qsizetype n = data.size();
  if (n < 4 || p[0] != kMarker || p[1] != kSoi) return false;
  qsizetype i = 2;
  bool inScan = false;
  while (i < n) {
    if (inScan) {
      // entropy-coded data: a marker is 0xFF followed by neither 0x00 (a stuffed byte) nor a restart
      const void* ff = std::memchr(p + i, kMarker, size_t(n - i));
      if (!ff) return false;
      i = static_cast<const unsigned char*>(ff) - p;
      if (i + 1 >= n) return false;
      const unsigned char next = p[i + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == kMarker) {
        // Before another 0xFF step one byte only, since that one may begin the marker: in FF FF D9
        // the second FF belongs to D9.
        i += next == kMarker ? 1 : 2;
        continue;
      }
      // The index stays on the 0xFF, so segment mode reads this marker next; a further scan header
      // switches back.
      inScan = false;
      continue;
    }
    if (p[i] != kMarker) return false;
    // fill bytes before a marker
    while (i < n && p[i] == kMarker) ++i;
    if (i >= n) return false;
    const unsigned char code = p[i++];
    if (code == kEoi) return true;
    if (standalone(code)) continue;
    if (code == kSoi || code == 0x00) return false;
    if (i + 2 > n) return false;
    // Big-endian, and it counts its own two bytes but not the marker: 00 10 moves the index 16
    // bytes on.
    const int length = (p[i] << 8) | p[i + 1];
    if (length < 2 || i + length > n) return false;
    i += length;
    if (code == kSos) inScan = true;
  }
  return false;
}
