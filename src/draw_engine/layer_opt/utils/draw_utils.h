#pragma once
// Overlay drawing shared by the operations: the magnifier box shown while a point is dragged, the brush
// indicator circle, the transparency checkerboard and a line with an arrow head. UI thread only.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <functional>

class AffineTransform;
class CanvasPlus;
class QPaintDevice;
class QPainter;

// The magnifier is a square of this side, 12 pixels from the top and from the left or right edge.
inline constexpr double kPreviewBoxSide = 96;
inline constexpr double kPreviewBoxInset = 12;

// The left (false) or right (true) box for a dragged point: stays on the side used last unless the point
// comes within 1.6 × radius of that box.
bool choosePreviewBoxSide(QSizeF canvasSize, QPointF point, bool lastRight, double radius);
QRectF previewBoxRect(QSizeF canvasSize, bool right);

// Shows, in a framed box at the top of the canvas, the content around `point` (view space) at the current
// view scale, with the layer's checkerboard under it and the indicator circle at its centre. The content
// painter draws in layer space (viewAffine × layerAffine) and may switch spaces; every switch stays inside
// the box. Answers the side used (true: right).
bool paintPreviewBox(const AffineTransform& viewAffine, CanvasPlus& canvas, QSizeF canvasSize, QSizeF boardSize,
                     QPointF point, const AffineTransform& layerAffine, const QRectF& layerBoundsInView, bool lastRight,
                     const std::function<void(CanvasPlus&)>& content, double radius, bool drawCircle = true);

// The size of the live view's copy of a layer: the canvas of `canvasSize` view pixels in device pixels (2048 square
// before the canvas has a size), no larger than the image.
QSize previewBounds(const QPaintDevice* device, QSizeF canvasSize, QSize imageSize);

// A circle stroked 2 pixels wide in the canvas's current space.
void drawIndicatorCircle(CanvasPlus& canvas, QPointF centre, double radius,
                         QColor color = QColor::fromRgba(0xFF946AFF));

// Fills a view-space rectangle with the transparency checkerboard (a plain grey checker until the tile loads).
void drawTransBoard(CanvasPlus& canvas, const QRectF& rectInView);

// A translucent green line from start to end, with an arrow head at end; both ends pulled in by `gap`.
// Nothing is drawn when the points are closer than 2 × gap.
void drawArrowedLine(QPainter& canvas, QPointF start, QPointF end, double gap);
