/*
 * Draws the program's icons from a table of vector paths. An IconNames value is used as an index
 * into that table; iconFontSvg() writes the entry as an SVG document, renderer() parses it once
 * per icon and colour, and paintIconFont() draws it, either for any painter or for the IconFont
 * widget. The table is built at its first use and stays unchanged, so its order and the enum have
 * to be kept in step.
 */
#include "ui/icons/icon_font.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ui/icons/icon_drawings.h"
#include "ui/icons/svg_path.h"

namespace {

// The colour is the built-in one, used when the caller gives none.
struct IconPath {
  QString d;
  QString color;
};

// The paths are painted in their order, later ones over earlier ones.
struct IconDrawing {
  const char* name;
  QString viewBox;
  std::vector<IconPath> paths;
};

// The short points sit at 0.35 r from the centre on the diagonals, and 0.7071 splits that distance
// into equal x and y parts. For r = 90, s is 31.5 and d about 22.3, so the star at (780, 230)
// starts at (780, 140) and goes on to about (802.3, 207.7).
QString star(double cx, double cy, double r) {
  // four long and four short points, clockwise from the top
  const double s = r * 0.35, d = s * 0.7071;
  return SvgPath()
      .polygon({{cx, cy - r},
                {cx + d, cy - d},
                {cx + r, cy},
                {cx + d, cy + d},
                {cx, cy + r},
                {cx - d, cy + d},
                {cx - r, cy},
                {cx - d, cy - d}})
      .data();
}

// Returns one bubble per call, so that a caller can join both into a single path or keep them as
// two.
QString twoBubbles(bool big) {
  if (big) {
    return SvgPath()
        .ellipse(400, 400, 320, 260)
        .polygon({{220, 600}, {300, 630}, {170, 740}})
        .circle(290, 330, 42, true)
        .circle(510, 330, 42, true)
        .data();
  }
  return SvgPath()
      .ellipse(700, 690, 250, 200)
      .polygon({{800, 860}, {880, 950}, {740, 880}})
      .circle(630, 650, 34, true)
      .circle(780, 650, 34, true)
      .data();
}

// The position of an entry is its IconNames value: correct_rect, the third, is found as index 2.
// Inserting, removing or moving an entry without the same change in the enum makes the later names
// show the wrong drawings.
std::vector<IconDrawing> makeTable() {
  const QString box = QStringLiteral("0 0 1024 1024");
  std::vector<IconDrawing> t;
  t.push_back({"correction",
               box,
               {{SvgPath()
                     .polygon({{262, 192}, {762, 192}, {922, 832}, {102, 832}})
                     .polygon({{307, 252}, {717, 252}, {847, 772}, {177, 772}}, true)
                     .circle(262, 192, 60)
                     .circle(762, 192, 60)
                     .circle(922, 832, 60)
                     .circle(102, 832, 60)
                     .data(),
                 "#5D5D5D"}}});
  // The second stroke of the tick starts 25 to the left of where the first ends, so the two
  // overlap at the corner.
  t.push_back({"apply",
               box,
               {{SvgPath()
                     .circle(512, 512, 420)
                     .circle(512, 512, 350, true)
                     .line({330, 520}, {470, 660}, 70)
                     .line({445, 660}, {710, 385}, 70)
                     .data(),
                 "#5090F1"}}});
  t.push_back({"correct_rect",
               box,
               {{SvgPath()
                     .rect(192, 232, 640, 560)
                     .rect(242, 282, 540, 460, true)
                     .rect(142, 182, 100, 100)
                     .rect(782, 182, 100, 100)
                     .rect(782, 742, 100, 100)
                     .rect(142, 742, 100, 100)
                     .data(),
                 "#333333"}}});
  // The arc is centred on (160, 800), where the two lines meet. The slanted line rises 600 over
  // 480, about 51 degrees, and y grows downwards, hence the sweep from -51 to 0.
  t.push_back({"rotate_angle",
               box,
               {{SvgPath()
                     .line({130, 800}, {900, 800}, 64)
                     .line({160, 800}, {640, 200}, 64)
                     .arcBand(160, 800, 400, 340, -51, 0)
                     .data(),
                 "#333333"}}});
  // The white shapes come first because the coloured ones go on top. The large white ellipse, 300
  // x 220, reaches between the two ellipses of the red outline, 280 x 200 and 340 x 250, so no gap
  // shows at the edge.
  t.push_back({"weibo",
               box,
               {{SvgPath().ellipse(430, 620, 300, 220).data(), "#FFFFFF"},
                {SvgPath().ellipse(400, 660, 150, 100).data(), "#FFFFFF"},
                {SvgPath().arcBand(640, 380, 300, 245, -90, 0).data(), "#E79014"},
                {SvgPath().arcBand(640, 380, 170, 115, -90, 0).data(), "#E79014"},
                {SvgPath().ellipse(430, 620, 340, 250).ellipse(430, 620, 280, 200, true).data(), "#D62629"},
                {SvgPath().ellipse(400, 660, 110, 80).ellipse(400, 660, 62, 42, true).circle(420, 650, 24).data(),
                 "#030000"}}});
  t.push_back({"twitter",
               box,
               {{SvgPath()
                     .ellipse(480, 580, 300, 200)
                     .circle(720, 400, 140)
                     .polygon({{240, 520}, {80, 360}, {200, 620}})
                     .polygon({{830, 350}, {950, 320}, {850, 430}})
                     .circle(750, 370, 24, true)
                     .data(),
                 "#00ACED"}}});
  // The one entry with a box 1025 wide, which is why the box is stored per drawing.
  t.push_back({"wechat",
               QStringLiteral("0 0 1025 1024"),
               {{twoBubbles(true) + QLatin1Char(' ') + twoBubbles(false), "#51C332"}}});
  t.push_back({"email",
               box,
               {{SvgPath().roundRect(112, 232, 800, 560, 60).data(), "#C1D3E6"},
                {SvgPath()
                     .line({160, 290}, {530, 580}, 60)
                     .line({494, 580}, {864, 290}, 60)
                     .line({170, 740}, {410, 520}, 40)
                     .line({854, 740}, {614, 520}, 40)
                     .data(),
                 "#6F84A3"}}});
  t.push_back(
      {"apple",
       box,
       {{SvgPath()
             .raw(QStringLiteral("M512 330 C440 290 330 290 270 350 C180 440 190 620 260 740 "
                                 "C310 830 370 900 440 880 C480 868 500 855 512 855 C524 855 544 868 584 880 "
                                 "C654 900 714 830 764 740 C790 695 805 660 812 640 C740 610 700 550 700 480 "
                                 "C700 420 730 380 780 350 C740 300 660 280 600 300 C560 312 535 330 512 330 Z"))
             .raw(QStringLiteral("M512 280 C520 190 590 130 690 120 C680 210 610 270 512 280 Z"))
             .data(),
         "#444444"}}});
  t.push_back({"weixin", box, {{twoBubbles(true), "#00C800"}, {twoBubbles(false), "#00C800"}}});
  // Four arcs that meet at 45, 145 and 215 degrees and leave the ring open from 320 to 360. The
  // bar runs from the centre to x = 932, the outer radius of 420.
  t.push_back({"google",
               box,
               {{SvgPath().arcBand(512, 512, 420, 260, 145, 215).data(), "#FBBC05"},
                {SvgPath().arcBand(512, 512, 420, 260, 215, 320).data(), "#EA4335"},
                {SvgPath().arcBand(512, 512, 420, 260, 45, 145).data(), "#34A853"},
                {SvgPath().arcBand(512, 512, 420, 260, 0, 45).rect(512, 452, 420, 120).data(), "#4285F4"}}});
  t.push_back({"rotate", box, {{icon_drawings::rotateBand(), "#333333"}, {icon_drawings::rotateHead(), "#333333"}}});
  t.push_back({"shift",
               box,
               {{SvgPath()
                     .rect(482, 212, 60, 600)
                     .rect(212, 482, 600, 60)
                     .polygon({{512, 102}, {612, 232}, {412, 232}})
                     .polygon({{512, 922}, {412, 792}, {612, 792}})
                     .polygon({{102, 512}, {232, 412}, {232, 612}})
                     .polygon({{922, 512}, {792, 612}, {792, 412}})
                     .data(),
                 "#231F20"}}});
  t.push_back({"flip_horizontal", box, {{icon_drawings::flip(false), "#666666"}}});
  t.push_back({"flip_vertical", box, {{icon_drawings::flip(true), "#666666"}}});
  t.push_back({"stamp", box, {{icon_drawings::stamp(), "#333333"}}});
  t.push_back({"inpaint",
               box,
               {{SvgPath().line({300, 800}, {600, 500}, 90).data(), "#333333"},
                {SvgPath().line({590, 510}, {665, 435}, 130).data(), "#333333"},
                {SvgPath().polygon({{615, 395}, {770, 330}, {705, 485}}).data(), "#333333"},
                {star(780, 230, 90), "#333333"},
                {star(880, 400, 60), "#333333"},
                {star(620, 170, 50), "#333333"},
                {star(200, 300, 70), "#333333"}}});
  t.push_back({"grain", box, {{icon_drawings::grain(), "#333333"}}});
  t.push_back({"curve",
               box,
               {{SvgPath().rect(152, 152, 50, 720).rect(152, 822, 720, 50).data(), "#2c2c2c"},
                {QStringLiteral("M232 730 C452 730 552 232 852 202 L852 262 C592 292 502 790 232 790 Z"), "#2c2c2c"}}});
  // As the last entry this is also what drawingAt() returns for an index out of range; an entry
  // appended after it takes over that role.
  t.push_back({"mosaic", box, {{icon_drawings::mosaicCells(), "#333333"}, {icon_drawings::mosaicFrame(), "#333333"}}});
  return t;
}

// Built once and never changed, so the references given out by drawingAt() stay valid.
const std::vector<IconDrawing>& table() {
  static const std::vector<IconDrawing> t = makeTable();
  return t;
}

// Falls back to the last entry instead of failing: with 20 entries, both -1 and 20 give index 19.
const IconDrawing& drawingAt(int index) {
  const auto& t = table();
  if (index < 0 || index >= static_cast<int>(t.size())) return t.back();
  return t[static_cast<size_t>(index)];
}

// Parsed renderers, one per icon and colour.
QSvgRenderer* renderer(IconNames name, const QString& color) {
  // Nothing is removed from the cache, so the plain pointer returned below stays usable, and the
  // shared_ptr keeps the renderer in place when the hash grows. The key holds the colour as
  // written, such as 2|#FF0000, so two spellings of one colour get a renderer each.
  static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
  const QString key = QString::number(static_cast<int>(name)) + QLatin1Char('|') + color;
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, std::make_shared<QSvgRenderer>(iconFontSvg(name, color)));
  return it.value().get();
}

}  // namespace

