/*
 * Keeps a layer's transform into its outer space (board space, or view space for the board itself)
 * and turns gestures into limited changes of it. Gesture positions arrive in view space and pass
 * through toOuterSpace; moves are then clamped by limitMoveOffset and zoom factors by
 * limitScaleVal before they reach affine_. Start handlers record the reference points that later
 * updates measure from, and end handlers drop the snapping anchor.
 */
#include "draw_engine/layer/layer.h"

#include <QPainterPath>
#include <cmath>
#include <stdexcept>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/project/anchor_point.h"
#include "storage/byte_store.h"
#include "utils/log.h"

namespace {

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

bool usableSize(QSizeF s) {
  return std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() > 0 && s.height() > 0;
}

}  // namespace

Layer::Layer(LayerType type) : type(type) {}

// Defined here because the unique_ptr member needs the complete AnchorPoint type, which the header
// only declares.
Layer::~Layer() = default;

void Layer::paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize, LayerDrawOpt drawOpt) {
  canvas.setCoordinate(
      Coordinate::layer,
      {.boardAffine = &boardAffine, .clip = drawOpt.clip, .drawBoardSize = boardSize, .layerAffine = &affine_});
}

std::shared_ptr<Layer> Layer::clone() { throw std::logic_error("unsupport layer"); }

QImage Layer::getImage() { throw std::logic_error("unsupport getImage"); }

QCoro::Task<void> Layer::archive() { co_return; }

QCoro::Task<void> Layer::deArchive() { co_return; }

QCoro::Task<void> Layer::genBufferTo(ByteStore& store) {
  store.write("affine", affine_.toBuffer());
  store.write("visibility", BoolToBuff::toBuffer(visibility()));
  store.write("lockNf", BoolToBuff::toBuffer(lock()));
  store.write("type", StringToBuff::toBuffer(enumName(type)));
  store.write("size", SizeToBuff::toBuffer(size_));
  co_return;
}

// The stored type is not read here: it is const and fixed when the layer is constructed.
QCoro::Task<void> Layer::setByBuffer(ByteStore& store) {
  if (!affine_.copyFromBuffer(store.read("affine")))
    tenvo::log("stored layer matrix " + store.getPathFormKey("affine") + " is not usable; the layer keeps its own");
  setVisibility(store.readBool("visibility"));
  setLock(store.readBool("lockNf"));
  size_ = store.readSize("size");
  co_return;
}

void Layer::copyFrom(const Layer& other) {
  setVisibility(other.visibility());
  setLock(other.lock());
  size_ = other.size_;
  affine_.copyFrom(other.affine_);
  host_ = other.host_;
}

QRectF Layer::boundToWidget(const AffineTransform& boardAffine) const {
  const QPointF a = layerPointToWidget(QPointF(0, 0), boardAffine, affine_);
  const QPointF b = layerPointToWidget(QPointF(size_.width(), size_.height()), boardAffine, affine_);
  return QRectF(a, b).normalized();
}

void Layer::fitBoardSizePos(QSizeF boardSize) {
  if (!usableSize(size_) || !usableSize(boardSize)) return;
  // A 400 by 400 layer on a 1000 by 500 board gets min(2, 1) = 1 and moves by (300, 50). The
  // offset assumes that the transform was the identity beforehand.
  const double s = std::min(0.8 * boardSize.width() / size_.width(), 0.8 * boardSize.height() / size_.height());
  affine_.scale(s, s);
  affine_.leftTranslate(
      QPointF((boardSize.width() - s * size_.width()) / 2, (boardSize.height() - s * size_.height()) / 2));
}

std::shared_ptr<Layer> Layer::board() const {
  const auto host = host_.lock();
  return host ? host->hostBoard() : nullptr;
}

QPointF Layer::toOuterSpace(QPointF viewPos) const {
  if (isBoard()) return viewPos;
  const auto b = board();
  // Without a board the answer is NaN, so callers test it with finite() before use.
  return b ? b->affine_.invTransform(viewPos) : QPointF(qQNaN(), qQNaN());
}

bool Layer::canTakeGestures() const { return usableSize(size_) && (isBoard() || board()); }

bool Layer::onTap(const TapEvent&) { return false; }

bool Layer::onDoubleTap(const TapEvent&) { return false; }

bool Layer::onMoveStart(const MoveEvent& event) {
  if (!canTakeGestures()) return false;
  const QPointF p = toOuterSpace(event.localPos);
  if (!finite(p)) return false;
  lastPosBoard_ = p;
  const auto b = isBoard() ? nullptr : board();
  const Layer& boardLayer = b ? *b : *this;
  if (!anchorPoint_) anchorPoint_ = std::make_unique<AnchorPoint>();
  anchorPoint_->initMoveAnchor(p, rect(), boardLayer.size_, boardLayer.affine_, &affine_);
  return false;
}

bool Layer::onMoveUpdate(const MoveEvent& event) {
  if (!(gestureFlags_ & kGestureMove)) return false;
  if (!canTakeGestures()) return false;
  if (isBoard()) {
    if (!finite(event.localDelta)) return false;
    // The board's outer space is the view, so the view delta applies without conversion.
    limitLeftTranslate(event.localDelta);
    return true;
  }
  const QPointF p = toOuterSpace(event.localPos);
  if (!finite(p)) return false;
  if (anchorPoint_ && anchorPoint_->xAnchor) {
    limitLeftTranslate(anchorPoint_->magneticSuctionPt(p));
  } else {
    limitLeftTranslate(p - lastPosBoard_);
    // Must advance with each unsnapped move, or the distance already covered would be applied
    // again.
    lastPosBoard_ = p;
  }
  return true;
}

