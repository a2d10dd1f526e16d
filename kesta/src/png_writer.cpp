#include "png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "kesta_internal.h"
#include "parallel_for.h"
#include "png_rows.h"

namespace kesta {
namespace {
constexpr int kBandRows = 64;
// Bytes in one deflate block, each with Huffman codes of its own; a stored block holds no more.
constexpr size_t kBlockBytes = 65535;

static_assert(std::endian::native == std::endian::little, "the bit writer stores its word as it lies");

void put32(std::vector<uchar>& out, uint32_t v) {
  const uchar b[4] = {uchar(v >> 24), uchar(v >> 16), uchar(v >> 8), uchar(v)};
  out.insert(out.end(), b, b + 4);
}

// A chunk of type `type` with `data`.
void chunk(std::vector<uchar>& out, const char* type, const uchar* data, size_t size) {
  put32(out, static_cast<uint32_t>(size));
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  put32(out, static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(size + 4))));
}

// Deflate's bits, first bit lowest, into memory the caller made large enough.
class BitWriter {
 public:
  explicit BitWriter(uchar* out) : start_(out), out_(out) {}
  // count <= 32. Stores eight bytes where it stands, whole or not, without a branch: the memory must reach eight
  // bytes past what the writer holds.
  void put(uint32_t bits, int count) {
    acc_ |= uint64_t(bits) << filled_;
    filled_ += count;
    std::memcpy(out_, &acc_, 8);
    const int whole = filled_ >> 3;
    out_ += whole;
    acc_ >>= whole * 8;
    filled_ &= 7;
  }
  // Pads with zeros to a byte boundary and writes out what is pending.
  void align() {
    while (filled_ > 0) {
      *out_++ = static_cast<uchar>(acc_);
      acc_ >>= 8;
      filled_ = std::max(0, filled_ - 8);
    }
    acc_ = 0;
  }
  // Bytes after an align().
  void bytes(const uchar* p, size_t n) {
    std::memcpy(out_, p, n);
    out_ += n;
  }
  size_t size() const { return static_cast<size_t>(out_ - start_); }

 private:
  uchar* start_;
  uchar* out_;
  uint64_t acc_ = 0;
  int filled_ = 0;
};

// The length symbols of deflate (257 + index) for match lengths 3..258, with their extra bits.
struct LengthCodes {
  uint16_t symbol[259];
  uint8_t extraBits[259];
  uint16_t extra[259];
  LengthCodes() {
    static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int s = 0; s < 29; ++s) {
      const int last = s == 28 ? 258 : base[s + 1] - 1;
      for (int len = base[s]; len <= last && len <= 258; ++len) {
        symbol[len] = static_cast<uint16_t>(257 + s);
        extraBits[len] = static_cast<uint8_t>(bits[s]);
        extra[len] = static_cast<uint16_t>(len - base[s]);
      }
    }
  }
};
const LengthCodes& lengthCodes() {
  static const LengthCodes codes;
  return codes;
}

struct SymFreq {
  uint32_t key;  // the frequency, then the code length
  uint16_t sym;
};

// Code lengths of a minimum-redundancy code for frequencies sorted ascending, in place (Moffat and Katajainen).
void minimumRedundancy(SymFreq* a, int n) {
  if (n == 1) {
    a[0].key = 1;
    return;
  }
  a[0].key += a[1].key;
  int root = 0, leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    if (leaf >= n || a[root].key < a[leaf].key) {
      a[next].key = a[root].key;
      a[root++].key = static_cast<uint32_t>(next);
    } else {
      a[next].key = a[leaf++].key;
    }
    if (leaf >= n || (root < next && a[root].key < a[leaf].key)) {
      a[next].key += a[root].key;
      a[root++].key = static_cast<uint32_t>(next);
    } else {
      a[next].key += a[leaf++].key;
    }
  }
  a[n - 2].key = 0;
  for (int next = n - 3; next >= 0; --next) a[next].key = a[a[next].key].key + 1;
  int avail = 1, used = 0, depth = 0, root2 = n - 2, next = n - 1;
  while (avail > 0) {
    while (root2 >= 0 && static_cast<int>(a[root2].key) == depth) {
      ++used;
      --root2;
    }
    while (avail > used) {
      a[next--].key = static_cast<uint32_t>(depth);
      --avail;
    }
    avail = 2 * used;
    ++depth;
    used = 0;
  }
}

