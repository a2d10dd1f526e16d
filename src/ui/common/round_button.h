#pragma once
// The rounded filled button with a text and an optional icon.

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <functional>
#include <memory>
#include <optional>

#include "ui/icons/icon_font.h"
#include "ui/icons/icon_glyph.h"
#include "utils/burst_clock.h"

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
  // How long a press is held before it is a long press.
  static constexpr int kLongPressMs = 500;

  explicit RoundButton(RoundButtonData data, QWidget* parent = nullptr);
  // The time source of the long press; the system's unless a test gives its own.
  void setClock(std::shared_ptr<BurstClock> clock) { clock_ = std::move(clock); }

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
  std::shared_ptr<BurstClock> clock_ = systemBurstClock();
  // Counts the presses; a due long press acts only for the press it was started by.
  quint64 pressTurn_ = 0;
  bool longPressed_ = false;
};
