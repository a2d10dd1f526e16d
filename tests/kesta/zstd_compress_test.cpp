/*
 * Checks decompress() against frames made with the zstd library itself: good frames must give back
 * the same bytes, and bad ones must end in an error whose text names the cause. compressed() and
 * streamed() build the frames, sample() supplies repeatable content, and errorOf() turns a thrown
 * error into text that the table of bad frames can search.
 */
#include "kesta/zstd_compress.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <QRandomGenerator>

#include "kesta/kesta_utils.h"

namespace {
QByteArray compressed(const QByteArray& content, int level = 3) {
  QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(content.size())), '\0');
  const size_t n = ZSTD_compress(out.data(), out.size(), content.constData(), content.size(), level);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(static_cast<qsizetype>(n));
  return out;
}

// A frame written by a stream without a known length: its header declares no content size.
QByteArray streamed(const QByteArray& content) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // Needed because ZSTD_e_end on the first call tells the library the whole length, which it would
  // otherwise write into the header.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(content.size()) + 64), '\0');
  ZSTD_outBuffer o{out.data(), static_cast<size_t>(out.size()), 0};
  ZSTD_inBuffer i{content.constData(), static_cast<size_t>(content.size()), 0};
  size_t left = 0;
  // The return value is the number of bytes still to be flushed, so 0 ends the frame. Error codes
  // are non-zero too; without the second test an error would loop forever.
  do {
    left = ZSTD_compressStream2(cctx, &o, &i, ZSTD_e_end);
  } while (left != 0 && !ZSTD_isError(left));
  ZSTD_freeCCtx(cctx);
  EXPECT_EQ(ZSTD_getFrameContentSize(out.constData(), o.pos), ZSTD_CONTENTSIZE_UNKNOWN);
  out.resize(static_cast<qsizetype>(o.pos));
  return out;
}

QByteArray sample(qsizetype n) {
  QByteArray b(n, '\0');
  QRandomGenerator rng(7);
  // About one byte in eight has its lowest bit flipped; the fixed seed gives the same bytes on
  // every run.
  for (qsizetype k = 0; k < n; ++k) b[k] = static_cast<char>("tenvo layer "[k % 12] ^ (rng.bounded(8) == 0 ? 1 : 0));
  return b;
}

// Returns an empty string when nothing is thrown, which then fails the search for the expected
// text. Other exception types, such as std::bad_alloc, pass through.
std::string errorOf(const QByteArray& frame) {
  try {
    decompress(frame);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}
}  // namespace

TEST(ZstdDecompress, ReturnsExactlyTheDeclaredContent) {
  for (qsizetype n : {qsizetype(0), qsizetype(1), qsizetype(100000)}) {
    const QByteArray content = sample(n);
    EXPECT_EQ(decompress(compressed(content)), content) << n;
  }
}

TEST(ZstdDecompress, BadFramesAreClearErrors) {
  const QByteArray content = sample(50000);
  const QByteArray good = compressed(content);
  QByteArray damaged = good;
  // Inverts 16 bytes in the middle, which leaves the header readable, so the failure has to come
  // from the blocks.
  for (qsizetype k = good.size() / 2; k < good.size() / 2 + 16; ++k) damaged[k] = static_cast<char>(~damaged[k]);
  QByteArray hugeClaim = compressed(QByteArray(10, 'x'));
  // Frame header: magic (4), descriptor (1: single segment, 8-byte size), then the content size.
  const char header[] = {'\x28', '\xb5', '\x2f', '\xfd', '\xe0', '\0', '\0', '\0', '\0', '\0', '\0', '\x10', '\0'};
  // The size field is little-endian with 0x10 in its seventh byte, so the frame claims 2^52 bytes
  // while only four bytes follow the header.
  hugeClaim = QByteArray(header, sizeof(header)) + hugeClaim.mid(hugeClaim.size() - 4);
  struct Case {
    const char* name;
    QByteArray frame;
    const char* expected;
  };
  const Case cases[] = {
      {"no declared size", streamed(content), "does not declare its content size"},
      {"truncated", good.left(good.size() - 10), "damaged zstd frame"},
      {"damaged blocks", damaged, "damaged zstd frame"},
      {"not zstd", QByteArray("plain text, no frame"), "not a zstd frame"},
      {"empty", QByteArray(), "empty input"},
      {"size beyond its blocks", hugeClaim, "damaged zstd frame"},
  };
  for (const auto& c : cases) {
    const std::string msg = errorOf(c.frame);
    EXPECT_NE(msg.find(c.expected), std::string::npos) << c.name << ": " << msg;
  }
}
