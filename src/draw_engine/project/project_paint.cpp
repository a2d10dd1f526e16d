// Painting of the project, its view fit and the routing of gestures.

#include <QCoroFuture>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <functional>

#include "draw_engine/board_paint.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/commands/layer_state_commands.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/project/anchor_point.h"
#include "draw_engine/project/project.h"
#include "threads/pool.h"

namespace {

// A NaN side fails the comparison as well, so it counts as no size, just like the zero size before
// the first frame.
bool positive(QSizeF s) { return s.width() > 0 && s.height() > 0; }

// Fills the view outside `hole` with the veil colour, edges on whole pixels so the bands neither overlap nor
// leave a seam.
void paintVeil(QPainter* canvas, QSizeF view, const QRectF& hole) {
  // Everything is turned into whole pixels first. A hole from 10.4 to 110.6 rounds to 10 and 111,
  // and the board then takes columns 10 to 110, because QRect counts its right edge as the last
  // column inside. In a view 200 wide the right band starts at 111 and is 200 - 110 - 1 = 89 wide,
  // which ends exactly at 200.
  const QRect all(QPoint(0, 0), view.toSize());
  const QRect board = QRect(QPoint(int(std::lround(hole.left())), int(std::lround(hole.top()))),
                            QPoint(int(std::lround(hole.right())) - 1, int(std::lround(hole.bottom())) - 1))
                          .intersected(all);
  const QColor veil = QColor::fromRgba(Project::kVeilColor);
  canvas->save();
  canvas->setRenderHint(QPainter::Antialiasing, false);
  // A board wholly out of view leaves nothing to go around, so the whole view is veiled.
  if (board.isEmpty()) {
    canvas->fillRect(all, veil);
  } else {
    // The top and bottom bands span the full width and the side bands take just the board's rows,
    // so no corner is filled twice, which would show with a translucent colour.
    canvas->fillRect(QRect(0, 0, all.width(), board.top()), veil);
    canvas->fillRect(QRect(0, board.bottom() + 1, all.width(), all.height() - board.bottom() - 1), veil);
    canvas->fillRect(QRect(0, board.top(), board.left(), board.height()), veil);
    canvas->fillRect(QRect(board.right() + 1, board.top(), all.width() - board.right() - 1, board.height()), veil);
  }
  canvas->restore();
}

// The four corners of a layer in board space.
QPolygonF boardCorners(const Layer& layer) {
  // The corners go round in order, because coversPoint takes neighbouring points as the edges of
  // the shape.
  const QSizeF s = layer.size();
  return QPolygonF({layer.affine().transform(QPointF(0, 0)), layer.affine().transform(QPointF(s.width(), 0)),
                    layer.affine().transform(QPointF(s.width(), s.height())),
                    layer.affine().transform(QPointF(0, s.height()))});
}

// Whether `p` lies inside the convex quadrilateral `q` or on its edges (within a millionth of a pixel, so that
// a layer exactly the board's size covers the board's corners). A flat quadrilateral covers nothing.
bool coversPoint(const QPolygonF& q, QPointF p) {
  // The shoelace sum is twice the signed area. Its sign flips for a mirrored layer, so its
  // absolute value is tested, and the negated comparison also turns away NaN corners.
  double area = 0;
  for (int i = 0; i < 4; ++i) area += q[i].x() * q[(i + 1) % 4].y() - q[(i + 1) % 4].x() * q[i].y();
  if (!(std::abs(area) > 1e-9)) return false;
  bool left = false, right = false;
  for (int i = 0; i < 4; ++i) {
    const QPointF a = q[i], b = q[(i + 1) % 4];
    // The cross product is the point's distance from the edge's line times the edge's length, so
    // the tolerance is multiplied by that length to stay a distance.
    const double cross = (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
    const double tolerance = 1e-6 * std::hypot(b.x() - a.x(), b.y() - a.y());
    if (cross > tolerance) left = true;
    if (cross < -tolerance) right = true;
  }
  // Inside, the products share one sign, whichever way the corners run. For a 100 by 50 rectangle
  // the point (100, 50) gives 5000, 0, 0 and 5000 and is covered; (120, 50) gives -1000 on the
  // right edge against 5000 on the top one and is not.
  return !(left && right);
}

// An opaque colour over the whole board: nothing under it shows through.
bool hidesTheBoard(const Layer& layer, QSizeF boardSize) {
  // Any other kind of layer is taken as see-through. That may cost painting time, but it can't
  // drop a layer that shows.
  const auto* colour = dynamic_cast<const LayerColor*>(&layer);
  if (!colour || !layer.visibility() || colour->color().alpha() != 255) return false;
  const QPolygonF corners = boardCorners(layer);
  for (const QPointF p : {QPointF(0, 0), QPointF(boardSize.width(), 0), QPointF(boardSize.width(), boardSize.height()),
                          QPointF(0, boardSize.height())}) {
    // Both shapes are convex, so a layer that covers the four corners covers the whole board, even
    // when it is turned.
    if (!std::isfinite(p.x()) || !coversPoint(corners, p)) return false;
  }
  return true;
}

// A size of 800 by 600 with a margin of 20 gives the rectangle at (20, 20) that is 760 by 560.
QRectF deflated(QSizeF size, double margin) {
  return QRectF(QPointF(0, 0), size).adjusted(margin, margin, -margin, -margin);
}

}  // namespace

// Paints one frame from the bottom up: the stack, the current layer's border, the veil, the anchor
// and last the operation's overlay. An operation in onlyLayer mode replaces all of these with its
// own painting.
void Project::paintToWidget(QPainter* canvas, QSizeF size, std::optional<QColor> background) {
  lastFrameRough_ = false;
  const std::shared_ptr<LayerOpt> running = layerOptNt.value();
  // the cached stack covers the whole view, background included
  const bool fromCache = background && !running && !layers_.empty() && size.width() >= kMinCanvasWidth &&
                         ViewCache::usable(*this, *canvas, *background);
  // This comes before the early return, so an empty project or a very narrow view still gets its
  // background.
  if (background && !fromCache) canvas->fillRect(QRectF(QPointF(0, 0), size), *background);
  if (layers_.empty() || size.width() < kMinCanvasWidth) return;
  canvas->save();
  {
    CanvasPlus plus(canvas);
    // printAnchor reaches the painter through this member. It points to a local object, so it is
    // cleared again before that object goes out of scope.
    canvasPlus_ = &plus;
    canvasSize_ = size;
    canvas->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // A first frame, a new view size and onChangeWindowSize all end up here. The fit must come
    // before the board's affine is read below, or this frame would still show the old view.
    if (!positive(displaySize_) || displaySize_ != size) setDrawBoardDisplaySize(size);

    const auto& b = board();
    const std::shared_ptr<LayerOpt> op = layerOptNt.value();
    if (op && op->displayMode() == DisplayMode::onlyLayer) {
      // The operation paints the canvas alone, in its own view.
      op->paint(plus, b->size());
      op->paintEnd(plus);
    } else {
      plus.setCoordinate(Coordinate::widget);
      QRectF boardRect;
      if (fromCache) {
        viewCache_.paintStack(*this, *canvas, size, *background);
        lastFrameRough_ = viewCache_.rough();
        boardRect = boardRectInView(b->affine(), QRectF(QPointF(0, 0), b->size()));
      } else {
        boardRect = printTransBgOfBoard(canvas, b->affine(), QRectF(QPointF(0, 0), b->size()));
        paintToCanvas(plus, b->affine());
      }
      // Index 0 is the board, which gets no border. While an operation runs the border is left out
      // too.
      const int cur = curLayerIndexNt_.value();
      if (!op && cur > 0 && cur <= lastIndex()) printLayerBorder(plus, *layers_[size_t(cur)], *b);

      // The grey veil around the board: the view less the board's rectangle, as four bands.
      plus.setCoordinate(Coordinate::widget);
      // Coming after the stack and the border, the veil lies over whatever of them reaches outside
      // the board. The anchor and the operation's overlay are drawn later and stay above it.
      paintVeil(canvas, displaySize_, boardRect);

      printAnchor();
      if (op) {
        if (maskEditModeNt.value() && op->maskEditor()) {
          op->maskEditor()->paintEnd(plus);
        } else {
          op->paintEnd(plus);
        }
      }
    }
    plus.end();
    canvasPlus_ = nullptr;
  }
  canvas->restore();
}

// Gives the indices to draw, from the bottom up, for both paintToCanvas and snapshotAt, so the
// screen and a generated image choose layers by the same rules. The board at index 0 is not in the
// list.
std::vector<int> Project::paintedLayers(bool clip) const {
  std::vector<int> out;
  if (layers_.empty()) return out;
  const QSizeF boardSize = board()->size();
  const std::shared_ptr<LayerOpt> op = layerOptNt.value();
  const int cur = curLayerIndexNt_.value();
  // An operation can ask for its layer to be shown without the rest, either through its display
  // mode or through paintOtherLayers.
  const bool othersToo = !op || (op->displayMode() == DisplayMode::allLayer && op->paintOtherLayers());
  // Clipped to the board, a frame costs only the layers that can show: from the topmost layer that hides
  // the whole board up, and only those that reach into the board.
  int first = 1;
  const QRectF boardRect(QPointF(0, 0), boardSize);
  if (clip) {
    // The search runs from the top, so the first hit is the highest hiding layer and what lies
    // under it can be skipped. With layers 1 to 5 and an opaque colour on layer 4, painting starts
    // at 4.
    for (int i = lastIndex(); i >= 1; --i) {
      if (hidesTheBoard(*layers_[size_t(i)], boardSize)) {
        first = i;
        break;
      }
    }
    // The operation's layer must stay in the list even when it is covered. With the hiding layer
    // at 4 and the operation on 2, painting starts at 2, and layers 3 and 4 are drawn over the
    // result in their usual order.
    if (op && cur >= 1 && cur < first) first = cur;
  }
  for (int i = first; i <= lastIndex(); ++i) {
    const auto& layer = layers_[size_t(i)];
    if (op && i == cur) {
      // The operation paints in its layer's place, visible or not.
      out.push_back(i);
    } else if (othersToo && layer->visibility() &&
               (!clip || boardCorners(*layer).boundingRect().intersects(boardRect))) {
      out.push_back(i);
    }
  }
  return out;
}

// The operation is drawn at its layer's own position in the stack, so the layers above still cover
// its result.
void Project::paintToCanvas(CanvasPlus& canvas, const AffineTransform& boardAffine, LayerDrawOpt drawOpt) {
  if (layers_.empty()) return;
  const QSizeF boardSize = board()->size();
  const std::shared_ptr<LayerOpt> op = layerOptNt.value();
  const int cur = curLayerIndexNt_.value();
  for (const int i : paintedLayers(drawOpt.clip)) {
    if (op && i == cur) {
      op->paintThrough(canvas, boardAffine, boardSize, drawOpt);
    } else {
      layers_[size_t(i)]->paint(canvas, boardAffine, boardSize, drawOpt);
    }
  }
}

void Project::printAnchor() {
  const int cur = curLayerIndexNt_.value();
  // canvasPlus_ is null outside a frame, and the board has no anchor to show.
  if (cur <= 0 || cur > lastIndex() || !canvasPlus_) return;
  const auto& layer = layers_[size_t(cur)];
  if (!layer->anchorPoint()) return;
  const auto& b = board();
  canvasPlus_->setCoordinate(Coordinate::widget);
  layer->anchorPoint()->paint(b->affine(), b->size(), canvasSize_, canvasPlus_->canvas(),
                              QPointF(layer->size().width() / 2, layer->size().height() / 2));
}

namespace {

// What `paint` draws on a transparent image of `size`, on this thread.
QImage paintedInOutput(QSize size, const std::function<void(CanvasPlus&)>& paint) {
  // A QImage that can't be allocated comes back null instead of throwing, and a new one has
  // uninitialised pixels, hence the check and the transparent fill.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) throw std::runtime_error("genImage: the image doesn't fit in memory");
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  CanvasPlus canvas(&painter);
  paint(canvas);
  canvas.end();
  painter.end();
  return image;
}

}  // namespace

// Gathers on the calling thread what renderSnapshot needs, so that rendering can run on another
// thread without going through the project. Image and colour layers are handed over as data, while
// the operation and other kinds of layer are painted here.
PaintSnapshot Project::snapshotAt(QSizeF size) {
  if (layers_.empty()) throw std::logic_error("genImage: the project has no board");
  // Sizes are rounded before the test, so 0.4 by 10 becomes 0 by 10 and is refused.
  const int w = int(std::lround(size.width())), h = int(std::lround(size.height()));
  if (w < 1 || h < 1) throw std::invalid_argument("genImage: empty size");
  PaintSnapshot snap;
  snap.boardSize = board()->size();
  // the board covers the whole rounded image: scaled to a fraction of it, its last row and column would be
  // partly transparent
  snap.scaledSize = QSizeF(w, h);
  snap.outputSize = QSize(w, h);
  // Each axis has its own scale, because rounding can change the proportions slightly. A 1000 by
  // 500 board asked for at 333.4 by 166.7 becomes 333 by 167, with scales 0.333 and 0.334.
  AffineTransform toOutput;
  toOutput.scale(w / snap.boardSize.width(), h / snap.boardSize.height());
  const LayerDrawOpt drawOpt{.clip = true, .decoration = false};
  const std::shared_ptr<LayerOpt> op = layerOptNt.value();
  const int cur = curLayerIndexNt_.value();
  for (const int i : paintedLayers(true)) {
    const std::shared_ptr<Layer>& layer = layers_[size_t(i)];
    PaintSnapshot::Item item;
    item.size = layer->size();
    item.affine = layer->affine().matrix();
    if (op && i == cur) {
      // The operation's result exists only in its own painting: that is done here, at the output size.
      item.inOutput = true;
      item.image = paintedInOutput(
          snap.outputSize, [&](CanvasPlus& canvas) { op->paintThrough(canvas, toOutput, snap.boardSize, drawOpt); });
    } else if (const auto* image = dynamic_cast<const LayerImage*>(layer.get())) {
      // Throwing here stops the picture from being made without this layer's pixels.
      if (image->isArchived()) throw std::logic_error("LayerImage: painted while archived");
      item.image = image->image();
      item.display = image->display();
    } else if (const auto* colour = dynamic_cast<const LayerColor*>(layer.get())) {
      item.color = colour->color();
    } else {
      // A layer with no data form in the snapshot is painted now. inOutput marks that its image is
      // already in output pixels, with the layer's transform applied.
      item.inOutput = true;
      item.image = paintedInOutput(
          snap.outputSize, [&](CanvasPlus& canvas) { layer->paint(canvas, toOutput, snap.boardSize, drawOpt); });
    }
    snap.items.push_back(std::move(item));
  }
  return snap;
}

// Renders on the calling thread and blocks it until the image is done. An empty project or size
// throws from snapshotAt.
QImage Project::genImageSync(QSizeF size, bool fillWhite) {
  return renderSnapshot(snapshotAt(size), QImage::Format_RGBA8888_Premultiplied, fillWhite);
}

QCoro::Task<QImage> Project::genImage(QSizeF size, bool fillWhite) {
  // Taken before the first suspension, so that later edits don't reach the picture.
  auto snap = std::make_shared<const PaintSnapshot>(snapshotAt(size));
  // The job shares ownership of the snapshot, so the data lives until rendering ends, whatever
  // happens to the project meanwhile.
  tenvo::PoolFuture<QImage> job = tenvo::runOnPool(
      [snap, fillWhite] { return renderSnapshot(*snap, QImage::Format_RGBA8888_Premultiplied, fillWhite); });
  co_return co_await std::move(job);
}

// Does nothing until a frame has set the display size, so it may be called before the view is
// shown.
void Project::fitBoardToDisplay() {
  if (layers_.empty() || !positive(displaySize_)) return;
  const auto& b = board();
  b->viewAffine().fitToRect(b->size(), deflated(displaySize_, kFitMargin));
}

// Without a size this fits the view again at the size already known. With an unchanged size it
// returns before the fit, which keeps the user's zoom and pan from being reset by each frame.
void Project::setDrawBoardDisplaySize(std::optional<QSizeF> size) {
  if (size) canvasSize_ = *size;
  if (size && *size == displaySize_) return;
  if (size) displaySize_ = *size;
  // While an operation is current it fits the view itself, and the board's fit must not overwrite
  // that.
  if (layerOptSetDrawBoardDisplaySize()) return;
  fitBoardToDisplay();
}

void Project::focusLayer(int index, bool needRepaint) {
  if (index < 0 || index > lastIndex() || !positive(displaySize_)) return;
  const auto& b = board();
  const QRectF bound = layers_[size_t(index)]->boundToWidget(b->affine());
  // Written as negations so that NaN is turned away along with an empty layer, before the
  // divisions below.
  if (!(bound.width() > 0) || !(bound.height() > 0)) return;
  // The smaller ratio lets the whole layer fit. In a 1000 by 800 view, with a margin of 100 for
  // the example, a layer shown at 300 by 100 gives min(900 / 300, 700 / 100) = 3.
  const double s = std::min((displaySize_.width() - kFocusMargin) / bound.width(),
                            (displaySize_.height() - kFocusMargin) / bound.height());
  if (!(s > 0) || !std::isfinite(s)) return;
  // Scaling about the layer's centre leaves that centre where it was, so the shift on the next
  // line can still use the bound measured before the scaling.
  b->scale(s, s, {.center = bound.center()});
  b->leftTranslate(QPointF(displaySize_.width() / 2, displaySize_.height() / 2) - bound.center());
  if (needRepaint) repaint();
}

void Project::onChangeWindowSize() {
  // A zero size can't equal the next frame's size, so paintToWidget fits the view again even if
  // the window ends up as large as before.
  displaySize_ = QSizeF(0, 0);
  repaint();
}

namespace {

// The current layer takes moves, pinches and wheel turns while it is visible and not locked.
bool takesGestures(const std::shared_ptr<Layer>& layer) { return layer && layer->visibility() && !layer->lock(); }

}  // namespace

bool Project::onTap(const TapEvent& event) {
  if (isInLayerOpt()) {
    if (layerOptOnTap(event)) repaint();
    return true;
  }
  if (layers_.empty()) return true;
  const auto& b = board();
  int hit = -1;
  // Searched from the top, so the uppermost visible layer under the finger wins. Locked layers can
  // be picked too.
  for (int i = lastIndex(); i >= 0; --i) {
    const auto& layer = layers_[size_t(i)];
    if (!layer->visibility()) continue;
    if (getLayerBoardPath(*layer, *b).contains(event.localPos)) {
      hit = i;
      break;
    }
  }
  // Tapping the layer that is already current selects the board, as does a tap that hits nothing.
  // With layer 3 current, a tap on 3 gives 0 and a tap on 2 gives 2.
  setCurrentLayer(hit >= 0 && hit != curLayerIndexNt_.value() ? hit : 0);
  return true;
}

bool Project::onDoubleTap(const TapEvent& event) {
  if (isInLayerOpt()) {
    if (layerOptOnDoubleTap(event)) repaint();
    return true;
  }
  fitBoardToDisplay();
  repaint();
  return true;
}

bool Project::onMoveStart(const MoveEvent& event) {
  // Kept until the move ends, so that onScaleStart can tell that a move is still open and close
  // it.
  curMoveEvent_ = event;
  if (isInLayerOpt()) {
    if (layerOptOnMoveStart(event)) repaint();
    return false;
  }
  // The matrix must be cached before the layer sees the event, as it is the state that undo
  // returns to.
  cacheAffineMat(ProjectOpt::moveLayer);
  if (auto layer = currentLayer(); takesGestures(layer)) layer->onMoveStart(event);
  return false;
}

bool Project::onMoveUpdate(const MoveEvent& event) {
  curMoveEvent_ = event;
  if (isInLayerOpt()) {
    layerOptOnMoveUpdate(event);
    repaint();
    return false;
  }
  if (auto layer = currentLayer(); takesGestures(layer) && layer->onMoveUpdate(event)) repaint();
  return false;
}

bool Project::onMoveEnd(const MoveEvent& event) {
  curMoveEvent_.reset();
  if (isInLayerOpt()) {
    if (layerOptOnMoveEnd(event)) repaint();
    return false;
  }
  // This runs for a locked or hidden layer as well; its matrix has not changed, so no step is
  // added.
  saveAffineMatToUnredo(ProjectOpt::moveLayer);
  if (auto layer = currentLayer(); takesGestures(layer)) {
    layer->onMoveEnd(event);
    repaint();
  }
  return false;
}

bool Project::onScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) {
  if (curMoveEvent_) {
    // A copy is passed because onMoveEnd clears curMoveEvent_ and a reference into it would then
    // be left without its event. Ending the move first gives the move and the pinch separate undo
    // steps.
    const MoveEvent pending = *curMoveEvent_;
    onMoveEnd(pending);
  }
  if (isInLayerOpt()) {
    layerOptOnScaleStart(focalPoint, firstTouch, secondTouch);
    return false;
  }
  cacheAffineMat(ProjectOpt::scaleLayer);
  if (auto layer = currentLayer(); takesGestures(layer)) layer->onScaleStart(focalPoint, firstTouch, secondTouch);
  return false;
}

