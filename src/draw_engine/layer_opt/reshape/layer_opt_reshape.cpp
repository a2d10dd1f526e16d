/*
 * Turns drags, pinches, wheel steps and taps into edits of a warp mesh or into lock strokes, then
 * paints or renders the result. View positions and lengths are converted to layer space before
 * they reach ReshapeCtrl or MaskOptSet, which are both built on the operation's own history. A
 * start event opens a gesture and fixes its mode, updates act on it, and endGesture closes it.
 * Strokes affect the mesh once rebuildLockMask has turned them into a mask, on leaving the lock
 * modes or after undo and redo.
 */
#include "draw_engine/layer_opt/reshape/layer_opt_reshape.h"

#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "draw_engine/board_paint.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/layer_opt/utils/device_layer.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "draw_engine/unredo_manager.h"
#include "kesta/kesta_worker.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "utils/log.h"

namespace {

constexpr QRgb kLockColor = 0xFF9A71FE;

}  // namespace

const std::shared_ptr<const LayerOptWidgetData>& LayerOptReshape::widgetData() {
  static const auto data = std::make_shared<const LayerOptWidgetData>(
      IconGlyph::material(QStringLiteral("vrpano")), &S::Reshape,
      []() -> std::shared_ptr<LayerOpt> { return std::make_shared<LayerOptReshape>(); }, LayerOptType::Reshape);
  return data;
}

const OptParam& reshapeParamOf(MorphSelectMode key) {
  if (key == MorphSelectMode::none) throw std::out_of_range("none is not a reshape parameter");
  // The table has no row for none, so keys are shifted by one: adjustSize (1) reads row 0 and
  // lockSize (3) row 2.
  return kReshapeParams.at(static_cast<size_t>(key) - 1);
}

LayerOptReshape::LayerOptReshape() : paramMap(std::make_shared<std::map<MorphSelectMode, double>>()) {
  for (MorphSelectMode key : {MorphSelectMode::adjustSize, MorphSelectMode::adjustPower, MorphSelectMode::lockSize}) {
    // paramMap holds slider positions, so the default goes through toUnit here and back through
    // fromUnit in onParamChange.
    const OptParam& row = reshapeParamOf(key);
    (*paramMap)[key] = row.toUnit(row.defaultValue);
  }
  setOptWidgetData(widgetData());
}

// Defined here, where MaskOptSet is a complete type, as the unique_ptr needs to delete it.
LayerOptReshape::~LayerOptReshape() = default;

void LayerOptReshape::setImgRect(const QRectF& rect) { rect_ = rect; }

void LayerOptReshape::init(const LayerOptContext& context) {
  LayerOpt::init(context);
  const QImage image = targetlayer()->getImage();
  // Checked before the history and the mesh are made, so a refused image leaves neither behind.
  if (!ReshapeCtrl::gridSizeFor(image.size())) throw tenvo::Failure(&S::too_thin_to_reshape);
  makeOwnHistory();
  morphCtrl = std::make_shared<ReshapeCtrl>(image, unredo());
  maskOptSet = std::make_unique<MaskOptSet>(unredo());
  setImgRect(QRectF(0, 0, image.width(), image.height()));
  onParamChange();
  // The history may call back after the operation is gone, so `this` is touched only once the weak
  // pointer is known to be alive. The operation must be owned by a shared_ptr before init;
  // otherwise the pointer is expired from the start and the callback does nothing.
  const std::weak_ptr<LayerOpt> alive = weak_from_this();
  unredo()->setAfterCallback([this, alive](const OptRecord& record) -> QCoro::Task<void> {
    if (alive.expired()) co_return;
    const std::optional<OptMode> mode = enumFromName<OptMode>(record.name);
    if (!mode) co_return;
    // Returns early when this mode is already current, so the mask rebuild and the repaint below
    // can't be left to it.
    onModeChange(*mode);
    // the strokes just changed: the mesh follows them at once
    if (*mode == OptMode::lock || *mode == OptMode::unlock) rebuildLockMask();
    repaint();
  });
  afterInit();
}

QPointF LayerOptReshape::toLayer(QPointF viewPoint) const {
  return widgetPointToLayer(viewPoint, *boardAffine(), *layerAffine());
}

double LayerOptReshape::toLayerLength(double viewLength) const {
  return widgetLengthToLayer(viewLength, *boardAffine(), *layerAffine());
}

void LayerOptReshape::rebuildLockMask() {
  if (!morphCtrl || !maskOptSet) return;
  morphCtrl->setLockMaskByPaint([this](QPainter& p) { maskOptSet->paint(p); });
}

void LayerOptReshape::onModeChange(OptMode mode) {
  const OptMode current = optMode();
  if (mode == current) return;
  // An open stroke has to be saved before the mask is rebuilt from the strokes. Going from lock to
  // adjust rebuilds it; going from lock to unlock doesn't, as painting goes on.
  endGesture();
  const auto isLock = [](OptMode m) { return m == OptMode::lock || m == OptMode::unlock; };
  if (isLock(current) && !isLock(mode)) rebuildLockMask();
  setOptMode(mode);
  repaint();
}

