#pragma once
// Magnetic snapping of one move or turn: the centre onto the board's centre lines, the angle onto the
// four upright positions, each with hysteresis. UI thread only.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <optional>

#include "draw_engine/affine_transform.h"

class QPainter;

// One axis of a move.
class Anchor {
 public:
  Anchor(double target, double startPointer, double startCenter, double threshold);

  double target;
  double startPointer;
  double startCenter;
  double threshold;
  bool isSnapped = false;
  double lastDist;

  // The move along this axis, given the centre's current coordinate and the pointer's.
  double getApplyDelta(double cur, double x);
};

// The turn. Angles are radians, positive counter-clockwise on the screen.
class RadianAnchor {
 public:
  RadianAnchor(double startRotation, double startAngle);

  static constexpr std::array<double, 4> targetImgVal = {0.0, -1.5707963267948966, 3.141592653589793,
                                                         1.5707963267948966};

  int targetIndex = 0;
  double startRotation;
  double startAngle;
  double threshold = 0.2;
  bool isSnapped = false;
  double lastDist = 9.0;

  // The turn to apply, in the sense of AffineTransform::rotation (positive turns clockwise).
  double getApplyDelta(double cur, double r);
  // Distance of the angle to the nearest target; sets targetIndex.
  double calcDistance(double angle);
};

class AnchorPoint {
 public:
  std::optional<Anchor> xAnchor;
  std::optional<Anchor> yAnchor;
  std::optional<RadianAnchor> radianAnchor;
  double threshold = 0;

  // p: pointer in board space; objRect: the object's rectangle in its own space. objAffine is the object's
  // own transform (not a copy) and must outlive this.
  void initMoveAnchor(QPointF p, const QRectF& objRect, QSizeF boardSize, const AffineTransform& boardAffine,
                      const AffineTransform* objAffine);
  // The move to apply to the object now.
  QPointF magneticSuctionPt(QPointF p);
  void initRotateAnchor(double r, const AffineTransform* objAffine);
  // The turn to apply now, in the sense of AffineTransform::rotation.
  double magneticSuctionAngle(double r);
  // Draws the guides on a canvas of `canvasSize` in view space; unitLength is one view pixel in the canvas's units.
  void paint(const AffineTransform& boardAffine, QSizeF boardSize, QSizeF canvasSize, QPainter* canvas, QPointF center,
             double unitLength = 1.0) const;

 private:
  QRectF objRect_;
  const AffineTransform* layerAffine_ = nullptr;
};
