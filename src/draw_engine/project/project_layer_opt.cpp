/*
 * Runs one layer operation at a time on the current layer and passes gestures, undo and view
 * requests on to it. setLayerOpt starts an operation, applyLayerOpt awaits its result and puts it
 * in the layer's place, and leaveLayerOpt ends it. The running operation is held in layerOptNt.
 * The board's transform is saved before the start and restored on exit, and applying_ turns away
 * new requests while a result is awaited.
 */
#include "draw_engine/project/project_layer_opt.h"

#include "draw_engine/layer/layer.h"
#include "draw_engine/layer_opt/layer_opt_list.h"
#include "draw_engine/layer_opt/layer_opt_views.h"
#include "draw_engine/unredo_manager.h"
#include "platform/analytics.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "utils/log.h"

namespace {

bool positive(QSizeF s) { return s.width() > 0 && s.height() > 0; }

// Logs the message and returns it, so a filled optional tells the caller that the operation did
// not start.
std::optional<QString> refusal(const QString& message) {
  tenvo::log("layer operation not started: " + message);
  return message;
}

}  // namespace

ProjectLayerOpt::ProjectLayerOpt() = default;

ProjectLayerOpt::~ProjectLayerOpt() {
  if (auto op = layerOptNt.value()) op->leave();
}

// Compares addresses: another operation of the same type doesn't count.
bool ProjectLayerOpt::hosts(const LayerOpt& op) const { return layerOptNt.value().get() == &op; }

// A host that can't resize its board keeps this refusal; Project overrides it.
bool ProjectLayerOpt::layerOptResizeBoard(const QRectF&, const QString&) { return false; }

// An empty answer means the operation started, was left (null data) or the request was ignored
// during an apply; text means a refusal.
std::optional<QString> ProjectLayerOpt::setLayerOpt(std::shared_ptr<const LayerOptWidgetData> data) {
  if (applying_) {
    tenvo::log("layer operation: busy applying, request ignored");
    return std::nullopt;
  }
  if (!data) {
    leaveLayerOpt();
    return std::nullopt;
  }
  // The running operation is left before the new one is checked, so it is gone even if the new one
  // is refused.
  if (isInLayerOpt()) leaveLayerOpt();

  const S& s = S::current();
  const std::shared_ptr<Layer> layer = layerOptCurrentLayer();
  if (!layer) return refusal(s.Select_a_layer_first);
  if (!layerOptAcceptsLayer(data->type, layer->type))
    return refusal((data->type == LayerOptType::BoardResize ? s.works_on_the_board_only : s.works_on_image_layers_only)
                       .arg(data->title()));
  // Written as a negation so that a NaN side is refused too.
  if (!(layer->size().width() >= 1 && layer->size().height() >= 1)) return refusal(s.The_layer_is_empty);

  const QSizeF displaySize = layerOptDisplaySize();
  const std::shared_ptr<Layer> board = layerOptBoard();
  std::optional<AffineTransform> saved;
  // Without a view size nothing is saved, and leaving then keeps the board's transform as it is.
  if (board && positive(displaySize)) saved = board->affine();

  std::shared_ptr<LayerOpt> op;
  try {
    op = data->factory();
    if (!op) throw tenvo::Failure(&S::could_not_be_started, {data->title()});
    maskEditModeNt.set(false);
    op->init(
        {.host = this, .layer = layer, .undoFlags = layerOptUndoFlags(), .repaint = [this] { layerOptRepaint(); }});
  } catch (...) {
    const QString message = tenvo::userText(std::current_exception());
    // The operation is not in layerOptNt yet, so leaveLayerOpt would not reach it; the failed
    // start is undone by hand here.
    if (op) op->leave();
    if (saved && board) board->setAffine(*saved);
    layerOptRefreshUndo();
    return refusal(message);
  }
  // Published once entered, so that the views read the operation's own flags.
  layerOptData = std::move(data);
  // Set before layerOptNt, whose listeners may already read it. The transform dates from before
  // init, so a change made there is reverted on exit.
  savedBoardAffine = saved;
  layerOptNt.set(op);
  const LayerOptFlags flags = op->displayFlags();
  showUnredoNt.set(flags.showMainUnredo);
  if (flags.focusLayerOnInit && flags.displayMode == DisplayMode::allLayer && positive(displaySize))
    layerOptFocusLayer(layerOptCurrentIndex());
  layerOptRepaint();
  return std::nullopt;
}