bool Layer::onMoveEnd(const MoveEvent&) {
  anchorPoint_.reset();
  return true;
}

bool Layer::onScaleStart(QPointF focalPoint, QPointF, QPointF) {
  lastScale_ = 1.0;
  const QPointF c = toOuterSpace(focalPoint);
  if (finite(c)) lastFocalPoint_ = c;
  return false;
}

bool Layer::onScaleUpdate(const ScaleEvent& event) {
  if (!canTakeGestures()) return false;
  const QPointF c = toOuterSpace(event.focalPoint);
  const double r = event.rotation;
  if (!finite(c) || !std::isfinite(r) || !std::isfinite(event.scale) || !(event.scale > 0)) return false;

  // A turn begins only past 0.2 rad, and is measured from there.
  if (std::abs(r) > 0.2 && (!anchorPoint_ || !anchorPoint_->radianAnchor)) {
    // Replaces an anchor left by a move, so that the turn has a fresh one holding its own start.
    anchorPoint_ = std::make_unique<AnchorPoint>();
    anchorPoint_->initRotateAnchor(r, &affine_);
  }
  if (!isBoard() && anchorPoint_ && anchorPoint_->radianAnchor) {
    // q is the layer point under the fingers before the turn; the translation after it brings that
    // point back under c.
    const QPointF q = affine_.invTransform(c);
    const double a = anchorPoint_->magneticSuctionAngle(r);
    if (affine_.rotation(a, rect(), c)) limitLeftTranslate(c - affine_.transform(q));
  }

  // event.scale counts from the start of the gesture, so dividing by the previous value leaves
  // this event's share: 1.1 followed by 1.32 gives 1.2.
  const double v = limitScaleVal(event.scale / lastScale_);
  if (std::isfinite(v) && v > 0)
    affine_.scale(v, v, {.center = c, .translateFunc = [this](QPointF d) { limitLeftTranslate(d); }});
  // Stores the event's scale even when the factor was clamped, so pinching back from a limit takes
  // effect at once.
  lastScale_ = event.scale;

  limitLeftTranslate(c - lastFocalPoint_);
  lastFocalPoint_ = c;
  return true;
}

bool Layer::onScaleEnd() {
  anchorPoint_.reset();
  return false;
}

bool Layer::onWheelScrollEvent(const PointerScrollEvent& event) {
  if (!canTakeGestures()) return false;
  const QPointF p = toOuterSpace(event.localPos);
  if (!finite(p) || !std::isfinite(event.scrollDelta.y())) return false;
  double c = limitScaleVal(event.scrollDelta.y() < 0 ? 1.1 : 1 / 1.1);
  if (!isBoard() && (gestureFlags_ & kGestureStopAt100)) {
    // Stop exactly at one layer pixel per board pixel on the way through it.
    const double w = size_.width();
    const double d = layerLengthToBoard(w, affine_);
    // With w = 100 and d = 95, a factor of 1.1 would pass 100, so c becomes 100 / 95. Once d
    // equals w neither test holds, and the next turn moves on.
    if ((d < w && d * c > w) || (d > w && d * c < w)) c = w / d;
  }
  if (!(gestureFlags_ & kGestureWheelZoom)) return true;
  if (std::isfinite(c) && c > 0)
    affine_.scale(c, c, {.center = p, .translateFunc = [this](QPointF d) { limitLeftTranslate(d); }});
  return true;
}

// The limits apply to the relative factor, so they are worked out from the current transform on
// each call. A 100 by 100 layer shown as 200 by 200 view pixels allows 4096 / 40000 = 0.1024 up to
// 320000 / 40000 = 8. A shown area of zero makes both limits infinite, which is why callers check
// that the result is finite before scaling.
double Layer::limitScaleVal(double x) const {
  const double m = std::max(size_.width(), size_.height());
  double lo, hi;
  if (isBoard()) {
    hi = widgetLengthToBoard(16, affine_);
    lo = hi / m;
  } else {
    const auto b = board();
    if (!b) return x;
    const QRectF r = layerRectToWidget(rect(), b->affine_, affine_);
    const double area = r.width() * r.height();
    lo = 4096 / area;
    hi = 32 * size_.width() * size_.height() / area;
  }
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return x;
}

void Layer::limitLeftTranslate(QPointF d) { affine_.leftTranslate(limitMoveOffset(d)); }

QPointF Layer::limitMoveOffset(QPointF d) const {
  if (!finite(d)) return {};
  QPainterPath outline;
  outline.addRect(rect());
  // Maps the full outline, so a turned layer is clamped by the box around all its corners.
  const QRectF bounds = affine_.toQTransform().map(outline).boundingRect();
  QSizeF outer;
  if (isBoard()) {
    const auto host = host_.lock();
    outer = host ? host->hostCanvasSize() : QSizeF();
  } else {
    const auto b = board();
    if (!b) return {};
    outer = b->size_;
  }
  // With an outer width of 1000 and bounds from 900 to 1100, a move of 200 is cut to 100 and one
  // of -1500 to -1100, leaving an edge on the border. A layer already outside is pulled back even
  // by a zero move.
  double dx = std::min(d.x(), outer.width() - bounds.left());
  dx = std::max(dx, -bounds.right());
  double dy = std::min(d.y(), outer.height() - bounds.top());
  dy = std::max(dy, -bounds.bottom());
  return {dx, dy};
}

AffineTransform& Layer::viewAffine() {
  if (!isBoard()) throw std::logic_error("only the board's transform is the view");
  return affine_;
}
