/*
 * Keeps one colour in step across a hue and value square, a hue slider, nine number fields and a
 * hex field. An edit in any of them ends in showColor, which stores the colour, writes it into all
 * the controls and then reports it through onChanged. Those writes do not come back as edits: set
 * and setHue do not call onPicked, and the number fields are blocked meanwhile. Hue and saturation
 * are stored beside the colour because a grey or black one cannot give them back from its RGB
 * values.
 */
#include "ui/common/color_chooser.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "plain_text/plain_label.h"

namespace {

constexpr int kHueSteps = 360;

int stepOf(const QKeyEvent& e) { return e.modifiers() & Qt::ShiftModifier ? 10 : 1; }

// A field whose number is selected whenever it gains the focus, so that what is typed replaces it (the prefix
// stays). A click places the cursor after the focus came, so the number is selected again once it is handled.
class NumberField : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  void focusInEvent(QFocusEvent* e) override {
    QSpinBox::focusInEvent(e);
    selectAll();
    if (e->reason() == Qt::MouseFocusReason)
      QTimer::singleShot(0, this, [this] {
        // The focus may have moved on before the timer fires; with this as the context, a
        // destroyed field is not called.
        if (hasFocus()) selectAll();
      });
  }
};

// The white ring lies on a wider black one, so the mark shows on light and dark colours alike.
void drawMark(QPainter& p, QPointF at) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::black, 3));
  p.drawEllipse(at, 7, 7);
  p.setPen(QPen(Qt::white, 1.5));
  p.drawEllipse(at, 7, 7);
}

}  // namespace

HueValuePalette::HueValuePalette(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HueValuePalette"));
  setFixedSize(kSide, kSide);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
}

// Clamps and repaints without calling onPicked, which lets the chooser push a colour in without
// starting another change.
void HueValuePalette::set(int hue, int saturation, int value) {
  hue_ = std::clamp(hue, 0, kHueSteps - 1);
  saturation_ = std::clamp(saturation, 0, 255);
  value_ = std::clamp(value, 0, 255);
  update();
}

// The half step aims at the middle of a hue's or value's cell, so that pickAt, which truncates,
// finds the same number again. At 300 px, hue 180 lies at 150.4, and 150.4 * 360 / 300 is 180.5,
// cut to 180.
QPointF HueValuePalette::pointOf(int hue, int value) const {
  return {(hue + 0.5) * width() / kHueSteps, (255 - value + 0.5) * height() / 256.0};
}

void HueValuePalette::paintEvent(QPaintEvent*) {
  // The image depends on saturation and size alone, so moving the mark reuses it. The initial
  // saturation of -1 matches no clamped value and forces the first build.
  if (squareSaturation_ != saturation_ || square_.size() != size()) {
    QImage img(size(), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      // Rows run from bright to dark: of 300 rows, row 0 gives 255 and row 299 gives 255 - 255 =
      // 0.
      const int value = 255 - std::clamp(int(y * 256.0 / img.height()), 0, 255);
      for (int x = 0; x < img.width(); ++x) {
        const int hue = std::clamp(int(x * double(kHueSteps) / img.width()), 0, kHueSteps - 1);
        row[x] = QColor::fromHsv(hue, saturation_, value).rgb();
      }
    }
    square_ = img;
    squareSaturation_ = saturation_;
  }
  QPainter p(this);
  // square corners, as the palette is specified
  p.drawImage(0, 0, square_);
  drawMark(p, pointOf(hue_, value_));
}

// During a drag the position can lie outside the square; clamping then holds the mark at the
// nearest edge.
void HueValuePalette::pickAt(QPointF at) {
  const int hue = std::clamp(int(at.x() * kHueSteps / width()), 0, kHueSteps - 1);
  const int value = 255 - std::clamp(int(at.y() * 256.0 / height()), 0, 255);
  pick(hue, value);
}

// Reports the stored numbers, after set has clamped them. A pick of the same point is reported
// again.
void HueValuePalette::pick(int hue, int value) {
  set(hue, saturation_, value);
  if (onPicked) onPicked(hue_, value_);
}

void HueValuePalette::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pickAt(e->position());
}

void HueValuePalette::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) pickAt(e->position());
}

