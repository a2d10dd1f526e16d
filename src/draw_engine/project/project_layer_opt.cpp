#include "draw_engine/project/project_layer_opt.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "draw_engine/layer/layer.h"
#include "draw_engine/layer_opt/layer_opt_list.h"
#include "draw_engine/unredo_manager.h"
#include "platform/analytics.h"
#include "ui/common/app_theme.h"
#include "ui/common/ez_dialog.h"
#include "ui/icons/icon_glyph.h"
#include "ui/texts/s.h"
#include "utils/log.h"

Notifier<bool> gCtrlFlagShowUnRedo{true};

namespace {

const QColor kAccent = QColor::fromRgba(0xFF946AFF);

bool positive(QSizeF s) { return s.width() > 0 && s.height() > 0; }

QString messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (*e.what()) return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return S::current().unknownError;
}

std::unique_ptr<QToolButton> iconButton(const QString& name, const QString& ligature, QColor color,
                                        std::function<void()> onPressed) {
  auto button = std::make_unique<QToolButton>();
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(ligature), 48, color)));
  button->setIconSize(QSize(36, 36));
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0 16px; }"));
  QObject::connect(button.get(), &QToolButton::clicked, std::move(onPressed));
  return button;
}

}  // namespace

ProjectLayerOpt::ProjectLayerOpt() = default;

ProjectLayerOpt::~ProjectLayerOpt() {
  if (auto op = layerOptNt.value()) op->uninit();
}

void ProjectLayerOpt::refuse(const QString& message) {
  tenvo::log("layer operation not started: " + message);
  EZDialog::error(message);
}

void ProjectLayerOpt::setLayerOpt(std::shared_ptr<const LayerOptWidgetData> data) {
  if (applying_) {
    tenvo::log("layer operation: busy applying, request ignored");
    return;
  }
  if (!data) {
    leaveLayerOpt();
    return;
  }
  if (isInLayerOpt()) leaveLayerOpt();

  const std::shared_ptr<Layer> layer = layerOptCurrentLayer();
  if (!layer) return refuse(QStringLiteral("Select a layer first"));
  if (!layerOptAcceptsLayer(data->type, layer->type))
    return refuse(data->type == LayerOptType::BoardResize
                      ? QStringLiteral("%1 works on the board only").arg(data->title)
                      : QStringLiteral("%1 works on image layers only").arg(data->title));
  if (!layer->isBoard() && layer->lock()) return refuse(QStringLiteral("The layer is locked"));
  if (!(layer->size.width() >= 1 && layer->size.height() >= 1)) return refuse(QStringLiteral("The layer is empty"));

  const QSizeF displaySize = layerOptDisplaySize();
  const std::shared_ptr<Layer> board = layerOptBoard();
  std::optional<AffineTransform> saved;
  if (board && positive(displaySize)) saved = board->affine;

  std::shared_ptr<LayerOpt> op;
  try {
    setCurrentProjectUndoFlags(layerOptUndoFlags());
    op = data->factory();
    if (!op) throw std::runtime_error((data->title + " could not be started").toStdString());
    maskEditModeNt.set(false);
    op->init(layer, [this] { layerOptRepaint(); });
  } catch (...) {
    const QString message = messageOf(std::current_exception());
    if (op) op->uninit();
    if (saved && board) board->affine.copyFrom(*saved);
    layerOptRefreshUndo();
    return refuse(message);
  }
  // Published once entered, so that the views read the operation's own flags.
  layerOptData = std::move(data);
  savedBoardAffine = saved;
  layerOptNt.set(op);
  gCtrlFlagShowUnRedo.set(op->showMainUnredo);
  if (op->focusLayerOnInit && op->displayMode == DisplayMode::allLayer && positive(displaySize))
    layerOptFocusLayer(layerOptCurrentIndex());
  layerOptRepaint();
}

void ProjectLayerOpt::leaveLayerOpt() {
  layerOptData.reset();
  if (auto op = layerOptNt.value()) {
    op->uninit();
    gCtrlFlagShowUnRedo.set(true);
    maskEditModeNt.set(false);
    layerOptNt.set(nullptr);
  }
  onLayerOptExit();
  layerOptRepaint();
}

