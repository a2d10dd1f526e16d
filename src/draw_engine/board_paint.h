#pragma once
// Painting of the board's surroundings: the checkerboard under the board, the outline of a layer and
// its corner dots, and the outline used to hit-test taps. UI thread only.

#include <QPainterPath>
#include <QRectF>

class AffineTransform;
class CanvasPlus;
class Layer;
class QPainter;

// Fills the view rectangle spanned by the rectangle's top-left and bottom-right corners mapped by
// boardAffine with the checkerboard (opaque black until the tile has loaded); answers that rectangle.
// The canvas must be in view space.
QRectF printTransBgOfBoard(QPainter* canvas, const AffineTransform& boardAffine, const QRectF& boardRect);
// The view rectangle that printTransBgOfBoard fills.
QRectF boardRectInView(const AffineTransform& boardAffine, const QRectF& boardRect);
// Strokes the layer's outline in view space (nothing for a hidden layer); with drawCorner also its
// corner dots. layerAffine, when given, replaces the layer's own transform.
void printLayerBorder(CanvasPlus& canvas, const Layer& layer, const Layer& board, bool drawCorner = false,
                      const AffineTransform* layerAffine = nullptr);
// The layer's rectangle in view space; the board's own transform already leads there.
QPainterPath getLayerBoardPath(const Layer& layer, const Layer& board, const AffineTransform* layerAffine = nullptr);
// Circles 6 view pixels across at the layer's corners (top-left, top-right, bottom-left, bottom-right),
// in view space. Not for the board.
QPainterPath getLayeCornerPath(const Layer& layer, const Layer& board, const AffineTransform* layerAffine = nullptr);
