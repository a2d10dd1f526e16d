/*
 * Shows and hides the layers panel from a round toggle button. The toggle is this widget, while
 * the panel is a child of the host, so it can reach beyond the toggle's small area. setShown
 * starts a fade in either direction, and its end hides the panel or removes the effect. placePanel
 * sets the panel above the toggle again whenever the toggle moves or is resized, the canvas
 * changes size or the layers change.
 */
#include "ui/layer_images/layers_panel.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include "ui/common/app_theme.h"
#include "ui/common/round_icon_button.h"
#include "ui/layer_images/editor_main_area.h"

LayersCtrlWidget::LayersCtrlWidget(std::shared_ptr<Project> project, QWidget* host, QWidget* parent)
    : QWidget(parent), project_(std::move(project)), host_(host) {
  setObjectName(QStringLiteral("LayersCtrlWidget"));
  toggle_ = new RoundIconButton(
      layerIcon("layers"), [this] { setShown(!shown_); }, 32, 12, withAlpha(AppTheme::colors().primary, 100), this);
  toggle_->setObjectName(QStringLiteral("LayersToggle"));
  setFixedSize(toggle_->size());

  panel_ = new LayerWidget(project_, host ? host : this);
  panel_->onContentChanged = [this] { placePanel(); };
  panel_->hide();
  fadeAnimation_ = new QVariantAnimation(this);
  fadeAnimation_->setDuration(kFadeMs);
  connect(fadeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (fade_) fade_->setOpacity(v.toDouble());
  });
  // The panel is hidden when the fade-out has ended, not at the click, so that the fade can be
  // seen. Fully shown, it is drawn without an effect; Qt deletes the old effect when it is
  // replaced.
  connect(fadeAnimation_, &QAbstractAnimation::finished, this, [this] {
    if (panel_ && !shown_) panel_->hide();
    if (panel_ && shown_) panel_->setGraphicsEffect(nullptr);
  });
  canvasListener_ = canvasSizeNt().addListener([this] { placePanel(); });
}

// The host may have been destroyed first and taken the panel with it, hence the test.
LayersCtrlWidget::~LayersCtrlWidget() {
  // the panel lives in the host; it goes with its toggle
  if (panel_) delete panel_.data();
}

QSize LayersCtrlWidget::sizeHint() const { return toggle_->size(); }

void LayersCtrlWidget::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  toggle_->setColor(withAlpha(AppTheme::colors().primary, shown ? 200 : 100));
  if (!panel_) return;
  // Stopping halfway does not emit finished, so turning a fade round does not run the handler that
  // hides the panel.
  fadeAnimation_->stop();
  if (!fade_) {
    fade_ = new QGraphicsOpacityEffect(panel_);
    fade_->setOpacity(shown ? 0 : 1);
    panel_->setGraphicsEffect(fade_);
  }
  // Starts from the opacity reached so far: a fade-out stopped at 0.4 turns into a fade-in from
  // 0.4 to 1.0, without a jump.
  fadeAnimation_->setStartValue(fade_->opacity());
  fadeAnimation_->setEndValue(shown ? 1.0 : 0.0);
  if (shown) {
    // Placed before it is shown, so that it does not appear for a moment at its former place.
    placePanel();
    panel_->show();
    panel_->raise();
  } else {
    // ignores all input while it fades out; the keyboard goes back to the toggle, not to what follows the panel
    panel_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    if (QWidget* focused = QApplication::focusWidget(); focused && panel_->isAncestorOf(focused))
      toggle_->setFocus(Qt::OtherFocusReason);
  }
  if (shown) panel_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  fadeAnimation_->start();
}

// The panel stands on the toggle's top edge, centred on it. With a canvas 600 high, a toggle 40
// high and its top at y 580, the limit is 600 - 10 - 40 = 550; a panel that wants 700 gets 550 and
// spans y 30 to 580. The second limit, top.y(), keeps it from passing the host's upper edge.
void LayersCtrlWidget::placePanel() {
  if (!panel_ || !host_) return;
  const QPoint top = mapTo(host_, QPoint(width() / 2, 0));
  const int maxHeight = std::max(0, int(canvasSizeNt().value().height()) - 10 - height());
  const QSize hint = panel_->sizeHint();
  // At least 54 + 12 = 66, the fixed width of the list's view, so that the view isn't cut off.
  const int w = std::max(hint.width(), LayerList::kWidth + 12);
  const int h = std::min(hint.height(), std::min(maxHeight, top.y()));
  panel_->setGeometry(top.x() - w / 2, top.y() - h, w, h);
  panel_->raise();
}

void LayersCtrlWidget::moveEvent(QMoveEvent*) { placePanel(); }

void LayersCtrlWidget::resizeEvent(QResizeEvent*) { placePanel(); }
