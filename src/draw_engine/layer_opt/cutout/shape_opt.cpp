/*
 * Edits a list of placed outlines in board space and merges them into one mask step in layer
 * pixels. Taps, drags, pinches and wheel steps arrive in view pixels, pass through toBoard, and
 * change the selection or the selected shape's transform, while its outline stays as placed until
 * another name replaces it. Edits to the shapes end in changed(), which raises revision_;
 * genToCuropt compares that number and the parameters with those of its last result to decide
 * whether to rebuild. Gesture starts set the reference values that the updates measure from, and
 * gesture ends drop the snapping helper.
 */
#include "draw_engine/layer_opt/cutout/shape_opt.h"

#include <QPainter>
#include <cmath>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/project/anchor_point.h"

namespace {

// A pinch has to turn by more than this before rotation snapping is set up, so a plain zoom does
// not tilt the shape.
constexpr double kRotateDeadZone = 0.2;

QTransform qTransformOf(const AffineTransform& a) { return a.toQTransform(); }

}  // namespace

// Mapped afresh from the placed outline on each call, so a long run of gestures adds no rounding
// to the path itself.
QPainterPath APath::current() const { return qTransformOf(affine).map(path); }

ShapeOpt::ShapeOpt(LayerOptCutout* cutout)
    : shapeParams(std::make_shared<PaintValues>(defaultPaintValues())), cutout_(cutout) {
  nameListener_ = shapeNameNt->addListener([this] {
    if (!cutout_) return;
    if (hasSelection()) {
      changePath();
    } else {
      addPath();
    }
    cutout_->repaint();
  });
}

ShapeOpt::~ShapeOpt() = default;

// Without a cut-out or a board transform the view point comes back unchanged.
QPointF ShapeOpt::toBoard(QPointF view) const {
  return cutout_ && cutout_->boardAffine() ? cutout_->boardAffine()->invTransform(view) : view;
}

// The outline is fitted to half the width of the layer's board rectangle: a layer covering 800 ×
// 600 gives a shape whose larger side is 400, at the layer's centre or beside an earlier shape.
void ShapeOpt::addPath() {
  if (!cutout_ || !cutout_->layerAffine() || !cutout_->boardAffine()) return;
  const QPainterPath* outline = shapes.find(shapeNameNt->value());
  if (!outline) return;
  const QRectF r = layerRectToBoard(cutout_->imgRect(), *cutout_->layerAffine());
  QPointF c = r.center();
  if (!paths.empty()) {
    const APath& ref = hasSelection() ? paths.at(size_t(selectIndex)) : paths.back();
    const QPointF refCentre = ref.rect.center();
    // The distance is taken between two transformed points, so it depends on the zoom: at double
    // size, centres 10 board units apart are 20 view pixels apart, under 24, and the new shape is
    // shifted.
    const QPointF inView = cutout_->boardAffine()->transform(refCentre) - cutout_->boardAffine()->transform(c);
    if (std::hypot(inView.x(), inView.y()) < kShapeOffset) c = refCentre + QPointF(kShapeOffset, kShapeOffset);
  }
  const QSizeF half(r.width() / 2, r.height() / 2);
  QPainterPath placed = pathFitToRect(*outline, QRectF(c - QPointF(half.width() / 2, half.height() / 2), half));
  if (placed.isEmpty()) return;
  paths.push_back(APath{AffineTransform(), placed, shapeNameNt->value(), placed.boundingRect()});
  selectIndex = static_cast<int>(paths.size()) - 1;
  changed();
}

// The new outline takes over the old one's centre, larger side and transform, so it appears where
// the user had moved, turned and scaled the old one. An old rectangle of 200 × 120 gives the new
// shape a larger side of 200.
void ShapeOpt::changePath() {
  if (!hasSelection()) return;
  APath& old = paths.at(size_t(selectIndex));
  const QString name = shapeNameNt->value();
  if (name == old.name) return;
  const QPainterPath* outline = shapes.find(name);
  if (!outline) return;
  const double side = std::max(old.rect.width(), old.rect.height());
  const QPointF c = old.rect.center();
  QPainterPath placed = pathFitToRect(*outline, QRectF(c - QPointF(side / 2, side / 2), QSizeF(side, side)));
  if (placed.isEmpty()) return;
  APath next{AffineTransform(), placed, name, placed.boundingRect()};
  next.affine.copyFrom(old.affine);
  old = std::move(next);
  changed();
}

void ShapeOpt::deletePath() {
  if (!hasSelection()) return;
  paths.erase(paths.begin() + selectIndex);
  // The index now names the shape that followed the deleted one. Deleting the last of three leaves
  // index 2 with two shapes, so it becomes 1; deleting the only shape gives -1, which means no
  // selection.
  if (selectIndex >= static_cast<int>(paths.size())) selectIndex = static_cast<int>(paths.size()) - 1;
  changed();
}

