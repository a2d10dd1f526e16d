#pragma once
// Decompression of one zstd frame, on the calling thread.

#include <QByteArray>
#include <limits>

// The frame's whole content; throws std::runtime_error for a frame without a declared content size,
// one that declares more than `maxSize` bytes (checked before anything is allocated) or a damaged one.
QByteArray decompress(const QByteArray& frame, qint64 maxSize = std::numeric_limits<qsizetype>::max());
