#pragma once
// Switches a painter between view, board and layer space, and converts points, lengths and shapes
// between these spaces. Any thread, for a painter used on that thread only.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

#include "draw_engine/affine_transform.h"

class QPainter;

enum class Coordinate { widget, drawBoard, layer };

struct CoordinateOpt {
  const AffineTransform* boardAffine = nullptr;        // board to view; needed for drawBoard and layer
  bool clip = false;                                   // clip to the board's rectangle
  std::optional<QSizeF> drawBoardSize = std::nullopt;  // needed when clip is true
  const AffineTransform* layerAffine = nullptr;        // layer to board; needed for layer
};

// Borrows a painter for one painting pass. Creating it saves the painter's state once; every switch
// first returns to that state. It must end (be destroyed, or end()) before the painter does.
class CanvasPlus {
 public:
  explicit CanvasPlus(QPainter* canvas);
  ~CanvasPlus();
  CanvasPlus(const CanvasPlus&) = delete;
  CanvasPlus& operator=(const CanvasPlus&) = delete;

  QPainter* canvas() const { return canvas_; }
  // Throws std::logic_error when a transform or the board size that the space needs is missing.
  void setCoordinate(Coordinate coordinate, const CoordinateOpt& opt = {});
  Coordinate coordinate() const { return coordinate_; }
  // Returns the painter to the state it had when this was created, and lets go of it.
  void end();

 private:
  QPainter* canvas_;
  Coordinate coordinate_ = Coordinate::widget;
};

// Device pixels per unit of the painter's current space (the device pixel ratio included), from the area
// that a rectangle of `size` maps to.
double deviceScaleOf(const QPainter& painter, QSizeF size);

// A: board to view; B: layer to board.
QPointF layerPointToWidget(QPointF p, const AffineTransform& a, const AffineTransform& b);
QPointF widgetPointToLayer(QPointF p, const AffineTransform& a, const AffineTransform& b);
QPointF addWidgetDeltaToLayerPoint(QPointF p, QPointF d, const AffineTransform& a, const AffineTransform& b);
// Lengths are measured on a vertical segment from the origin of the space they are given in.
double widgetLengthToBoard(double x, const AffineTransform& a);
double widgetLengthToLayer(double x, const AffineTransform& a, const AffineTransform& b);
double layerLengthToWidget(double x, const AffineTransform& a, const AffineTransform& b);
double layerLengthToBoard(double x, const AffineTransform& b);
// Bounding rectangles of the four mapped corners.
QRectF layerRectToBoard(const QRectF& r, const AffineTransform& b);
QRectF layerRectToWidget(const QRectF& r, const AffineTransform& a, const AffineTransform& b);
// The angle of T's x axis, positive for a counter-clockwise turn on a y-down screen.
double calcRotationAngle(const AffineTransform& t);
