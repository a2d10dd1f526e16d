/*
 * Shows two mode entries and a correction button, and keeps the entries' highlights in step with
 * one current mode. A press goes through onModeChangeState, which updates the highlights and then
 * tells the owner. A change made elsewhere arrives through the followed notifier and only updates
 * the highlights.
 */
#include "ui/operation_panels/correction/bottom_widget.h"

#include <QVBoxLayout>

#include "draw_engine/layer_opt/transform/utils.h"
#include "texts/s.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/report.h"

CorrectionBottomWidget::CorrectionBottomWidget(std::function<void(CorrectionMode)> onModeChangeFn,
                                               std::function<void()> onCorrectionFn, CorrectionMode startMode,
                                               Notifier<CorrectionMode>* follow, QWidget* parent)
    : QWidget(parent),
      onModeChange(std::move(onModeChangeFn)),
      onCorrection(std::move(onCorrectionFn)),
      mode(startMode),
      _mode(startMode),
      rotateSelected_(startMode == CorrectionMode::rotate),
      rectSelected_(startMode == CorrectionMode::rect) {
  // Both highlight flags are already derived from the start mode, so the bar is right from its
  // first paint; with mode none, neither entry is lit.
  setObjectName(QStringLiteral("CorrectionBottomWidget"));
  const S& s = S::current();
  bar_ = new BottomButtonBar(
      {
          BottomButtonData{.iconName = IconNames::rotate_angle,
                           .label = s.rotate,
                           .onPressed = [this] { onModeChangeState(CorrectionMode::rotate); },
                           .selectedNotifier = &rotateSelected_},
          BottomButtonData{.iconName = IconNames::correct_rect,
                           .label = s.rectangle,
                           .onPressed = [this] { onModeChangeState(CorrectionMode::rect); },
                           .selectedNotifier = &rectSelected_},
          BottomButtonData{.iconName = IconNames::apply,
                           .label = s.correction,
                           .onPressed =
                               [this] {
                                 if (onCorrection) onCorrection();
                               }},
      },
      this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(bar_);
  // This calls setMode rather than onModeChangeState, so a change coming from the operation is not
  // reported back to it and does not toggle.
  if (follow) follow_ = follow->addListener([this, follow] { setMode(follow->value()); });
}

// Keep _mode and both flags changing together here: at most one entry is lit, and none for any
// other mode.
void CorrectionBottomWidget::setMode(CorrectionMode m) {
  _mode = m;
  rotateSelected_.set(m == CorrectionMode::rotate);
  rectSelected_.set(m == CorrectionMode::rect);
}

void CorrectionBottomWidget::onModeChangeState(CorrectionMode m) {
  // With rect current, pressing Rectangle turns m into none, so both highlights go off and the
  // owner receives none. Pressing Rotate instead passes rotate through unchanged.
  if (m == _mode) m = CorrectionMode::none;
  setMode(m);
  if (onModeChange) onModeChange(m);
}

void CorrectionBottomWidget::showRefused() { reportFailure(frameRefusedText(), ReportForm::toast); }
