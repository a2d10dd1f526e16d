/*
 * Draws a horizontal row of equal tiles straight into the viewport, with no widget per tile. The
 * horizontal scroll bar stays hidden, but its value is the one scroll offset: painting and hit
 * tests read it, while drags, the wheel and keys move it. A click or key ends in tapped(), and the
 * selection is asked from isSelected() at each use, not stored here. After the items change,
 * itemsChanged() must run, because the label font and the scroll range are worked out in advance.
 */
#include "ui/common/custom_paint_button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "ui/common/app_theme.h"
#include "ui/common/focus_ring.h"

namespace {

// A slot is a margin followed by its tile, so slot i starts at i * kStep and its tile one margin
// later.
constexpr int kStep = CustomPaintButtonListView::kTileWidth + CustomPaintButtonListView::kTileMargin;

}  // namespace

CustomPaintButtonListView::CustomPaintButtonListView(std::optional<IconGlyph> selectedIcon, QWidget* parent)
    : QAbstractScrollArea(parent), selectedIcon_(std::move(selectedIcon)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  viewport()->setAutoFillBackground(false);
  setMouseTracking(false);
  // a stop of Tab with the ring round the row: the arrows choose the tile beside the chosen one, Space or Enter
  // taps the chosen one again; a click leaves the focus where it was
  setFocusPolicy(Qt::TabFocus);
  markAsFocusRingControl(this);
}

// In viewport coordinates, so the result holds until the next scroll; a tile scrolled off to the
// left has a negative x.
QRect CustomPaintButtonListView::tileRect(int index) const {
  const int x = index * kStep + kTileMargin - horizontalScrollBar()->value();
  return QRect(x, kRowGap, kTileWidth, std::max(0, viewport()->height() - 2 * kRowGap));
}

QRect CustomPaintButtonListView::paintedRect(int index) const {
  QRect r = tileRect(index);
  r.setHeight(std::max(0, r.height() - kLabelHeight));
  return r;
}

// Returns -1 for the gaps as well as for places outside the row. With a step of 100 and a margin
// of 4, content x 203 is 3 px into slot 2 and misses, while 204 hits tile 2. The test for negative
// positions is needed because -3 / 100 truncates to slot 0.
int CustomPaintButtonListView::tileAt(QPoint pos) const {
  const int content = pos.x() + horizontalScrollBar()->value();
  if (content < 0 || pos.y() < kRowGap || pos.y() >= viewport()->height() - kRowGap) return -1;
  const int index = content / kStep;
  if (index >= itemCount() || content - index * kStep < kTileMargin) return -1;
  return index;
}

int CustomPaintButtonListView::firstVisibleTile() const {
  return std::min(itemCount(), horizontalScrollBar()->value() / kStep);
}

// The right edge is exclusive, hence the 1: at offset 0, 300 px wide with a step of 100, the last
// tile is 2. An empty row gives -1, which keeps the paint loop from running.
int CustomPaintButtonListView::lastVisibleTile() const {
  const int right = horizontalScrollBar()->value() + viewport()->width();
  return std::min(itemCount() - 1, (right - 1) / kStep);
}

// Scrolls by the least amount that shows the whole slot, margin included, and not at all when it
// is in view.
void CustomPaintButtonListView::ensureTileVisible(int index) {
  if (index < 0 || index >= itemCount()) return;
  const int left = index * kStep, right = left + kStep;
  QScrollBar* bar = horizontalScrollBar();
  if (left < bar->value())
    bar->setValue(left);
  else if (right > bar->value() + viewport()->width())
    bar->setValue(right - viewport()->width());
}

QSize CustomPaintButtonListView::sizeHint() const { return QSize(std::min(itemCount(), 8) * kStep, 100); }

// The width may shrink to nothing because the row scrolls; the height keeps 8 px for the picture.
QSize CustomPaintButtonListView::minimumSizeHint() const { return QSize(0, kLabelHeight + 2 * kRowGap + 8); }

void CustomPaintButtonListView::itemsChanged() {
  // The font is searched again at the next paint, not here, so several changes in a row cost one
  // search.
  labelFontReady_ = false;
  updateScrollRange();
  viewport()->update();
}

