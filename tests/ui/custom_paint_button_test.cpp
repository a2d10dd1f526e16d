/*
 * Clicks, drags and grabs a row of tiles whose pictures the owner paints, and checks selection,
 * scrolling and looks. The selection lives in a notifier shared by the owner and the list: a tap
 * only calls back, and the highlight moves when the notifier's value does. Looks are checked by
 * reading single pixels from a grabbed frame, so the expected colours must differ from each other
 * at the chosen points.
 */
#include "ui/common/custom_paint_button.h"

#include <gtest/gtest.h>

#include <QTest>

#include "ui/common/app_theme.h"

namespace {

// The owner's picture: a colour that neither the theme nor the row's background uses.
const QColor kPicture(10, 200, 120);

// Plays the owner of the list and records each callback. The callbacks capture `this`, so a Row
// must stay where it was built. The list is declared last and is therefore destroyed first, before
// the vectors its callbacks write to.
struct Row {
  std::shared_ptr<Notifier<int>> current = std::make_shared<Notifier<int>>(0);
  std::vector<int> selected;
  std::vector<int> reselected;
  std::vector<int> painted;
  std::unique_ptr<CustomPaintButtonList<int>> list;

  // onSelect and onReselect are recorded; `follow` makes onSelect set the selection as the owners do.
  Row(int count, bool withReselect, bool follow, std::optional<IconGlyph> icon = std::nullopt) {
    // Items are 0 to count - 1, so an item's value equals its tile index and the two can be
    // compared directly.
    std::vector<int> items;
    for (int i = 0; i < count; ++i) items.push_back(i);
    list = std::make_unique<CustomPaintButtonList<int>>(
        items, current, [](const int& i) { return QString("P%1").arg(i); },
        [this](QPainter& p, QSizeF size, const int& i) {
          painted.push_back(i);
          p.fillRect(QRectF(QPointF(0, 0), size), kPicture);
        },
        withReselect ? CustomPaintButtonList<int>::Callback([this](const int& i) { reselected.push_back(i); })
                     : CustomPaintButtonList<int>::Callback(),
        [this, follow](const int& i) {
          selected.push_back(i);
          if (follow) current->set(i);
        },
        icon);
    list->resize(400, 110);
    list->show();
  }

  void tap(int index) {
    // Tile rectangles are used in viewport coordinates here, so the click goes to the viewport and
    // not to the list itself.
    const QPoint centre = list->tileRect(index).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
  }
  QImage frame() {
    // Cleared first, so that `painted` holds the calls of this grab alone, in painting order, and
    // none from earlier paint events.
    painted.clear();
    return list->grab().toImage();
  }
};

QColor pixel(const QImage& img, QPoint p) { return img.pixelColor(p); }

}  // namespace

TEST(CustomPaintButtonListTest, EmptyListShowsAnEmptyRow) {
  Row row(0, true, true);
  row.frame();
  EXPECT_EQ(row.list->paintedTileCount(), 0);
  EXPECT_EQ(row.list->tileAt(QPoint(10, 50)), -1);
  EXPECT_EQ(row.list->selectedIndex(), -1);
}

TEST(CustomPaintButtonListTest, TapsReportToTheOwnerWhoMovesTheSelection) {
  Row row(5, true, true);
  EXPECT_EQ(row.list->selectedIndex(), 0);
  row.tap(3);
  EXPECT_EQ(row.selected, std::vector<int>{3});
  EXPECT_EQ(row.current->value(), 3);
  EXPECT_EQ(row.list->selectedIndex(), 3);
  // The first tap moved the selection to 3, so the same tap now counts as a reselect and
  // `selected` keeps its single entry.
  row.tap(3);
  EXPECT_EQ(row.reselected, std::vector<int>{3});
  EXPECT_EQ(row.selected.size(), 1u);
}

TEST(CustomPaintButtonListTest, AbsentCallbacksAndAnOwnerThatDoesNotFollowChangeNothing) {
  Row row(5, false, false);
  row.tap(0);  // the selected tile, no onReselect
  EXPECT_TRUE(row.reselected.empty());
  EXPECT_TRUE(row.selected.empty());
  row.tap(2);  // onSelect that leaves the selection alone
  EXPECT_EQ(row.selected, std::vector<int>{2});
  EXPECT_EQ(row.current->value(), 0);
  EXPECT_EQ(row.list->selectedIndex(), 0);
}