std::shared_ptr<MaskOpt> ShapeOpt::genToCuropt() {
  if (paths.empty() || !cutout_ || !cutout_->layerAffine()) return nullptr;
  // Callers get the same object back until a shape or a parameter changes.
  if (merged_ && mergedRevision_ == revision_ && mergedParams_ == *shapeParams) return merged_;

  // Shapes live in board space, the mask in layer space: the union is taken into the layer's own pixels.
  bool invertible = false;
  const QTransform toLayer = cutout_->layerAffine()->toQTransform().inverted(&invertible);
  // A layer transform that flattens the layer has no way back from board to pixels, so there is no
  // step.
  if (!invertible) return nullptr;
  QPainterPath unionPath;
  unionPath.setFillRule(Qt::WindingFill);
  for (const APath& p : paths) unionPath = unionPath.united(toLayer.map(p.current()));
  const QRectF img = cutout_->imgRect();
  QPainterPath imgPath;
  imgPath.addRect(img);
  QPainterPath merged = unionPath.intersected(imgPath);
  // Sub-paths without area that stretch the bounds over the whole image, so that destination-in clears outside
  // the shapes everywhere. Each is a hair-thin segment: two bare moves in a row would keep only the second.
  for (const QPointF corner : {img.topLeft() - QPointF(10, 10), img.bottomRight() + QPointF(10, 10)}) {
    // Added after the intersection, which would have cut them away. For an image from (0, 0) to
    // (100, 80) they lie at (-10, -10) and (110, 90).
    merged.moveTo(corner);
    merged.lineTo(corner + QPointF(0.001, 0));
  }

  auto opt = std::make_shared<MaskOpt>();
  opt->type = MaskOptType::shape;
  opt->path = merged;
  opt->paint = getPaintByParams(*shapeParams, Qt::black, 1.0);
  opt->paint.strokeWidth = 0;
  // Destination-in multiplies the existing mask by the shape's alpha: it survives inside, fades
  // along a soft edge and vanishes outside.
  opt->paint.blendMode = QPainter::CompositionMode_DestinationIn;
  opt->paint.layered = true;
  // The softness is given in board units.
  const double layerPerBoard = 1 / std::max(1e-9, layerLengthToBoard(1, *cutout_->layerAffine()));
  // A blur under 0.02 counts as none. The test comes before the conversion, so the limit is the
  // same at every layer scale.
  if (opt->paint.blurSigma < 0.001 * 20) opt->paint.blurSigma = 0;
  opt->paint.blurSigma *= layerPerBoard;
  merged_ = opt;
  mergedRevision_ = revision_;
  // Kept as a copy of the values: shapeParams is shared and can change in place, which a kept
  // pointer would not reveal.
  mergedParams_ = *shapeParams;
  return merged_;
}

void ShapeOpt::drawContour(CanvasPlus& canvas, double unit) {
  if (!hasSelection()) return;
  const APath& shape = paths.at(size_t(selectIndex));
  QPainter& p = *canvas.canvas();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setBrush(Qt::NoBrush);
  const QPainterPath outline = shape.current();
  // The white line is 4 view pixels wide and the coloured one over it 2, which leaves a white rim
  // of one pixel on both sides. At a unit of 0.5 the white pen is 2 board units wide.
  p.setPen(QPen(Qt::white, 4 * unit));
  p.drawPath(outline);
  p.setPen(QPen(QColor::fromRgba(0xFF946AFF), 2 * unit));
  p.drawPath(outline);
  p.restore();
  // The helper exists only between a gesture's start and its end, so the guides vanish with it.
  if (anchorPoint_ && cutout_ && cutout_->boardAffine()) {
    p.save();
    anchorPoint_->paint(*cutout_->boardAffine(), cutout_->boardSize(), cutout_->canvasSize(), &p,
                        shape.affine.transform(shape.rect.center()), unit);
    p.restore();
  }
}

bool ShapeOpt::onTap(const TapEvent& event) {
  const QPointF p = toBoard(event.localPos);
  selectIndex = -1;
  // From last to first, so where shapes overlap the one later in the list wins. A tap beside all
  // of them leaves nothing selected, and the next name change then adds a shape.
  for (int i = static_cast<int>(paths.size()) - 1; i >= 0; --i) {
    if (paths.at(size_t(i)).current().contains(p)) {
      // Selected before the name is set: the name listener then finds a selection and changePath
      // stops at the equal name. In the other order it could add a shape.
      selectIndex = i;
      shapeNameNt->set(paths.at(size_t(i)).name);
      break;
    }
  }
  return true;
}

