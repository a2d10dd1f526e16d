#include "png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "kesta_internal.h"
#include "parallel_for.h"

namespace kesta {
namespace {
constexpr int kBandRows = 64;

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

struct Band {
  std::vector<uchar> deflated;
  uLong adler = 1, crc = 0;  // of the filtered bytes in; of the chunk's type and data
  size_t raw = 0;            // filtered bytes in
};

// The band's rows, each a filter byte (1: Sub) and the differences to the pixel on the left, deflated to a byte
// boundary (the last band ends the stream).
void deflateBand(const cv::Mat& rgba, int top, int rows, bool last, Band& band) {
  const size_t rowBytes = static_cast<size_t>(rgba.cols) * 4;
  thread_local std::vector<uchar> row;
  row.resize(rowBytes + 1);
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw kesta::Error("the PNG encoder failed");
  band.raw = (rowBytes + 1) * static_cast<size_t>(rows);
  band.deflated.resize(deflateBound(&z, static_cast<uLong>(band.raw)) + 16);
  z.next_out = band.deflated.data();
  z.avail_out = static_cast<uInt>(band.deflated.size());
  bool ok = true;
  for (int y = top; y < top + rows && ok; ++y) {
    const uchar* s = rgba.ptr<uchar>(y);
    uchar* f = row.data();
    f[0] = 1;
    std::memcpy(f + 1, s, std::min<size_t>(4, rowBytes));
    for (size_t i = 4; i < rowBytes; ++i) f[1 + i] = static_cast<uchar>(s[i] - s[i - 4]);
    band.adler = adler32(band.adler, f, static_cast<uInt>(row.size()));
    z.next_in = f;
    z.avail_in = static_cast<uInt>(row.size());
    const bool end = y == top + rows - 1;
    const int status = deflate(&z, !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = end && last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
  }
  band.deflated.resize(band.deflated.size() - z.avail_out);
  deflateEnd(&z);
  if (!ok) throw kesta::Error("the PNG encoder failed");
  band.crc = crc32(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4), band.deflated.data(),
                   static_cast<uInt>(band.deflated.size()));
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
  for (const Band& b : parts) total += b.deflated.size() + 12;
  out.reserve(total);
  for (const Band& b : parts) {
    put32(out, static_cast<uint32_t>(b.deflated.size()));
    out.insert(out.end(), {uchar('I'), uchar('D'), uchar('A'), uchar('T')});
    out.insert(out.end(), b.deflated.begin(), b.deflated.end());
    put32(out, static_cast<uint32_t>(b.crc));
    adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.raw));
  }
  std::vector<uchar> trailer;
  put32(trailer, static_cast<uint32_t>(adler));
  chunk(out, "IDAT", trailer.data(), trailer.size());
  chunk(out, "IEND", nullptr, 0);
}

}  // namespace kesta