void ProjectLayerOpt::leaveLayerOpt() {
  layerOptData.reset();
  if (auto op = layerOptNt.value()) {
    // Left while still current, so hosts() still answers true for it; the local pointer keeps it
    // alive until the function ends.
    op->leave();
    showUnredoNt.set(true);
    maskEditModeNt.set(false);
    layerOptNt.set(nullptr);
  }
  onLayerOptExit();
  layerOptRepaint();
}

void ProjectLayerOpt::cancelLayerOpt() {
  if (!isInLayerOpt()) return;
  // Cancelling works in two stages: the first call closes the mask editor, the next one leaves the
  // operation.
  if (maskEditModeNt.value()) {
    setMaskEditMode(false);
    return;
  }
  // Goes through setLayerOpt so that a cancel during an apply is ignored.
  setLayerOpt(nullptr);
}

void ProjectLayerOpt::onLayerOptExit() {
  if (savedBoardAffine) {
    if (auto board = layerOptBoard()) board->setAffine(*savedBoardAffine);
    // Emptied after use, so a second call doesn't move the board again; applyLayerOpt calls this
    // and then leaveLayerOpt does.
    savedBoardAffine.reset();
  }
  layerOptRefreshUndo();
}

QCoro::Task<void> ProjectLayerOpt::applyLayerOpt() {
  const std::shared_ptr<LayerOpt> op = layerOptNt.value();
  if (!op || applying_) co_return;
  applying_ = true;
  // Read before the await, so the result goes to the place that was current when the apply began,
  // even if the selection changes.
  const int index = layerOptCurrentIndex();
  // The operation's own data comes first, then the host's, then Adjust. The type is only used for
  // the analytics event.
  const LayerOptType type =
      op->optWidgetData() ? op->optWidgetData()->type : (layerOptData ? layerOptData->type : LayerOptType::Adjust);
  analytics().event(QStringLiteral("LayerOperate"), {{QStringLiteral("type"), enumName(type)}});

  std::shared_ptr<Layer> result;
  std::exception_ptr error;
  try {
    result = co_await op->apply();
  } catch (...) {
    error = std::current_exception();
  }
  // A result is dropped when its operation is no longer the current one.
  if (!error && layerOptNt.value() == op && result) {
    try {
      layerOptReplaceLayer(index, result);
    } catch (...) {
      error = std::current_exception();
    }
  }
  // Cleared on success and failure alike; if it stayed set, later requests would be ignored.
  applying_ = false;
  if (error) {
    tenvo::log("layer operation apply failed: " + tenvo::exceptionText(error));
    // The operation stays current and the layer untouched.
    layerOptRepaint();
    std::rethrow_exception(error);
  }
  // An apply without a result still ends the operation below, leaving the layer as it was.
  if (layerOptNt.value() != op) co_return;
  onLayerOptExit();
  leaveLayerOpt();
}

void ProjectLayerOpt::setMaskEditMode(bool value) {
  const auto op = layerOptNt.value();
  // Mask editing needs a mask editor; without one the mode is switched off instead.
  if (value && !(op && op->maskEditor())) {
    maskEditModeNt.set(false);
    return;
  }
  maskEditModeNt.set(value);
  layerOptRepaint();
}

DisplayMode ProjectLayerOpt::layerOptDisplayMode() const {
  const auto op = layerOptNt.value();
  return op ? op->displayMode() : DisplayMode::none;
}

