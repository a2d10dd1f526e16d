#pragma once
// The base of every layer kind: visibility, lock, transform, size, thumbnail and the gestures that move,
// zoom and turn a layer.
//
// Threads: a layer's state changes only through its setters, gestures, loads and archiving, on the UI thread.
// The const members, and what the kinds say their painters read (LayerImage::paintImage), may also run on the
// band threads of a frame or an export while the UI thread waits for those bands, so nothing changes meanwhile.

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "draw_engine/affine_transform.h"
#include "draw_engine/gesture_call.h"
#include "utils/enum_name.h"
#include "utils/notifier.h"

class AnchorPoint;
class ByteStore;
struct LayerLoad;
class CanvasPlus;

namespace layer_kinds {
Q_NAMESPACE
// Each value's name (enumName) is the "type" a project file stores for the layer.
enum class LayerType { unknow, board, image, color };
Q_ENUM_NS(LayerType)
}  // namespace layer_kinds
using layer_kinds::LayerType;

struct LayerDrawOpt {
  bool clip = true;        // clip the layer to the board's rectangle
  bool decoration = true;  // an active operation draws its editing marks
};

class Layer;

// What a layer asks of the document it is in; the project is one.
class LayerHost {
 public:
  // The document's board, or null.
  virtual std::shared_ptr<Layer> hostBoard() const = 0;
  // The size, in view pixels, of the canvas the document is shown on; empty before the first frame.
  virtual QSizeF hostCanvasSize() const = 0;

 protected:
  ~LayerHost() = default;
};

class Layer : public GestureCall, public std::enable_shared_from_this<Layer> {
 public:
  // Bits of gestureFlags.
  static constexpr uint32_t kGestureMove = 1;
  static constexpr uint32_t kGestureWheelZoom = 2;
  static constexpr uint32_t kGestureStopAt100 = 4;

  explicit Layer(LayerType type);
  ~Layer() override;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  const LayerType type;

  // The document the layer is in: the project sets it when it takes the layer, a copy keeps it. The board's
  // moves are kept on the host's canvas, every other layer's on its board.
  void setHost(std::weak_ptr<const LayerHost> host) { host_ = std::move(host); }
  // The board of the layer's document, or null outside one.
  std::shared_ptr<Layer> board() const;

  bool visibility() const { return visibility_.value(); }
  void setVisibility(bool visible) { visibility_.set(visible); }
  bool lock() const { return lock_.value(); }
  void setLock(bool locked) { lock_.set(locked); }
  // Each listener is called after every change of the value.
  [[nodiscard]] ListenerHandle addVisibilityListener(std::function<void()> fn) {
    return visibility_.addListener(std::move(fn));
  }
  [[nodiscard]] ListenerHandle addLockListener(std::function<void()> fn) { return lock_.addListener(std::move(fn)); }
  // A null image until the kind has rendered one.
  const QImage& thumbnail() const { return thumbnail_.value(); }
  [[nodiscard]] ListenerHandle addThumbnailListener(std::function<void()> fn) {
    return thumbnail_.addListener(std::move(fn));
  }

  // Layer space to board space; for the board, board space to view space.
  const AffineTransform& affine() const { return affine_; }
  // The setters of the transform; those that answer keep it and answer false where the result is not usable.
  bool setMatrix(const AffineTransform::Matrix& m) { return affine_.setMatrix(m); }
  void setAffine(const AffineTransform& other) { affine_.copyFrom(other); }
  bool translate(QPointF d) { return affine_.translate(d); }
  bool leftTranslate(QPointF d) { return affine_.leftTranslate(d); }
  bool scale(double sx, double sy, const AffineTransform::ScaleOpt& opt) { return affine_.scale(sx, sy, opt); }
  bool scale(double sx, double sy) { return affine_.scale(sx, sy); }
  bool rotation(double angle, const QRectF& rect, QPointF center) { return affine_.rotation(angle, rect, center); }
  // The board's transform is the view itself: pans, zooms and fits change it in place and are no undo steps.
  // Throws std::logic_error for any other layer.
  AffineTransform& viewAffine();