QString iconNameText(IconNames name) { return QString::fromLatin1(drawingAt(static_cast<int>(name)).name); }

// The reverse of iconNameText(): the position of the match becomes the enum value. The comparison
// is case sensitive, and an unknown name gives nullopt instead of the fallback drawing.
std::optional<IconNames> getIconNames(const QString& name) {
  const auto& t = table();
  for (size_t i = 0; i < t.size(); ++i) {
    if (name == QLatin1String(t[i].name)) return static_cast<IconNames>(i);
  }
  return std::nullopt;
}

// An empty colour means that each path keeps its own. Any other one replaces them all, so a
// drawing in several colours becomes a single-colour shape.
QString getColor(const QString& color, const QString& builtIn) { return color.isEmpty() ? builtIn : color; }

QByteArray iconFontSvg(int index, const QString& color) {
  const IconDrawing& d = drawingAt(index);
  QString svg = QStringLiteral("<svg viewBox=\"%1\" xmlns=\"http://www.w3.org/2000/svg\">").arg(d.viewBox);
  for (const IconPath& p : d.paths) {
    // The colour is the caller's text inside a quoted attribute; unescaped, a quote in it would
    // end the attribute and break the document.
    svg += QStringLiteral("<path d=\"%1\" fill=\"%2\"/>").arg(p.d, getColor(color, p.color).toHtmlEscaped());
  }
  svg += QStringLiteral("</svg>");
  return svg.toUtf8();
}

