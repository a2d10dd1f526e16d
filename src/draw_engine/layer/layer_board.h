#pragma once
// The board: layer 0 of every document. Its size is the document size; its transform maps board space
// into view space (the canvas zoom and pan). It draws nothing itself. UI thread only.

#include "draw_engine/layer/layer.h"

class LayerBoard : public Layer {
 public:
  explicit LayerBoard(QSizeF boardSize);

  // Switches the canvas to board space, clipped to the board.
  void paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize,
             LayerDrawOpt drawOpt = {}) override;
  // The checkerboard at half its size, 54 × 54.
  void updateThumbnail() override;
};
