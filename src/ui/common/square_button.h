#pragma once

#include <QAbstractButton>
#include <QImage>
#include <functional>
#include <optional>

#include "ui/common/text_style.h"
#include "ui/icons/icon_glyph.h"

// One entry of a square-button strip or grid.
struct SqBtnListItem {
  std::optional<IconGlyph> icon{};
  QString image{};  // a picture from the assets ("image/shortcut_cutout.webp") or a file path
  QString label{};
  std::function<void()> onTap{};
};

// The layout of one square button.
struct SqBtnData {
  std::optional<IconGlyph> icon{};
  QString image{};
  QString label{};
  std::optional<double> width{};
  std::optional<double> height{};
  double iconSize = 42;
  double leftMargin = 0;
  TextStyle labelStyle{16, QFont::DemiBold};
  std::function<void()> onTap{};
};

// A rounded tile: an icon over its label, a picture with the label on a dark strip, or the label alone.
// A label-only tile reacts on its label; the others anywhere on their face.
class SquareButton : public QAbstractButton {
 public:
  static constexpr double kRadius = 12;

  explicit SquareButton(SqBtnData data, QWidget* parent = nullptr);
  const SqBtnData& data() const { return data_; }
  // The tile's face in this view (the left margin excluded).
  QRectF face() const;
  QRectF labelRect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  SqBtnData data_;
  QImage picture_;
};
