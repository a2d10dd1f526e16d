/*
 * Warps an image by moving the vertices of a grid laid over it and rasterizing the resulting
 * triangle strip. The constructor settles the grid size first, because the vertices, the lock mask
 * and the strip's indices are all sized from it. Brush calls write positions and bump version_,
 * while textureCoordinates keep the starting places that recover leads back to. paint compares
 * version_, the transform and the visible rectangle with its cache to choose between a full
 * redraw, a partial one and plain reuse. Brush calls become undoable only between onOptBegin and
 * onOptEnd or within a wheel burst.
 */
#include "draw_engine/layer_opt/reshape/reshape_ctrl.h"

#include <QColorSpace>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <any>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "draw_engine/commands/value_step_command.h"
#include "draw_engine/layer_opt/reshape/mesh_raster.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/unredo_manager.h"

namespace {

constexpr QRgb kPurple = 0xFF9A71FE;

QColor purple(int alpha) {
  QColor c = QColor::fromRgba(kPurple);
  c.setAlpha(alpha);
  return c;
}

// One coordinate of a cubic Bézier whose end points are fixed at 0 and 1; a and b are that
// coordinate of the two control points.
double cubic(double a, double b, double t) {
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

}  // namespace

// The curve gives x and y by a parameter s, so s is first searched for the wanted x and then put
// into y. The result stays low for long: an input of 0.5 gives about 0.037.
double easeInExpo(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // x(s) rises monotonically on [0, 1]: bisect for the s where it meets t
  double lo = 0, hi = 1;
  // Forty halvings narrow s to about 1e-12, well below what the float positions can show.
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (cubic(0.95, 0.795, mid) < t ? lo : hi) = mid;
  }
  return cubic(0.05, 0.035, (lo + hi) / 2);
}

// Dividing both sides by the same s keeps the cells nearly square and the product w × h at or
// below 32767.5, so every vertex number fits the uint16_t indices. For 4000 × 3000, s is about
// 19.14 and the grid 209 × 156, which is 32604 vertices.
std::optional<QSize> ReshapeCtrl::gridSizeFor(QSize imageSize) {
  if (imageSize.width() <= 0 || imageSize.height() <= 0) return std::nullopt;
  // The product is taken in 64 bits, since two large int sides could overflow 32.
  const qint64 area = qint64(imageSize.width()) * imageSize.height();
  const double s = std::sqrt(double(area) / 32767.5);
  const int w = int(std::floor(imageSize.width() / s)), h = int(std::floor(imageSize.height() / s));
  if (w < 2 || h < 2) return std::nullopt;
  return QSize(w, h);
}

ReshapeCtrl::ReshapeCtrl(const QImage& image, std::shared_ptr<UnredoManager> unredo)
    : image_(toPremultipliedRgba(image)), unredo_(std::move(unredo)) {
  imgW = image_.width();
  imgH = image_.height();
  initVerticesParams();
  initVertices();
  initLockMask();
  initIndicator();
  indices = getIndices(verW, verH);
  refreshPicrecord();
}

ReshapeCtrl::~ReshapeCtrl() = default;

// Sets the values that the other init methods and the brushes divide by or loop over. A grid has
// at least two vertices a side, so verW - 1 and verH - 1 are never zero here.
void ReshapeCtrl::initVerticesParams() {
  const auto grid = gridSizeFor(QSize(imgW, imgH));
  if (!grid) throw std::invalid_argument("the image is too thin for a reshape grid");
  verW = grid->width();
  verH = grid->height();
  // One cell fewer than vertices per side puts the last column exactly on imgW and the last row on
  // imgH.
  meshSize = QSizeF(double(imgW) / (verW - 1), double(imgH) / (verH - 1));
  minR = std::max(meshSize.width(), meshSize.height());
}

void ReshapeCtrl::initVertices() {
  positions.resize(size_t(getVerticesCount(verW, verH)));
  for (int j = 0; j < verH; ++j)
    for (int k = 0; k < verW; ++k) {
      const size_t i = 2 * size_t(j * verW + k);
      positions[i] = float(k * meshSize.width());
      positions[i + 1] = float(j * meshSize.height());
    }
  textureCoordinates = float32ListClone(positions);
}

