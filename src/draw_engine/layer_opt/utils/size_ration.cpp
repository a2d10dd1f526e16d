/*
 * Builds the ratio presets once per list and paints their tiles. The crop and the board each own a
 * list that callers can change, while the constant presets in both are the same shared objects.
 */
#include "draw_engine/layer_opt/utils/size_ration.h"

#include <QPainter>
#include <QPen>

#include "draw_engine/layer_opt/corp/corp_utils.h"
#include "texts/s.h"

namespace {

constexpr QRgb kIconColor = 0xFF9A71FE;

SizeRationPtr makeRation(QString name, double w, double h) {
  return std::make_shared<const SizeRation>(SizeRation{std::move(name), w, h});
}

SizeRationList makeList() {
  const S& s = S::current();
  SizeRationList list{makeRation(s.Original, 1, 1), makeRation(s.Free, 1, 1)};
  const SizeRationList& constants = constantSizeRations();
  // Copies pointers, not presets, so comparing pointers works across lists for these entries;
  // "Original" and "Free" are separate objects in each list.
  list.insert(list.end(), constants.begin(), constants.end());
  return list;
}

}  // namespace

bool SizeRation::isFree() const { return name == S::current().Free; }

const SizeRationList& constantSizeRations() {
  static const SizeRationList constants{
      makeRation(QStringLiteral("1:1"), 1, 1), makeRation(QStringLiteral("16:9"), 16, 9),
      makeRation(QStringLiteral("4:3"), 4, 3), makeRation(QStringLiteral("3.5:1"), 3.5, 1)};
  return constants;
}

SizeRationList& corpRationList() {
  static SizeRationList list = makeList();
  return list;
}

SizeRationList& boardRationList() {
  static SizeRationList list = makeList();
  return list;
}

SizeRationPtr replaceOriginalRation(SizeRationList& list, double w, double h) {
  // A new object even when the ratio is unchanged: a pointer kept from an earlier call no longer
  // equals the list's first entry.
  SizeRationPtr original = makeRation(S::current().Original, w, h);
  if (list.empty())
    list.push_back(original);
  else
    list.front() = original;
  return original;
}

void paintCorpRationIcon(QPainter& canvas, QSizeF size, const SizeRation& ration) {
  const double W = size.width(), H = size.height();
  // Margins of 15 % surround the 70 % box: in a tile 100 wide it spans 15 to 85.
  const QRectF rect = calcFitRatioRect(QSizeF(0.7 * W, 0.7 * H), ration.ratio()).translated(0.15 * W, 0.15 * H);
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  QColor fill = QColor::fromRgba(kIconColor);
  // Only the fill is translucent; the corner marks take the opaque colour.
  fill.setAlpha(100);
  canvas.fillRect(rect, fill);
  QPen pen(QColor::fromRgba(kIconColor), 3);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  canvas.strokePath(genRectCornerPath(rect, 0.12 * W), pen);
  canvas.restore();
}
