#pragma once
// Decompression of one zstd frame, on the calling thread.

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

// The frame's whole content; throws std::runtime_error for a frame without a declared content size,
// one that declares more than `maxSize` bytes (checked before anything is allocated) or a damaged one.
QByteArray decompress(const QByteArray& frame, qint64 maxSize = std::numeric_limits<qsizetype>::max());

// The content size the frame's header declares, checked against what its blocks can hold; nothing is
// inflated. Throws std::runtime_error as decompress does.
qint64 declaredSize(const QByteArray& frame);

// A malloc'ed buffer, freed with std::free.
struct NativeBytes {
  std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
  size_t size = 0;
};
// As decompress, into one native buffer and without a copy: the caller may take the buffer over.
NativeBytes decompressNative(const QByteArray& frame, qint64 maxSize);
