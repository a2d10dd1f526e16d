/*
 * Builds the table of modes and turns it into shader settings. A mode acts by one of two routes:
 * colour modes supply a matrix builder whose results are multiplied together, while grain has a
 * setter that writes to the shader directly. Ranges and defaults come from kAdjustParams.
 */
#include "draw_engine/layer_opt/adjust/adjust_modes.h"

#include "draw_engine/layer_opt/adjust/filter.h"
#include "draw_engine/layer_opt/kernels/adjust_shader.h"

namespace {

AdjustModeInfo modeOf(OptAdjustMode mode) {
  const OptParam& param = adjustParamOf(mode);
  AdjustModeInfo info;
  info.key = QString::fromLatin1(param.key);
  info.param = &param;
  info.value = param.defaultValue;
  info.defaultValue = param.defaultValue;
  return info;
}

AdjustModeInfo colourMode(OptAdjustMode mode, Matrix5 (*builder)(double)) {
  AdjustModeInfo info = modeOf(mode);
  info.matrixBuilder = builder;
  return info;
}

}  // namespace

// The enum value is the row index, so both orders must match; a value past the table throws
// std::out_of_range.
const OptParam& adjustParamOf(OptAdjustMode mode) { return kAdjustParams.at(static_cast<size_t>(mode)); }

// A slider at 50 gives 16.
double grainStrengthOf(double value) { return value / 100 * 32; }

AdjustModeInfoMap genAdjustModeInfoMap() {
  AdjustModeInfoMap map;
  map.emplace(OptAdjustMode::brightness, colourMode(OptAdjustMode::brightness, filterBrightness));
  map.emplace(OptAdjustMode::contrast, colourMode(OptAdjustMode::contrast, filterContrast));
  map.emplace(OptAdjustMode::hue, colourMode(OptAdjustMode::hue, filterHue));
  map.emplace(OptAdjustMode::saturation, colourMode(OptAdjustMode::saturation, filterSaturation));
  map.emplace(OptAdjustMode::sepia, colourMode(OptAdjustMode::sepia, filterSepia));
  map.emplace(OptAdjustMode::grayscale, colourMode(OptAdjustMode::grayscale, filterGreyscale));
  AdjustModeInfo grain = modeOf(OptAdjustMode::grain);
  grain.shaderSetter = [](AdjustShader& shader, double v) { shader.setGrainStrength(grainStrengthOf(v)); };
  map.emplace(OptAdjustMode::grain, std::move(grain));
  return map;
}

Matrix5 genAdjustColorMatrix(const AdjustModeInfoMap& modes) {
  Matrix5 m = Matrix5::identity();
  for (const auto& [mode, info] : modes) {
    // A mode at its default is left out, so an untouched table gives exactly the identity.
    if (info.matrixBuilder && info.value != info.defaultValue) m.multiplyMatrix(info.matrixBuilder(info.value));
  }
  return m;
}

void applyAdjustModesToShader(const AdjustModeInfoMap& modes, AdjustShader& shader) {
  shader.setColorMatrix(genAdjustColorMatrix(modes).matrix4List());
  for (const auto& [mode, info] : modes) {
    // Runs at the default too: grain back at 0 must overwrite the strength a reused shader still
    // holds.
    if (info.shaderSetter) info.shaderSetter(shader, info.value);
  }
}