// Steps stop at the ends and do not wrap: from hue 355, Shift and Right lead to 359.
void HueValuePalette::keyPressEvent(QKeyEvent* e) {
  const int step = stepOf(*e);
  switch (e->key()) {
    case Qt::Key_Left:
      pick(std::max(0, hue_ - step), value_);
      break;
    case Qt::Key_Right:
      pick(std::min(kHueSteps - 1, hue_ + step), value_);
      break;
    case Qt::Key_Up:
      pick(hue_, std::min(255, value_ + step));
      break;
    case Qt::Key_Down:
      pick(hue_, std::max(0, value_ - step));
      break;
    default:
      // The base class ignores the key, which lets a parent see it, such as a dialog that closes
      // on Escape.
      QWidget::keyPressEvent(e);
      return;
  }
  e->accept();
}

HueSlider::HueSlider(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HueSlider"));
  setFixedSize(HueValuePalette::kSide, kHeight);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void HueSlider::setHue(int hue) {
  hue_ = std::clamp(hue, 0, kHueSteps - 1);
  update();
}

double HueSlider::xOf(int hue) const { return (hue + 0.5) * width() / kHueSteps; }

void HueSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(0, 0, width(), 0);
  // Seven stops lie 60 degrees apart. The last would be 360, outside the range fromHsv takes, so
  // the remainder turns it into 0 and both ends are red.
  for (int i = 0; i <= 6; ++i) g.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
  const QRectF track(0, 6, width(), height() - 12);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const QPointF at(xOf(hue_), height() / 2.0);
  p.setBrush(QColor::fromHsv(hue_, 255, 255));
  p.setPen(QPen(Qt::white, 2));
  p.drawEllipse(at, height() / 2.0 - 2, height() / 2.0 - 2);
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.drawEllipse(at, height() / 2.0 - 1, height() / 2.0 - 1);
  }
}

void HueSlider::pickAt(double x) { pick(std::clamp(int(x * kHueSteps / width()), 0, kHueSteps - 1)); }

// Same order as in the palette: store and clamp first, then report the stored hue.
void HueSlider::pick(int hue) {
  setHue(hue);
  if (onPicked) onPicked(hue_);
}

void HueSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pickAt(e->position().x());
}

void HueSlider::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) pickAt(e->position().x());
}

void HueSlider::keyPressEvent(QKeyEvent* e) {
  const int step = stepOf(*e);
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      pick(std::max(0, hue_ - step));
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      pick(std::min(kHueSteps - 1, hue_ + step));
      break;
    case Qt::Key_Home:
      pick(0);
      break;
    case Qt::Key_End:
      pick(kHueSteps - 1);
      break;
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  e->accept();
}

