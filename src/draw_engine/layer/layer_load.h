#pragma once
// What the layers of one project load share. UI thread only.

#include <QHash>
#include <QImage>
#include <QString>
#include <memory>

#include "draw_engine/layer/pixel_folder.h"

struct LayerLoad {
  // Pixels one load may take in all (4 GiB of RGBA): a small "main" can't make the program take more.
  static constexpr qint64 kMaxPixels = qint64(1) << 30;
  // The largest layer the program makes (a side of a transform's result).
  static constexpr qint64 kMaxLayerSide = 16384;
  static constexpr qint64 kMaxLayerBytes = 12 + 4 * kMaxLayerSide * kMaxLayerSide;

  explicit LayerLoad(std::shared_ptr<PixelFolder> pixels) : folder(std::move(pixels)) {}

  std::shared_ptr<PixelFolder> folder;
  qint64 pixelsLeft = kMaxPixels;
  // Pixel files read so far, by name: a file named by several layers is decoded once.
  QHash<QString, QImage> decoded;

  // Takes `pixels` from the budget; throws std::runtime_error (in the user's language) when they don't fit.
  void spend(qint64 pixels);
};
