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
#include "threads/bands.h"
#include "utils/utils.h"

namespace {

// What a layer shows besides its place: the image's key or the colour; nothing for other kinds.
std::optional<qint64> contentOf(const Layer& layer) {
  if (const auto* image = dynamic_cast<const LayerImage*>(&layer))
    return image->isArchived() ? std::nullopt : std::optional<qint64>(image->image().cacheKey());
  if (const auto* color = dynamic_cast<const LayerColor*>(&layer)) return qint64(color->color().rgba64());
  return std::nullopt;
}

// Makes `image` a device image of that size and ratio; one that already is stays as it is.
void fitDeviceImage(QImage& image, QSize device, double ratio) {
  if (image.size() == device && image.devicePixelRatio() == ratio) return;
  image = QImage(device, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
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
  return layer.affine().toQTransform() * board.affine().toQTransform();
}

// The view pixels the layer may touch, inside the board.
QRect footprint(const Layer& layer, const Layer& board) {
  const QRectF r = toView(layer, board).mapRect(layer.rect());
  const QRectF onBoard = boardRectInView(board.affine(), board.rect());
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
          .board = b->affine().matrix(),
          .boardSize = b->size(),
          .tile = transtiledShader().has_value(),
          .layers = {}};
  const auto& layers = project.layers();
  key.layers.reserve(size_t(std::max(0, to - from)));
  for (int i = from; i < to; ++i) {
    const Layer& l = *layers[size_t(i)];
    key.layers.push_back({.layer = &l,
                          .content = contentOf(l).value_or(0),
                          .matrix = l.affine().matrix(),
                          .size = l.size(),
                          .visible = l.visibility()});
  }
  return key;
}

bool ViewCache::isOpaque(const LayerImage& layer) {
  ImageDisplay& display = *layer.display();
  {
    const std::lock_guard lock(display.mutex);
    if (display.opaque) return *display.opaque;
  }
  const QImage& image = layer.image();
  bool opaque = image.format() == QImage::Format_RGBA8888_Premultiplied;
  for (int y = 0; opaque && y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x)
      if (line[4 * x + 3] != 255) {
        opaque = false;
        break;
      }
  }
  // Kept with the image's other display copies, for as long as the image lives, whatever the number of layers.
  const std::lock_guard lock(display.mutex);
  display.opaque = opaque;
  return opaque;
}

QRect ViewCache::opaqueInterior(const Layer& layer, const Project& project) {
  bool opaque = false;
  if (const auto* image = dynamic_cast<const LayerImage*>(&layer))
    opaque = !image->isArchived() && isOpaque(*image);
  else if (const auto* color = dynamic_cast<const LayerColor*>(&layer))
    opaque = color->color().alpha() == 255;
  const auto& board = *project.board();
  const QTransform t = toView(layer, board);
  if (!opaque || t.type() > QTransform::TxScale) return {};
  return innerPixels(t.mapRect(layer.rect())).intersected(innerPixels(boardRectInView(board.affine(), board.rect())));
}