ColorChooser::ColorChooser(QColor start, QWidget* parent) : QWidget(parent), color_(start) {
  setObjectName(QStringLiteral("ColorChooser"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  palette_ = new HueValuePalette(this);
  hueSlider_ = new HueSlider(this);
  column->addWidget(palette_, 0, Qt::AlignHCenter);
  column->addWidget(hueSlider_, 0, Qt::AlignHCenter);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  const char* groups[] = {"RGB", "HSV", "HSL"};
  const char* names[] = {"R", "G", "B", "H", "S", "V", "H", "S", "L"};
  for (int g = 0; g < 3; ++g) {
    auto* title = new PlainLabel(QString::fromLatin1(groups[g]), this);
    title->setObjectName(QStringLiteral("ColorChooserNotation"));
    grid->addWidget(title, g, 0);
    for (int k = 0; k < 3; ++k) {
      // The fields lie row by row, which fromFields relies on: row 2 (HSL), column 1 is index 7,
      // its saturation.
      const int i = g * 3 + k;
      auto* box = new NumberField(this);
      box->setObjectName(QStringLiteral("ColorChooserField") + QString::fromLatin1(groups[g]) +
                         QString::fromLatin1(names[i]));
      // hues run to 359, the other values to 255
      box->setRange(0, (g > 0 && k == 0) ? kHueSteps - 1 : 255);
      box->setPrefix(QString::fromLatin1(names[i]) + QStringLiteral(" "));
      // a typed number counts once it is finished (Enter, Tab, a click elsewhere), not at every digit
      box->setKeyboardTracking(false);
      grid->addWidget(box, g, k + 1);
      fields_[size_t(i)] = box;
      // The row is captured because fromFields must know which notation was edited; it reads the
      // three numbers of that row alone.
      connect(box, &QSpinBox::valueChanged, this, [this, g] { fromFields(g); });
    }
  }
  auto* hexTitle = new PlainLabel(QStringLiteral("#"), this);
  grid->addWidget(hexTitle, 3, 0);
  hex_ = new QLineEdit(this);
  hex_->setObjectName(QStringLiteral("ColorChooserHex"));
  // Short and empty texts are accepted on purpose: a rejected text would hold back
  // editingFinished, and fromHex could not put the old digits back.
  hex_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,6}")), hex_));
  grid->addWidget(hex_, 3, 1, 1, 3);
  connect(hex_, &QLineEdit::editingFinished, this, [this] { fromHex(); });
  column->addLayout(grid);

  palette_->onPicked = [this](int hue, int value) {
    showColor(QColor::fromHsv(hue, saturation_, value, color_.alpha()), hue, saturation_);
  };
  // The slider changes the hue alone, so value and alpha come from the current colour and
  // saturation from the stored one.
  hueSlider_->onPicked = [this](int hue) {
    showColor(QColor::fromHsv(hue, saturation_, color_.toHsv().value(), color_.alpha()), hue, saturation_);
  };
  const QColor hsv = start.toHsv();
  showing_ = true;
  // A grey start colour has hue -1 and there is no earlier hue to keep, so it starts at 0.
  showColor(start, std::max(0, hsv.hsvHue()), hsv.hsvSaturation());
  showing_ = false;
}

void ColorChooser::setCurrentColor(const QColor& color) {
  const QColor hsv = color.toHsv();
  // A grey leaves the hue where it was: after hue 200, the slider stays at 200 while the
  // saturation drops to 0.
  showColor(color, hsv.hsvHue() < 0 ? hue_ : hsv.hsvHue(), hsv.hsvSaturation());
}

// The single place where the stored colour changes. The caller decides which hue and saturation to
// keep, since these cannot be worked out here for a colour without a hue.
void ColorChooser::showColor(const QColor& color, int hsvHue, int hsvSaturation) {
  color_ = color;
  hue_ = hsvHue;
  saturation_ = hsvSaturation;
  const QColor hsv = color.toHsv();
  const QColor hsl = color.toHsl();
  palette_->set(hue_, saturation_, hsv.value());
  hueSlider_->setHue(hue_);
  const int values[] = {color.red(),
                        color.green(),
                        color.blue(),
                        hue_,
                        saturation_,
                        hsv.value(),
                        hsl.hslHue() < 0 ? hue_ : hsl.hslHue(),
                        hsl.hslSaturation(),
                        hsl.lightness()};
  for (size_t i = 0; i < fields_.size(); ++i) {
    // Unblocked, setValue would enter fromFields while the row still mixes new and old numbers,
    // such as a new red with the old green and blue.
    const QSignalBlocker quiet(fields_[i]);
    fields_[i]->setValue(values[i]);
  }
  hex_->setText(color.name(QColor::HexRgb).mid(1).toUpper());
  // Reported last, when all controls agree, so the callback can read them. There is no test for an
  // unchanged colour.
  if (!showing_ && onChanged) onChanged(color_);
}

void ColorChooser::fromFields(int group) {
  auto v = [this, group](int k) { return fields_[size_t(group * 3 + k)]->value(); };
  const int alpha = color_.alpha();
  switch (group) {
    case 0: {
      const QColor c = QColor::fromRgb(v(0), v(1), v(2), alpha);
      const QColor hsv = c.toHsv();
      showColor(c, hsv.hsvHue() < 0 ? hue_ : hsv.hsvHue(), hsv.hsvSaturation());
      break;
    }
    case 1:
      // Hue and saturation pass through as typed. With 200, 128 and value 0 the colour is black,
      // yet raising the value later brings the same tint back.
      showColor(QColor::fromHsv(v(0), v(1), v(2), alpha), v(0), v(1));
      break;
    default: {
      const QColor c = QColor::fromHsl(v(0), v(1), v(2), alpha);
      const QColor hsv = c.toHsv();
      // A lightness of 0 or 255 leaves no hue in the RGB values, so the typed one is kept.
      showColor(c, hsv.hsvHue() < 0 ? v(0) : hsv.hsvHue(), hsv.hsvSaturation());
      break;
    }
  }
}

void ColorChooser::fromHex() {
  const QString text = hex_->text();
  if (text.size() != 6) {
    hex_->setText(color_.name(QColor::HexRgb).mid(1).toUpper());
    return;
  }
  QColor c(QStringLiteral("#") + text);
  if (!c.isValid()) return;
  // Six digits carry no alpha and parse as opaque, so the current alpha is put back before the
  // comparison.
  c.setAlpha(color_.alpha());
  // Leaving the field untouched also gets here. Going on would take the saturation from the RGB
  // values: a black kept at saturation 128 would fall to 0.
  if (c.rgba() == color_.rgba()) return;
  setCurrentColor(c);
}
