#pragma once
// Decompression of one zstd frame, on the calling thread.

#include <QByteArray>

// The frame's whole content; throws std::runtime_error for a frame without a declared content size
// or a damaged one.
QByteArray decompress(const QByteArray& frame);