void LayerOptReshape::onParamChange() {
  const auto value = [this](MorphSelectMode key) {
    const OptParam& row = reshapeParamOf(key);
    const auto it = paramMap->find(key);
    // A missing key gives the default in real units, which must not pass through fromUnit.
    return it == paramMap->end() ? row.defaultValue : row.fromUnit(it->second);
  };
  adjustRadius = value(MorphSelectMode::adjustSize);
  strength = value(MorphSelectMode::adjustPower);
  lockRadius = value(MorphSelectMode::lockSize);
  repaint();
}

void LayerOptReshape::onParamChangeStart() {
  showIndicator = true;
  repaint();
}

void LayerOptReshape::onParamChangeEnd() {
  showIndicator = false;
  repaint();
}

bool LayerOptReshape::readyForUnredo() {
  if (gesture_ != Gesture::none) return false;
  if (morphCtrl) morphCtrl->endWheelBurst();
  return true;
}

void LayerOptReshape::endGesture() {
  // Cleared first, so a second call does nothing and callers may end a gesture without asking
  // whether one is open. Below, gestureMode_ counts and not optMode(), since the current mode may
  // have changed since the gesture began.
  const Gesture gesture = std::exchange(gesture_, Gesture::none);
  if (gesture == Gesture::none || !morphCtrl) return;
  if (gesture == Gesture::pinch) {
    morphCtrl->onOptEnd(OptMode::dilate);
  } else if (gestureMode_ == OptMode::lock || gestureMode_ == OptMode::unlock) {
    maskOptSet->saveCurOpt();
  } else {
    morphCtrl->onOptEnd(gestureMode_);
  }
}

bool LayerOptReshape::onTap(const TapEvent& event) {
  if (optMode() == OptMode::recover && morphCtrl && gesture_ == Gesture::none) {
    // A pending wheel burst is closed first so that the tap becomes a step of its own, begun and
    // ended within this call.
    morphCtrl->endWheelBurst();
    morphCtrl->onOptBegin();
    morphCtrl->recover(toLayer(event.localPos), toLayerLength(kRecoverRadius));
    morphCtrl->onOptEnd(OptMode::recover);
  }
  return true;
}

bool LayerOptReshape::onMoveStart(const MoveEvent& event) {
  LayerOpt::onMoveStart(event);
  if (!morphCtrl) return false;
  endGesture();
  morphCtrl->endWheelBurst();
  gesture_ = Gesture::drag;
  // Fixed for the whole drag; updates and the end follow this mode.
  gestureMode_ = optMode();
  if (gestureMode_ == OptMode::lock || gestureMode_ == OptMode::unlock) {
    auto stroke = std::make_shared<MaskOpt>();
    const bool lock = gestureMode_ == OptMode::lock;
    QColor color = QColor::fromRgba(kLockColor);
    // Lock strokes replace what lies under them (Source), so overlaps stay at alpha 150 and don't
    // darken. Unlock needs full alpha because DestinationOut removes in proportion to it: 255
    // clears the lock entirely, while 150 would leave about 41 percent.
    color.setAlpha(lock ? 150 : 255);
    // The slider gives a radius and the stroke takes a width, hence the doubling: a radius of 24.8
    // view pixels makes a stroke 49.6 view pixels wide.
    stroke->paint = MaskPaint{color, 2 * toLayerLength(lockRadius), 0,
                              lock ? QPainter::CompositionMode_Source : QPainter::CompositionMode_DestinationOut};
    stroke->type = lock ? MaskOptType::lock : MaskOptType::unlock;
    maskOptSet->curOpt = stroke;
    maskOptSet->onMoveStart(toLayer(event.localPos));
  } else {
    morphCtrl->onOptBegin();
  }
  return false;
}

bool LayerOptReshape::onMoveUpdate(const MoveEvent& event) {
  lastPosLayer = event.localPos;
  if (gesture_ != Gesture::drag || !morphCtrl) return false;
  const QPointF pos = toLayer(event.localPos);
  switch (gestureMode_) {
    case OptMode::adjust:
      // The previous point is the current one less the delta: at (120, 80) with a delta of (5, 0)
      // the push runs from (115, 80) to (120, 80), both then mapped to the layer.
      morphCtrl->onDrag(toLayer(event.localPos - event.localDelta), pos, toLayerLength(adjustRadius), strength);
      break;
    case OptMode::recover:
      morphCtrl->recover(pos, toLayerLength(kRecoverRadius));
      break;
    case OptMode::lock:
    case OptMode::unlock:
      maskOptSet->onMoveUpdate(pos);
      break;
    // Dragging does not warp in this mode; the pinch and the wheel do.
    case OptMode::dilate:
      break;
  }
  return true;
}

