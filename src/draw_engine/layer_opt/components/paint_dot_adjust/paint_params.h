#pragma once
// Brush parameters shared by the cut-out, heal and clone stamp: slider values by key and the owner's brush mode,
// and the paint a stroke is drawn with. UI thread only.

#include <QColor>
#include <QPainter>
#include <QString>
#include <array>
#include <map>
#include <vector>

#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "draw_engine/layer_opt/utils/opt_param.h"

// Declaration order is fixed; none is never a key of a value map, it marks that no slider is open.
enum class PaintDotSelectMode { none, size, blur, opacity };

// The brush sliders, in PaintDotSelectMode order from size.
inline constexpr std::array<OptParam, 3> kPaintParams = {{
    {"size", 0, 1, 0.2, 0},
    {"blur", 0, 1, 0.1, 0},
    {"opacity", 0, 1, 1.0, 0},
}};
// The row of a key; std::out_of_range for none.
const OptParam& paintParamOf(PaintDotSelectMode key);
// Heal's brush has only a size, and starts larger than the table's.
inline constexpr double kHealBrushSize = 0.3;

// "none", "size", "blur", "opacity".
QString paintDotSelectModeName(PaintDotSelectMode mode);

// Slider values within their rows; the keys present are the sliders offered, iterated in the order size, blur,
// opacity.
using PaintValues = std::map<PaintDotSelectMode, double>;
// All three sliders at their defaults.
PaintValues defaultPaintValues();

template <typename T>
struct PaintParams {
  PaintValues values;
  T mode;
};

// The brush width in view pixels at a size value: 12 at 0, 108 at 1.
double brushWidthOf(double size);

// The paint of a stroke: round caps and joins, width (12 + 96 × size) × factor, the colour with its alpha
// replaced by round(opacity × 255) when the map holds opacity, and a Gaussian blur of sigma 20 × blur × factor
// when the map holds a blur above 0 (no filter otherwise). Throws std::invalid_argument without size.
MaskPaint getPaintByParams(const PaintValues& values, QColor color, double factor = 1.0,
                           QPainter::CompositionMode blendMode = QPainter::CompositionMode_SourceOver);

// The keys present, in slider order.
std::vector<PaintDotSelectMode> paintValueKeys(const PaintValues& values);
