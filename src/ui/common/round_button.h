#pragma once
// The rounded filled button with a text and an optional icon.

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QTimer>
#include <functional>
#include <optional>

#include "ui/icons/icon_font.h"
#include "ui/icons/icon_glyph.h"

struct RoundButtonData {
  QString text{};
  std::function<void()> onPressed{};  // none: the button is disabled
  std::function<void()> onLongPress{};
  std::optional<IconGlyph> icon{};
  std::optional<IconFontData> iconFont{};   // wins over icon
  std::optional<QColor> backgroundColor{};  // none: the theme's primary colour
  std::optional<QColor> foregroundColor{};  // none: the theme's background colour
  double radius = 4;
  QMargins padding{12, 12, 12, 12};
};

class RoundButton : public QAbstractButton {
 public:
  explicit RoundButton(RoundButtonData data, QWidget* parent = nullptr);

  const RoundButtonData& data() const { return data_; }
  void setData(RoundButtonData data);
  // The fill and label colour as drawn now (disabled colours when there is no press action).
  QColor fillColor() const;
  QColor labelColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void apply();
  double iconSize() const;

  RoundButtonData data_;
  QTimer longPress_;
  bool longPressed_ = false;
};
