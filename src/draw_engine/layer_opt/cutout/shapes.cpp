/*
 * Parses a fixed table of outlines into painter paths when a Shapes object is built, and looks
 * them up by name afterwards. The names are also kept in a list because the map sorts by key and
 * would lose the table's order. A path found here is still on the table's grid; pathFitToRect
 * makes a scaled and moved copy and leaves the original as it is. Malformed path data in the table
 * makes the constructor throw, since the reader's exception is not caught.
 */
#include "draw_engine/layer_opt/cutout/shapes.h"

#include <QTransform>
#include <array>
#include <utility>

#include "draw_engine/layer_opt/cutout/svg_path_reader.h"

namespace {

// Overlapping parts (the club's leaves, the question mark's stem) are one outline after simplifying.
constexpr std::array<std::pair<const char*, const char*>, 13> kOutlines = {{
    {"Triangle",
     "M480.62 167.78 Q512 112 543.38 167.78 L912.62 824.22 Q944 880 880 880 L144 880 Q80 880 111.38 824.22 Z"},
    {"Square",
     "M136.54 68.27 H887.46 A68.27 68.27 0 0 1 955.73 136.54 V887.46 A68.27 68.27 0 0 1 887.46 955.73 H136.54 "
     "A68.27 68.27 0 0 1 68.27 887.46 V136.54 A68.27 68.27 0 0 1 136.54 68.27 Z"},
    {"Rect", "M64 128 H960 Q1024 128 1024 192 V832 Q1024 896 960 896 H64 Q0 896 0 832 V192 Q0 128 64 128 Z"},
    {"Pentagon",
     "M466.7 110.92 Q512 78 557.3 110.92 L913.69 369.85 Q959 402.76 941.69 456.02 L805.56 874.98 Q788.26 928.24 "
     "732.26 928.24 L291.74 928.24 Q235.74 928.24 218.44 874.98 L82.31 456.02 Q65 402.76 110.31 369.85 Z"},
    {"Hexagon",
     "M488.11 99.93 Q512 85.33 535.89 99.93 L872.11 305.4 Q896 320 896 348 L896 676 Q896 704 872.11 718.6 "
     "L535.89 924.07 Q512 938.67 488.11 924.07 L151.89 718.6 Q128 704 128 676 L128 348 Q128 320 151.89 305.4 Z"},
    {"Star",
     "M512 60 L624.27 405.48 L987.53 405.49 L693.65 619.02 L805.89 964.51 L512 751 L218.11 964.51 L330.35 619.02 "
     "L36.47 405.49 L399.73 405.48 Z"},
    {"Bubble",
     "M192 128 H832 A128 128 0 0 1 960 256 V640 A128 128 0 0 1 832 768 H480 L288 928 V768 H192 A128 128 0 0 1 64 "
     "640 V256 A128 128 0 0 1 192 128 Z"},
    {"?",
     "M320 384 A192 192 0 1 1 608 550 C560 580 560 600 560 660 V704 H464 V640 C464 560 490 520 560 480 A96 96 0 1 "
     "0 416 384 Z M440 840 A72 72 0 1 0 584 840 A72 72 0 1 0 440 840 Z"},
    {"Wi-Fi",
     "M370.58 738.58 A200 200 0 0 1 653.42 738.58 L596.85 795.15 A120 120 0 0 0 427.15 795.15 Z M229.16 597.16 "
     "A400 400 0 0 1 794.84 597.16 L738.27 653.73 A320 320 0 0 0 285.73 653.73 Z M87.74 455.74 A600 600 0 0 1 "
     "936.26 455.74 L879.7 512.3 A520 520 0 0 0 144.3 512.3 Z M440 880 A72 72 0 1 0 584 880 A72 72 0 1 0 440 880 Z"},
    {"Spade",
     "M512 64 C400 220 96 380 96 580 C96 720 200 800 310 800 C390 800 450 760 480 720 C470 820 430 900 360 960 "
     "H664 C594 900 554 820 544 720 C574 760 634 800 714 800 C824 800 928 720 928 580 C928 380 624 220 512 64 Z"},
    {"Heart",
     "M512 928 C480 900 96 640 96 368 C96 220 208 112 344 112 C424 112 480 152 512 208 C544 152 600 112 680 112 "
     "C816 112 928 220 928 368 C928 640 544 900 512 928 Z"},
    {"Club",
     "M322 300 A190 190 0 1 1 702 300 A190 190 0 1 1 322 300 Z M110 590 A190 190 0 1 1 490 590 A190 190 0 1 1 110 "
     "590 Z M534 590 A190 190 0 1 1 914 590 A190 190 0 1 1 534 590 Z M480 420 H544 V640 C544 780 584 880 664 960 "
     "H360 C440 880 480 780 480 640 Z"},
    {"Diamond", "M512 0 L832 512 L512 1024 L192 512 Z"},
}};

}  // namespace

Shapes::Shapes() {
  for (const auto& [name, data] : kOutlines) {
    QPainterPath path = pathFromSvg(QString::fromLatin1(data));
    // Has to come before simplified(): a painter path starts with the odd-even rule, under which a
    // doubly covered area counts as outside. The Club's top and left circles have centres 359
    // apart and radii of 190, so they overlap, and that overlap would become a hole.
    path.setFillRule(Qt::WindingFill);
    shapeNames_.push_back(QString::fromUtf8(name));
    shapeList_.emplace(QString::fromUtf8(name), path.simplified());
  }
}

// The name has to match exactly. The pointer leads into the map, which does not change after
// construction, so it holds as long as this object lives.
const QPainterPath* Shapes::find(const QString& name) const {
  const auto it = shapeList_.find(name);
  return it == shapeList_.end() ? nullptr : &it->second;
}

// Only rect's width sets the size; its height matters just for the centre. The Diamond, 640 ×
// 1024, fitted to a width of 400 is scaled by 400 / 1024 and becomes 250 × 400.
QPainterPath pathFitToRect(const QPainterPath& path, const QRectF& rect) {
  // The bounds of the curve itself, not of its control points, which may lie well outside and
  // would make the result too small.
  const QRectF b = path.boundingRect();
  // Written as negated comparisons so that a NaN is refused too; a zero size would otherwise end
  // in a division by zero or a collapsed path.
  if (!(b.width() > 0) || !(b.height() > 0) || !(rect.width() > 0)) return {};
  const double s = rect.width() / std::max(b.width(), b.height());
  const QPointF c = b.center();
  // Qt applies the last call first: the outline's centre goes to the origin, is scaled there, and
  // then moves to rect's centre. Scaling first would leave the outline off centre.
  const QTransform t =
      QTransform::fromTranslate(rect.center().x(), rect.center().y()).scale(s, s).translate(-c.x(), -c.y());
  return t.map(path);
}
