#pragma once
// What the layers of one project load share. UI thread only.

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

#include "draw_engine/layer/pixel_folder.h"

class LayerImage;
struct ImageDisplay;

struct LayerLoad {
  // The most pixels one load may take on any machine (4 GiB of RGBA): a small "main" can't make the program
  // take more.
  static constexpr qint64 kMaxPixels = qint64(1) << 30;
  // What the pixels of a project may take of the machine's memory: opening one takes about 1.3 times its
  // pixels, and an edit makes copies of a layer or two besides.
  static constexpr qint64 kMemoryShare = 4;
  // The pixels a project may hold on a machine of `physicalBytes` of memory (unknown when not above 0):
  // kMaxPixels at most.
  static qint64 budgetFor(qint64 physicalBytes);
  // The pixels a project may hold on this machine, the same for a whole run. Any thread.
  static qint64 budgetPixels();
  // The largest layer the program makes (a side of a transform's result).
  static constexpr qint64 kMaxLayerSide = 16384;
  static constexpr qint64 kMaxLayerBytes = 12 + 4 * kMaxLayerSide * kMaxLayerSide;
  // Compressed values may inflate to at most this many times their size in all, once they declare more
  // than kInflateFloor bytes together: pictures compress by far less, only made-up values by more.
  static constexpr qint64 kMaxInflation = 1024;
  static constexpr qint64 kInflateFloor = qint64(256) << 20;

  explicit LayerLoad(std::shared_ptr<PixelFolder> pixels) : folder(std::move(pixels)) {}

  std::shared_ptr<PixelFolder> folder;
  qint64 pixelsLeft = budgetPixels();
  // Pixel files read so far, by name: a file named by several layers is decoded once, and its layers share
  // one set of display copies.
  struct Decoded {
    QImage image;
    std::shared_ptr<ImageDisplay> display;
  };
  QHash<QString, Decoded> decoded;

  // What the layers declare, gathered before any is decoded.
  qint64 declaredPixels = 0;
  qint64 inflatedBytes = 0;
  qint64 compressedBytes = 0;
  QSet<QString> declaredFiles;
  // Layers that took an image held in the record, to get their pixel files when the load has succeeded.
  std::vector<std::weak_ptr<LayerImage>> unwritten;

  // Adds one value's declared pixels, and its bytes on disk and once inflated.
  void declare(qint64 pixels, qint64 storedBytes, qint64 declaredBytes);
  // Throws std::runtime_error (in the user's language) when the declared pixels pass the budget or the
  // compressed values inflate beyond kMaxInflation.
  void checkDeclared() const;
  // Takes `pixels` from the budget; throws std::runtime_error (in the user's language) when they don't fit.
  void spend(qint64 pixels);
  // Starts writing the pixel files of the layers in `unwritten`.
  void writePixelFiles();
};