// Huffman code lengths of at most maxLen bits for freq[0..n); unused symbols get none, but two symbols at least get
// one, as a code of a single symbol is not complete.
void codeLengths(const uint32_t* freq, int n, int maxLen, uint8_t* len) {
  SymFreq syms[288];
  int used = 0;
  for (int i = 0; i < n; ++i) {
    len[i] = 0;
    if (freq[i]) syms[used++] = {freq[i], static_cast<uint16_t>(i)};
  }
  for (int i = 0; used < 2; ++i)
    if (!freq[i]) syms[used++] = {1, static_cast<uint16_t>(i)};
  std::sort(syms, syms + used, [](const SymFreq& a, const SymFreq& b) { return a.key < b.key; });
  minimumRedundancy(syms, used);
  int count[33] = {};
  for (int i = 0; i < used; ++i) ++count[std::min<uint32_t>(syms[i].key, 32)];
  // Longer codes than allowed are cut to maxLen and shorter ones lengthened until the code is complete again.
  for (int l = maxLen + 1; l <= 32; ++l) {
    count[maxLen] += count[l];
    count[l] = 0;
  }
  uint32_t total = 0;
  for (int l = maxLen; l > 0; --l) total += static_cast<uint32_t>(count[l]) << (maxLen - l);
  while (total != (1u << maxLen)) {
    --count[maxLen];
    for (int l = maxLen - 1; l > 0; --l) {
      if (count[l]) {
        --count[l];
        count[l + 1] += 2;
        break;
      }
    }
    --total;
  }
  // the most frequent symbols (at the end) get the shortest codes
  for (int l = 1, j = used; l <= maxLen; ++l)
    for (int c = count[l]; c > 0; --c) len[syms[--j].sym] = static_cast<uint8_t>(l);
}

// Canonical codes for the lengths, bit-reversed for the writer.
void canonicalCodes(const uint8_t* len, int n, uint16_t* code) {
  int perLength[16] = {};
  for (int i = 0; i < n; ++i) ++perLength[len[i]];
  perLength[0] = 0;
  int next[16] = {};
  for (int l = 1, c = 0; l < 16; ++l) {
    c = (c + perLength[l - 1]) << 1;
    next[l] = c;
  }
  for (int i = 0; i < n; ++i) {
    code[i] = 0;
    if (!len[i]) continue;
    uint32_t c = static_cast<uint32_t>(next[len[i]]++), r = 0;
    for (int b = 0; b < len[i]; ++b, c >>= 1) r = (r << 1) | (c & 1);
    code[i] = static_cast<uint16_t>(r);
  }
}

// A literal, or a match (kMatch | length) with the byte just before it, as zlib's run-length strategy finds them.
constexpr uint16_t kMatch = 0x8000;