// A locked border keeps the drag and inflate brushes from pulling the picture's edge inwards.
void ReshapeCtrl::initLockMask() {
  lockMask.assign(size_t(verW * verH), 0);
  for (int j = 0; j < verH; ++j)
    for (int k = 0; k < verW; ++k)
      if (j == 0 || j == verH - 1 || k == 0 || k == verW - 1) lockMask[size_t(j * verW + k)] = 1;
}

// Prepares a 400 × 400 checked picture and a grid over it. The tile is 16 pixels wide like the
// grid's spacing, so the drawn lines run through the vertices and bend with them.
void ReshapeCtrl::initIndicator() {
  QImage tile(16, 16, QImage::Format_RGBA8888_Premultiplied);
  tile.fill(Qt::transparent);
  {
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, 16, 16), purple(100));
    QPen pen(purple(255), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The 2 pixel pen is centred on the tile's edge, so half of it falls outside; the neighbouring
    // tile supplies the other half once the pattern repeats.
    p.drawRect(QRectF(0, 0, 16, 16));
  }
  icTile_ = QImage(400, 400, QImage::Format_RGBA8888_Premultiplied);
  icTile_.fill(Qt::transparent);
  {
    QPainter p(&icTile_);
    p.fillRect(icTile_.rect(), QBrush(tile));
  }
  icTextureCoordinates.resize(size_t(getVerticesCount(icW, icH)));
  for (int j = 0; j < icH; ++j)
    for (int k = 0; k < icW; ++k) {
      icTextureCoordinates[2 * size_t(j * icW + k)] = float(16 * k);
      icTextureCoordinates[2 * size_t(j * icW + k) + 1] = float(16 * j);
    }
  icPositions = float32ListClone(icTextureCoordinates);
  icIndices = getIndices(icW, icH);
}

// Builds one continuous strip that runs right along even rows and back left along odd ones, so no
// jump between rows is needed. For w = 3 and h = 3 it gives 0 3 1 4 2 5, then 8 4 7 3, then 6:
// eleven indices, as getIndicesCount says. The turn 2 5 8 lies on the right border and has no area
// while that border is straight.
std::vector<uint16_t> ReshapeCtrl::getIndices(int w, int h) {
  std::vector<uint16_t> out;
  if (w < 2 || h < 2) return out;
  out.reserve(size_t(getIndicesCount(w, h)));
  for (int j = 0; j + 1 < h; ++j) {
    if (j % 2 == 0) {
      for (int k = 0; k < w; ++k) {
        out.push_back(uint16_t(j * w + k));
        out.push_back(uint16_t((j + 1) * w + k));
      }
    } else {
      // The even row before has already left the strip at the right-hand vertex of this row, so
      // the walk starts with the vertex below it and pairs each lower vertex with the upper one to
      // its left.
      for (int k = w - 1; k >= 1; --k) {
        out.push_back(uint16_t((j + 1) * w + k));
        out.push_back(uint16_t(j * w + k - 1));
      }
    }
  }
  // An odd row of cells ends one vertex short of its left edge. A following even row supplies that
  // vertex as its first index, but when the odd row is the last it has to be added here, or the
  // bottom left triangle would be missing.
  if (h % 2 == 1 && h > 2) out.push_back(uint16_t((h - 1) * w));
  return out;
}

int ReshapeCtrl::getIndicesCount(int w, int h) { return h * w + (w - 1) * (h - 2); }

int ReshapeCtrl::getVerticesCount(int w, int h) { return 2 * w * h; }

const QImage& ReshapeCtrl::textureFor(double scale) {
  int level = 0;
  while (level < 12 && scale * double(1 << (level + 1)) <= 1.0) ++level;
  if (level == 0) return image_;
  while (int(levels_.size()) < level) {
    const QImage& from = levels_.empty() ? image_ : levels_.back();
    // A side of one pixel can't be halved, so the chain may end before the wanted level; the
    // return then falls back to the smallest copy there is.
    if (from.width() < 2 || from.height() < 2) break;
    QImage half = newPremultipliedRgba(from.width() / 2, from.height() / 2);
    cv::Mat dst = matOf(half);
    cv::resize(constMatOf(from), dst, dst.size(), 0, 0, cv::INTER_AREA);
    levels_.push_back(std::move(half));
  }
  return levels_.empty() ? image_ : levels_[size_t(std::min<int>(level, int(levels_.size())) - 1)];
}

