#pragma once
// The adjust sliders (0..100) as colour matrices. 50 is neutral for brightness, contrast, hue and saturation,
// 0 for sepia and greyscale. Pure functions: any thread.

#include "draw_engine/layer_opt/adjust/color_filter_matrix.h"

Matrix5 filterBrightness(double v);
Matrix5 filterContrast(double v);
Matrix5 filterHue(double v);
Matrix5 filterSaturation(double v);
Matrix5 filterSepia(double v);
Matrix5 filterGreyscale(double v);