ViewCache::Pass ViewCache::planPass(const Project& project, int from, int to, bool keep, bool cull, double ratio) {
  const auto& layers = project.layers();
  const auto& b = *project.board();
  Pass pass{.from = from,
            .to = to,
            .keep = keep,
            .hidden = std::vector<QRegion>(size_t(std::max(0, to - from))),
            .covered = {},
            .tileHidden = {},
            .leftOut = false};
  // What opaque layers hide is left out of every frame where that is exact: a layer hidden wholly, or a
  // colour, whose fill is the same in every pixel it reaches whatever the clip. The rest of what they hide is
  // left out only when culling, and makes the frame rough.
  for (int i = to - 1; i >= from; --i) {
    const Layer& layer = *layers[size_t(i)];
    if (!layer.visibility()) continue;
    if (!pass.covered.isEmpty()) {
      const QRect area = footprint(layer, b);
      if (pass.covered.intersects(area)) {
        const bool exact = dynamic_cast<const LayerColor*>(&layer) || (QRegion(area) - pass.covered).isEmpty();
        if (exact || cull) pass.hidden[size_t(i - from)] = pass.covered;
        pass.leftOut = pass.leftOut || !exact;
      }
    }
    const QRect inner = opaqueInterior(layer, project);
    if (!inner.isEmpty()) pass.covered += inner;
  }
  // The checkerboard's squares fall on the same pixels whatever the clip where a device pixel is a whole
  // number of tile pixels or half of one; elsewhere its hidden part counts as a picture's.
  if (!keep && !pass.covered.isEmpty()) {
    const QRect board = boardRectInView(b.affine(), b.rect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (pass.covered.intersects(board)) {
      const bool exact = ratio == 1 || ratio == 2 || (QRegion(board) - pass.covered).isEmpty();
      if (exact || cull) pass.tileHidden = pass.covered;
      pass.leftOut = pass.leftOut || !exact;
    }
  }
  // without culling, only what is exact to leave out was left out
  if (!cull) pass.leftOut = false;
  return pass;
}

namespace {

// The background of a pass, less what the opaque layers cover.
void fillBackground(QPainter& p, const QRectF& view, const QRegion& covered, const QColor& background) {
  if (covered.isEmpty()) {
    p.fillRect(view, background);
    return;
  }
  for (const QRect& r : QRegion(view.toAlignedRect()) - covered) p.fillRect(r, background);
}

// Paints the layers of a pass each with the view less what hides it as the clip. Within a band, the clip is cut
// into whole rectangles; consecutive layers hidden alike (a stack of one geometry) share one cut.
class HiddenCutPainter {
 public:
  HiddenCutPainter(QPainter& p, const QRectF& view, const QRect* band) : p_(p), band_(band) {
    // At a whole device pixel ratio, rectangles of view pixels clip the same device pixels in whatever order
    // they are intersected, so within a band a clip can be replaced instead of saved and restored.
    const double ratio = p.device()->devicePixelRatioF();
    const QRect viewRect = view.toAlignedRect();
    replaceClips_ = band && ratio == std::round(ratio) && QRectF(viewRect) == view;
    base_ = band ? *band & viewRect : QRect();
  }

  // Paints with the view less `hide` as the clip; nothing when that leaves nothing of `area`. `paint` may change
  // the painter's transform and clip; with `plain`, only those.
  template <typename Paint>
  void paintOutside(const QRegion& hide, const QRect& area, bool plain, const Paint& paint) {
    if (band_ && !band_->intersects(area)) return;
    const bool replace = plain && replaceClips_;
    if (hide.isEmpty() || !hide.intersects(area)) {
      restoreBase();
      if (replace) {
        paint();
        clipChanged_ = true;
        return;
      }
      p_.save();
      paint();
      p_.restore();
      return;
    }
    if (hide.rectCount() == 1 && hide.boundingRect().contains(area)) return;
    if (band_) {
      paintInBand(hide, area, replace, paint);
      return;
    }
    const QRegion shown = QRegion(area) - hide;
    if (shown.isEmpty()) return;
    p_.save();
    p_.setClipRegion(shown, Qt::IntersectClip);
    paint();
    p_.restore();
  }

 private:
  // Qt spreads a fill through a clip of many spans over its threads; within a band, each rectangle of it is a few
  // short rows.
  template <typename Paint>
  void paintInBand(const QRegion& hide, const QRect& area, bool replace, const Paint& paint) {
    if (area != lastArea_ || hide != lastHide_) {
      const QRegion shown = QRegion(area & *band_) - hide;
      lastRects_.assign(shown.begin(), shown.end());
      lastArea_ = area;
      lastHide_ = hide;
    }
    for (const QRect& r : lastRects_) {
      if (replace) {
        const QRect clip = r & base_;
        if (clip.isEmpty()) continue;
        p_.setWorldTransform(QTransform());
        p_.setClipRect(clip, Qt::ReplaceClip);
        paint();
        clipChanged_ = true;
        continue;
      }
      restoreBase();
      p_.save();
      p_.setClipRect(r, Qt::IntersectClip);
      paint();
      p_.restore();
    }
  }

  void restoreBase() {
    if (!clipChanged_) return;
    p_.setWorldTransform(QTransform());
    p_.setClipRect(base_, Qt::ReplaceClip);
    clipChanged_ = false;
  }

  QPainter& p_;
  const QRect* band_;
  bool replaceClips_ = false;
  QRect base_;
  bool clipChanged_ = false;  // whether the painter's clip and transform are no longer the band's
  QRegion lastHide_;
  QRect lastArea_;
  std::vector<QRect> lastRects_;
};

}  // namespace

void ViewCache::paintPass(const Project& project, const Pass& pass, QPainter& p, QSizeF size, const QColor& background,
                          QPainter::RenderHints hints, const QRect* band) {
  const auto& layers = project.layers();
  const auto& b = project.board();
  p.save();
  const QRectF view(QPointF(0, 0), size);
  // the background is filled without smoothing, as into a fresh image
  p.setRenderHints(p.renderHints(), false);
  if (!pass.keep) fillBackground(p, view, pass.covered, background);
  p.setClipRect(view, Qt::IntersectClip);
  // the view's painter draws the stack with its own hints
  p.setRenderHints(hints, true);
  HiddenCutPainter cut(p, view, band);
  if (!pass.keep) {
    const QRect board = boardRectInView(b->affine(), b->rect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    cut.paintOutside(pass.tileHidden, board, false, [&] { printTransBgOfBoard(&p, b->affine(), b->rect()); });
  }
  for (int i = pass.from; i < pass.to; ++i) {
    const auto& layer = layers[size_t(i)];
    if (!layer->visibility()) continue;
    const QRegion& hide = pass.hidden[size_t(i - pass.from)];
    if (const auto* colour = dynamic_cast<const LayerColor*>(layer.get())) {
      // a colour's fill needs no painter state of its own
      cut.paintOutside(hide, footprint(*layer, *b), true, [&] { colour->paintInView(p, b->affine(), b->size()); });
      continue;
    }
    cut.paintOutside(hide, footprint(*layer, *b), false, [&] {
      CanvasPlus plus(&p);
      layer->paint(plus, b->affine(), b->size());
    });
  }
  p.restore();
}

bool ViewCache::paintInto(QImage& image, const Project& project, QSizeF size, const QColor& background,
                          QPainter::RenderHints hints, bool cull) {
  const int count = int(project.layers().size());
  const int cur = project.curLayerIndexNt().value();
  if (cur < 1 || cur >= count) {
    const Pass all = planPass(project, 1, count, false, cull, image.devicePixelRatio());
    tenvo::paintInBands(
        image, [&](QPainter& p, const QRect* band) { paintPass(project, all, p, size, background, hints, band); });
    return all.leftOut;
  }
  Key below = keyOf(project, image.size(), image.devicePixelRatio(), background, 1, cur);
  if (below_.isNull() || !(below == belowKey_) || (belowRough_ && !cull)) {
    fitDeviceImage(below_, image.size(), image.devicePixelRatio());
    const Pass under = planPass(project, 1, cur, false, cull, image.devicePixelRatio());
    tenvo::paintInBands(
        below_, [&](QPainter& p, const QRect* band) { paintPass(project, under, p, size, background, hints, band); });
    belowRough_ = under.leftOut;
    belowKey_ = std::move(below);
  }
  const Pass over = planPass(project, cur, count, true, cull, image.devicePixelRatio());
  tenvo::paintInBands(image, [&](QPainter& p, const QRect* band) {
    copyImage(below_, p);
    paintPass(project, over, p, size, background, hints, band);
  });
  return over.leftOut || belowRough_;
}

void ViewCache::paintStack(const Project& project, QPainter& canvas, QSizeF size, const QColor& background) {
  const double ratio = canvas.device()->devicePixelRatioF();
  const QPainter::RenderHints hints = canvas.renderHints();
  const QSize device(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
  fitDeviceImage(stack_, device, ratio);
  Key all = keyOf(project, device, ratio, background, 1, int(project.layers().size()));
  if (!(all == stackKey_)) {
    // A stack that changes from frame to frame (a drag, a zoom) is painted less what opaque layers
    // hide; it is painted in full once it holds still.
    stackKey_ = std::move(all);
    stackHeld_ = false;
    rough_ = paintInto(stack_, project, size, background, hints, true);
  } else {
    if (!stackHeld_) paintInto(stack_, project, size, background, hints, false);
    stackHeld_ = true;
    rough_ = false;
  }
  copyImage(stack_, canvas);
}

void ViewCache::clear() {
  stack_ = QImage();
  below_ = QImage();
  stackKey_ = {};
  belowKey_ = {};
  stackHeld_ = rough_ = belowRough_ = false;
}