// Keeps a rendering of just the visible part of the image in device pixels. A new transform,
// visible rectangle or vertex count redraws it whole, a new version_ redraws only the changed
// area, and otherwise it is reused.
void ReshapeCtrl::paint(QPainter& canvas) {
  QPaintDevice* device = canvas.device();
  if (!device) return;
  // the world's own pixels: a widget's painter adds its place in the window after them
  const QTransform toDevice = canvas.worldTransform();
  const double dpr = device->devicePixelRatioF();
  QRect rect = toDevice.mapRect(QRectF(0, 0, imgW, imgH)).toAlignedRect() &
               QRect(0, 0, int(std::ceil(device->width() * dpr)), int(std::ceil(device->height() * dpr)));
  // The clip bounds come in the painter's own coordinates, so they are mapped before being
  // compared with device pixels.
  if (canvas.hasClipping()) rect &= toDevice.mapRect(canvas.clipBoundingRect()).toAlignedRect();
  if (rect.isEmpty()) return;
  // The shift comes after the device mapping, which puts the visible rectangle's corner at the
  // cache's (0, 0).
  const QTransform toCache = toDevice * QTransform::fromTranslate(-rect.x(), -rect.y());
  const MeshStrip mesh{positions.data(), textureCoordinates.data(), indices.data(), int(indices.size())};
  // The determinant is the area factor of the transform, so its root is the mean scale even under
  // rotation or uneven stretching.
  const double scale = std::sqrt(std::abs(toDevice.determinant()));
  if (cache_.isNull() || cacheTransform_ != toDevice || cacheRect_ != rect ||
      cachePositions_.size() != positions.size()) {
    cache_ = newPremultipliedRgba(rect.width(), rect.height());
    cache_.fill(Qt::transparent);
    rasterMeshStrip(cache_, toCache, mesh, textureFor(scale), QSizeF(imgW, imgH));
    cachePositions_ = positions;
  } else if (cacheVersion_ != version_) {
    // a brush step moves few vertices: only where their triangles were and are now is drawn again
    const QRect dirty = changedArea(toCache) & cache_.rect();
    if (!dirty.isEmpty()) {
      // The rasterizer leaves uncovered pixels alone, so the old picture has to be cleared first
      // or it would remain where the mesh has moved away.
      for (int y = dirty.top(); y <= dirty.bottom(); ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(cache_.scanLine(y)) + dirty.left(), dirty.width(), 0u);
      rasterMeshStrip(cache_, toCache, mesh, textureFor(scale), QSizeF(imgW, imgH), dirty);
    }
    cachePositions_ = positions;
  }
  cacheVersion_ = version_;
  cacheTransform_ = toDevice;
  cacheRect_ = rect;
  canvas.save();
  // The cache already holds device pixels; drawing it under the old transform would apply the
  // scale twice.
  canvas.resetTransform();
  canvas.drawImage(QPointF(rect.topLeft()), cache_);
  canvas.restore();
}