QByteArray iconFontSvg(IconNames name, const QString& color) { return iconFontSvg(static_cast<int>(name), color); }

void paintIconFont(QPainter& painter, const QRectF& rect, IconNames name, const QString& color) {
  renderer(name, color)->render(&painter, rect);
}

IconFont::IconFont(IconNames name, const QString& color, double size, QWidget* parent)
    : IconFont(IconFontData{name, color, size}, parent) {}

// The widget gets whole pixels while painting keeps the exact size: 23.5 makes a 24 x 24 widget
// with a 23.5 wide drawing in it.
IconFont::IconFont(const IconFontData& data, QWidget* parent) : QWidget(parent), data_(data) {
  const int s = qRound(data_.size);
  setFixedSize(s, s);
  setAttribute(Qt::WA_TranslucentBackground);
}

// Throws std::invalid_argument for an unknown name, unlike the lookups by index. Without a parent
// the caller owns the new widget.
IconFont* IconFont::fromName(const QString& name, const QString& color, double size, QWidget* parent) {
  const auto icon = getIconNames(name);
  if (!icon) throw std::invalid_argument("no icon named " + name.toStdString());
  return new IconFont(*icon, color, size, parent);
}

// A repaint is enough, since paintEvent() looks up the renderer for the current colour and the
// size does not depend on it.
void IconFont::setColor(const QString& color) {
  if (data_.color == color) return;
  data_.color = color;
  update();
}

QSize IconFont::sizeHint() const { return QSize(qRound(data_.size), qRound(data_.size)); }

void IconFont::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintIconFont(p, QRectF(0, 0, data_.size, data_.size), data_.name, data_.color);
}