void CustomPaintButtonListView::updateScrollRange() {
  // Ten tiles with a step of 100 and a margin of 4 need 1004 px; in a viewport of 600 the offset
  // runs to 404. A row that fits has the range 0 to 0.
  QScrollBar* bar = horizontalScrollBar();
  // the last tile keeps a margin to the right edge as the first does to the left
  bar->setRange(0, std::max(0, itemCount() * kStep + kTileMargin - viewport()->width()));
  bar->setPageStep(viewport()->width());
  bar->setSingleStep(kStep);
}

void CustomPaintButtonListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
}

void CustomPaintButtonListView::scrollContentsBy(int, int) { viewport()->update(); }

void CustomPaintButtonListView::updateLabelFont() {
  // Bold 18, or the largest size down to 11 at which every label fits, so that the names stay readable and
  // alike; a label that does not fit even then is cut with an ellipsis.
  const int room = kTileWidth - 4;
  labelFont_ = AppTheme::font(18, QFont::Bold);
  // The first size that fits all labels ends the search; if none does, the font of size 11 from
  // the last round stays.
  for (int size = 18; size >= 11; --size) {
    labelFont_ = AppTheme::font(size, QFont::Bold);
    const QFontMetrics metrics(labelFont_);
    bool fits = true;
    for (int i = 0; i < itemCount() && fits; ++i) fits = metrics.horizontalAdvance(labelAt(i)) <= room;
    if (fits) break;
  }
  labelFontReady_ = true;
}

void CustomPaintButtonListView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  // Counts the tiles of the latest paint and is reset before the early return, so an empty row
  // reports 0.
  paintedTiles_ = 0;
  if (itemCount() == 0) return;
  if (!labelFontReady_) updateLabelFont();
  for (int i = firstVisibleTile(); i <= lastVisibleTile(); ++i) {
    paintTile(painter, i);
    ++paintedTiles_;
  }
}

// The order matters: clip, background, picture, veil and icon, label, then the press highlight
// over all of it. The outer save and restore keep one tile's clip from cutting the next.
void CustomPaintButtonListView::paintTile(QPainter& painter, int index) {
  const AppColorScheme& colors = AppTheme::colors();
  const bool selected = isSelected(index);
  const QColor background = selected ? colors.surface : colors.surfaceVariant;
  const QRect tile = tileRect(index);
  const QRect picture = paintedRect(index);
  const QRect label(tile.left(), picture.bottom() + 1, tile.width(), tile.height() - picture.height());

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The first tile rounds its left corners, the last its right ones (a single tile only its left ones).
  const bool first = index == 0, last = index == itemCount() - 1 && index != 0;
  if (first || last) {
    const double r = kCornerRadius;
    const QRectF t = tile;
    // The outline runs clockwise from the top left. Qt counts angles counter-clockwise, hence the
    // sweeps of -90; the corners start at 90, 0, 270 and 180.
    QPainterPath shape;
    shape.moveTo(t.left() + (first ? r : 0), t.top());
    shape.lineTo(t.right() + 1 - (last ? r : 0), t.top());
    if (last) shape.arcTo(QRectF(t.right() + 1 - 2 * r, t.top(), 2 * r, 2 * r), 90, -90);
    shape.lineTo(t.right() + 1, t.bottom() + 1 - (last ? r : 0));
    if (last) shape.arcTo(QRectF(t.right() + 1 - 2 * r, t.bottom() + 1 - 2 * r, 2 * r, 2 * r), 0, -90);
    shape.lineTo(t.left() + (first ? r : 0), t.bottom() + 1);
    if (first) shape.arcTo(QRectF(t.left(), t.bottom() + 1 - 2 * r, 2 * r, 2 * r), 270, -90);
    shape.lineTo(t.left(), t.top() + (first ? r : 0));
    if (first) shape.arcTo(QRectF(t.left(), t.top(), 2 * r, 2 * r), 180, -90);
    shape.closeSubpath();
    painter.setClipPath(shape, Qt::IntersectClip);
  } else {
    painter.setClipRect(tile, Qt::IntersectClip);
  }
  painter.fillRect(tile, background);

  // paintItem draws from (0, 0) in a box of the picture's size. The inner restore drops the shift,
  // the narrower clip and any pen or brush it has set.
  painter.save();
  painter.setClipRect(picture, Qt::IntersectClip);
  painter.translate(picture.topLeft());
  paintItem(painter, QSizeF(picture.size()), index);
  painter.restore();

  if (selected && selectedIcon_) {
    // The half-opaque veil sets the icon off from the picture. The icon takes two thirds of the
    // shorter side: 40 px in a picture of 90 by 60.
    painter.fillRect(picture, withAlpha(colors.surface, 128));
    const int side = std::min(picture.width(), picture.height()) * 2 / 3;
    QRectF iconRect(0, 0, side, side);
    iconRect.moveCenter(QRectF(picture).center());
    paintIconGlyph(painter, iconRect, *selectedIcon_, Qt::white);
  }

  painter.setPen(selected ? colors.inverseSurface : colors.primary);
  painter.setFont(labelFont_);
  const int room = label.width() - 4;
  painter.drawText(label, Qt::AlignCenter, QFontMetrics(labelFont_).elidedText(labelAt(index), Qt::ElideRight, room));

  if (index == pressedIndex_ && !dragging_) painter.fillRect(tile, QColor(255, 255, 255, 40));
  painter.restore();
}

