#pragma once
// Geometry of the blur's gestures: which radius of the focus circle or which half-height of the tilt-shift band a
// tap picks, and how a pinch or wheel factor resizes them. Pure functions: any thread.

#include <QPointF>

#include "draw_engine/layer_opt/blur/blur_render.h"

// Which mask the canvas gestures edit.
enum class OptBlurOptMode { none, focus, tiltShift, cutout };
// Which focus radius a pinch or wheel turn changes: both, the inner, the outer.
enum class FocusOptTarget { all, inCircle, outCircle };
// Which half-height of the band a pinch or wheel turn changes: both, the inner, the outer.
enum class TiltShiftOptTarget { all, inArea, outArea };

// Resizing the inner radius stops at this share of the outer one.
inline constexpr double kInnerRadiusLimit = 0.9;
// One wheel notch resizes by this factor.
inline constexpr double kWheelScaleFactor = 1.1;
// The band's hit rectangles reach this many view pixels beyond each side of the layer.
inline constexpr double kBandSideSlop = 2;

// In view space: inside the inner circle picks the inner radius, between the circles both, else the outer one.
FocusOptTarget focusTargetAt(QPointF tap, QPointF centre, double inR, double outR);

// In layer space: the band's rectangles are centred at `centre`, the layer's width plus `sideSlop` on each side
// wide and 2 × the half-height high; left and top edges are inside, right and bottom edges outside. Inside the
// inner one picks the inner half-height, between the two both, else the outer one.
TiltShiftOptTarget tiltShiftTargetAt(QPointF tap, QPointF centre, double inR, double outR, double layerWidth,
                                     double sideSlop);

// 1.1 for a scroll up (negative vertical delta), 1 / 1.1 otherwise, zero included.
double wheelScaleFactorOf(QPointF scrollDelta);

// Scales the chosen radii by f; a changed inner radius ends at most at 0.9 × the outer one before the step.
// The outer one alone may shrink below the inner one.
void scaleFocusRadii(BlurParams& params, FocusOptTarget target, double f);
void scaleTiltShiftRadii(BlurParams& params, TiltShiftOptTarget target, double f);
