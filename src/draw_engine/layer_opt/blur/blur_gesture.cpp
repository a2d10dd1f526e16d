/*
 * Decides which blur radius a tap selects and resizes the selection by a pinch or wheel factor. A
 * hit test returns a target, and the matching scale function turns that target into two flags for
 * scaleRadii, which edits BlurParams in place. The focus circle and the tilt-shift band differ
 * only in their hit shape and parameter keys.
 */
#include "draw_engine/layer_opt/blur/blur_gesture.h"

#include <algorithm>
#include <cmath>

namespace {

// A factor that is not a finite positive number changes nothing.
bool usableFactor(double f) { return std::isfinite(f) && f > 0; }

// Half-open on both axes: with centreY 100 and halfHeight 30, y = 70 is inside and y = 130 is not.
// A half-height of 0 therefore contains no point.
bool inBand(QPointF tap, double centreY, double halfHeight, double left, double right) {
  return tap.x() >= left && tap.x() < right && tap.y() >= centreY - halfHeight && tap.y() < centreY + halfHeight;
}

// inKey shrinks or grows with the target's inner flag, outKey with its outer flag.
void scaleRadii(BlurParams& params, ParamsMode inKey, ParamsMode outKey, bool inner, bool outer, double f) {
  if (!usableFactor(f)) return;
  // Read before either radius changes, because the inner limit refers to this value. With radii 80
  // and 100 and f = 1.2, the inner one becomes min(96, 90) = 90 and the outer one 120.
  const double outBefore = params.at(outKey);
  if (inner) params.at(inKey) = std::min(params.at(inKey) * f, kInnerRadiusLimit * outBefore);
  if (outer) params.at(outKey) = outBefore * f;
}

}  // namespace

FocusOptTarget focusTargetAt(QPointF tap, QPointF centre, double inR, double outR) {
  const double d = std::hypot(tap.x() - centre.x(), tap.y() - centre.y());
  // The inner circle is tested first, since its points usually lie within the outer one too. A
  // distance exactly equal to a radius counts as outside that circle.
  if (d < inR) return FocusOptTarget::inCircle;
  if (d < outR) return FocusOptTarget::all;
  return FocusOptTarget::outCircle;
}

TiltShiftOptTarget tiltShiftTargetAt(QPointF tap, QPointF centre, double inR, double outR, double layerWidth,
                                     double sideSlop) {
  const double left = centre.x() - layerWidth / 2 - sideSlop, right = centre.x() + layerWidth / 2 + sideSlop;
  if (inBand(tap, centre.y(), inR, left, right)) return TiltShiftOptTarget::inArea;
  if (inBand(tap, centre.y(), outR, left, right)) return TiltShiftOptTarget::all;
  return TiltShiftOptTarget::outArea;
}

double wheelScaleFactorOf(QPointF scrollDelta) {
  return scrollDelta.y() < 0 ? kWheelScaleFactor : 1 / kWheelScaleFactor;
}

void scaleFocusRadii(BlurParams& params, FocusOptTarget target, double f) {
  // Each flag excludes the opposite target, so `all` passes both tests and scales both radii.
  scaleRadii(params, ParamsMode::focusInR, ParamsMode::focusOutR, target != FocusOptTarget::outCircle,
             target != FocusOptTarget::inCircle, f);
}

void scaleTiltShiftRadii(BlurParams& params, TiltShiftOptTarget target, double f) {
  scaleRadii(params, ParamsMode::tiltShiftInR, ParamsMode::tiltShiftOutR, target != TiltShiftOptTarget::outArea,
             target != TiltShiftOptTarget::inArea, f);
}