// One block of data[0..n) (n <= kBlockBytes): runs of a byte become matches at distance one, the rest literals, under
// Huffman codes made for the block; a stored block when that would be smaller. Never the last block.
void deflateBlock(const uchar* data, size_t n, std::vector<uint16_t>& tokens, BitWriter& bits) {
  const LengthCodes& lc = lengthCodes();
  // Four tables of counts, summed after: a count waits on the last one of its table, and a photo's filtered bytes
  // repeat few values.
  uint32_t freq[4][286] = {};
  tokens.resize(n + 1);
  size_t count = 0;
  uint64_t matchBits = 0;  // of the matches' extra bits and distance codes
  for (size_t i = 0; i < n;) {
    const uchar c = data[i++];
    ++freq[count & 3][c];
    tokens[count++] = c;
    if (i + 3 > n || data[i] != c) continue;  // no run of three after it: the common case of a photo
    size_t j = i;
    const uint64_t pattern = 0x0101010101010101ull * c;
    for (;;) {
      if (j + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, data + j, 8);
        if (const uint64_t diff = w ^ pattern) {
          j += static_cast<size_t>(std::countr_zero(diff)) / 8;
          break;
        }
        j += 8;
      } else {
        while (j < n && data[j] == c) ++j;
        break;
      }
    }
    size_t run = j - i;
    while (run >= 3) {
      size_t len = std::min<size_t>(run, 258);
      if (run - len > 0 && run - len < 3) len = run - 3;  // what is left still makes a match
      tokens[count++] = static_cast<uint16_t>(kMatch | len);
      ++freq[0][lc.symbol[len]];
      matchBits += lc.extraBits[len] + 1u;
      run -= len;
      i += len;
    }
  }
  tokens[count] = kMatch;  // ends the writer's pairs of literals
  uint32_t litFreq[286];
  for (int sym = 0; sym < 286; ++sym) litFreq[sym] = freq[0][sym] + freq[1][sym] + freq[2][sym] + freq[3][sym];
  litFreq[256] = 1;  // the end of the block

  uint8_t litLen[286];
  codeLengths(litFreq, 286, 15, litLen);
  uint16_t litCode[286];
  canonicalCodes(litLen, 286, litCode);
  // Distance one is code 0; a second code of one bit completes the code.
  const uint8_t distLen[2] = {1, 1};
  int hlit = 286;
  while (hlit > 257 && !litLen[hlit - 1]) --hlit;
  constexpr int hdist = 2;

  // The code lengths, each sent with the code-length code (no repeat codes).
  uint8_t lengths[286 + hdist];
  std::memcpy(lengths, litLen, size_t(hlit));
  std::memcpy(lengths + hlit, distLen, hdist);
  const int nLengths = hlit + hdist;
  uint32_t clFreq[19] = {};
  for (int i = 0; i < nLengths; ++i) ++clFreq[lengths[i]];
  uint8_t clLen[19];
  codeLengths(clFreq, 19, 7, clLen);
  uint16_t clCode[19];
  canonicalCodes(clLen, 19, clCode);
  static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  int hclen = 19;
  while (hclen > 4 && !clLen[order[hclen - 1]]) --hclen;

  uint64_t cost = 3 + 5 + 5 + 4 + 3 * uint64_t(hclen) + matchBits;
  for (int s = 0; s < 19; ++s) cost += uint64_t(clFreq[s]) * clLen[s];
  for (int s = 0; s < 286; ++s) cost += uint64_t(litFreq[s]) * litLen[s];
  // stored: its header, at most a byte of padding, LEN and NLEN, the bytes
  if (cost >= 3 + 7 + 32 + 8 * uint64_t(n)) {
    bits.put(0, 3);
    bits.align();
    const uint32_t len = static_cast<uint32_t>(n);
    bits.put(len | ((~len & 0xffff) << 16), 32);
    bits.bytes(data, n);
    return;
  }

  bits.put(2 << 1, 3);  // not the last block; dynamic codes
  bits.put(static_cast<uint32_t>(hlit - 257), 5);
  bits.put(hdist - 1, 5);
  bits.put(static_cast<uint32_t>(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) bits.put(clLen[order[i]], 3);
  for (int i = 0; i < nLengths; ++i) bits.put(clCode[lengths[i]], clLen[lengths[i]]);
  // each literal's code with its length above it; two literals in a row go in one put (at most 30 bits)
  uint32_t lit[286];
  for (int sym = 0; sym < 286; ++sym) lit[sym] = litCode[sym] | uint32_t(litLen[sym]) << 16;
  for (size_t t = 0; t < count;) {
    const uint16_t token = tokens[t];
    if (!(token & kMatch)) {
      const uint32_t first = lit[token];
      if (!(tokens[t + 1] & kMatch)) {
        const uint32_t second = lit[tokens[t + 1]];
        bits.put((first & 0xffff) | (second & 0xffff) << (first >> 16), int((first >> 16) + (second >> 16)));
        t += 2;
      } else {
        bits.put(first & 0xffff, int(first >> 16));
        ++t;
      }
      continue;
    }
    const int len = token & 0x1ff;
    const int sym = lc.symbol[len];
    // and distance code 0 (one byte back): one zero bit
    bits.put(litCode[sym] | (uint32_t(lc.extra[len]) << litLen[sym]), litLen[sym] + lc.extraBits[len] + 1);
    ++t;
  }
  bits.put(litCode[256], litLen[256]);
}

