#pragma once
// The views of the operations that keep a rectangle frame (the crop, the board resize): the preset tiles under
// the canvas and the size pill in the bottom bar. UI thread only.

#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

#include "draw_engine/layer_opt/utils/size_ration.h"
#include "ui/operation_panels/border_resize/size_display.h"
#include "ui/operation_panels/corp/ration_tiles.h"
#include "ui/operation_panels/panel_utils.h"

// Registers the views of `type`: tiles of the list `presets` gives (a tap on the selected one turns the frame), and
// the pill of
// the frame published in `rectNt`, named `pillName`, whose typed sizes run from Op::kSideParam.minimum on both
// sides to `maxSize` of the operation.
template <class Op>
void registerRectFramePanels(LayerOptType type, SizeRationList& (*presets)(), Notifier<QRectF> Op::*rectNt,
                             std::function<QSizeF(const Op&)> maxSize, const QString& pillName) {
  LayerOptViews views;
  views.bottomWidget = viewOf<Op>([presets](Op& op) -> std::unique_ptr<QWidget> {
    const std::weak_ptr<Op> weak = weakOf(op);
    return makeRationTiles(
        presets(), op.rationNt,
        [weak](const SizeRationPtr&) {
          if (const auto o = weak.lock()) o->rotateCropRect();
        },
        [weak](const SizeRationPtr& r) {
          if (const auto o = weak.lock()) o->rationNt->set(r);
        });
  });
  views.bottomOpt = viewOf<Op>([rectNt, maxSize, pillName](Op& op) -> std::unique_ptr<QWidget> {
    auto display = std::make_unique<SizeDisplay>(
        op.*rectNt,
        [weak = weakOf(op)](QSizeF size) {
          if (const auto o = weak.lock()) o->onSizeSave(size);
        },
        QSizeF(Op::kSideParam.minimum, Op::kSideParam.minimum), maxSize(op));
    display->setObjectName(pillName);
    return display;
  });
  LayerOptViewRegistry::set(type, std::move(views));
}