bool ProjectLayerOpt::layerOptHasUnredo() const {
  const auto op = layerOptNt.value();
  return op && op->unredo();
}

// Without an operation the project's history is free to act. An open operation without a history
// of its own blocks undo, as does one whose history is held or that isn't ready.
bool ProjectLayerOpt::layerOptTakesUnredo() const {
  const auto op = layerOptNt.value();
  if (!op) return true;
  return op->unredo() && !op->unredo()->isHeld() && op->readyForUnredo();
}

QCoro::Task<bool> ProjectLayerOpt::layerOptUndo() {
  const auto op = layerOptNt.value();
  if (!op || !op->unredo()) co_return false;
  // The copy keeps the history alive during the await, even if the operation is left.
  auto unredo = op->unredo();
  co_return co_await unredo->undo();
}

QCoro::Task<bool> ProjectLayerOpt::layerOptRedo() {
  const auto op = layerOptNt.value();
  if (!op || !op->unredo()) co_return false;
  auto unredo = op->unredo();
  co_return co_await unredo->redo();
}

// True means an operation is open and the board needs no fit of its own; false leaves the fit to
// the caller.
bool ProjectLayerOpt::layerOptSetDrawBoardDisplaySize() {
  const auto op = layerOptNt.value();
  if (!op) return false;
  const QSizeF displaySize = layerOptDisplaySize();
  const LayerOptFlags flags = op->displayFlags();
  if (flags.displayMode == DisplayMode::allLayer && flags.focusLayerOnInit) {
    if (positive(displaySize)) layerOptFocusLayer(layerOptCurrentIndex());
  } else if (flags.displayMode == DisplayMode::onlyLayer && op->boardAffine()) {
    // Leaves 12 on each side: a 400×300 view gives the picture 376×276.
    op->boardAffine()->fitToRect(op->imgSize(), QRectF(QPointF(0, 0), displaySize).adjusted(12, 12, -12, -12));
  }
  return true;
}

// In mask mode the editor receives the input instead of the operation. The pointer is borrowed
// from the running operation, so use it at once and don't keep it.
LayerOpt* ProjectLayerOpt::gestureTarget() const {
  const auto& op = layerOptNt.value();
  if (!op) return nullptr;
  if (maskEditModeNt.value() && op->maskEditor()) return op->maskEditor().get();
  return op.get();
}

bool ProjectLayerOpt::layerOptOnTap(const TapEvent& event) {
  LayerOpt* target = gestureTarget();
  return target && target->onTap(event);
}

bool ProjectLayerOpt::layerOptOnDoubleTap(const TapEvent& event) {
  // Double taps are dropped in mask mode, before the editor could get them.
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
  // The target's answer is ignored: a move counts as handled, even with no operation open.
  return true;
}

bool ProjectLayerOpt::layerOptOnMoveEnd(const MoveEvent& event) {
  LayerOpt* target = gestureTarget();
  if (!target) return false;
  const bool answer = target->onMoveEnd(event);
  // In mask mode the end of a move counts as handled whatever the editor answers.
  return maskEditModeNt.value() ? true : answer;
}

bool ProjectLayerOpt::layerOptOnScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) {
  if (LayerOpt* target = gestureTarget()) target->onScaleStart(focalPoint, firstTouch, secondTouch);
  // The pinch is passed on but reported as not handled; layerOptOnScaleEnd does the same.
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

// The bars follow gestureTarget, so in mask mode the editor's views are shown, and null means no
// operation is open or it has no such view.
ViewPtr ProjectLayerOpt::layerOptBottomBar() {
  LayerOpt* target = gestureTarget();
  if (!target) return nullptr;
  return target->bottomWidget();
}

ViewPtr ProjectLayerOpt::layerOptHeaderWidget() {
  LayerOpt* target = gestureTarget();
  if (!target) return nullptr;
  return target->headerWidget();
}

ViewPtr ProjectLayerOpt::layerOptBottomOpt() { return layerOptHostBottomOpt(*this); }
