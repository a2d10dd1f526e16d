#include "draw_engine/project/view_cache.h"

#include <QPainter>
#include <cmath>
#include <functional>
#include <optional>

#include "draw_engine/board_paint.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/project/project.h"
#include "utils/utils.h"

namespace {

// What a layer shows besides its place: the image's key or the colour; nothing for other kinds.
std::optional<qint64> contentOf(const Layer& layer) {
  if (const auto* image = dynamic_cast<const LayerImage*>(&layer))
    return image->isArchived() ? std::nullopt : std::optional<qint64>(image->image().cacheKey());
  if (const auto* color = dynamic_cast<const LayerColor*>(&layer)) return qint64(color->color().rgba64());
  return std::nullopt;
}

QImage deviceImage(QSize device, double ratio) {
  QImage image(device, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  return image;
}

// Puts the image's pixels in place of the painter's, at the view's origin.
void copyImage(const QImage& image, QPainter& to) {
  to.save();
  to.setCompositionMode(QPainter::CompositionMode_Source);
  to.drawImage(QPointF(0, 0), image);
  to.restore();
}

// The whole pixels inside a view rectangle, one pixel in from its edges (where smoothing blends).
QRect innerPixels(const QRectF& r) {
  const int l = int(std::ceil(r.left())) + 1, t = int(std::ceil(r.top())) + 1;
  const int rt = int(std::floor(r.right())) - 1, b = int(std::floor(r.bottom())) - 1;
  return rt > l && b > t ? QRect(QPoint(l, t), QPoint(rt - 1, b - 1)) : QRect();
}

// The layer's transform to the view.
QTransform toView(const Layer& layer, const Layer& board) {
  return layer.affine.toQTransform() * board.affine.toQTransform();
}

// The view pixels the layer may touch, inside the board.
QRect footprint(const Layer& layer, const Layer& board) {
  const QRectF r = toView(layer, board).mapRect(layer.rect());
  const QRectF onBoard = boardRectInView(board.affine, board.rect());
  return r.intersected(onBoard).toAlignedRect().adjusted(-1, -1, 1, 1);
}

}  // namespace

bool ViewCache::usable(const Project& project, const QPainter& canvas, const QColor& background) {
  if (background.alpha() != 255 || !canvas.worldTransform().isIdentity() || !canvas.device()) return false;
  const auto& layers = project.layers();
  for (size_t i = 1; i < layers.size(); ++i)
    if (layers[i]->visibility() && !contentOf(*layers[i])) return false;
  return true;
}

ViewCache::Key ViewCache::keyOf(const Project& project, QSize device, double ratio, const QColor& background, int from,
                                int to) {
  const auto& b = project.board();
  Key key{.device = device,
          .ratio = ratio,
          .background = background.rgba(),
          .board = b->affine.matrix(),
          .boardSize = b->size,
          .tile = transtiledShader().has_value(),
          .layers = {}};
  const auto& layers = project.layers();
  for (int i = from; i < to; ++i) {
    const Layer& l = *layers[size_t(i)];
    key.layers.push_back({.layer = &l,
                          .content = contentOf(l).value_or(0),
                          .matrix = l.affine.matrix(),
                          .size = l.size,
                          .visible = l.visibility()});
  }
  return key;
}

bool ViewCache::isOpaque(const QImage& image) {
  const auto known = opaqueImages_.find(image.cacheKey());
  if (known != opaqueImages_.end()) return known->second;
  bool opaque = image.format() == QImage::Format_RGBA8888_Premultiplied;
  for (int y = 0; opaque && y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x)
      if (line[4 * x + 3] != 255) {
        opaque = false;
        break;
      }
  }
  if (opaqueImages_.size() > 256) opaqueImages_.clear();
  opaqueImages_[image.cacheKey()] = opaque;
  return opaque;
}

QRect ViewCache::opaqueInterior(const Layer& layer, const Project& project) {
  bool opaque = false;
  if (const auto* image = dynamic_cast<const LayerImage*>(&layer))
    opaque = !image->isArchived() && isOpaque(image->image());
  else if (const auto* color = dynamic_cast<const LayerColor*>(&layer))
    opaque = color->color().alpha() == 255;
  const auto& board = *project.board();
  const QTransform t = toView(layer, board);
  if (!opaque || t.type() > QTransform::TxScale) return {};
  return innerPixels(t.mapRect(layer.rect())).intersected(innerPixels(boardRectInView(board.affine, board.rect())));
}

