#pragma once
// The colour chooser of the colour dialog: a square palette of hue (across) and value (down) at the colour's
// saturation, a hue slider under it, and the colour's values in RGB, HSV and HSL, each of which can be typed.
// Every change is reported at once. UI thread only.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

class QSpinBox;
class QLineEdit;

// The square of hue and value. Arrows move the mark a step (Shift: ten), as a drag does.
class HueValuePalette : public QWidget {
 public:
  static constexpr int kSide = 300;

  explicit HueValuePalette(QWidget* parent = nullptr);
  // Hue from 0 to 359, saturation and value from 0 to 255.
  void set(int hue, int saturation, int value);
  int hue() const { return hue_; }
  int value() const { return value_; }
  // Where the palette shows a hue and a value, in its own coordinates.
  QPointF pointOf(int hue, int value) const;
  std::function<void(int hue, int value)> onPicked;
  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void pickAt(QPointF p);
  void pick(int hue, int value);

  int hue_ = 0, saturation_ = 0, value_ = 0;
  // the square at the saturation it was drawn for
  QImage square_;
  int squareSaturation_ = -1;
};

// The hue from 0 to 359 along its width. Arrows move it a degree (Shift: ten).
class HueSlider : public QWidget {
 public:
  static constexpr int kHeight = 24;

  explicit HueSlider(QWidget* parent = nullptr);
  void setHue(int hue);
  int hue() const { return hue_; }
  double xOf(int hue) const;
  std::function<void(int hue)> onPicked;
  QSize sizeHint() const override { return {HueValuePalette::kSide, kHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void pickAt(double x);
  void pick(int hue);

  int hue_ = 0;
};

class ColorChooser : public QWidget {
 public:
  explicit ColorChooser(QColor start, QWidget* parent = nullptr);

  // Shows the colour (alpha is kept); reports it like a change made here.
  void setCurrentColor(const QColor& color);
  std::function<void(const QColor&)> onChanged;

  HueValuePalette* hueValuePalette() const { return palette_; }
  HueSlider* hueSlider() const { return hueSlider_; }
  // The fields, in the order shown: R, G, B; H, S, V (HSV); H, S, L (HSL).
  QSpinBox* field(int index) const { return fields_[size_t(index)]; }
  QLineEdit* hexField() const { return hex_; }

 private:
  // `hsvHue` keeps the hue a grey or black colour had before (it has none of its own).
  void showColor(const QColor& color, int hsvHue, int hsvSaturation);
  void fromFields(int group);
  void fromHex();

  QColor color_;
  // the HSV of the colour as the user set it: a grey keeps its hue and saturation
  int hue_ = 0, saturation_ = 0;
  HueValuePalette* palette_;
  HueSlider* hueSlider_;
  std::array<QSpinBox*, 9> fields_{};
  QLineEdit* hex_;
  bool showing_ = false;
};