// A press only records where it began; whether it is a tap or a drag is settled by the later moves
// and the release.
void CustomPaintButtonListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  pressedIndex_ = tileAt(event->position().toPoint());
  pressPos_ = event->position().toPoint();
  pressScroll_ = horizontalScrollBar()->value();
  dragging_ = false;
  viewport()->update();
}

void CustomPaintButtonListView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  const int dx = event->position().toPoint().x() - pressPos_.x();
  // Once set, this holds until the release, so a drag that returns to its start is not taken for a
  // tap.
  if (!dragging_ && std::abs(dx) >= QApplication::startDragDistance()) dragging_ = true;
  // Measured from the press and not from the last move, so rounding and the stops at either end do
  // not add up. From offset 200, a move 50 px left gives 250.
  if (dragging_) horizontalScrollBar()->setValue(pressScroll_ - dx);
}

void CustomPaintButtonListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  // The state is cleared before tapped() runs, so whatever that call sets off finds no press
  // pending.
  const int pressed = std::exchange(pressedIndex_, -1);
  const bool wasDrag = std::exchange(dragging_, false);
  viewport()->update();
  if (!wasDrag && pressed >= 0 && tileAt(event->position().toPoint()) == pressed) tapped(pressed);
}

void CustomPaintButtonListView::keyPressEvent(QKeyEvent* event) {
  const int count = itemCount();
  // The first selected tile is where the arrows start from; with none selected, Left begins at the
  // last tile and Right at the first.
  int selected = -1;
  for (int i = 0; i < count && selected < 0; ++i)
    if (isSelected(i)) selected = i;
  int target = -1;
  // Arrow keys can carry the keypad modifier, which must not count as a held key.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && event->key() == Qt::Key_Left)
    target = selected < 0 ? count - 1 : selected - 1;
  else if (plain && event->key() == Qt::Key_Right)
    target = selected < 0 ? 0 : selected + 1;
  else if (plain && event->key() == Qt::Key_Home)
    target = 0;
  else if (plain && event->key() == Qt::Key_End)
    target = count - 1;
  else if (isActivationKey(*event))
    target = selected < 0 ? 0 : selected;
  else
    return QAbstractScrollArea::keyPressEvent(event);
  // Accepted even when nothing follows, so an arrow at either end of the row does not reach the
  // parent.
  event->accept();
  // past either end, or the chosen tile again by an arrow: nothing
  if (target < 0 || target >= count || (target == selected && !isActivationKey(*event))) return;
  // Scrolled first, while the index surely still fits the items; tapped() may change them.
  ensureTileVisible(target);
  tapped(target);
}

// Follows the stronger axis, so an ordinary vertical wheel moves the row too. Exact pixels are
// used where the device gives them; otherwise a notch of 120 is one tile. Multiplying before
// dividing keeps small turns: 15 * 100 / 120 is 12, whereas 15 / 120 would be 0.
void CustomPaintButtonListView::wheelEvent(QWheelEvent* event) {
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  int delta = 0;
  if (!pixels.isNull())
    delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
  else
    delta = (std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y()) * kStep / 120;
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta);
  event->accept();
}
