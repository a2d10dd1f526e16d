#pragma once
// The board's one operation: a new board rectangle placed over the current board (dragged, resized, scaled,
// set from a ratio preset, turned or typed); apply makes it the board as one step of the project's history,
// shifting every other layer so that it keeps its place on the content. No pixel changes. UI thread only.

#include <QRectF>
#include <QSizeF>
#include <memory>
#include <optional>

#include "draw_engine/layer_opt/corp/rect_frame_opt.h"
#include "draw_engine/layer_opt/utils/opt_param.h"
#include "texts/failure.h"
#include "utils/notifier.h"

class Project;
class QPainter;

class LayerOptBoardResize : public LayerOptRectFrame {
 public:
  // A side of the new board in whole pixels, as the size dialog offers it and apply accepts it; the frame starts
  // as the whole board.
  static constexpr OptParam kSideParam{"Side", 16, 4096, kUnbounded, 1};
  static constexpr double kMinSide = kSideParam.minimum;
  static constexpr double kMaxSide = kSideParam.maximum;

  // The menu entry (made at first use): an aspect-ratio icon, the text of "Resize", a factory.
  static std::shared_ptr<const LayerOptWidgetData> widgetData();

  LayerOptBoardResize();

  // The new board in pixels of the current board, and its publication for the size pill.
  QRectF boardRect;
  Notifier<QRectF> rectNt;

  void init(const LayerOptContext& context) override;
  LayerOptFlags displayFlags() const override {
    return {.showMainUnredo = false, .displayMode = DisplayMode::allLayer};
  }
  void uninit() override;
  // The project paints the board and the layers; the operation only its overlay.
  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override;
  void paintEnd(CanvasPlus& canvas) override;
  // Resizes the open project's board (Project::resizeBoard, the step "Resize board"); yields no layer. A board outside
  // kMinSide..kMaxSide, or a project that is busy or not the operation's, is refused with a message.
  QCoro::Task<std::shared_ptr<Layer>> apply() override;

  // Width and height exchanged about the centre, bounded by nothing.
  void rotateCropRect();
  // A typed size about the old centre; the view is fitted onto it, the preset stays.
  void onSizeSave(QSizeF size);
  // Shows the board with 60 view pixels of free canvas around it.
  void fitToRect();
  void drawCropRect(CanvasPlus& canvas);

  // Why a board of this rectangle is refused, or nothing when it is accepted.
  static std::optional<tenvo::Failure> refusalFor(const QRectF& rect);
  // The same as a text in the current language, empty when accepted.
  static QString refusalOf(const QRectF& rect);

 private:
  // The visible canvas in board pixels.
  QRectF _limitRect() const;
  QRectF& frame() override { return boardRect; }
  QRectF dragLimit() const override { return _limitRect(); }
  void publishRect() override;

  ListenerHandle rationListener_;
};
