/*
 * Composes path data for the drawings that the glyph table and the icon table share, so a change
 * here shows in both. The functions keep no state and return the same text at each call; colour is
 * added by the callers.
 */
#include "ui/icons/icon_drawings.h"

#include <cmath>
#include <functional>
#include <numbers>

#include "ui/icons/svg_path.h"

namespace icon_drawings {

QString rotateBand() { return SvgPath().arcBand(512, 512, 340, 270, -60, 240).data(); }

QString rotateHead() { return SvgPath().polygon({{622, 321.5}, {552, 183}, {707, 174.3}}).data(); }

QString flip(bool vertical) {
  // drawn for the horizontal flip; the vertical one is the same turned by a quarter (orientation kept)
  const auto p = [vertical](double x, double y) { return vertical ? QPointF(1024 - y, x) : QPointF(x, y); };
  // With vertical set, p() turns (452, 232) into (792, 452).
  SvgPath path;
  path.polygon({p(452, 232), p(452, 792), p(152, 792)});
  path.polygon({p(572, 232), p(872, 792), p(572, 792)});
  path.polygon({p(617, 402), p(797, 747), p(617, 747)}, true);
  // The dashed mirror axis: five dashes from y = 152 to 712, each 90 long with gaps of 50, centred
  // on 512.
  for (double y = 152; y < 800; y += 140) path.polygon({p(497, y), p(527, y), p(527, y + 90), p(497, y + 90)});
  return path.data();
}

QString stamp() {
  return SvgPath()
      .circle(512, 250, 120)
      .rect(462, 330, 100, 230)
      .roundRect(212, 540, 600, 140, 30)
      .rect(172, 740, 680, 70)
      .data();
}

// Scatters 25 dots by shifting a grid of step 160 with plain arithmetic, so the pattern is the
// same each time. For i = 1, j = 2 the shifts are -7 and -21, which gives the centre (345, 491)
// and radius 40.
QString grain() {
  SvgPath path;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const double cx = 192 + 160 * i + ((i * 37 + j * 53) % 60 - 30);
      const double cy = 192 + 160 * j + ((i * 71 + j * 29) % 60 - 30);
      path.circle(cx, cy, 30 + ((i + j * 3) % 3) * 10);
    }
  }
  return path.data();
}

// Every other cell of a 4 x 4 grid from 192 to 832, the same square as the inner rectangle of
// mosaicFrame().
QString mosaicCells() {
  SvgPath path;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if ((i + j) % 2 == 0) path.rect(192 + 160 * i, 192 + 160 * j, 160, 160);
    }
  }
  return path.data();
}

QString mosaicFrame() { return SvgPath().rect(152, 152, 720, 720).rect(192, 192, 640, 640, true).data(); }

QString distort() {
  return SvgPath()
      .polygon({{262, 262}, {842, 182}, {762, 842}, {182, 762}})
      .polygon({{312, 308}, {788, 243}, {720, 792}, {236, 720}}, true)
      .circle(262, 262, 64)
      .circle(842, 182, 64)
      .circle(762, 842, 64)
      .circle(182, 762, 64)
      .data();
}

QString bandage() {
  // a strip turned by 45 degrees with a pad in the middle
  const double c = 512, half = 380, w = 150;
  const double s = std::numbers::sqrt2 / 2;
  // Turns a point given relative to the centre: rot(380, -150) is about (886.8, 674.6).
  const auto rot = [&](double x, double y) { return QPointF(c + (x - y) * s, c + (x + y) * s); };
  SvgPath path;
  path.polygon({rot(-half, -w), rot(half, -w), rot(half, w), rot(-half, w)});
  // The corners run the opposite way round to the strip's. SVG's default nonzero fill rule goes by
  // that direction where shapes overlap, so keep the order when moving them.
  path.polygon({rot(-120, -110), rot(-120, 110), rot(120, 110), rot(120, -110)});
  for (double dx : {-50.0, 50.0}) {
    for (double dy : {-45.0, 45.0}) {
      const QPointF q = rot(dx, dy);
      path.circle(q.x(), q.y(), 24);
    }
  }
  return path.data();
}

}  // namespace icon_drawings
