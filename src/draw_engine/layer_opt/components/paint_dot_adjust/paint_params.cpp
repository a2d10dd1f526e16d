/*
 * Turns brush slider values into the paint of a stroke. The table rows supply defaults and the
 * opacity range, a value map says which sliders a brush has, and getPaintByParams combines that
 * map with a colour and a scale factor. The functions keep no state between calls.
 */
#include "draw_engine/layer_opt/components/paint_dot_adjust/paint_params.h"

#include <cmath>
#include <stdexcept>

const OptParam& paintParamOf(PaintDotSelectMode key) {
  if (key == PaintDotSelectMode::none) throw std::out_of_range("none is not a brush parameter");
  // The table has no row for none, hence the shift by one: size (1) reads row 0 and opacity (3)
  // reads row 2.
  return kPaintParams.at(static_cast<size_t>(key) - 1);
}

QString paintDotSelectModeName(PaintDotSelectMode mode) {
  if (mode == PaintDotSelectMode::none) return QStringLiteral("none");
  return QString::fromLatin1(paintParamOf(mode).key);
}

PaintValues defaultPaintValues() {
  PaintValues values;
  for (PaintDotSelectMode key : {PaintDotSelectMode::size, PaintDotSelectMode::blur, PaintDotSelectMode::opacity})
    values[key] = paintParamOf(key).defaultValue;
  return values;
}

double brushWidthOf(double size) { return 12 + 96 * size; }

MaskPaint getPaintByParams(const PaintValues& values, QColor color, double factor,
                           QPainter::CompositionMode blendMode) {
  const auto size = values.find(PaintDotSelectMode::size);
  if (size == values.end()) throw std::invalid_argument("a brush needs a size");
  MaskPaint paint;
  // Without an opacity entry the colour keeps its own alpha. With one, 0.5 becomes 127.5 and
  // rounds to 128.
  if (const auto opacity = values.find(PaintDotSelectMode::opacity); opacity != values.end())
    color.setAlpha(
        static_cast<int>(std::lround(paintParamOf(PaintDotSelectMode::opacity).clamp(opacity->second) * 255)));
  paint.color = color;
  paint.strokeWidth = brushWidthOf(size->second) * factor;
  // At blur 0.1 and factor 2 the sigma is 4.
  if (const auto blur = values.find(PaintDotSelectMode::blur); blur != values.end() && blur->second > 0)
    paint.blurSigma = 20 * blur->second * factor;
  paint.blendMode = blendMode;
  return paint;
}

std::vector<PaintDotSelectMode> paintValueKeys(const PaintValues& values) {
  std::vector<PaintDotSelectMode> keys;
  // This list fixes the order of the result, and a key missing from it would be left out.
  for (PaintDotSelectMode key : {PaintDotSelectMode::size, PaintDotSelectMode::blur, PaintDotSelectMode::opacity})
    if (values.count(key)) keys.push_back(key);
  return keys;
}
