#pragma once
// The warp mesh of the reshape operation: a grid of vertices over an image, each sampling the image where it
// started and drawn where it stands now, so moving vertices pushes, pulls, swells or pinches the picture. Brush
// steps are recorded in the operation's history as the vertex positions before and after. UI thread only.

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "utils/enum_name.h"

class QPainter;
class UnredoManager;

namespace reshape_modes {
Q_NAMESPACE
// The modes of the reshape operation; the value names (enumName) are the names of its undo steps.
enum class OptMode { adjust, dilate, recover, lock, unlock };
Q_ENUM_NS(OptMode)
}  // namespace reshape_modes
using reshape_modes::OptMode;

// The exponential ease-in curve: the cubic Bézier easing through (0.95, 0.05) and (0.795, 0.035).
double easeInExpo(double t);

class ReshapeCtrl : public std::enable_shared_from_this<ReshapeCtrl> {
 public:
  // The grid of an image: about 32,767 vertices whatever its size; none when a side would get fewer than two
  // vertices (an image too thin to warp).
  static std::optional<QSize> gridSizeFor(QSize imageSize);

  // Throws std::invalid_argument for an image without a usable grid (see gridSizeFor).
  ReshapeCtrl(const QImage& image, std::shared_ptr<UnredoManager> unredo);
  ~ReshapeCtrl();
  ReshapeCtrl(const ReshapeCtrl&) = delete;
  ReshapeCtrl& operator=(const ReshapeCtrl&) = delete;

  // Vertex (row j, column k) at 2 × (j × verW + k), x then y, in image pixels.
  std::vector<float> positions;
  std::vector<float> textureCoordinates;
  std::vector<uint16_t> indices;
  // Per vertex: 0 free, else locked. The border is always locked.
  std::vector<uint8_t> lockMask;
  int verW = 0, verH = 0, imgW = 0, imgH = 0;
  QSizeF meshSize;
  // The smallest radius a brush uses: the larger cell side.
  double minR = 0;
  // The indicator's grid: 26 × 26 vertices 16 pixels apart.
  static constexpr int icW = 26, icH = 26;
  std::vector<float> icPositions;
  std::vector<float> icTextureCoordinates;
  std::vector<uint16_t> icIndices;
  // Copy of positions while a step is open.
  std::optional<std::vector<float>> beginPositions;

  // Draws the warped image through the painter's transform (image pixels to the device), rendered at the
  // device's resolution and cached until the positions or the transform change.
  void paint(QPainter& canvas);
  // The warped image at its own size.
  QImage renderImage() const;
  // What renderImage needs, copied, for a job off the UI thread.
  struct RenderJob {
    QImage image;
    std::vector<float> positions, textureCoordinates;
    std::vector<uint16_t> indices;
  };
  RenderJob renderJob() const;
  // Any thread.
  static QImage render(RenderJob& job);
  // Bumped by every change of the positions.
  quint64 version() const { return version_; }

  void onDrag(QPointF from, QPointF to, double radius, double strength);
  void inflate(QPointF centre, double radius, double amount);
  void recover(QPointF point, double radius);
  void refreshPicrecord();

  // A step: positions copied at the begin, one undo step named after the mode at the end, unless nothing
  // moved. Answers whether a step was recorded.
  void onOptBegin();
  bool onOptEnd(OptMode mode);
  // A burst of wheel steps is one step, ended 500 ms after its last wheel step or by endWheelBurst.
  void onWheelScrollEvent(OptMode mode);
  bool isWheelBurstOpen() const { return wheelBurst_.has_value(); }
  void endWheelBurst();

  // Every vertex under a pixel the painter leaves non-transparent becomes locked, every other free (the border
  // stays locked). The painter draws in image pixels.
  void setLockMaskByPaint(const std::function<void(QPainter&)>& painter);

  // The brush indicator centred at `centre` (canvas in view pixels).
  void paintIndicator(QPainter& canvas, QPointF centre, double adjustRadius, double strength, double lockRadius,
                      OptMode mode);

  // The drag warp and the inflate on any position list. With a lock list, a vertex is not moved onto a locked
  // place or out of the grid.
  void wrapOnPts(std::vector<float>& pts, QPointF from, QPointF to, double radius, double strength,
                 const std::vector<uint8_t>* lockMaskList = nullptr) const;
  void inflateOnPts(std::vector<float>& pts, QPointF centre, double radius, const std::vector<uint8_t>& lockMaskList,
                    double amount) const;

  static std::vector<uint16_t> getIndices(int w, int h);
  static int getIndicesCount(int w, int h);
  static int getVerticesCount(int w, int h);

 private:
  void initVerticesParams();
  void initVertices();
  void initLockMask();
  void initIndicator();
  // Whether the vertex may move to p: its nearest grid place lies inside the grid and is free.
  bool destinationFree(double px, double py, const std::vector<uint8_t>& mask) const;
  // The source, or the reduced copy closest above `scale` of its size.
  const QImage& textureFor(double scale);

  QImage image_;
  std::vector<QImage> levels_;
  std::shared_ptr<UnredoManager> unredo_;
  quint64 version_ = 0;
  QImage icTile_;
  std::optional<std::vector<float>> wheelBurst_;
  // The device pixels of the cache (mapped by toCache) that the triangles around vertices moved since it was drawn
  // covered or cover now; empty when none moved.
  QRect changedArea(const QTransform& toCache) const;

  // The last rendering for paint, and the positions it shows.
  QImage cache_;
  std::vector<float> cachePositions_;
  quint64 cacheVersion_ = ~quint64(0);
  QTransform cacheTransform_;
  QRect cacheRect_;
};

// A copy of a position list.
inline std::vector<float> float32ListClone(const std::vector<float>& list) { return list; }
