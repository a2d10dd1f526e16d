/*
 * Turns slider positions into 5×5 colour matrices. The four sliders that are neutral at 50 are
 * first mapped to -1..1 and then scaled to the strength their ColorFilterAddons builder receives,
 * while sepia and greyscale run from 0 to 1. Each function depends on its argument alone, so the
 * calls can be made in any order.
 */
#include "draw_engine/layer_opt/adjust/filter.h"

// The slider's ends give -0.35 and 0.35; a position of 75 gives 25 / 50 × 0.35 = 0.175.
Matrix5 filterBrightness(double v) { return Matrix5(ColorFilterAddons::brightness((v - 50) / 50 * 0.35)); }

Matrix5 filterContrast(double v) { return Matrix5(ColorFilterAddons::contrast((v - 50) / 50 * 0.3)); }

Matrix5 filterHue(double v) { return Matrix5(ColorFilterAddons::hue((v - 50) / 50)); }

Matrix5 filterSaturation(double v) { return Matrix5(ColorFilterAddons::saturation((v - 50) / 50 * 0.3)); }

Matrix5 filterSepia(double v) { return Matrix5(ColorFilterAddons::sepia(v / 100)); }

// y is the share of the original colour that remains. At v = 100, y is 0 and the three colour rows
// hold the same luminance weights, so red, green and blue come out equal. At v = 0 the matrix is
// the identity, for example 0.2126 + 0.7874 = 1. The weights of each colour row add up to 1 for
// every y, which leaves greys unchanged.
Matrix5 filterGreyscale(double v) {
  const double y = 1 - v / 100;
  return Matrix5(std::vector<double>{0.2126 + 0.7874 * y,
                                     0.7152 - 0.7152 * y,
                                     0.0722 - 0.0722 * y,
                                     0,
                                     0,  //
                                     0.2126 - 0.2126 * y,
                                     0.7152 + 0.2848 * y,
                                     0.0722 - 0.0722 * y,
                                     0,
                                     0,  //
                                     0.2126 - 0.2126 * y,
                                     0.7152 - 0.7152 * y,
                                     0.0722 + 0.9278 * y,
                                     0,
                                     0,  //
                                     0,
                                     0,
                                     0,
                                     1,
                                     0});
}
