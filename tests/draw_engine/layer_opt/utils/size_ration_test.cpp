#include "draw_engine/layer_opt/utils/size_ration.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "texts/s.h"

namespace {

QImage paintIcon(const SizeRation& ration, QSize size = QSize(64, 64)) {
  QImage image(size, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  paintCorpRationIcon(p, QSizeF(size), ration);
  return image;
}

}  // namespace

TEST(SizeRation, BothListsHoldTheSixPresetsInOrder) {
  S::load(QStringLiteral("en"));
  for (SizeRationList* list : {&corpRationList(), &boardRationList()}) {
    ASSERT_EQ(list->size(), 6u);
    const QString names[] = {"Original", "Free", "1:1", "16:9", "4:3", "3.5:1"};
    const double ratios[] = {0, 1, 1, 16.0 / 9, 4.0 / 3, 3.5};
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ((*list)[i]->name, names[i]) << i;
      // Every start of a crop or board resize in this process puts its own shape in the first place.
      if (i > 0) {
        EXPECT_DOUBLE_EQ((*list)[i]->ratio(), ratios[i]) << i;
      }
    }
    EXPECT_TRUE((*list)[1]->isFree());
    for (size_t i : {0u, 2u, 3u, 4u, 5u}) EXPECT_FALSE((*list)[i]->isFree()) << i;
  }
  // The four constants are the same objects in both lists; the first two entries are each list's own.
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(corpRationList()[i], boardRationList()[i]) << i;
  EXPECT_NE(corpRationList()[1], boardRationList()[1]);
}

TEST(SizeRation, ReplacingOriginalMakesANewPresetOfTheTargetShape) {
  S::load(QStringLiteral("en"));
  SizeRationList& list = corpRationList();
  const SizeRationPtr before = list[0];
  const SizeRationPtr original = replaceOriginalRation(list, 4000, 3000);
  EXPECT_EQ(list[0], original);
  EXPECT_NE(original, before);  // identity decides the selected tile
  EXPECT_EQ(original->name, "Original");
  EXPECT_DOUBLE_EQ(original->ratio(), 4.0 / 3);
  EXPECT_EQ(list.size(), 6u);
  EXPECT_NE(replaceOriginalRation(list, 4000, 3000), original);
}

TEST(SizeRation, FreePresetFollowsTheCurrentLanguage) {
  S::load(QStringLiteral("en"));
  const SizeRation free{S::current().Free, 1, 1};
  EXPECT_TRUE(free.isFree());
  S::load(QStringLiteral("zh_CN"));
  EXPECT_FALSE(free.isFree());
  EXPECT_TRUE((SizeRation{S::current().Free, 1, 1}).isFree());
  S::load(QStringLiteral("en"));
}

TEST(SizeRation, IconShowsThePresetShapeCentred) {
  const auto alphaAt = [](const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)); };
  // 16:9 in the inner 44.8 × 44.8: 44.8 × 25.2 from y = 19.4 to 44.6.
  const QImage wide = paintIcon({"16:9", 16, 9});
  EXPECT_NEAR(alphaAt(wide, 32, 32), 100, 2);  // translucent fill
  EXPECT_EQ(alphaAt(wide, 32, 15), 0);         // above the frame
  EXPECT_EQ(alphaAt(wide, 5, 32), 0);          // outside the inner area
  EXPECT_EQ(alphaAt(wide, 10, 22), 255);       // corner mark at the top-left
  const QColor fill = QColor::fromRgba(wide.pixel(32, 32));
  EXPECT_GT(fill.blue(), fill.green());
  // A square fills the inner square, so the same spot above is now inside.
  const QImage square = paintIcon({"1:1", 1, 1});
  EXPECT_NEAR(alphaAt(square, 32, 15), 100, 2);
  EXPECT_EQ(alphaAt(square, 10, 12), 255);       // corner mark
  EXPECT_NEAR(alphaAt(square, 10, 32), 100, 2);  // middle of a side: fill only, no mark
}