bool Project::onScaleUpdate(const ScaleEvent& event) {
  if (isInLayerOpt()) {
    if (layerOptOnScaleUpdate(event)) repaint();
    return true;
  }
  if (auto layer = currentLayer(); takesGestures(layer)) {
    layer->onScaleUpdate(event);
    repaint();
  }
  return true;
}

bool Project::onScaleEnd() {
  if (isInLayerOpt()) {
    layerOptOnScaleEnd();
    return false;
  }
  saveAffineMatToUnredo(ProjectOpt::scaleLayer);
  if (auto layer = currentLayer(); takesGestures(layer)) layer->onScaleEnd();
  return false;
}

bool Project::onWheelScrollEvent(const PointerScrollEvent& event) {
  if (isInLayerOpt()) {
    layerOptOnWheelScrollEvent(event);
    repaint();
    return true;
  }
  auto layer = currentLayer();
  if (!layer) return true;
  const int index = curLayerIndexNt_.value();
  // Read before the layer handles the turn, so the command holds the state on both sides of it.
  // Turns at index 0, the board, change the view and are not recorded.
  const AffineTransform::Matrix before = layer->affine().matrix();
  if (!layer->lock() && layer->visibility()) {
    layer->onWheelScrollEvent(event);
    repaint();
  }
  // The turns of one burst on one layer make one step.
  if (index != 0)
    unredoManager->addToBurst(std::make_shared<LayerTransformCommand>(ProjectOpt::scaleLayerByscroll, layer, before,
                                                                      layer->affine().matrix()));
  return true;
}

