// The views every operation shares: the host's row under the panel (leave, the operation's own middle part,
// apply), the "Source" hold button, and empty views for the parts an operation does not fill.

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "draw_engine/project/project_layer_opt.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/report.h"
#include "ui/common/touch_button.h"
#include "ui/icons/icon_glyph.h"
#include "ui/operation_panels/operation_panels.h"
#include "ui/operation_panels/panel_utils.h"

namespace {

// Alpha comes first here, so this is opaque #946aff. The leave button's style sheet repeats the
// colour as text, and the two must change together.
const QColor kAccent = QColor::fromRgba(0xFF946AFF);

// The button is returned without a parent; the caller releases it into a layout, which gives it
// one. onPressed must stay valid as long as the button does.
std::unique_ptr<QToolButton> iconButton(const QString& name, const QString& ligature, QColor color,
                                        std::function<void()> onPressed) {
  auto button = std::make_unique<QToolButton>();
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(ligature), 48, color)));
  button->setIconSize(QSize(48, 48));
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0 16px; }"));
  QObject::connect(button.get(), &QToolButton::clicked, std::move(onPressed));
  return button;
}

ViewPtr emptyView(LayerOpt&) { return toView(std::make_unique<QWidget>()); }

ViewPtr sourceButton(LayerOpt& op) {
  // The flag is read once, when the view is made; a later change does not alter a view already
  // built.
  if (!op.displayFlags().showSourceButton) return toView(std::make_unique<QWidget>());
  return toView(sourceHoldButton(op, &LayerOpt::setShowSource));
}

// Builds the row from the host's state at the time of the call. It listens to nothing, so a change
// of operation or mask mode needs a new row.
ViewPtr hostBottomOpt(ProjectLayerOpt& host) {
  auto bar = std::make_unique<QWidget>();
  bar->setObjectName(QStringLiteral("LayerOptBottomOpt"));
  // 40 high, its content above a free strip of 4
  bar->setFixedHeight(40);
  auto* column = new QVBoxLayout(bar.get());
  column->setContentsMargins(0, 0, 0, 4);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  column->addLayout(row);

  // The click handlers keep this plain pointer, so the host must outlive the row. They do not
  // capture op, so the row's own buttons do not keep an ended operation alive.
  ProjectLayerOpt* h = &host;
  const auto op = host.layerOptNt.value();
  // Mask mode alone is not enough: without an operation that has a mask editor, the row falls back
  // to the plain close button.
  const bool maskEdit = host.maskEditModeNt.value() && op && op->maskEditor();
  std::unique_ptr<QToolButton> leave;
  if (maskEdit) {
    // In mask mode this button only goes back to the operation; the other branch leaves the
    // operation itself.
    leave = iconButton(QStringLiteral("LayerOptLeave"), QStringLiteral("chevron_left"), kAccent,
                       [h] { h->setMaskEditMode(false); });
    leave->setText(host.layerOptData ? host.layerOptData->title() : QString());
    leave->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    leave->setFont(AppTheme::font(20, QFont::Bold));
    // This replaces the sheet set in iconButton as a whole, so the border and padding are
    // repeated.
    leave->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0 16px; color: #946aff; }"));
  } else {
    leave = iconButton(QStringLiteral("LayerOptLeave"), QStringLiteral("clear"), bar->palette().color(QPalette::Text),
                       [h] { enterLayerOpt(*h, nullptr); });
  }
  row->addWidget(leave.release(), 0, Qt::AlignLeft | Qt::AlignVCenter);
  // This stretch and the one after the middle part share the spare width equally, so the middle
  // sits midway between the two buttons. A long mask title therefore shifts it to the right of the
  // row's centre.
  row->addStretch(1);
  if (op) {
    if (auto middle = op->bottomOpt()) row->addWidget(middle.release(), 0, Qt::AlignCenter);
  }
  row->addStretch(1);
  // A click handler cannot await, so the task is detached and runs on after the handler returns.
  auto apply = iconButton(QStringLiteral("LayerOptApply"), QStringLiteral("done"), bar->palette().color(QPalette::Text),
                          [h] { detach(applyLayerOptShown(*h)); });
  row->addWidget(apply.release(), 0, Qt::AlignRight | Qt::AlignVCenter);
  return toView(std::move(bar));
}

}  // namespace

void registerHostViews() {
  LayerOptViewRegistry::setDefaults(LayerOptViews{.bottomWidget = emptyView,
                                                  .headerWidget = emptyView,
                                                  .bottomOpt = sourceButton,
                                                  .canvasBottomMidWidget = emptyView});
  LayerOptViewRegistry::setHostBottomOpt(hostBottomOpt);
}

void enterLayerOpt(ProjectLayerOpt& host, std::shared_ptr<const LayerOptWidgetData> data) {
  // A returned value is a refusal, an empty one means success. Null data is how the leave button
  // asks to end the current operation.
  if (const auto refusal = host.setLayerOpt(std::move(data))) reportFailure(*refusal);
}

QCoro::Task<void> applyLayerOptShown(ProjectLayerOpt& host) {
  // A second tap during an apply, or one with no operation, ends here before a dialog opens. The
  // host is held by reference across the await, so it must outlive the task.
  if (!host.isInLayerOpt() || host.isApplyingLayerOpt()) co_return;
  auto shown = withProgress(ProgressForm::dialog, S::current().processing, [&] { return host.applyLayerOpt(); });
  co_await std::move(shown);
}