// Compares positions with those the cache shows and bounds the triangles touched by a difference.
// Both lists must have the same length, which paint checks before it calls this.
QRect ReshapeCtrl::changedArea(const QTransform& toCache) const {
  const size_t n = positions.size() / 2;
  std::vector<uint8_t> moved(n, 0);
  bool any = false;
  for (size_t i = 0; i < n; ++i)
    if (positions[2 * i] != cachePositions_[2 * i] || positions[2 * i + 1] != cachePositions_[2 * i + 1])
      moved[i] = 1, any = true;
  if (!any) return {};
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  // Called for both the old and the new place of a vertex, so the bounds take in what must be
  // erased as well as what must be drawn.
  const auto include = [&](const std::vector<float>& pts, uint16_t v) {
    left = std::min(left, double(pts[2 * size_t(v)]));
    right = std::max(right, double(pts[2 * size_t(v)]));
    top = std::min(top, double(pts[2 * size_t(v) + 1]));
    bottom = std::max(bottom, double(pts[2 * size_t(v) + 1]));
  };
  // the triangles of the strip that hold a moved vertex, before and after
  for (size_t i = 0; i + 2 < indices.size(); ++i) {
    const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    if (!moved[a] && !moved[b] && !moved[c]) continue;
    for (const uint16_t v : {a, b, c}) {
      include(positions, v);
      include(cachePositions_, v);
    }
  }
  // The bounds are still infinite when no triangle held a moved vertex.
  if (!(left <= right)) return {};
  return toCache.mapRect(QRectF(QPointF(left, top), QPointF(right, bottom))).toAlignedRect().adjusted(-1, -1, 1, 1);
}

QImage ReshapeCtrl::renderImage() const {
  RenderJob job = renderJob();
  return render(job);
}

// The vectors are copied and the QImage shares its pixels until one side writes, so brush steps
// after this call don't change the job.
ReshapeCtrl::RenderJob ReshapeCtrl::renderJob() const { return {image_, positions, textureCoordinates, indices}; }

// Draws with no transform and from the full-size image, so the result doesn't depend on the view
// or on the reduced copies.
QImage ReshapeCtrl::render(RenderJob& job) {
  QImage out = newPremultipliedRgba(job.image.width(), job.image.height());
  out.setColorSpace(job.image.colorSpace());
  out.fill(Qt::transparent);
  const MeshStrip mesh{job.positions.data(), job.textureCoordinates.data(), job.indices.data(),
                       int(job.indices.size())};
  rasterMeshStrip(out, QTransform(), mesh, job.image, QSizeF(job.image.size()));
  return out;
}

// Has to follow any write to positions: paint doesn't compare the vertices until the version
// differs, and would go on showing the old cache.
void ReshapeCtrl::refreshPicrecord() { ++version_; }

// The mask is looked up by place in the resting grid, not by the vertex that now stands there. The
// range is tested while the values are still doubles, so a huge or NaN coordinate is refused
// before the conversion to int.
bool ReshapeCtrl::destinationFree(double px, double py, const std::vector<uint8_t>& mask) const {
  const double row = std::round(py / meshSize.height()), col = std::round(px / meshSize.width());
  if (!(row >= 0 && row < verH && col >= 0 && col < verW)) return false;
  return mask[size_t(int(row) * verW + int(col))] == 0;
}

// Shifts each vertex within the radius along the drag by a weight that falls to 0 at the rim. For
// a short drag at strength 1, a vertex at the centre gets (r2 / (r2 + 4 × r2))² = 0.04, so a 10
// pixel drag moves it 0.4 pixels. The effect therefore builds up over many small drag steps.
void ReshapeCtrl::wrapOnPts(std::vector<float>& pts, QPointF from, QPointF to, double radius, double strength,
                            const std::vector<uint8_t>* lockMaskList) const {
  const double r = std::max(radius, minR), r2 = r * r;
  const double vx = to.x() - from.x(), vy = to.y() - from.y();
  const double d = std::hypot(vx, vy);
  // From a drag of 2 × r on, c grows with the squared length, which weakens the weight so that one
  // long jump doesn't tear the mesh.
  const double c = d < 2 * r ? 4 * r2 : d * d;
  // Also turns away NaN, and keeps the division by strength below from meeting zero.
  if (!(strength > 0)) return;
  const size_t n = pts.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    if (lockMaskList && (i >= lockMaskList->size() || (*lockMaskList)[i] != 0)) continue;
    const double px = pts[2 * i], py = pts[2 * i + 1];
    const double g = (px - from.x()) * (px - from.x()) + (py - from.y()) * (py - from.y());
    if (!(g < r2)) continue;
    const double q = r2 - g;
    const double w = std::pow(q / (q + c / strength), 2);
    const double nx = px + vx * w, ny = py + vy * w;
    // A refused vertex keeps its old place entirely; it isn't moved part of the way.
    if (lockMaskList && !destinationFree(nx, ny, *lockMaskList)) continue;
    pts[2 * i] = float(nx);
    pts[2 * i + 1] = float(ny);
  }
}

