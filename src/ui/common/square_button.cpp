/*
 * Draws and hit-tests a tile in one of three forms: icon with label, picture with label strip, or
 * label alone. An icon wins over a picture, and a picture that fails to load leaves the label-only
 * form. Painting and hit testing both take their geometry from face() and labelRect(), so a change
 * there moves what is drawn and what reacts together. Clicks reach onTap through the clicked
 * signal.
 */
#include "ui/common/square_button.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/app_theme.h"
#include "utils/app_assets.h"

namespace {

// Returns a null image for an empty name or an asset that can't be resolved. Absolute paths are
// loaded as they are, other names go through the asset lookup.
QImage loadPicture(const QString& image) {
  if (image.isEmpty()) return {};
  const QString path = QFileInfo(image).isAbsolute() ? image : assetFilePath(image);
  return path.isEmpty() ? QImage() : QImage(path);
}
}  // namespace

SquareButton::SquareButton(SqBtnData data, QWidget* parent)
    : QAbstractButton(parent), data_(std::move(data)), picture_(loadPicture(data_.image)) {
  setCursor(Qt::PointingHandCursor);
  setText(data_.label);
  setFont(data_.labelStyle.font());
  // A fixed size needs both width and height; with just one of them set the tile expands like one
  // with neither. The left margin adds to the width: 110 with a margin of 10 makes a widget 120
  // wide.
  if (data_.width && data_.height) {
    setFixedSize(qRound(*data_.width + data_.leftMargin), qRound(*data_.height));
  } else {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (data_.onTap) data_.onTap();
  });
}

QSize SquareButton::sizeHint() const {
  if (data_.width && data_.height) return QSize(qRound(*data_.width + data_.leftMargin), qRound(*data_.height));
  return QSize(qRound(150 + data_.leftMargin), 150);
}

QRectF SquareButton::face() const { return QRectF(data_.leftMargin, 0, width() - data_.leftMargin, height()); }

// With an icon the label sits right below it. On a face 110 high, with a 42 px icon and a font 20
// high, the pair is 62 high, so the label's top is 55 - 31 + 42 = 66 and paintEvent puts the icon
// at 24 to 66.
QRectF SquareButton::labelRect() const {
  const QRectF f = face();
  const QFontMetricsF fm(font());
  const double h = fm.height() + 12;
  if (data_.icon) {
    // under the icon, the pair centred in the tile
    const double total = data_.iconSize + fm.height();
    const double top = f.center().y() - total / 2 + data_.iconSize;
    return QRectF(f.left(), top, f.width(), fm.height());
  }
  if (!picture_.isNull()) return QRectF(f.left(), f.bottom() - h, f.width(), h);
  // The label plus 8 px on each side, but no wider than the face.
  const double w = std::min(f.width(), fm.horizontalAdvance(data_.label) + 16);
  return QRectF(f.center().x() - w / 2, f.bottom() - h, w, h);
}

// On icon and picture tiles the left margin and the cut-off corners don't react, as the test uses
// the same rounded shape that is painted.
bool SquareButton::hitButton(const QPoint& pos) const {
  if (!data_.icon && picture_.isNull()) return labelRect().contains(pos);
  QPainterPath shape;
  shape.addRoundedRect(face(), kRadius, kRadius);
  return shape.contains(QPointF(pos));
}

void SquareButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const AppColorScheme& c = AppTheme::colors();
  const QRectF f = face();
  QPainterPath shape;
  shape.addRoundedRect(f, kRadius, kRadius);
  // The clip rounds the corners of the picture and its strip, which are drawn as plain rectangles.
  p.setClipPath(shape);

  const QColor text = data_.labelStyle.color.value_or(c.onSurfaceVariant);
  if (data_.icon) {
    p.fillPath(shape, c.background);
    const QRectF lr = labelRect();
    const QRectF iconRect(f.center().x() - data_.iconSize / 2, lr.top() - data_.iconSize, data_.iconSize,
                          data_.iconSize);
    paintIconGlyph(p, iconRect, *data_.icon, text);
    p.setPen(text);
    p.setFont(font());
    p.drawText(lr, Qt::AlignCenter, QFontMetricsF(font()).elidedText(data_.label, Qt::ElideRight, lr.width() - 8));
  } else if (!picture_.isNull()) {
    // cover: scale to fill, crop the overflow
    const QSizeF s = QSizeF(picture_.size()).scaled(f.size(), Qt::KeepAspectRatioByExpanding);
    // A 200 x 100 picture on a 110 x 110 face scales to 220 x 110; centred, it loses 55 px on each
    // side to the clip.
    p.drawImage(QRectF(f.center().x() - s.width() / 2, f.center().y() - s.height() / 2, s.width(), s.height()),
                picture_);
    const QRectF strip = labelRect();
    p.fillRect(strip, QColor::fromRgba(0x85000000));
    p.setPen(Qt::white);
    const QFont f = AppTheme::font(16, QFont::DemiBold);
    p.setFont(f);
    p.drawText(strip, Qt::AlignCenter, QFontMetricsF(f).elidedText(data_.label, Qt::ElideRight, strip.width() - 8));
  } else {
    p.fillPath(shape, c.background);
    p.setPen(text);
    p.setFont(font());
    const QRectF lr = labelRect();
    p.drawText(lr, Qt::AlignCenter, QFontMetricsF(font()).elidedText(data_.label, Qt::ElideRight, lr.width()));
  }
  // touch feedback
  if (isDown())
    p.fillPath(shape, withAlpha(c.primary, 40));
  else if (underMouse())
    p.fillPath(shape, withAlpha(c.primary, 16));
}