TEST(CustomPaintButtonListTest, SelectionChangedElsewhereMovesTheHighlight) {
  Row row(5, true, true);
  const AppColorScheme& colors = AppTheme::colors();
  // Three pixels in from the bottom left corner of tile 1, where the tile's own background shows
  // and not the owner's picture.
  const QPoint label1 = row.list->tileRect(1).bottomLeft() + QPoint(3, -3);
  EXPECT_EQ(pixel(row.frame(), label1), colors.surfaceVariant);
  row.current->set(1);  // an undo step or a shortcut
  EXPECT_EQ(row.list->selectedIndex(), 1);
  EXPECT_EQ(pixel(row.frame(), label1), colors.surface);
  // With items 0 to 4, the value 99 matches none, so the index becomes -1 and tile 1 loses its
  // highlight.
  row.current->set(99);  // not among the items
  EXPECT_EQ(row.list->selectedIndex(), -1);
  EXPECT_EQ(pixel(row.frame(), label1), colors.surfaceVariant);
}

TEST(CustomPaintButtonListTest, OnlyTheVisibleTilesArePaintedAndADragScrollsWithoutATap) {
  Row row(43, true, true);
  row.frame();
  const int visible = row.list->paintedTileCount();
  EXPECT_GT(visible, 0);
  // The division counts the whole tiles that fit in the 400 pixels, and the extra one allows for a
  // tile cut off at the edge.
  EXPECT_LE(visible, 400 / CustomPaintButtonListView::kTileWidth + 1);
  EXPECT_EQ(row.painted.size(), static_cast<size_t>(visible));

  QWidget* vp = row.list->viewport();
  const QPoint start = row.list->tileRect(4).center();
  QTest::mousePress(vp, Qt::LeftButton, {}, start);
  // Twenty moves of 10 pixels each carry the press 200 pixels to the left. The release after such
  // a drag must not count as a tap on a tile.
  for (int dx = 10; dx <= 200; dx += 10) QTest::mouseMove(vp, start - QPoint(dx, 0));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, start - QPoint(200, 0));
  EXPECT_TRUE(row.selected.empty());
  EXPECT_GE(row.list->firstVisibleTile(), 2);
  row.frame();
  EXPECT_EQ(row.painted.front(), row.list->firstVisibleTile());
}

TEST(CustomPaintButtonListTest, OnlyTheEndTilesAreRounded) {
  struct Case {
    int count;
    bool leftRounded;
    bool rightRoundedOnLast;
  };
  // A single tile is both first and last, yet only its left corners are expected to be rounded;
  // with three tiles the last one has rounded right corners.
  for (const Case c : {Case{1, true, false}, Case{3, true, true}}) {
    SCOPED_TRACE(c.count);
    Row row(c.count, true, true);
    const QImage img = row.frame();
    const QRect first = row.list->tileRect(0);
    const QRect last = row.list->tileRect(c.count - 1);
    // A rounded corner pixel shows the row's background instead of the tile's own colour just inside it.
    auto rounded = [&img](QPoint corner, QPoint inward) { return pixel(img, corner) != pixel(img, corner + inward); };
    EXPECT_EQ(rounded(first.topLeft(), QPoint(3, 3)), c.leftRounded);
    EXPECT_EQ(rounded(first.bottomLeft(), QPoint(3, -3)), c.leftRounded);
    EXPECT_EQ(rounded(last.topRight(), QPoint(-3, 3)), c.rightRoundedOnLast);
    EXPECT_EQ(rounded(last.bottomRight(), QPoint(-3, -3)), c.rightRoundedOnLast);
    // Only the row of three has a middle tile, and its corner must be square.
    if (c.count == 3) {
      EXPECT_FALSE(rounded(row.list->tileRect(1).topLeft(), QPoint(3, 3)));
    }
  }
}

TEST(CustomPaintButtonListTest, VeilAndIconOnlyOverTheSelectedTileWhenAnIconIsGiven) {
  for (bool withIcon : {false, true}) {
    SCOPED_TRACE(withIcon);
    Row row(3, true, true, withIcon ? std::optional(IconGlyph::material("refresh")) : std::nullopt);
    const QImage img = row.frame();
    // The point lies 25 pixels left of the picture's centre, to read the veil beside the icon and
    // not the icon itself. Tile 0 is the selected one because the notifier starts at 0.
    const QPoint corner0 = row.list->paintedRect(0).center() - QPoint(25, 0);
    const QPoint corner1 = row.list->paintedRect(1).center() - QPoint(25, 0);
    EXPECT_EQ(pixel(img, corner1), kPicture);
    // With an icon the veil must change the owner's colour on the selected tile; without one the
    // colour must come through exactly.
    EXPECT_EQ(pixel(img, corner0) == kPicture, !withIcon);
  }
}
