/*
 * Builds a slider that opens and shuts beside its icon button. The button's press callback comes
 * from the owner, who answers by calling setExpanded, which passes the state to both the button
 * and the box. The box runs one linear progress from 0 to 1 and turns it into an eased width on
 * each animation step. The slider's three callbacks go straight to the MaterialSlider.
 */
#include "ui/common/slider_with_button.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QVariantAnimation>

#include "ui/common/material_slider.h"
#include "ui/common/shrink_icon_button.h"

// Holds the 150 px slider and opens or shuts it by its width (ease-out open, ease-in shut).
class SliderWithButton::SlidingBox : public QWidget {
 public:
  SlidingBox(MaterialSlider* slider, bool visible, QWidget* parent) : QWidget(parent), slider_(slider) {
    slider->setParent(this);
    slider->setFixedWidth(150);
    setFixedHeight(slider->sizeHint().height());
    animation_.setDuration(250);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      linear_ = v.toDouble();
      apply();
    });
    // Progress starts at 0, so a box made open slides open from nothing, while a box made shut
    // stays at width 0.
    setVisibleOpen(visible);
    apply();
  }

  void setVisibleOpen(bool visible) {
    open_ = visible;
    const double target = visible ? 1.0 : 0.0;
    animation_.stop();
    if (linear_ == target) return apply();
    animation_.setStartValue(linear_);
    animation_.setEndValue(target);
    // The time shrinks with the distance left: reversed at progress 0.4, the box shuts in 250 *
    // 0.4 = 100 ms instead of 250.
    animation_.setDuration(static_cast<int>(250 * std::abs(target - linear_)));
    animation_.start();
  }

 private:
  void apply() {
    double t = linear_;
    // The curve applies only between the ends, so the resting widths are exactly 0 and 150.
    if (t > 0 && t < 1) {
      QEasingCurve c(QEasingCurve::BezierSpline);
      if (open_)
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
      else
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
      t = c.valueForProgress(t);
    }
    const int w = qRound(150 * t);
    setFixedWidth(w);
    // the slider keeps its size and is cut, centred, as the box narrows
    slider_->move((w - 150) / 2, 0);
    // At width 0 the slider is hidden as well, which also keeps it out of the keyboard focus
    // chain.
    slider_->setVisible(w > 0);
  }

  MaterialSlider* slider_;
  QVariantAnimation animation_;
  double linear_ = 0;
  bool open_ = false;
};

SliderWithButton::SliderWithButton(const QString& title, bool expanded, const IconGlyph& icon,
                                   std::function<void()> onPressed, std::function<void(double)> onChanged,
                                   std::function<void(double)> onChangeStart, std::function<void(double)> onChangeEnd,
                                   double value, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch(1);
  button_ = new ShrinkIconButton(icon, title, expanded, std::move(onPressed), this);
  row->addWidget(button_, 0, Qt::AlignVCenter);
  // Made without a parent; the SlidingBox below adopts it, and so owns and deletes it.
  slider_ = new MaterialSlider(value);
  slider_->onChanged = std::move(onChanged);
  slider_->onChangeStart = std::move(onChangeStart);
  slider_->onChangeEnd = std::move(onChangeEnd);
  box_ = new SlidingBox(slider_, expanded, this);
  row->addWidget(box_, 0, Qt::AlignVCenter);
  row->addStretch(1);
}

SliderWithButton::~SliderWithButton() = default;

void SliderWithButton::setExpanded(bool expanded) {
  button_->setExpanded(expanded);
  box_->setVisibleOpen(expanded);
}

void SliderWithButton::setValue(double value) { slider_->setValue(value); }

void SliderWithButton::setTitle(const QString& title) { button_->setTitle(title); }

int SliderWithButton::sliderWidth() const { return box_->width(); }