bool LayerOptReshape::onMoveEnd(const MoveEvent&) {
  // Worked out before endGesture, which resets gesture_.
  const bool stroke = gesture_ == Gesture::drag && (gestureMode_ == OptMode::lock || gestureMode_ == OptMode::unlock);
  if (gesture_ == Gesture::drag) endGesture();
  return stroke;
}

bool LayerOptReshape::onScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) {
  if (optMode() != OptMode::dilate || !morphCtrl) return LayerOpt::onScaleStart(focalPoint, firstTouch, secondTouch);
  endGesture();
  morphCtrl->endWheelBurst();
  // Half the finger distance: touches at (100, 100) and (160, 180) are 100 apart and give a radius
  // of 50. It overwrites the slider's value, and later wheel steps use it until onParamChange runs
  // again.
  adjustRadius = std::hypot(firstTouch.x() - secondTouch.x(), firstTouch.y() - secondTouch.y()) / 2;
  dilatecPt = toLayer(focalPoint);
  morphCtrl->onOptBegin();
  lastScale = 1;
  gesture_ = Gesture::pinch;
  return false;
}

bool LayerOptReshape::onScaleUpdate(const ScaleEvent& event) {
  if (gesture_ != Gesture::pinch) {
    if (optMode() == OptMode::dilate) return false;
    return LayerOpt::onScaleUpdate(event);
  }
  // lastScale stays as it is for an ignored change, so slow movement adds up: from 1, a scale of
  // 1.0003 is skipped but 1.0006 counts. The scale decides only the direction; the amount per
  // update is fixed.
  if (std::abs(event.scale - lastScale) < 0.0005) return false;
  const double amount = event.scale >= lastScale ? -0.005 : 0.005;
  lastScale = event.scale;
  morphCtrl->inflate(dilatecPt, toLayerLength(adjustRadius), amount);
  return true;
}

bool LayerOptReshape::onScaleEnd() {
  if (gesture_ != Gesture::pinch) return LayerOpt::onScaleEnd();
  endGesture();
  return false;
}

bool LayerOptReshape::onWheelScrollEvent(const PointerScrollEvent& event) {
  if (optMode() != OptMode::dilate || !morphCtrl) return LayerOpt::onWheelScrollEvent(event);
  // a wheel step inside an open drag or pinch would share its step
  if (gesture_ != Gesture::none) return true;
  const double amount = event.scrollDelta.y() >= 0 ? -0.05 : 0.05;
  const QPointF centre = toLayer(event.localPos);
  const double radius = toLayerLength(adjustRadius);
  // Called before inflate so that the change belongs to the wheel burst, which stays open until
  // some later call to endWheelBurst.
  morphCtrl->onWheelScrollEvent(OptMode::dilate);
  tenvo::log(QStringLiteral("strength:%1, r:%2").arg(amount).arg(radius));
  morphCtrl->inflate(centre, radius, amount);
  return true;
}

// Coordinates switch on the way: the transparency background and the indicator are drawn in widget
// space, the latter because its radii are view pixels, and the picture and strokes in board space.
// While the source is held, the untouched image takes the mesh's place.
void LayerOptReshape::paint(CanvasPlus& canvas, QSizeF size, LayerDrawOpt) {
  if (!morphCtrl) return;
  canvas.setCoordinate(Coordinate::widget);
  printTransBgOfBoard(canvas.canvas(), *boardAffine(), QRectF(QPointF(0, 0), imgSize()));
  canvas.setCoordinate(Coordinate::drawBoard, {.boardAffine = boardAffine(), .drawBoardSize = size});
  QPainter& p = *canvas.canvas();
  if (sourceHeld) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QPointF(0, 0), targetlayer()->getImage());
  } else {
    morphCtrl->paint(p);
  }
  const OptMode mode = optMode();
  // the strokes composite among themselves before they tint the picture
  if (mode == OptMode::lock || mode == OptMode::unlock)
    paintInDeviceLayer(p, rect_, [this](QPainter& layer, const QRect&) { maskOptSet->paint(layer); });
  if (showIndicator) {
    canvas.setCoordinate(Coordinate::widget);
    const QSizeF c = canvasSize();
    morphCtrl->paintIndicator(*canvas.canvas(), QPointF(c.width() / 2, c.height() / 2), adjustRadius, strength,
                              lockRadius, mode);
  }
}

QCoro::Task<std::shared_ptr<Layer>> LayerOptReshape::apply() {
  const auto layer = std::dynamic_pointer_cast<LayerImage>(targetlayer());
  if (!layer || !morphCtrl) throw std::logic_error("unsupport getImage");
  // Open gestures and wheel bursts are closed before renderJob is taken from the mesh.
  endGesture();
  morphCtrl->endWheelBurst();
  auto render = kestaWorkerRun(morphCtrl->renderJob(), &ReshapeCtrl::render);
  // After this wait only the locals are used, not the operation's members; `layer` keeps the
  // target alive meanwhile.
  QImage out = co_await std::move(render);
  if (out.isNull()) throw std::runtime_error("the reshaped picture could not be made");
  co_return layer->cloneWithImage(std::move(out));
}
