#pragma once
// The adjust modes: their keys, neutral values and what a value does. No widgets; the icon and label are filled
// in by the operation. Plain data and pure functions: any thread (a table is owned by one thread at a time).

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <optional>

#include "draw_engine/layer_opt/adjust/color_filter_matrix.h"
#include "draw_engine/layer_opt/utils/opt_param.h"
#include "utils/icon_ids.h"

class AdjustShader;

// Declaration order is the order of the panel's buttons and of the matrix product.
enum class OptAdjustMode { brightness, contrast, hue, saturation, sepia, grayscale, grain };

// The modes' values, in OptAdjustMode order: 0..100 in whole numbers, the colour modes' defaults neutral.
inline constexpr std::array<OptParam, 7> kAdjustParams = {{
    {"Brightness", 0, 100, 50, 1},
    {"Contrast", 0, 100, 50, 1},
    {"Hue", 0, 100, 50, 1},
    {"Saturation", 0, 100, 50, 1},
    {"Sepia", 0, 100, 0, 1},
    {"Greyscale", 0, 100, 0, 1},
    {"Grain", 0, 100, 0, 1},
}};
const OptParam& adjustParamOf(OptAdjustMode mode);

struct AdjustModeInfo {
  IconGlyph icon;
  QString label;
  // Within the mode's parameter.
  double value = 0;
  double defaultValue = 0;
  // Set for the six colour modes.
  std::function<Matrix5(double)> matrixBuilder;
  // Set for grain only.
  std::function<void(AdjustShader&, double)> shaderSetter;
  // Stable English name of the mode ("Brightness"), for keys and logs.
  QString key;
  // The mode's row of kAdjustParams.
  const OptParam* param = nullptr;

  // Stores v clamped to the mode's range and steps.
  void setValue(double v) { value = param ? param->clamp(v) : v; }
};

using AdjustModeInfoMap = std::map<OptAdjustMode, AdjustModeInfo>;

// A fresh table, every mode at its default.
AdjustModeInfoMap genAdjustModeInfoMap();

// The grain strength (0..32) of a grain slider value.
double grainStrengthOf(double value);

// The product of the colour modes that are not at their defaults, in table order:
// brightness × contrast × hue × saturation × sepia × greyscale, so on a pixel greyscale acts first.
Matrix5 genAdjustColorMatrix(const AdjustModeInfoMap& modes);

// Sets the shader's colour matrix and grain from the table, as every repaint does.
void applyAdjustModesToShader(const AdjustModeInfoMap& modes, AdjustShader& shader);