bool ViewCache::paintLayers(const Project& project, QPainter& p, QSizeF size, const QColor& background,
                            QPainter::RenderHints hints, int from, int to, bool keep, bool cull) {
  const auto& layers = project.layers();
  const auto& b = project.board();
  // What the opaque layers above each layer hide of it.
  std::vector<QRegion> hidden(size_t(std::max(0, to - from)));
  QRegion covered;
  if (cull) {
    for (int i = to - 1; i >= from; --i) {
      hidden[size_t(i - from)] = covered;
      if (layers[size_t(i)]->visibility()) {
        const QRect inner = opaqueInterior(*layers[size_t(i)], project);
        if (!inner.isEmpty()) covered += inner;
      }
    }
  }
  p.save();
  const QRectF view(QPointF(0, 0), size);
  // the background is filled without smoothing, as into a fresh image
  p.setRenderHints(p.renderHints(), false);
  if (!keep) {
    if (covered.isEmpty()) {
      p.fillRect(view, background);
    } else {
      // an opaque layer hides the background it covers
      for (const QRect& r : QRegion(view.toAlignedRect()) - covered) p.fillRect(r, background);
    }
  }
  p.setClipRect(view, Qt::IntersectClip);
  // the view's painter draws the stack with its own hints
  p.setRenderHints(hints, true);
  bool leftOut = false;
  // Paints with the view less `hide` as the clip; nothing when that leaves nothing of `area`.
  auto paintOutside = [&](const QRegion& hide, const QRect& area, const std::function<void()>& paint) {
    if (hide.isEmpty() || !hide.intersects(area)) return paint();
    const QRegion shown = QRegion(area) - hide;
    leftOut = true;
    if (shown.isEmpty()) return;
    p.save();
    p.setClipRegion(shown, Qt::IntersectClip);
    paint();
    p.restore();
  };
  if (!keep) {
    const QRect board = boardRectInView(b->affine, b->rect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    paintOutside(covered, board, [&] { printTransBgOfBoard(&p, b->affine, b->rect()); });
  }
  for (int i = from; i < to; ++i) {
    const auto& layer = layers[size_t(i)];
    if (!layer->visibility()) continue;
    paintOutside(hidden[size_t(i - from)], footprint(*layer, *b), [&] {
      CanvasPlus plus(&p);
      layer->paint(plus, b->affine, b->size);
    });
  }
  p.restore();
  return leftOut;
}

bool ViewCache::paintInto(QPainter& p, const Project& project, QSize device, QSizeF size, const QColor& background,
                          QPainter::RenderHints hints, bool cull) {
  const double ratio = p.device()->devicePixelRatioF();
  const int count = int(project.layers().size());
  const int cur = project.curLayerIndexNt.value();
  if (cur < 1 || cur >= count) return paintLayers(project, p, size, background, hints, 1, count, false, cull);
  Key below = keyOf(project, device, ratio, background, 1, cur);
  if (below_.isNull() || !(below == belowKey_) || (belowRough_ && !cull)) {
    if (below_.size() != device || below_.devicePixelRatio() != ratio) below_ = deviceImage(device, ratio);
    QPainter painter(&below_);
    belowRough_ = paintLayers(project, painter, size, background, hints, 1, cur, false, cull);
    belowKey_ = std::move(below);
  }
  copyImage(below_, p);
  return paintLayers(project, p, size, background, hints, cur, count, true, cull) || belowRough_;
}

void ViewCache::paintStack(const Project& project, QPainter& canvas, QSizeF size, const QColor& background) {
  const double ratio = canvas.device()->devicePixelRatioF();
  const QPainter::RenderHints hints = canvas.renderHints();
  const QSize device(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
  Key all = keyOf(project, device, ratio, background, 1, int(project.layers().size()));
  if (!(all == stackKey_)) {
    // A stack that changes from frame to frame (a drag, a zoom) goes straight into the canvas, less
    // what opaque layers hide; its image is painted in full once it holds still.
    stackKey_ = std::move(all);
    stackHeld_ = false;
    rough_ = paintInto(canvas, project, device, size, background, hints, true);
    return;
  }
  if (!stackHeld_) {
    if (stack_.size() != device || stack_.devicePixelRatio() != ratio) stack_ = deviceImage(device, ratio);
    QPainter painter(&stack_);
    paintInto(painter, project, device, size, background, hints, false);
    stackHeld_ = true;
  }
  rough_ = false;
  copyImage(stack_, canvas);
}

void ViewCache::clear() {
  stack_ = QImage();
  below_ = QImage();
  stackKey_ = {};
  belowKey_ = {};
  stackHeld_ = rough_ = belowRough_ = false;
}
