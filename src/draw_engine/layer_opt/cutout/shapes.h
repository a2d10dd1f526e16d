#pragma once
// The thirteen outlines of the cut-out's shape page, on a 1024 × 1024 grid (y downwards), and the fitting of an
// outline into a rectangle. Any thread.

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <map>
#include <vector>

class Shapes {
 public:
  // Parses every outline; a second construction parses them again.
  Shapes();

  // The names in tile order; the name is also the tile's label, in every language.
  const std::vector<QString>& names() const { return shapeNames_; }
  // The outline of a name, or none when the table has no such name.
  const QPainterPath* find(const QString& name) const;

 private:
  std::vector<QString> shapeNames_;
  std::map<QString, QPainterPath> shapeList_;
};

// The path scaled uniformly about the centre of its bounds so that its larger side equals rect's width, and moved
// so that that centre lands on rect's centre. An empty path for an outline whose bounds have no width or height.
QPainterPath pathFitToRect(const QPainterPath& path, const QRectF& rect);