// Scales each vertex's distance from the centre by k, which reaches 1 at the rim so the change
// fades out there. With amount 0.1, a vertex halfway out gets k = 0.9 + 0.05 = 0.95 and moves
// inwards; a negative amount moves it outwards.
void ReshapeCtrl::inflateOnPts(std::vector<float>& pts, QPointF centre, double radius,
                               const std::vector<uint8_t>& lockMaskList, double amount) const {
  const double r = std::max(radius, minR);
  const size_t n = pts.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    if (i >= lockMaskList.size() || lockMaskList[i] != 0) continue;
    const double dx = pts[2 * i] - centre.x(), dy = pts[2 * i + 1] - centre.y();
    const double dist = std::hypot(dx, dy);
    if (!(dist < r)) continue;
    const double k = (1 - amount) + amount * dist / r;
    const double nx = centre.x() + dx * k, ny = centre.y() + dy * k;
    if (!destinationFree(nx, ny, lockMaskList)) continue;
    pts[2 * i] = float(nx);
    pts[2 * i + 1] = float(ny);
  }
}

void ReshapeCtrl::onDrag(QPointF from, QPointF to, double radius, double strength) {
  wrapOnPts(positions, from, to, radius, strength, &lockMask);
  refreshPicrecord();
}

void ReshapeCtrl::inflate(QPointF centre, double radius, double amount) {
  inflateOnPts(positions, centre, radius, lockMask, amount);
  refreshPicrecord();
}

// Moves inner vertices back towards their starting places, most strongly near the point. The
// radius is used as given, without the minR floor of the other brushes, and a radius of 0 moves
// nothing.
void ReshapeCtrl::recover(QPointF point, double radius) {
  const double r2 = radius * radius;
  if (r2 > 0) {
    for (int j = 1; j + 1 < verH; ++j)
      for (int k = 1; k + 1 < verW; ++k) {
        const size_t i = 2 * size_t(j * verW + k);
        const double px = positions[i], py = positions[i + 1];
        const double tx = textureCoordinates[i], ty = textureCoordinates[i + 1];
        // Taking the nearer of the present and the starting place lets the brush catch a vertex by
        // where it was pushed to or by where it belongs.
        const double d = std::min(std::pow(px - point.x(), 2) + std::pow(py - point.y(), 2),
                                  std::pow(tx - point.x(), 2) + std::pow(ty - point.y(), 2));
        if (!(d < r2)) continue;
        // The ratio is of squared distances: at about 0.71 of the radius it is 0.5, and one call
        // closes only some 4% of the gap.
        const double w = easeInExpo(1 - d / r2);
        positions[i] = float(px + (tx - px) * w);
        positions[i + 1] = float(py + (ty - py) * w);
      }
  }
  refreshPicrecord();
}

void ReshapeCtrl::onOptBegin() { beginPositions = float32ListClone(positions); }

// Closes the step in every case, even when nothing is recorded, so a later end without a begin
// does nothing. The command holds full copies of both position lists.
bool ReshapeCtrl::onOptEnd(OptMode mode) {
  if (!beginPositions) return false;
  std::vector<float> before = std::move(*beginPositions);
  beginPositions.reset();
  if (!unredo_ || before == positions) return false;
  using Positions = std::vector<float>;
  // The callback reaches the controller through weak_from_this, so the controller must be owned by
  // a shared_ptr.
  return unredo_->add(std::make_shared<ValueStepCommand<Positions>>(
      enumName(mode), std::move(before), float32ListClone(positions),
      whileAlive<Positions>(weak_from_this(), [this](const Positions& state) {
        positions = state;
        refreshPicrecord();
      })));
}

