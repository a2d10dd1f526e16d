#pragma once
// Geometry of the axis-aligned rectangle that the crop and the board resize keep on a picture.
// Pure functions; any thread. Rectangles, points and deltas are in the operation's board space;
// lengths in view pixels are converted through the operation's view transform.

#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include "draw_engine/affine_transform.h"

// Bits of the adjust flag: which parts of the rectangle a drag moves. Corners are sums (top-left 10,
// top-right 12, bottom-left 18, bottom-right 20); `move` is never combined with an edge.
struct CorpAdjustFlag {
  static constexpr int none = 0;  // nothing grabbed: drags pan the view
  static constexpr int move = 1;
  static constexpr int left = 2;
  static constexpr int right = 4;
  static constexpr int top = 8;
  static constexpr int bottom = 16;
};

// The hit distance and the minimum side, in view pixels.
inline constexpr double kCorpHandleViewPx = 32.0;

// 32 view pixels in board units: the smallest side a drag or a scale leaves.
double corpRectMinSide(const AffineTransform& viewTransform);

// The largest rectangle of `ratio` (width over height) centred in (0, 0, size). A ratio that is not
// a finite positive number gives the whole size.
QRectF calcFitRatioRect(QSizeF size, double ratio);

// The parts of `rect` that a press at `point` grabs; edge zones reach min(tolerance, a third of the side)
// to each side of an edge (strict comparisons). Left wins over right, top over bottom; a press away
// from every edge gives `move`, inside or outside.
int calcCorpRectAdjustFlag(const QRectF& rect, QPointF point, double tolerance);

// 1 when a tap at `point` lies in `rect` grown by min(tolerance, a third of the side) on every side
// (left and top edges included, right and bottom excluded), else 0.
int calcCorpRectTapFlag(const QRectF& rect, QPointF point, double tolerance);

// Moves or resizes `rect` by a drag of `delta` within `limit`, keeping each side at least the minimum
// side; with `lockRation` the ratio of `rect` is kept and the part opposite the grab stays. A flag of
// `none`, or a delta or rectangle that is not finite, gives `rect` unchanged.
QRectF rejustRectByMoveEv(const AffineTransform& viewTransform, const QRectF& rect, int adjustFlag, QPointF delta,
                          bool lockRation, const QRectF& limit);

// Scales `rect` about its centre by `factor`, clamped so that the shorter side stays at least the
// minimum side and the rectangle stays inside (0, 0, pictureSize). A centre not strictly inside the
// picture, or a factor that is not a finite positive number, gives `rect` unchanged.
QRectF scaleCropRect(const AffineTransform& viewTransform, const QRectF& rect, double factor, QSizeF pictureSize);

// Four open corner marks, each two segments of min(length, width, height).
QPainterPath genRectCornerPath(const QRectF& rect, double length);
// The outline and the lines that divide the rectangle into thirds.
QPainterPath genRectNineGridPath(const QRectF& rect);

// The pixel rectangle a crop cuts: each edge rounded to the nearest integer (halves away from zero),
// widened to at least one pixel each way so a crop is never empty.
QRect roundCorpRect(const QRectF& rect);
