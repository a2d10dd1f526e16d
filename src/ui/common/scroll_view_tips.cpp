/*
 * Wraps a scroll area and lays a shadow over its top and bottom edges. The vertical scroll bar
 * drives it: each change of value or range runs check(), which compares the position with the ends
 * and starts a fade only for a shadow whose flag changed. The constructor does not check, so both
 * flags stay false until the first signal or refresh().
 */
#include "ui/common/scroll_view_tips.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/common/app_theme.h"

// One edge's gradient strip. It lets the mouse through to the list beneath and holds its current
// opacity, which the fade animation updates.
class ScrollViewTips::Shadow : public QWidget {
 public:
  Shadow(bool atTop, QWidget* parent) : QWidget(parent), atTop_(atTop) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(12);
    fade_.setDuration(200);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      opacity_ = v.toDouble();
      update();
    });
  }
  void fadeTo(bool shown) {
    fade_.stop();
    // Starts from the opacity reached so far, so a fade turned round halfway goes on from there
    // without a jump.
    fade_.setStartValue(opacity_);
    fade_.setEndValue(shown ? 1.0 : 0.0);
    fade_.start();
  }
  double opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (opacity_ <= 0) return;
    QPainter p(this);
    p.setOpacity(opacity_);
    const QColor primary = AppTheme::colors().primary;
    QLinearGradient g(0, 0, 0, height());
    if (atTop_) {
      g.setColorAt(0, primary);
      g.setColorAt(1, withAlpha(primary, 0));
    } else {
      g.setColorAt(0, withAlpha(primary, 0));
      // Alpha 204 is 80 percent, so the bottom shadow is fainter at its edge than the top one.
      g.setColorAt(1, withAlpha(primary, 204));
    }
    p.fillRect(rect(), g);
  }

 private:
  bool atTop_;
  QVariantAnimation fade_;
  double opacity_ = 0;
};

ScrollViewTips::ScrollViewTips(QAbstractScrollArea* list, QWidget* parent) : QWidget(parent), list_(list) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(list);
  // The shadows stay out of the layout so that they can overlap the list; resizeEvent() places
  // them.
  top_ = new Shadow(true, this);
  bottom_ = new Shadow(false, this);
  QScrollBar* bar = list->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { check(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] { check(); });
}

void ScrollViewTips::refresh() { check(); }

// With a range of 0 to 300, value 0 shows only the bottom shadow, 150 both and 300 only the top.
// When everything fits, minimum equals maximum and neither shows.
void ScrollViewTips::check() {
  const QScrollBar* bar = list_->verticalScrollBar();
  const bool top = bar->value() > bar->minimum();
  const bool bottom = bar->value() < bar->maximum();
  // Without this, every scroll step would restart the fades and count as a redraw.
  if (top == showTop_ && bottom == showBottom_) return;
  if (top != showTop_) top_->fadeTo(top);
  if (bottom != showBottom_) bottom_->fadeTo(bottom);
  showTop_ = top;
  showBottom_ = bottom;
  ++redraws_;
}

void ScrollViewTips::resizeEvent(QResizeEvent*) {
  top_->setGeometry(0, 0, width(), 12);
  bottom_->setGeometry(0, height() - 12, width(), 12);
  top_->raise();
  bottom_->raise();
}
