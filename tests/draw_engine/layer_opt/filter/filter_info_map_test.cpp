/*
 * Checks the table of filter presets, the pixels they give and the thumbnails built for them. The
 * table test compares the map with a literal list, and the pixel tests then look presets up by
 * mode and apply them to a photo or to a shared four-pixel fixture. A separate test pins the order
 * in which a list of colour matrices is combined, which multi-step presets depend on. The
 * thumbnail test uses a ramp whose red value reveals which source column a tile pixel came from.
 */
#include "draw_engine/layer_opt/filter/filter_info_map.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "layer_opt/pixel_test_util.h"
#include "test_support.h"

namespace {

using FM = OptFilterMode;

// Premultiplied pixels, row by row. The second is the first at about half alpha, so its results
// should be about half too; the third is empty and must stay empty even under a preset that adds
// an offset.
const std::vector<Px> kFilterFixture = {{200, 100, 50, 255}, {100, 50, 25, 128}, {0, 0, 0, 0}, {30, 220, 140, 255}};

// Reads a 2×2 image row by row, so index 2 is column 0 of row 1. A difference of 1 per channel is
// allowed for rounding.
void expectPixels(const QImage& out, const std::vector<Px>& want) {
  for (int i = 0; i < 4; ++i) {
    const Px got = pixelAt(out, i % 2, i / 2);
    EXPECT_LE(maxChannelDiff(got, want[size_t(i)]), 1) << "pixel " << i << " got " << got;
  }
}

TEST(FilterInfoMap, EveryPresetInTableOrder) {
  const std::vector<std::pair<FM, QString>> want = {
      {FM::none, "Original"},      {FM::clarendon, "Clarendon"}, {FM::addictiveRed, "Red"},
      {FM::addictiveBlue, "Blue"}, {FM::gingham, "Gingham"},     {FM::moon, "Moon"},
      {FM::lark, "Lark"},          {FM::reyes, "Reyes"},         {FM::juno, "Juno"},
      {FM::slumber, "Slumber"},    {FM::crema, "Crema"},         {FM::ludwig, "Ludwig"},
      {FM::aden, "Aden"},          {FM::perpetua, "Perpetua"},   {FM::amaro, "Amaro"},
      {FM::mayfair, "Mayfair"},    {FM::rise, "Rise"},           {FM::hudson, "Hudson"},
      {FM::valencia, "Valencia"},  {FM::xProII, "X-Pro II"},     {FM::sierra, "Sierra"},
      {FM::willow, "Willow"},      {FM::loFi, "Lo-Fi"},          {FM::inkwell, "Inkwell"},
      {FM::hefe, "Hefe"},          {FM::nashville, "Nashville"}, {FM::stinson, "Stinson"},
      {FM::vesper, "Vesper"},      {FM::earlybird, "Earlybird"}, {FM::brannan, "Brannan"},
      {FM::sutro, "Sutro"},        {FM::toaster, "Toaster"},     {FM::walden, "Walden"},
      {FM::f1977, "1977"},         {FM::kelvin, "Kelvin"},       {FM::maven, "Maven"},
      {FM::ginza, "Ginza"},        {FM::skyline, "Skyline"},     {FM::dogpatch, "Dogpatch"},
      {FM::brooklyn, "Brooklyn"},  {FM::helena, "Helena"},       {FM::ashby, "Ashby"},
      {FM::charmes, "Charmes"},
  };
  const FilterInfoMap map = genFilterInfoMap();
  // Stops the test on a size mismatch, because the loop below indexes the expected list with the
  // map's position.
  ASSERT_EQ(map.size(), want.size());
  size_t i = 0;
  for (const auto& [mode, info] : map) {
    EXPECT_EQ(mode, want[i].first) << "row " << i + 1;
    EXPECT_EQ(info.name(), want[i].second) << "row " << i + 1;
    // Only the first preset has no matrix, and no other preset is the identity.
    EXPECT_EQ(info.colorFilterMatrix().has_value(), i != 0);
    if (i != 0) {
      EXPECT_NE(*info.colorFilterMatrix(), Matrix5::identity()) << "row " << i + 1;
    }
    ++i;
  }
  EXPECT_THROW(FilterInfoMap().at(FM::none), std::out_of_range);
}

TEST(FilterInfoMap, OriginalGivesIdenticalPixels) {
  const QImage photo = QImage(photoPath("chelsea.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  ASSERT_FALSE(photo.isNull());
  const FilterInfoMap map = genFilterInfoMap();
  const FilterInfo& original = map.at(FM::none);
  EXPECT_TRUE(samePixels(original.apply(photo), photo));
  QImage canvas(photo.size(), QImage::Format_RGBA8888_Premultiplied);
  // A new QImage has uninitialised pixels, so the canvas must be cleared before the photo is
  // composited over it.
  canvas.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the canvas is read.
    QPainter p(&canvas);
    original.paint(p, photo);
  }
  EXPECT_TRUE(samePixels(canvas, photo));
}

TEST(FilterInfoMap, PresetsOnTwoByTwoFixture) {
  const QImage src = imageOf(2, 2, kFilterFixture);
  const FilterInfoMap map = genFilterInfoMap();
  struct Case {
    FM mode;
    std::vector<Px> want;
  };
  // Offsets scale with alpha: red 200 + 50 = 250 when opaque, but 100 + 50 × 128 / 255 ≈ 125 at
  // alpha 128. Clamping follows alpha as well, so the red that saturates at 255 in the last case
  // stops at 128 in the half-transparent pixel.
  const std::vector<Case> cases = {
      {FM::addictiveRed, {{250, 100, 50, 255}, {125, 50, 25, 128}, {0, 0, 0, 0}, {80, 220, 140, 255}}},
      {FM::addictiveBlue, {{200, 100, 100, 255}, {100, 50, 50, 128}, {0, 0, 0, 0}, {30, 220, 190, 255}}},
      {FM::inkwell, {{118, 118, 118, 255}, {59, 59, 59, 128}, {0, 0, 0, 0}, {174, 174, 174, 255}}},
      // Order matters: contrast acts first, sepia last.
      {FM::reyes, {{197, 135, 93, 255}, {99, 67, 47, 128}, {0, 0, 0, 0}, {120, 214, 153, 255}}},
      {FM::kelvin, {{255, 54, 0, 255}, {128, 27, 0, 128}, {0, 0, 0, 0}, {0, 255, 112, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(map.at(c.mode).name().toStdString());
    expectPixels(map.at(c.mode).apply(src), c.want);
  }
}

TEST(GenColorFilterMatrixFromList, ComposesInListOrder) {
  EXPECT_EQ(genColorFilterMatrixFromList({}), Matrix5::identity());
  const auto a = ColorFilterAddons::addictiveColor(100, 0);
  const auto b = ColorFilterAddons::rgbScale(2, 1, 1);
  // A scale and an offset on the same channel do not commute, so swapping them changes the result.
  Matrix5 ab(a);
  ab.multiplyMatrix(Matrix5(b));
  EXPECT_EQ(genColorFilterMatrixFromList({a, b}), ab);
  // On a pixel b acts first: red 2r + 100.
  EXPECT_DOUBLE_EQ(genColorFilterMatrixFromList({a, b}).at(0, 4), 100);
  // Reversed, the offset is added first and then doubled: 2(r + 100) = 2r + 200.
  EXPECT_DOUBLE_EQ(genColorFilterMatrixFromList({b, a}).at(0, 4), 200);
}

// A layer whose red channel tells the column: red = x × 255 / (w − 1).
QImage columnRamp(int w, int h) {
  // The width must be at least 2, since the ramp divides by w − 1. Pixels are opaque, so
  // premultiplied and plain red are equal.
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uchar* p = img.scanLine(y) + x * 4;
      p[0] = static_cast<uchar>(std::lround(x * 255.0 / (w - 1)));
      p[1] = 0;
      p[2] = 0;
      p[3] = 255;
    }
  return img;
}

TEST(GenFilterThumbnail, CoversTheTileCentred) {
  // 1000 × 500 into 64 × 64: scale 0.128, the tile shows columns 250 to 750.
  const QImage tile = genFilterThumbnail(columnRamp(1000, 500), QSize(64, 64));
  ASSERT_EQ(tile.size(), QSize(64, 64));
  const double perColumn = 255.0 / 999;
  // The centre of tile pixel 0 lies 0.5 / 0.128 ≈ 3.9 columns into the visible part, and column
  // centres sit at half positions, which leaves 3.4. The same sum for pixel 63 gives 750 − 4.4.
  EXPECT_NEAR(pixelAt(tile, 0, 0)[0], (250 + 3.4) * perColumn, 1.5);
  EXPECT_NEAR(pixelAt(tile, 63, 63)[0], (750 - 4.4) * perColumn, 1.5);
  EXPECT_NEAR(pixelAt(tile, 32, 10)[0], 500 * perColumn, 1.5);
  EXPECT_EQ(pixelAt(tile, 10, 63)[3], 255);

  // A layer smaller than the tile is enlarged, still covering the whole tile.
  const QImage small = genFilterThumbnail(columnRamp(32, 16), QSize(64, 64));
  ASSERT_EQ(small.size(), QSize(64, 64));
  for (int x : {0, 63}) EXPECT_EQ(pixelAt(small, x, 0)[3], 255);
  EXPECT_LT(pixelAt(small, 0, 0)[0], pixelAt(small, 63, 0)[0]);
  // The scale is 4, so columns 8 to 24 are visible and neighbouring columns differ by about 8 red
  // levels. The tolerance of 6 stays below one column.
  EXPECT_NEAR(pixelAt(small, 32, 32)[0], 16 * 255.0 / 31, 6);

  EXPECT_TRUE(genFilterThumbnail(QImage(), QSize(64, 64)).isNull());
}

}  // namespace