void ProjectLayerOpt::cancelLayerOpt() {
  if (!isInLayerOpt()) return;
  if (maskEditModeNt.value()) {
    setMaskEditMode(false);
    return;
  }
  setLayerOpt(nullptr);
}

void ProjectLayerOpt::onLayerOptExit() {
  if (savedBoardAffine) {
    if (auto board = layerOptBoard()) board->affine.copyFrom(*savedBoardAffine);
    savedBoardAffine.reset();
  }
  layerOptRefreshUndo();
}

QCoro::Task<void> ProjectLayerOpt::applyLayerOpt() {
  const std::shared_ptr<LayerOpt> op = layerOptNt.value();
  if (!op || applying_) co_return;
  applying_ = true;
  const int index = layerOptCurrentIndex();
  const LayerOptType type =
      op->optWidgetData ? op->optWidgetData->type : (layerOptData ? layerOptData->type : LayerOptType::Adjust);
  analytics().event(QStringLiteral("LayerOperate"), {{QStringLiteral("type"), layerOptTypeName(type)}});
  EZDialog::loading(S::current().processing);

  std::shared_ptr<Layer> result;
  std::exception_ptr error;
  try {
    result = co_await op->apply();
  } catch (...) {
    error = std::current_exception();
  }
  if (!error && layerOptNt.value() == op && result) {
    try {
      layerOptReplaceLayer(index, result);
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (error) {
    applying_ = false;
    const QString message = messageOf(error);
    tenvo::log("layer operation apply failed: " + message);
    // Replaces the loading form in place; the operation stays current and the layer untouched.
    EZDialog::error(message);
    layerOptRepaint();
    co_return;
  }
  co_await EZDialog::dismiss();
  applying_ = false;
  if (layerOptNt.value() != op) co_return;
  onLayerOptExit();
  leaveLayerOpt();
}

void ProjectLayerOpt::setMaskEditMode(bool value) {
  const auto op = layerOptNt.value();
  if (value && !(op && op->maskEditor)) {
    maskEditModeNt.set(false);
    return;
  }
  maskEditModeNt.set(value);
  layerOptRepaint();
}

DisplayMode ProjectLayerOpt::layerOptDisplayMode() const {
  const auto op = layerOptNt.value();
  return op ? op->displayMode : DisplayMode::none;
}

bool ProjectLayerOpt::layerOptHasUnredo() const {
  const auto op = layerOptNt.value();
  return op && op->unredo;
}

QCoro::Task<bool> ProjectLayerOpt::layerOptUndo() {
  const auto op = layerOptNt.value();
  if (!op || !op->unredo) co_return false;
  auto unredo = op->unredo;
  co_return co_await unredo->undo();
}

QCoro::Task<bool> ProjectLayerOpt::layerOptRedo() {
  const auto op = layerOptNt.value();
  if (!op || !op->unredo) co_return false;
  auto unredo = op->unredo;
  co_return co_await unredo->redo();
}

bool ProjectLayerOpt::layerOptSetDrawBoardDisplaySize() {
  const auto op = layerOptNt.value();
  if (!op) return false;
  const QSizeF displaySize = layerOptDisplaySize();
  if (op->displayMode == DisplayMode::allLayer && op->focusLayerOnInit) {
    if (positive(displaySize)) layerOptFocusLayer(layerOptCurrentIndex());
  } else if (op->displayMode == DisplayMode::onlyLayer && op->boardAffine) {
    op->boardAffine->fitToRect(op->imgSize, QRectF(QPointF(0, 0), displaySize).adjusted(12, 12, -12, -12));
  }
  return true;
}

LayerOpt* ProjectLayerOpt::gestureTarget() const {
  const auto& op = layerOptNt.value();
  if (!op) return nullptr;
  if (maskEditModeNt.value() && op->maskEditor) return op->maskEditor.get();
  return op.get();
}

bool ProjectLayerOpt::layerOptOnTap(const TapEvent& event) {
  LayerOpt* target = gestureTarget();
  return target && target->onTap(event);
}

bool ProjectLayerOpt::layerOptOnDoubleTap(const TapEvent& event) {
  if (maskEditModeNt.value()) return false;
  LayerOpt* target = gestureTarget();
  return target && target->onDoubleTap(event);
}

bool ProjectLayerOpt::layerOptOnMoveStart(const MoveEvent& event) {
  LayerOpt* target = gestureTarget();
  return target && target->onMoveStart(event);
}

bool ProjectLayerOpt::layerOptOnMoveUpdate(const MoveEvent& event) {
  if (LayerOpt* target = gestureTarget()) target->onMoveUpdate(event);
  return true;
}

bool ProjectLayerOpt::layerOptOnMoveEnd(const MoveEvent& event) {
  LayerOpt* target = gestureTarget();
  if (!target) return false;
  const bool answer = target->onMoveEnd(event);
  return maskEditModeNt.value() ? true : answer;
}

bool ProjectLayerOpt::layerOptOnScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) {
  if (LayerOpt* target = gestureTarget()) target->onScaleStart(focalPoint, firstTouch, secondTouch);
  return false;
}

bool ProjectLayerOpt::layerOptOnScaleUpdate(const ScaleEvent& event) {
  LayerOpt* target = gestureTarget();
  if (!target) return false;
  const bool answer = target->onScaleUpdate(event);
  return maskEditModeNt.value() ? true : answer;
}

bool ProjectLayerOpt::layerOptOnScaleEnd() {
  if (LayerOpt* target = gestureTarget()) target->onScaleEnd();
  return false;
}

bool ProjectLayerOpt::layerOptOnWheelScrollEvent(const PointerScrollEvent& event) {
  if (LayerOpt* target = gestureTarget()) target->onWheelScrollEvent(event);
  return true;
}

std::unique_ptr<QWidget> ProjectLayerOpt::layerOptBottomBar() {
  LayerOpt* target = gestureTarget();
  return target ? target->bottomWidget() : std::make_unique<QWidget>();
}

std::unique_ptr<QWidget> ProjectLayerOpt::layerOptHeaderWidget() {
  LayerOpt* target = gestureTarget();
  return target ? target->headerWidget() : std::make_unique<QWidget>();
}

std::unique_ptr<QWidget> ProjectLayerOpt::layerOptBottomOpt() {
  auto bar = std::make_unique<QWidget>();
  bar->setObjectName(QStringLiteral("LayerOptBottomOpt"));
  bar->setFixedHeight(44);
  auto* column = new QVBoxLayout(bar.get());
  column->setContentsMargins(0, 0, 0, 4);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  column->addLayout(row);

  const auto op = layerOptNt.value();
  const bool maskEdit = maskEditModeNt.value() && op && op->maskEditor;
  std::unique_ptr<QToolButton> leave;
  if (maskEdit) {
    leave = iconButton(QStringLiteral("LayerOptLeave"), QStringLiteral("chevron_left"), kAccent,
                       [this] { cancelLayerOpt(); });
    leave->setText(layerOptData ? layerOptData->title : QString());
    leave->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    leave->setFont(AppTheme::font(20, QFont::Bold));
    leave->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0 16px; color: #946aff; }"));
  } else {
    leave = iconButton(QStringLiteral("LayerOptLeave"), QStringLiteral("clear"), bar->palette().color(QPalette::Text),
                       [this] { cancelLayerOpt(); });
  }
  row->addWidget(leave.release(), 0, Qt::AlignLeft | Qt::AlignVCenter);
  row->addStretch(1);
  if (op) row->addWidget(op->bottomOpt().release(), 0, Qt::AlignCenter);
  row->addStretch(1);
  auto apply = iconButton(QStringLiteral("LayerOptApply"), QStringLiteral("done"), bar->palette().color(QPalette::Text),
                          [this] { applyLayerOpt(); });
  row->addWidget(apply.release(), 0, Qt::AlignRight | Qt::AlignVCenter);
  return bar;
}
