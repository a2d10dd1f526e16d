#pragma once

#include <QAbstractButton>
#include <functional>
#include <optional>

#include "ui/common/text_style.h"
#include "ui/icons/icon_font.h"
#include "ui/icons/icon_glyph.h"

class QLabel;

struct BottomBarIconButtonData {
  std::optional<IconGlyph> icon{};
  std::optional<IconNames> iconName{};  // used when icon is empty
  std::optional<QString> label{};
  std::function<void()> onPressed{};
  std::optional<bool> selected{};         // only false greys the button
  std::optional<double> iconSize{};       // 42 when empty
  std::optional<TextStyle> labelStyle{};  // 18 px when empty
  // Gets the icon view; a view it gives replaces the icon (the icon view may be placed inside it).
  std::function<QWidget*(QWidget* icon)> iconBuilder{};
};

// The labelled icon button of the bottom bars: a flat button with the icon over the label. Always enabled.
class BottomBarIconButton : public QAbstractButton {
 public:
  // Fails with std::invalid_argument when neither icon nor iconName is set.
  explicit BottomBarIconButton(BottomBarIconButtonData data, QWidget* parent = nullptr);

  bool isGreyed() const { return greyed_; }
  // The colour of the label and icon as drawn now.
  QColor contentColor() const;
  QLabel* labelView() const { return label_; }
  QWidget* iconView() const { return iconView_; }

 protected:
  void setGreyed(bool greyed);
  void paintEvent(QPaintEvent*) override;

 private:
  void applyColors();

  BottomBarIconButtonData data_;
  bool greyed_ = false;
  QWidget* iconView_ = nullptr;  // the icon or what the builder made of it
  QWidget* icon_ = nullptr;
  QLabel* label_ = nullptr;
};
