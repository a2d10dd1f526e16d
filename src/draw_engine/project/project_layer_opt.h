#pragma once
// The part of the project that hosts the current layer operation: entering it on the current layer, gesture
// forwarding (to its mask editor while the mask is edited), its bars, undo and redo in its own history, apply
// and cancel. At most one operation is current. UI thread only.

#include <QCoroTask>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

#include "draw_engine/affine_transform.h"
#include "draw_engine/gesture_call.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/view_ptr.h"
#include "utils/notifier.h"

class Layer;
class QWidget;

class ProjectLayerOpt {
 public:
  ProjectLayerOpt();
  virtual ~ProjectLayerOpt();
  ProjectLayerOpt(const ProjectLayerOpt&) = delete;
  ProjectLayerOpt& operator=(const ProjectLayerOpt&) = delete;

  // The current operation.
  Notifier<std::shared_ptr<LayerOpt>> layerOptNt;
  // The entry the current operation was made from.
  std::shared_ptr<const LayerOptWidgetData> layerOptData;
  // The document's view when the operation was entered (none before the first frame).
  std::optional<AffineTransform> savedBoardAffine;
  // The operation's mask editor has the input.
  Notifier<bool> maskEditModeNt{false};
  // Whether the editor shows its undo and redo buttons: set from the current operation, which may hide them
  // for a while (a shape being placed).
  Notifier<bool> showUnredoNt{true};

  // Enters the entry's operation on the current layer; with none, leaves the current operation without
  // applying it. An operation that cannot start (an empty layer, a kind it does not take, one not in this build)
  // is not entered, and the answer says why, for the caller to show. A locked layer takes operations: the lock
  // keeps the layer from being dragged, pinched and turned on the canvas only.
  std::optional<QString> setLayerOpt(std::shared_ptr<const LayerOptWidgetData> data);
  // Applies the current operation (off the UI thread where it is heavy) and leaves it; its layer replaces the
  // target as one operateLayer step. A failed apply throws and keeps the layer and the operation as they were.
  // Does nothing without an operation or while an apply runs.
  QCoro::Task<void> applyLayerOpt();
  // What ✗ and Escape do: leaves the mask edit while the mask is edited, else leaves the operation unapplied.
  void cancelLayerOpt();
  // Restores the saved view and shows the project's history on the undo flags again.
  void onLayerOptExit();
  // Ignored (false) without an operation that has a mask editor.
  void setMaskEditMode(bool value);
  // Whether `op` is the current operation of this host.
  bool hosts(const LayerOpt& op) const;
  // The board of the host's document, or null.
  std::shared_ptr<Layer> hostedBoard() { return layerOptBoard(); }
  // The size of the canvas the document is shown on, in view pixels; empty before the first frame.
  QSizeF hostedCanvasSize() const { return layerOptCanvasSize(); }
  // Makes `rect` (board pixels) the board as one step named `stepName` (see Project::resizeBoard); false when
  // the document can't change now. A host without a document to resize answers false.
  virtual bool layerOptResizeBoard(const QRectF& rect, const QString& stepName);
  bool isMaskEditMode() const { return maskEditModeNt.value(); }
  bool isInLayerOpt() const { return layerOptNt.value() != nullptr; }
  bool isApplyingLayerOpt() const { return applying_; }
  DisplayMode layerOptDisplayMode() const;
  bool layerOptHasUnredo() const;
  // Whether an undo or redo may run now: without an operation the project's own history takes it; an operation
  // without a history of its own keeps the document's out of reach, and one with a gesture open or its history
  // held refuses.
  bool layerOptTakesUnredo() const;
  QCoro::Task<bool> layerOptUndo();
  QCoro::Task<bool> layerOptRedo();
  // False without an operation; otherwise fits the view for it and answers true.
  bool layerOptSetDrawBoardDisplaySize();

  // Gesture forwarders; each answers the repaint flag.
  bool layerOptOnTap(const TapEvent& event);
  bool layerOptOnDoubleTap(const TapEvent& event);
  bool layerOptOnMoveStart(const MoveEvent& event);
  bool layerOptOnMoveUpdate(const MoveEvent& event);
  bool layerOptOnMoveEnd(const MoveEvent& event);
  bool layerOptOnScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch);
  bool layerOptOnScaleUpdate(const ScaleEvent& event);
  bool layerOptOnScaleEnd();
  bool layerOptOnWheelScrollEvent(const PointerScrollEvent& event);

  // The editor's views while an operation is current (none without one, or without the panels library);
  // each call makes a new view.
  ViewPtr layerOptBottomBar();
  ViewPtr layerOptHeaderWidget();
  // The row of the leave button, the operation's bottomOpt and the apply button.
  ViewPtr layerOptBottomOpt();

 protected:
  // What the host needs of its document; the project provides them.
  virtual std::shared_ptr<Layer> layerOptCurrentLayer() = 0;
  virtual int layerOptCurrentIndex() const = 0;
  virtual std::shared_ptr<Layer> layerOptBoard() = 0;
  // The canvas view's size; not positive before the first frame.
  virtual QSizeF layerOptDisplaySize() const = 0;
  // The size of the last canvas the document was shown on; empty before the first frame.
  virtual QSizeF layerOptCanvasSize() const = 0;
  virtual void layerOptRepaint() = 0;
  // Zooms and pans the view onto a layer, without repainting.
  virtual void layerOptFocusLayer(int index) = 0;
  // Puts the layer in place of the one at the index as one undoable operateLayer step.
  virtual void layerOptReplaceLayer(int index, std::shared_ptr<Layer> layer) = 0;
  // Sets the shared undo flags from the project's own history.
  virtual void layerOptRefreshUndo() = 0;
  virtual ProjectUndoFlags layerOptUndoFlags() = 0;

 private:
  // The receiver of gestures: the mask editor in mask-edit mode, else the operation.
  LayerOpt* gestureTarget() const;
  void leaveLayerOpt();

  bool applying_ = false;
};
