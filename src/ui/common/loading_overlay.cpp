/*
 * Tracks one current overlay in a QPointer shared by the static methods. show() creates and raises
 * it or, while one exists, only passes on the new text; each text change sizes and centres the box
 * again. The overlay's handlers swallow the key presses and clicks it receives, so they do not
 * reach the window below.
 */
#include "ui/common/loading_overlay.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "plain_text/plain_label.h"
#include "ui/common/app_theme.h"
#include "ui/common/navigator_key.h"
#include "ui/common/progress_spinner.h"
#include "ui/common/window_overlay.h"

namespace {

class Overlay : public WindowOverlay {
 public:
  explicit Overlay(QWidget* host) : WindowOverlay(host, QStringLiteral("LoadingOverlay")) {
    // With no host there is no window to cover, so the overlay needs a size of its own.
    if (!host) resize(220, 160);
    box_ = new QWidget(this);
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto* spinner = new ProgressSpinner(4, box_);
    spinner->setColor(Qt::white);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    label_ = new PlainLabel(box_);
    label_->setObjectName(QStringLiteral("LoadingStatus"));
    label_->setFont(AppTheme::font(14));
    label_->setStyleSheet(QStringLiteral("color: white;"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    column->addWidget(label_);
  }

  void setStatus(const QString& text) {
    label_->setText(text);
    // An empty label is hidden so that the column keeps no row or spacing for it.
    label_->setVisible(!text.isEmpty());
    place();
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override { e->accept(); }
  void mousePressEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent*) override {}
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (host()) p.fillRect(rect(), QColor(0, 0, 0, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 190));
    p.drawRoundedRect(box_->geometry(), 10, 10);
  }

  void place() override {
    // The 48 is the left and right margin of 24 each. A text 100 wide gives a box of 148 and a
    // very short one the minimum of 120; beyond 252 the text wraps inside the 300 limit.
    box_->setFixedWidth(std::clamp(label_->sizeHint().width() + 48, 120, 300));
    box_->adjustSize();
    box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
    update();
  }

 private:
  QWidget* box_;
  QLabel* label_;
};

QPointer<Overlay>& currentOverlay() {
  static QPointer<Overlay> o;
  return o;
}

}  // namespace

void LoadingOverlay::show(const QString& status) {
  if (!currentOverlay()) {
    auto* o = new Overlay(overlayHostWindow());
    currentOverlay() = o;
    o->setStatus(status);
    o->show();
    o->raise();
    o->setFocus(Qt::OtherFocusReason);
    return;
  }
  currentOverlay()->setStatus(status);
}

void LoadingOverlay::dismiss() {
  if (Overlay* o = currentOverlay()) {
    o->hide();
    o->deleteLater();
  }
  // Cleared at once because deleteLater() deletes only in a later turn of the event loop; a show()
  // before that must build a new overlay, not write to the hidden one.
  currentOverlay() = nullptr;
}

bool LoadingOverlay::isShown() { return !currentOverlay().isNull(); }

QWidget* LoadingOverlay::current() { return currentOverlay(); }
