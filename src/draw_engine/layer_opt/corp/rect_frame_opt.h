#pragma once
// The base of the operations that keep an axis-aligned rectangle frame over a picture (the crop and the board
// resize): a tap picks the frame or lets it go; while it is picked, drags move it or its grabbed edges and
// pinches and the wheel scale it about its centre; while it is not, they pan and zoom the view. A ratio preset
// sets the largest frame of its ratio. UI thread only.

#include <QRectF>
#include <QSizeF>
#include <memory>

#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/utils/size_ration.h"
#include "utils/notifier.h"

class LayerOptRectFrame : public LayerOpt {
 public:
  // The current ratio preset; shared with the preset tiles.
  const std::shared_ptr<Notifier<SizeRationPtr>> rationNt;
  // 0: drags pan and pinches zoom the view; 1: drags move the frame; else the grabbed edges (CorpAdjustFlag).
  int adjustFlag;
  // Edge drags keep the frame's ratio.
  bool lockRation = true;

  // The listener of rationNt: a preset other than "Free" sets the largest frame of its ratio centred on the
  // picture, and locks the ratio.
  void setCropRect();

  bool onTap(const TapEvent& event) override;
  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onScaleUpdate(const ScaleEvent& event) override;
  bool onWheelScrollEvent(const PointerScrollEvent& event) override;

 protected:
  LayerOptRectFrame(SizeRationPtr firstRation, int firstFlag);

  // The frame, in the operation's board space.
  virtual QRectF& frame() = 0;
  // Where drags may take the frame.
  virtual QRectF dragLimit() const = 0;
  // Tells the size pill; called after every change of the frame.
  virtual void publishRect() = 0;

  // A typed size about the frame's centre, the view fitted onto it with `margin` view pixels around;
  // false (nothing changed) for a size that is not finite and positive.
  bool placeTypedFrame(QSizeF size, double margin);
};