bool ShapeOpt::onMoveStart(const MoveEvent& event) {
  if (!hasSelection() || !cutout_ || !cutout_->boardAffine()) return false;
  APath& shape = paths.at(size_t(selectIndex));
  lastPosBoard_ = toBoard(event.localPos);
  if (!anchorPoint_) anchorPoint_ = std::make_unique<AnchorPoint>();
  anchorPoint_->initMoveAnchor(lastPosBoard_, shape.rect, cutout_->boardSize(), *cutout_->boardAffine(), &shape.affine);
  return false;
}

bool ShapeOpt::onMoveUpdate(const MoveEvent& event) {
  if (!hasSelection()) return true;
  APath& shape = paths.at(size_t(selectIndex));
  const QPointF p = toBoard(event.localPos);
  if (anchorPoint_) {
    shape.affine.leftTranslate(anchorPoint_->magneticSuctionPt(p));
  } else {
    // Without the helper each update adds only its own step, so the last position has to move
    // along.
    shape.affine.leftTranslate(p - lastPosBoard_);
    lastPosBoard_ = p;
  }
  changed();
  return true;
}

bool ShapeOpt::onMoveEnd(const MoveEvent&) {
  anchorPoint_.reset();
  return true;
}

bool ShapeOpt::onScaleStart(QPointF focalPoint) {
  // The first update is measured against 1, so the gesture's scale so far is applied in full.
  lastScaleValue_ = 1.0;
  lastFocusPoint_ = toBoard(focalPoint);
  return false;
}

bool ShapeOpt::onScaleUpdate(const ScaleEvent& event) {
  if (!hasSelection()) return true;
  AffineTransform& t = paths.at(size_t(selectIndex)).affine;
  const QPointF p = toBoard(event.focalPoint);
  const double a = event.rotation;
  // Once a rotation anchor exists the limit no longer applies, and the shape can be turned back
  // through small angles.
  if (std::abs(a) > kRotateDeadZone && !(anchorPoint_ && anchorPoint_->radianAnchor)) {
    if (!anchorPoint_) anchorPoint_ = std::make_unique<AnchorPoint>();
    anchorPoint_->initRotateAnchor(a, &t);
  }
  if (anchorPoint_ && anchorPoint_->radianAnchor) {
    // Remembers which point of the shape lies under the fingers and moves it back there after the
    // turn; otherwise the shape would swing away from them.
    const QPointF q = t.invTransform(p);
    t.rotationNoPerspective(anchorPoint_->magneticSuctionAngle(a));
    t.leftTranslate(p - t.transform(q));
  }
  if (lastScaleValue_ > 0 && event.scale > 0 && std::isfinite(event.scale)) {
    // The event's scale counts from the gesture's start, so it is divided by the last one used:
    // 1.2 followed by 1.5 gives the factors 1.2 and 1.25. A zero, negative or infinite scale is
    // skipped, and the next usable one makes up for it.
    const double f = event.scale / lastScaleValue_;
    t.scale(f, f, {.center = p});
    lastScaleValue_ = event.scale;
  }
  // Comes after the scaling about the focal point, so the shape also follows the fingers as they
  // travel.
  t.leftTranslate(p - lastFocusPoint_);
  lastFocusPoint_ = p;
  changed();
  return true;
}

bool ShapeOpt::onScaleEnd() {
  anchorPoint_.reset();
  return false;
}

bool ShapeOpt::onWheelScrollEvent(const PointerScrollEvent& event) {
  if (!hasSelection()) return true;
  // The two factors are reciprocal, so one step forth and one back at the same point restore the
  // shape.
  const double f = event.scrollDelta.y() >= 0 ? 1 / 1.1 : 1.1;
  paths.at(size_t(selectIndex)).affine.scale(f, f, {.center = toBoard(event.localPos)});
  changed();
  return true;
}

void paintShapeIcon(QPainter& canvas, QSizeF size, const QPainterPath& outline) {
  // Leaves a margin of 2 pixels along the shorter side: a 40 × 30 tile gives a square of 26 at (7,
  // 2). Tiles of 4 pixels or less stay empty.
  const double a = std::min(size.width(), size.height()) - 4;
  if (!(a > 0)) return;
  const QRectF square((size.width() - a) / 2, (size.height() - a) / 2, a, a);
  const QPainterPath fitted = pathFitToRect(outline, square);
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  canvas.setPen(Qt::NoPen);
  canvas.setBrush(QColor::fromRgba(0xFF9A71FE));
  canvas.drawPath(fitted);
  canvas.restore();
}