// The two callbacks hold only a weak reference, so a waiting burst doesn't keep the controller
// alive. The first stores the starting positions, the second turns them into a step through
// onOptEnd.
void ReshapeCtrl::onWheelScrollEvent(OptMode mode) {
  if (!unredo_) return;
  const std::weak_ptr<ReshapeCtrl> weak = weak_from_this();
  unredo_->onWheelScrollEvent(
      [weak] {
        if (const auto self = weak.lock()) self->wheelBurst_ = float32ListClone(self->positions);
        return std::any();
      },
      [weak, mode](std::any) {
        const auto self = weak.lock();
        if (!self || !self->wheelBurst_) return;
        // the burst's own starting copy: a drag open beside it keeps its own
        std::optional<std::vector<float>> drag = std::move(self->beginPositions);
        self->beginPositions = std::move(self->wheelBurst_);
        // A moved-from optional still counts as holding a value, so without this reset
        // isWheelBurstOpen would go on answering true.
        self->wheelBurst_.reset();
        self->onOptEnd(mode);
        self->beginPositions = std::move(drag);
      });
}

void ReshapeCtrl::endWheelBurst() {
  if (unredo_ && wheelBurst_) unredo_->endWheelBurst();
}

// Paints into an image with one pixel per vertex, so each pixel's alpha is directly the lock value
// of the vertex with the same row and column. The whole mask is replaced; an empty painter frees
// everything but the border.
void ReshapeCtrl::setLockMaskByPaint(const std::function<void(QPainter&)>& painter) {
  QImage mask(verW, verH, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  if (painter) {
    QPainter p(&mask);
    p.scale(double(verW) / imgW, double(verH) / imgH);
    painter(p);
  }
  for (int i = 0; i < verH; ++i) {
    const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(i));
    for (int j = 0; j < verW; ++j) {
      const bool border = i == 0 || i == verH - 1 || j == 0 || j == verW - 1;
      lockMask[size_t(i * verW + j)] = border ? 1 : uint8_t(qAlpha(row[j]));
    }
  }
}

// Draws in a 400 × 400 space whose middle, (200, 200), is moved onto the centre. In adjust mode it
// runs the real drag warp on the small grid, so the picture shows the effect of the current radius
// and strength.
void ReshapeCtrl::paintIndicator(QPainter& canvas, QPointF centre, double adjustRadius, double strength,
                                 double lockRadius, OptMode mode) {
  const double radius = (mode == OptMode::lock || mode == OptMode::unlock) ? lockRadius : adjustRadius;
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  canvas.translate(centre - QPointF(200, 200));
  // Starting again from the resting grid keeps the warps of earlier calls from adding up.
  icPositions = float32ListClone(icTextureCoordinates);
  wrapOnPts(icPositions, QPointF(200, 200), QPointF(232, 232), std::max(radius, minR), strength);
  const QRectF circle(200 - radius, 200 - radius, 2 * radius, 2 * radius);
  QPainterPath back;
  back.addRoundedRect(circle.adjusted(-12, -12, 12, 12), 10, 10);
  canvas.fillPath(back, QColor::fromRgba(0xB3FFFFFF));
  canvas.save();
  QPainterPath clip;
  clip.addEllipse(circle);
  canvas.setClipPath(clip);
  switch (mode) {
    case OptMode::adjust: {
      QImage grid = newPremultipliedRgba(400, 400);
      grid.fill(Qt::transparent);
      const MeshStrip mesh{icPositions.data(), icTextureCoordinates.data(), icIndices.data(), int(icIndices.size())};
      rasterMeshStrip(grid, QTransform(), mesh, icTile_, QSizeF(400, 400));
      canvas.drawImage(QPointF(0, 0), grid);
      break;
    }
    case OptMode::recover:
      canvas.drawImage(QPointF(0, 0), icTile_);
      break;
    case OptMode::lock:
    case OptMode::unlock:
      canvas.fillRect(QRectF(0, 0, imgW, imgH), purple(128));
      break;
    case OptMode::dilate:
      break;
  }
  // Drops the circular clip before the ring is drawn, as it would cut off the outer half of the 5
  // pixel pen.
  canvas.restore();
  QPen pen(purple(255), 5);
  pen.setCapStyle(Qt::RoundCap);
  canvas.setPen(pen);
  canvas.setBrush(Qt::NoBrush);
  canvas.drawEllipse(circle);
  canvas.restore();
}
