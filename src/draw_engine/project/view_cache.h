#pragma once
// Device-pixel images of the canvas's layer stack (background, checkerboard and layers) kept between
// frames: the whole stack once it holds still, and the part under the current layer. An unchanged stack
// is one copy; while one layer changes, only it and the layers above it are painted again.
//
// Every frame leaves out what opaque layers above hide wholly, and the hidden part of a colour layer. A
// frame whose stack changed also leaves out the hidden parts of pictures. Where such a part ends, the
// smoothing of a picture may then round differently from painting it whole, so such a frame is rough: the
// next frame of the same stack paints those in full.
//
// The images are painted in bands of rows on several threads, to the pixel as one painter paints them.
// UI thread only; the layers it paints are asked for their pixels from the band threads while the UI
// thread waits.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSizeF>
#include <vector>

#include "draw_engine/affine_transform.h"

class Layer;
class LayerImage;
class Project;

class ViewCache {
 public:
  // Whether the stack of `project` can be painted from the caches into `canvas`: its visible layers are
  // all of kinds whose look the caches can tell, the background is opaque and the canvas is in view space.
  static bool usable(const Project& project, const QPainter& canvas, const QColor& background);
  // Paints the view of `size` logical pixels filled with the background, the checkerboard and layers 1
  // to the last, as painting them in turn would (up to rounding in a rough frame).
  void paintStack(const Project& project, QPainter& canvas, QSizeF size, const QColor& background);
  // Whether the last frame was rough: one more frame of the same stack is exact.
  bool rough() const { return rough_; }
  void clear();

 private:
  struct LayerKey {
    const Layer* layer = nullptr;
    qint64 content = 0;
    AffineTransform::Matrix matrix{};
    QSizeF size;
    bool visible = false;
    bool operator==(const LayerKey&) const = default;
  };
  struct Key {
    QSize device;
    double ratio = 1;
    QRgb background = 0;
    AffineTransform::Matrix board{};
    QSizeF boardSize;
    bool tile = false;
    std::vector<LayerKey> layers;
    bool operator==(const Key&) const = default;
  };
  // The key of layers [from, to).
  static Key keyOf(const Project& project, QSize device, double ratio, const QColor& background, int from, int to);
  // Layers [from, to) of the stack to paint, over the background and the checkerboard unless `keep`
  // (then over the pixels there), and what the opaque layers of the range hide: in every pass what leaving
  // out is exact for at the device pixel ratio, the rest only when culled.
  struct Pass {
    int from = 0, to = 0;
    bool keep = false;
    std::vector<QRegion> hidden;  // of each layer, by the layers above it
    QRegion covered;              // by the opaque layers of the range
    QRegion tileHidden;           // of the checkerboard
    bool leftOut = false;         // whether anything painted is partly hidden
  };
  Pass planPass(const Project& project, int from, int to, bool keep, bool cull, double ratio);
  // Paints the pass into the view of `p`, leaving out what it hides. With a `band` (the rows `p` is
  // clipped to), only what lands in it, each hidden layer through whole rectangles.
  static void paintPass(const Project& project, const Pass& pass, QPainter& p, QSizeF size, const QColor& background,
                        QPainter::RenderHints hints, const QRect* band);
  // Paints the whole stack into `image`: the layers under the current one from their image while they
  // stay as they are, the rest over them. With `cull`, what opaque layers hide is left out. Answers
  // whether anything was left out.
  bool paintInto(QImage& image, const Project& project, QSizeF size, const QColor& background,
                 QPainter::RenderHints hints, bool cull);
  // The view rectangle, in whole view pixels, that the layer covers with opaque pixels; empty when
  // unknown.
  QRect opaqueInterior(const Layer& layer, const Project& project);
  static bool isOpaque(const LayerImage& layer);

  QImage stack_;
  Key stackKey_;            // the stack of the last frame
  bool stackHeld_ = false;  // whether stack_ holds it
  bool rough_ = false;
  QImage below_;
  Key belowKey_;
  bool belowRough_ = false;
};
