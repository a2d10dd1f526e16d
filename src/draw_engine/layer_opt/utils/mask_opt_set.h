#pragma once
// The mask an operation paints, kept as an ordered list of steps (strokes, shapes, automatic masks, reversals);
// every committed step is an undo step of the operation's history. UI thread only.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class UnredoManager;

// Declaration order is fixed.
enum class MaskOptType { erase, recover, reverse, auto_, shape, lock, unlock, select, unSelect, restore };

// "erase", ..., "auto": the name of the undo step that records a step of this type.
QString maskOptTypeName(MaskOptType type);
// "MaskOptType.erase"
QString toString(MaskOptType type);
// select: source-over; unSelect and restore: destination-out; any other type throws
// std::invalid_argument "unsupport MaskOptType.<name>".
QPainter::CompositionMode maskOptToBlendMode(MaskOptType type);
// The type whose name equals the name of another enumeration's value; throws std::logic_error "No element"
// when there is none.
MaskOptType toMaskOptType(const QString& valueName);

// How a step is drawn.
struct MaskPaint {
  QColor color = Qt::black;
  // Stroke width for a stroked path; paths are filled when it is 0 or less.
  double strokeWidth = 0;
  // Softness of the edge: a Gaussian blur of this sigma (in the canvas's units); 0 draws a hard edge.
  double blurSigma = 0;
  QPainter::CompositionMode blendMode = QPainter::CompositionMode_SourceOver;
  // Drawn through an intermediate layer as large as the shape's bounds, blurred or not, so that modes such as
  // destination-in also clear what lies inside the bounds but outside the shape.
  bool layered = false;
};

struct MaskOpt {
  MaskPaint paint;
  // In the mask's coordinates (the operations use layer coordinates).
  std::optional<QPainterPath> path;
  std::optional<QImage> image;
  // Where `image` is drawn; set whenever image is.
  QRectF rect;
  MaskOptType type = MaskOptType::erase;

  // Draws the path, else the image into rect, else nothing; blendMode, when given, replaces the paint's for
  // this drawing only.
  void paintTo(QPainter& canvas, std::optional<QPainter::CompositionMode> blendMode = std::nullopt) const;
  // What paintTo can touch, in the mask's coordinates, soft edge included; empty when it draws nothing.
  QRectF bounds() const;
};

class MaskOptSet {
 public:
  explicit MaskOptSet(std::shared_ptr<UnredoManager> unredo = nullptr);
  ~MaskOptSet();
  MaskOptSet(const MaskOptSet&) = delete;
  MaskOptSet& operator=(const MaskOptSet&) = delete;

  // The stroke in progress; the operation sets it to a step with an empty path when a stroke begins.
  std::shared_ptr<MaskOpt> curOpt;
  // Committed steps, oldest first.
  const std::vector<std::shared_ptr<MaskOpt>>& opts() const;
  const std::shared_ptr<UnredoManager>& unredo() const { return unredo_; }

  // Moves the stroke's path to the point; then each update adds a line to the next point.
  void onMoveStart(QPointF point);
  void onMoveUpdate(QPointF point);
  // Commits the stroke in progress, if any.
  void saveCurOpt();
  // Appends a step and records it as an undo step named after its type (when the set has a history).
  void addMaskopt(std::shared_ptr<MaskOpt> opt);
  // The steps from the most recent automatic mask on (all of them without one), then the stroke in progress.
  void paint(QPainter& canvas) const;
  // The committed part of paint: the steps from the most recent automatic mask on.
  void paintCommitted(QPainter& canvas) const;
  // Raised by every change of the committed steps (add, undo, redo, clear).
  quint64 version() const;
  // Drops every step and the stroke in progress; records nothing.
  void clear();
  // The last committed step; throws std::out_of_range when there is none.
  const std::shared_ptr<MaskOpt>& last() const;
  bool isNotEmpty() const;

 private:
  struct Steps;
  std::shared_ptr<Steps> steps_;
  std::shared_ptr<UnredoManager> unredo_;
};
