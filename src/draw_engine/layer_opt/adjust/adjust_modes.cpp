#include "draw_engine/layer_opt/adjust/adjust_modes.h"

#include "draw_engine/layer_opt/adjust/filter.h"
#include "draw_engine/layer_opt/shaders/adjust_shader.h"

namespace {

AdjustModeInfo colourMode(const char* key, double defaultValue, Matrix5 (*builder)(double)) {
  AdjustModeInfo info;
  info.key = QString::fromLatin1(key);
  info.value = defaultValue;
  info.defaultValue = defaultValue;
  info.matrixBuilder = builder;
  return info;
}

}  // namespace

double grainStrengthOf(double value) { return value / 100 * 32; }

AdjustModeInfoMap genAdjustModeInfoMap() {
  AdjustModeInfoMap map;
  map.emplace(OptAdjustMode::brightness, colourMode("Brightness", 50, filterBrightness));
  map.emplace(OptAdjustMode::contrast, colourMode("Contrast", 50, filterContrast));
  map.emplace(OptAdjustMode::hue, colourMode("Hue", 50, filterHue));
  map.emplace(OptAdjustMode::saturation, colourMode("Saturation", 50, filterSaturation));
  map.emplace(OptAdjustMode::sepia, colourMode("Sepia", 0, filterSepia));
  map.emplace(OptAdjustMode::grayscale, colourMode("Greyscale", 0, filterGreyscale));
  AdjustModeInfo grain;
  grain.key = QStringLiteral("Grain");
  grain.shaderSetter = [](AdjustShader& shader, double v) { shader.setGrainStrength(grainStrengthOf(v)); };
  map.emplace(OptAdjustMode::grain, std::move(grain));
  return map;
}

Matrix5 genAdjustColorMatrix(const AdjustModeInfoMap& modes) {
  Matrix5 m = Matrix5::identity();
  for (const auto& [mode, info] : modes) {
    if (info.matrixBuilder && info.value != info.defaultValue) m.multiplyMatrix(info.matrixBuilder(info.value));
  }
  return m;
}

void applyAdjustModesToShader(const AdjustModeInfoMap& modes, AdjustShader& shader) {
  shader.setColorMatrix(genAdjustColorMatrix(modes).matrix4List());
  for (const auto& [mode, info] : modes) {
    if (info.shaderSetter) info.shaderSetter(shader, info.value);
  }
}