// Memory for a band's deflate data, written in place: room for the worst case, of which only what is written is
// touched.
struct Buffer {
  std::unique_ptr<uchar[]> bytes;
  size_t capacity = 0;
  uchar* reserve(size_t n) {
    if (capacity < n) {
      bytes.reset(new uchar[n]);
      capacity = n;
    }
    return bytes.get();
  }
};

struct Band {
  Buffer deflated;
  size_t size = 0;           // of deflated
  uLong adler = 1, crc = 0;  // of the filtered bytes in; of the chunk's type and data
  size_t raw = 0;            // filtered bytes in
};

// The band's rows, each a filter byte (1: Sub) and the differences to the pixel on the left, deflated to a byte
// boundary (the last band ends the stream).
void deflateBand(const cv::Mat& rgba, int top, int rows, bool last, Band& band) {
  const size_t rowBytes = static_cast<size_t>(rgba.cols) * 4;
  thread_local std::vector<uchar> filtered;
  thread_local std::vector<uint16_t> tokens;
  band.raw = (rowBytes + 1) * static_cast<size_t>(rows);
  filtered.resize(band.raw);
  uint32_t adler = 1;
  for (int y = top; y < top + rows; ++y)
    adler = subFilterRow(rgba.ptr<uchar>(y), rowBytes, filtered.data() + (rowBytes + 1) * static_cast<size_t>(y - top),
                         adler);
  band.adler = adler;
  // each block at worst stored (5 bytes more), the closing empty block, and the eight bytes the writer stores past
  // its end
  BitWriter bits(band.deflated.reserve(band.raw + (band.raw / kBlockBytes + 1) * 5 + 24));
  for (size_t at = 0; at < band.raw; at += kBlockBytes)
    deflateBlock(filtered.data() + at, std::min(kBlockBytes, band.raw - at), tokens, bits);
  if (last) {
    bits.put(1 | (1 << 1), 3);  // the last block, fixed codes, holding only its end (seven zero bits)
    bits.put(0, 7);
    bits.align();
  } else {
    bits.put(0, 3);  // an empty stored block: the stream reaches a byte boundary
    bits.align();
    bits.put(0xffff0000u, 32);
  }
  band.size = bits.size();
  band.crc = crc32(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4), band.deflated.bytes.get(),
                   static_cast<uInt>(band.size));
}
}  // namespace

void writePng(const cv::Mat& rgba, std::vector<uchar>& out) {
  CV_Assert(rgba.type() == CV_8UC4 && !rgba.empty());
  const int bands = (rgba.rows + kBandRows - 1) / kBandRows;
  std::vector<Band> parts(static_cast<size_t>(bands));
  tenvo::parallelFor(cv::Range(0, bands), [&](const cv::Range& r) {
    for (int b = r.start; b < r.end; ++b) {
      const int top = b * kBandRows;
      deflateBand(rgba, top, std::min(kBandRows, rgba.rows - top), b == bands - 1, parts[static_cast<size_t>(b)]);
    }
  });
  out.clear();
  static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), signature, signature + 8);
  std::vector<uchar> header;
  put32(header, static_cast<uint32_t>(rgba.cols));
  put32(header, static_cast<uint32_t>(rgba.rows));
  const uchar rest[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  header.insert(header.end(), rest, rest + 5);
  chunk(out, "IHDR", header.data(), header.size());
  // The zlib stream: its header, the bands' deflate data, the Adler-32 of everything filtered.
  static const uchar zlibHeader[2] = {0x78, 0x01};
  chunk(out, "IDAT", zlibHeader, 2);
  uLong adler = 1;
  size_t total = out.size() + 64;
  for (const Band& b : parts) total += b.size + 12;
  out.reserve(total);
  for (const Band& b : parts) {
    put32(out, static_cast<uint32_t>(b.size));
    out.insert(out.end(), {uchar('I'), uchar('D'), uchar('A'), uchar('T')});
    out.insert(out.end(), b.deflated.bytes.get(), b.deflated.bytes.get() + b.size);
    put32(out, static_cast<uint32_t>(b.crc));
    adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.raw));
  }
  std::vector<uchar> trailer;
  put32(trailer, static_cast<uint32_t>(adler));
  chunk(out, "IDAT", trailer.data(), trailer.size());
  chunk(out, "IEND", nullptr, 0);
}

}  // namespace kesta
