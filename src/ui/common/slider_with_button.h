#pragma once

#include <QWidget>
#include <functional>

#include "ui/icons/icon_glyph.h"

class ShrinkIconButton;
class MaterialSlider;

// The labelled slider of the operation headers: a shrinking icon button with its title and a 150 px slider that
// slides open when expanded (250 ms) and shut otherwise. The row is centred.
class SliderWithButton : public QWidget {
 public:
  SliderWithButton(const QString& title, bool expanded, const IconGlyph& icon, std::function<void()> onPressed,
                   std::function<void(double)> onChanged, std::function<void(double)> onChangeStart,
                   std::function<void(double)> onChangeEnd, double value, QWidget* parent = nullptr);
  ~SliderWithButton() override;

  // What a rebuild by the owner changes: both parts animate from where they stand.
  void setExpanded(bool expanded);
  void setValue(double value);
  void setTitle(const QString& title);

  ShrinkIconButton* button() const { return button_; }
  MaterialSlider* slider() const { return slider_; }
  // The slider's box width now: 0 shut, 150 open.
  int sliderWidth() const;

 private:
  class SlidingBox;
  ShrinkIconButton* button_;
  SlidingBox* box_;
  MaterialSlider* slider_;
};
