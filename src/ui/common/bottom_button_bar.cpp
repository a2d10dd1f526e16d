/*
 * Lays out buttons and ready views in a row inside a scroll area with hidden scroll bars. The
 * constructor turns each item into a view through makeEntry(), puts the finished row into the area
 * and only then attaches a LabelFitter. From there each resize of the viewport makes the fitter
 * choose label sizes again.
 */
#include "ui/common/bottom_button_bar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <stdexcept>

#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bottom_bar_icon_button_nt.h"
#include "ui/common/custom_scroll_behavior.h"

namespace {

// 20 wide, a 1 px grey line indented 8 at both ends.
class VerticalDivider : public QWidget {
 public:
  explicit VerticalDivider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BottomBarDivider"));
    setFixedWidth(20);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // In a bar 60 high the line runs from y 8 for 44 pixels, at x 10. At a height of 16 or less
    // its length is 0 and nothing is drawn.
    p.fillRect(QRect(width() / 2, 8, 1, std::max(0, height() - 16)), QColor(0x9E, 0x9E, 0x9E));
  }
};

// A ready view is reparented and returned as it is. For button data a notifier takes precedence,
// and the item's own selected value is then not used.
QWidget* makeEntry(const BottomButtonItem& item, QWidget* parent) {
  if (const auto* view = std::get_if<QWidget*>(&item)) {
    if (!*view) throw std::runtime_error("unsupport type");
    (*view)->setParent(parent);
    return *view;
  }
  const auto& d = std::get<BottomButtonData>(item);
  if (d.selectedNotifier) {
    return new BottomBarIconButtonNt(d.icon, d.iconName, d.label, d.onPressed, d.selectedNotifier, d.labelStyle,
                                     parent);
  }
  return new BottomBarIconButton({.icon = d.icon,
                                  .iconName = d.iconName,
                                  .label = d.label,
                                  .onPressed = d.onPressed,
                                  .selected = d.selected,
                                  .labelStyle = d.labelStyle},
                                 parent);
}

// Shrinks the entries' labels, down to 13 px, while the row is wider than its view, so that a narrow window
// shows every entry whole before the row has to scroll.
class LabelFitter : public QObject {
 public:
  // Only labelled bottom bar buttons are collected; other ready views keep their fonts. Each
  // label's first font is kept, so every fit scales from the original and not from an already
  // shrunk size.
  LabelFitter(QScrollArea* area, const std::vector<QWidget*>& views)
      : QObject(area), area_(area), viewport_(area->viewport()) {
    for (QWidget* v : views) {
      auto* b = dynamic_cast<BottomBarIconButton*>(v);
      if (b && b->labelView()) labels_.push_back({b->labelView(), b->labelView()->font()});
    }
    area->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // the viewport is compared by its kept address: events still arrive while the area is being destroyed
    if (watched == viewport_ && event->type() == QEvent::Resize) fit();
    return QObject::eventFilter(watched, event);
  }

 private:
  // Starts again from full size each time, so labels grow back when the window widens. The sizes
  // scale in proportion: at step 15 an 18 px label gets 15 px and a 14 px one gets 11. The first
  // step that fits ends the search; if none does, the labels stay at the smallest step and the row
  // scrolls. Fonts without a pixel size are left alone.
  void fit() {
    QWidget* content = area_->widget();
    if (!content || labels_.empty()) return;
    for (int px = 18; px >= 13; --px) {
      for (const auto& [label, base] : labels_) {
        QFont f = base;
        if (base.pixelSize() > 0) f.setPixelSize(std::min(base.pixelSize(), base.pixelSize() * px / 18));
        label->setFont(f);
      }
      // Makes the layout take in the new fonts at once, so that the width compared next belongs to
      // this step.
      if (content->layout()) content->layout()->activate();
      if (content->minimumSizeHint().width() <= area_->viewport()->width()) return;
    }
  }

  QScrollArea* area_;
  const QObject* viewport_;
  std::vector<std::pair<QLabel*, QFont>> labels_;
};

}  // namespace

BottomButtonBar::BottomButtonBar(std::vector<BottomButtonItem> items, QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("BottomButtonBar"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the content widen to the viewport, which gives the stretches at both ends room to centre
  // the row.
  setWidgetResizable(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  viewport()->setAutoFillBackground(false);

  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // centred while they fit, scrolled when they don't
  row->addStretch(1);
  for (const BottomButtonItem& item : items) {
    QWidget* view = makeEntry(item, content);
    views_.push_back(view);
    row->addWidget(view);
    if (const auto* d = std::get_if<BottomButtonData>(&item); d && d->divider)
      row->addWidget(new VerticalDivider(content));
  }
  row->addStretch(1);
  setWidget(content);
  CustomScrollBehavior::apply(this);
  // Comes after setWidget(), since fitting measures the content widget. The bar is its parent and
  // deletes it.
  new LabelFitter(this, views_);
}

QSize BottomButtonBar::sizeHint() const {
  const QSize inner = widget() ? widget()->sizeHint() : QSize();
  // A row 1200 wide asks for 800 and scrolls within it, while a row 500 wide asks for just 500.
  return QSize(std::min(inner.width(), 800), inner.height());
}