// Stores the starting matrix under the kind of gesture, so a move and a pinch keep separate
// entries. saveAffineMatToUnredo later takes the entry out with the same key.
void Project::cacheAffineMat(ProjectOpt opt) {
  const int i = curLayerIndexNt_.value();
  if (i <= 0 || i > lastIndex()) return;
  cachedAffineMats_[opt] = layers_[size_t(i)]->affine().matrix();
  cachedAffineLayers_[opt] = layers_[size_t(i)];
}

void Project::saveAffineMatToUnredo(ProjectOpt opt) {
  const int i = curLayerIndexNt_.value();
  if (i <= 0 || i > lastIndex()) return;
  const auto it = cachedAffineMats_.find(opt);
  if (it == cachedAffineMats_.end()) return;
  const AffineTransform::Matrix before = it->second;
  // Taken out before the remaining checks, so one gesture start can give at most one step.
  cachedAffineMats_.erase(it);
  const std::weak_ptr<Layer> cachedLayer = cachedAffineLayers_[opt];
  cachedAffineLayers_.erase(opt);
  const auto layer = layers_[size_t(i)];
  // The gesture belongs to the layer it started on; another layer selected meanwhile records nothing.
  if (cachedLayer.lock() != layer) return;
  const auto step = std::make_shared<LayerTransformCommand>(opt, layer, before, layer->affine().matrix());
  // A gesture that ends where it began leaves no empty step in the history.
  if (!step->changesNothing()) unredoManager->add(step);
}

// Measures how far apart two matrices put the same points and returns the larger distance. The
// origin shows a shift, while (100, 100) also shows scaling and turning. A shift by (3, 4) gives
// 5; a scale of 1.1 against 1 gives 0 and about 14.1, so 14.1.
double Project::clacMatrixDistance(const AffineTransform::Matrix& m1, const AffineTransform::Matrix& m2) {
  double d = 0;
  for (const QPointF p : {QPointF(0, 0), QPointF(100, 100)}) {
    const QPointF a = AffineTransform::transformByMatrix(m1, p);
    const QPointF b = AffineTransform::transformByMatrix(m2, p);
    d = std::max(d, std::hypot(a.x() - b.x(), a.y() - b.y()));
  }
  return d;
}
