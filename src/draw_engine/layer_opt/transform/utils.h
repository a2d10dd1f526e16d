#pragma once
// Geometry and the full-resolution render shared by the transform and the perspective correction: whether a
// matrix can draw a layer's rectangle, frame flips, and the picture of a layer image drawn through a matrix and
// trimmed to its visible pixels. The pure functions may run on any thread; renderTrimmed is called on the UI
// thread and runs its render and detection on the kesta worker.

#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <array>
#include <optional>

#include "draw_engine/affine_transform.h"

class LayerImage;
class QPainter;

// The largest side, in pixels, of a picture that apply makes.
inline constexpr int kMaxResultSide = 16384;

// The texts of the failures that apply reports to the user.
QString frameRefusedText();
QString resultTooLargeText();
QString nothingVisibleText();

// The rectangle's corners (top-left, top-right, bottom-right, bottom-left) mapped by m.
std::array<QPointF, 4> mappedCorners(const AffineTransform::Matrix& m, const QRectF& rect);

// m can draw the rectangle: its values are usable, the whole rectangle lies on one side of the vanishing line
// (the perspective divisor has one sign at the four corners, away from zero), and the mapped corners form a
// proper frame (no fold, no three corners on a line, no edge shorter than a pixel).
bool canDrawRect(const AffineTransform::Matrix& m, const QRectF& rect);

// The largest local scale (outer units per inner unit) of m along the rectangle's edges: where the picture
// samples the source most finely.
double largestEdgeScale(const AffineTransform::Matrix& m, const QRectF& rect);

// Top and bottom corners change places (0 with 3, 1 with 2).
std::array<QPointF, 4> verticalFlip(const std::array<QPointF, 4>& pts);
// Left and right corners change places (0 with 1, 2 with 3).
std::array<QPointF, 4> horizontalFlip(const std::array<QPointF, 4>& pts);

// The whole-pixel box (of m's outer space) that covers the image's rectangle under m, and its size. Throws
// tenvo::Failure with frameRefusedText() when m cannot draw the rectangle and with resultTooLargeText()
// when a side would exceed kMaxResultSide.
struct PictureFrame {
  QRectF bounds;
  QSize size;
};
PictureFrame pictureFrameOf(const AffineTransform::Matrix& m, QSizeF imageSize);

// The image drawn through m, translated so that `origin` (outer space) lands on the picture's (0, 0), into a
// transparent picture of `size`: bilinear on premultiplied pixels, shrunk by area first where m shrinks it.
// Any thread.
QImage renderThroughMatrix(const QImage& image, const AffineTransform::Matrix& m, QPointF origin, QSize size);

// What apply keeps: the picture trimmed to its pixels with alpha > 0, and where its top-left corner lies in m's
// outer space.
struct TrimmedPicture {
  QImage image;
  QPointF topLeft;
};
// Renders the image through m on the kesta worker, finds its visible area there and crops to it. Throws
// std::runtime_error with the texts above for a refused frame, a picture too large, or nothing visible.
QCoro::Task<TrimmedPicture> renderTrimmed(QImage image, AffineTransform::Matrix m);

// Draws the layer's image at the origin of a canvas in layer space, from the layer's cached copy that is just
// fine enough for where the canvas's transform draws the layer most finely; smooth sampling.
void paintImagePreview(QPainter& canvas, LayerImage& layer);
