/*
 * Pins how a brush's size, blur and opacity become a stroke's width, blur sigma and colour alpha,
 * and how the parameter table supplies defaults and names. Values travel in a map keyed by select
 * mode, so an absent key and a key set to zero are different inputs. The conversion also takes the
 * base colour, a factor and a blend mode, and the last two may be left out.
 */
#include "draw_engine/layer_opt/components/paint_dot_adjust/paint_params.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using K = PaintDotSelectMode;

TEST(PaintParams, PaintFromTheValues) {
  struct Case {
    const char* name;
    PaintValues values;
    double factor;
    double width;
    double sigma;
    int alpha;
  };
  // Widths follow (12 + 96 * size) * factor: size 0.2 gives 12 + 19.2 = 31.2. Sigma is 20 * blur *
  // factor, so blur 0.5 at factor 2 gives 20. Without an opacity the colour keeps its own alpha of
  // 200; with one, 255 * opacity replaces it, and 127.5 rounds up to 128.
  const Case cases[] = {
      {"smallest brush", {{K::size, 0.0}}, 1.0, 12, 0, 200},
      {"largest brush in layer units", {{K::size, 1.0}}, 0.5, 54, 0, 200},
      {"defaults", {{K::size, 0.2}, {K::blur, 0.1}, {K::opacity, 1.0}}, 1.0, 31.2, 2, 255},
      {"blur scales with the factor", {{K::size, 0.5}, {K::blur, 0.5}}, 2.0, 120, 20, 200},
      {"no blur means no filter", {{K::size, 0.5}, {K::blur, 0.0}, {K::opacity, 0.0}}, 1.0, 60, 0, 0},
      {"opacity rounds", {{K::size, 0.5}, {K::opacity, 0.5}}, 1.0, 60, 0, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MaskPaint paint =
        getPaintByParams(c.values, QColor(10, 20, 30, 200), c.factor, QPainter::CompositionMode_DestinationOut);
    EXPECT_NEAR(paint.strokeWidth, c.width, 1e-9);
    EXPECT_NEAR(paint.blurSigma, c.sigma, 1e-9);
    EXPECT_EQ(paint.color.alpha(), c.alpha);
    EXPECT_EQ(paint.color.red(), 10);
    EXPECT_EQ(paint.blendMode, QPainter::CompositionMode_DestinationOut);
  }
}

TEST(PaintParams, ASizeIsRequiredAndKeysComeInSliderOrder) {
  // A missing size throws; it does not fall back to the table's default of 0.2.
  EXPECT_THROW(getPaintByParams({{K::blur, 0.2}}, Qt::black), std::invalid_argument);
  EXPECT_EQ(paintValueKeys({{K::opacity, 1}, {K::size, 0.2}, {K::blur, 0.1}}),
            (std::vector<K>{K::size, K::blur, K::opacity}));
  EXPECT_EQ(paintValueKeys({{K::size, 0.3}}), std::vector<K>{K::size});
  EXPECT_EQ(paintDotSelectModeName(K::opacity), "opacity");
}

TEST(PaintParams, DefaultsAndNamesComeFromTheTable) {
  const PaintValues values = defaultPaintValues();
  EXPECT_EQ(values, (PaintValues{{K::size, 0.2}, {K::blur, 0.1}, {K::opacity, 1.0}}));
  for (K key : {K::size, K::blur, K::opacity}) {
    EXPECT_EQ(values.at(key), paintParamOf(key).defaultValue);
    EXPECT_EQ(paintDotSelectModeName(key), paintParamOf(key).key);
  }
  EXPECT_EQ(paintDotSelectModeName(K::none), "none");
  // The mode none has a name but no row in the table, so asking for its row throws.
  EXPECT_THROW(paintParamOf(K::none), std::out_of_range);
  // An opacity beyond the range paints as the largest one.
  EXPECT_EQ(getPaintByParams({{K::size, 0.5}, {K::opacity, 3.0}}, Qt::black).color.alpha(), 255);
}

}  // namespace
