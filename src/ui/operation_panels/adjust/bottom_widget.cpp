/*
 * Makes one button per entry of the mode table and rebuilds the whole bar when the selected mode
 * changes. A press only reports the mode through the callback; the selection moves when
 * adjustModeNt_ signals and onModeNotifier() runs, so changes made elsewhere take the same path.
 */
#include "ui/operation_panels/adjust/bottom_widget.h"

#include <QVBoxLayout>

#include "ui/common/bottom_button_bar.h"

AdjustBottomWidget::AdjustBottomWidget(std::shared_ptr<AdjustModeInfoMap> adjustModeInfoMap,
                                       std::function<void(OptAdjustMode)> onAdjustModeChange,
                                       std::shared_ptr<Notifier<OptAdjustMode>> adjustModeNt, QWidget* parent)
    : QWidget(parent),
      modes_(std::move(adjustModeInfoMap)),
      onAdjustModeChange_(std::move(onAdjustModeChange)),
      adjustModeNt_(std::move(adjustModeNt)),
      adjustMode_(adjustModeNt_->value()) {
  setObjectName(QStringLiteral("AdjustBottomWidget"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  listener_ = adjustModeNt_->addListener([this] { onModeNotifier(); });
  build();
}

void AdjustBottomWidget::onModeNotifier() {
  // A signal that brings the mode already shown keeps the current buttons.
  if (adjustModeNt_->value() == adjustMode_) return;
  adjustMode_ = adjustModeNt_->value();
  build();
}

void AdjustBottomWidget::build() {
  std::vector<BottomButtonItem> items;
  for (const auto& [mode, info] : *modes_) {
    BottomButtonData data;
    data.icon = info.icon;
    data.label = info.label;
    data.onPressed = [this, m = mode] {
      if (onAdjustModeChange_) onAdjustModeChange_(m);
    };
    data.selected = mode == adjustMode_;
    if (info.value != info.defaultValue) data.labelStyle = TextStyle{.pixelSize = 18, .underline = true};
    items.emplace_back(std::move(data));
  }
  auto* bar = new BottomButtonBar(std::move(items), this);
  if (bar_) {
    layout()->replaceWidget(bar_, bar);
    // The rebuild can be running inside a press handler of the old bar, so that bar is deleted
    // later; hiding it keeps it from showing until then.
    bar_->deleteLater();
    bar_->hide();
  } else {
    // Centred while the buttons fit; a narrower panel scrolls them.
    static_cast<QVBoxLayout*>(layout())->addWidget(bar, 0, Qt::AlignHCenter);
  }
  bar_ = bar;
  ++builds_;
}