  // In the layer's own pixels; every kind sets it when it is made.
  QSizeF size() const { return size_; }
  void setSize(QSizeF size) { size_ = size; }
  uint32_t gestureFlags() const { return gestureFlags_; }
  void setGestureFlags(uint32_t flags) { gestureFlags_ = flags; }
  // The snapping of the move or turn in progress; null between gestures.
  const AnchorPoint* anchorPoint() const { return anchorPoint_.get(); }

  bool isBoard() const { return type == LayerType::board; }
  QRectF rect() const { return QRectF(QPointF(0, 0), size_); }

  // Every kind defines it and calls Layer::paint first, which switches the canvas to this layer's space
  // (clipped to the board when drawOpt.clip is set); the kind then draws from (0, 0) to size.
  virtual void paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize,
                     LayerDrawOpt drawOpt = {}) = 0;
  // Throw "unsupport layer" and "unsupport getImage" unless a kind overrides them.
  virtual std::shared_ptr<Layer> clone();
  virtual QImage getImage();
  virtual void updateThumbnail() {}
  // Renders the thumbnail a load left unmade: a layer read from a file makes it only when a view shows the
  // layer, so that a project of many layers opens without a thumbnail for each.
  void ensureThumbnail() {
    if (!thumbnailDue_) return;
    thumbnailDue_ = false;
    updateThumbnail();
  }
  virtual QCoro::Task<void> archive();
  virtual QCoro::Task<void> deArchive();
  // The record every layer writes under the layer's prefix (already pushed): "affine", "visibility",
  // "lockNf", "type" and "size", in this order. Kinds write their own keys after calling this.
  virtual QCoro::Task<void> genBufferTo(ByteStore& store);
  // Reads "affine", "visibility", "lockNf" and "size" back. A stored matrix that is not finite or not
  // invertible is not taken: the layer keeps its transform.
  virtual QCoro::Task<void> setByBuffer(ByteStore& store);

  // Makes the layer of the kind named by the record's "type" and reads it; throws std::runtime_error
  // naming the full key of a missing or damaged value. Image layers get the load's pixel folder and
  // take their pixels from its budget.
  static QCoro::Task<std::shared_ptr<Layer>> fromByteStore(ByteStore& store, LayerLoad& load);

  // Takes visibility, lock, size, a copy of the transform and the host from the other layer.
  void copyFrom(const Layer& other);
  // The view rectangle spanned by the images of (0, 0) and of the far corner.
  QRectF boundToWidget(const AffineTransform& boardAffine) const;
  // Scales the layer to 80 % of the board in its limiting direction and centres it.
  void fitBoardSizePos(QSizeF boardSize);

  bool onTap(const TapEvent& event) override;
  bool onDoubleTap(const TapEvent& event) override;
  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;
  bool onScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) override;
  bool onScaleUpdate(const ScaleEvent& event) override;
  bool onScaleEnd() override;
  bool onWheelScrollEvent(const PointerScrollEvent& event) override;

  // Clamp of a relative zoom factor.
  double limitScaleVal(double x) const;
  // Moves the layer in the outer space by the clamped move.
  void limitLeftTranslate(QPointF d);
  // Clamps a move so that the layer still touches the board (the board still touches the canvas).
  QPointF limitMoveOffset(QPointF d) const;

 protected:
  // A view position taken into this layer's outer space: board space, or view space for the board.
  QPointF toOuterSpace(QPointF viewPos) const;
  // Gestures are ignored while the size or the transform cannot carry them.
  bool canTakeGestures() const;

  void setThumbnail(QImage image) { thumbnail_.set(std::move(image)); }

  // The thumbnail waits for ensureThumbnail.
  bool thumbnailDue_ = false;

 private:
  Notifier<bool> visibility_{true};
  Notifier<bool> lock_{false};
  AffineTransform affine_;
  QSizeF size_;
  Notifier<QImage> thumbnail_;
  double lastScale_ = 1.0;
  QPointF lastFocalPoint_;
  std::unique_ptr<AnchorPoint> anchorPoint_;
  QPointF lastPosBoard_;
  uint32_t gestureFlags_ = 0xFFFFFFFF;
  std::weak_ptr<const LayerHost> host_;
};
