#pragma once
// The open document: the board and the layers above it, the current layer, the undo history, painting
// onto the editor canvas and the routing of gestures. UI thread only.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "draw_engine/affine_transform.h"
#include "draw_engine/gesture_call.h"
#include "draw_engine/layer/layer.h"
#include "draw_engine/project/paint_snapshot.h"
#include "draw_engine/project/project_layer_opt.h"
#include "draw_engine/project/project_unredo.h"
#include "draw_engine/project/view_cache.h"
#include "storage/project_save.h"
#include "utils/notifier.h"

class CanvasPlus;
class ImmediateCommand;
class LayerImage;
class LayerColor;
class QObject;
class QPainter;

class Project : public ProjectSave,
                public ProjectLayerOpt,
                public GestureCall,
                public LayerHost,
                public std::enable_shared_from_this<Project> {
 public:
  // Margin of the board fit, on every side.
  static constexpr double kFitMargin = 12;
  // Margin of a layer focus, in all.
  static constexpr double kFocusMargin = 24;
  static constexpr double kMinCanvasWidth = 10;
  static constexpr QRgb kVeilColor = 0x7FC0C0C0;
  // Most layers a project file may declare.
  static constexpr qint64 kMaxLayerCount = 100000;

  // A new, empty project. Without a record it gets a scratch folder for its pixel files and stays new until its
  // first save; with one it is bound to that directory. Every layer it takes is given the project as its host.
  static std::shared_ptr<Project> create(std::optional<ProjectInfo> projectInfo = std::nullopt);
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  // Bottom first; index 0 is the board once it exists. Changed only through the commands below.
  const std::vector<std::shared_ptr<Layer>>& layers() const { return layers_; }
  // Counts repaint requests; the canvas repaints on each (repaint() asks).
  const Notifier<int>& repaintNt() const { return repaintNt_; }
  [[nodiscard]] ListenerHandle addRepaintListener(std::function<void()> fn) {
    return repaintNt_.addListener(std::move(fn));
  }
  // The canvas view the board is fitted into; zero forces a new fit (set it with setDrawBoardDisplaySize).
  QSizeF displaySize() const { return displaySize_; }
  // The size of the canvas the document was last shown on (painted on, or given to setDrawBoardDisplaySize), in
  // view pixels; empty before that. Unlike displaySize, a window resize does not forget it.
  QSizeF canvasSize() const { return canvasSize_; }
  // The current layer's index; set by setCurrentLayer and by the commands that move the list.
  const Notifier<int>& curLayerIndexNt() const { return curLayerIndexNt_; }
  [[nodiscard]] ListenerHandle addCurrentLayerListener(std::function<void()> fn) {
    return curLayerIndexNt_.addListener(std::move(fn));
  }
  // Told on a later turn of the event loop when layers were added, removed, moved or replaced.
  ChangeNotifier layerListNt;
  // A colour transfer is running; the list doesn't move meanwhile.
  bool isHarmonizing() const { return harmonizing_; }
  // Shared with every history of this project (the operations' too).
  const std::shared_ptr<Notifier<bool>> undoAbleNt = std::make_shared<Notifier<bool>>(false);
  const std::shared_ptr<Notifier<bool>> redoAbleNt = std::make_shared<Notifier<bool>>(false);
  const std::unique_ptr<ProjectUnredo> unredoManager;

  // The commands act only when their indexes are valid (the board, index 0, is never deleted, copied,
  // moved, merged or replaced) and the history is not running an undo or redo; otherwise they change
  // nothing and answer false (or null).

  const std::shared_ptr<Layer>& board() const;
  std::shared_ptr<Layer> currentLayer() const;
  int lastIndex() const { return int(layers_.size()) - 1; }
  void setCurrentLayer(int index);
  // Only on an empty project: the board of that size, without an undo step.
  void createBoard(QSizeF size);
  // Only on an empty project: the layers read from a project file, the board first, without an undo step; the
  // board becomes current.
  void openLayers(std::vector<std::shared_ptr<Layer>> layers);
  std::shared_ptr<LayerImage> addImageLayer(const QImage& image);
  std::shared_ptr<LayerColor> addColorLayer(const QColor& color);
  QCoro::Task<bool> deleteLayer(int index);
  bool copyLayer(int index);
  bool moveLayer(int from, int to);
  QCoro::Task<bool> mergerLayer(int first, int second);
  bool setLayerVisibility(int index, bool visible);
  bool setLayerLock(int index, bool locked);
  // Recolours the layer at `index` after the one at `referenceIndex` (colour transfer on the worker).
  // Throws "unsupport getImage" when either is not an image layer.
  QCoro::Task<bool> harmonizeLayer(int referenceIndex, int index);
  bool replaceLayer(int index, std::shared_ptr<Layer> layer, ProjectOpt opt);
  // Makes `rect` (in pixels of the current board) the board: its size becomes the rectangle's, unrounded; its
  // origin moves to the rectangle's top-left corner and every other layer is shifted the opposite way, so
  // that each keeps its place on the content. One step named `stepName` that binds no layers. Throws
  // std::logic_error without a board.
  bool resizeBoard(const QRectF& rect, const QString& stepName);

  // A step that was there to undo (redo) and failed throws, for the caller to show.
  QCoro::Task<void> undo();
  QCoro::Task<void> redo();
  void repaint();
  // One announcement on a later turn of the event loop, however often it is asked for meanwhile.
  void notifierLayerListChange();
  QCoro::Task<void> beforeUnredoCallback(const OptRecord& record);
  QCoro::Task<void> afterUnredoCallback(const OptRecord& record);

  // One frame of the editor canvas of `size` logical pixels. With a background, the view is filled with it
  // first and the layer stack may come from the view's device-pixel caches.
  void paintToWidget(QPainter* canvas, QSizeF size, std::optional<QColor> background = std::nullopt);
  // Whether the last frame was rough (see ViewCache): the canvas paints once more when nothing changes.
  bool lastFrameRough() const { return lastFrameRough_; }
  // Layers 1 to the last through `boardAffine`.
  void paintToCanvas(CanvasPlus& canvas, const AffineTransform& boardAffine, LayerDrawOpt drawOpt = {});
  void printAnchor();
  // What a rendering of the document into an image of `size` (rounded) paints, the open operation's view of
  // its layer included, taken now. Throws std::logic_error without a board, std::invalid_argument for an empty
  // size.
  PaintSnapshot snapshotAt(QSizeF size);
  // The document rendered into a premultiplied RGBA image of `size` (rounded), white underneath with
  // fillWhite: taken at the call, painted on the thread pool.
  QCoro::Task<QImage> genImage(QSizeF size, bool fillWhite = false);
  // The same, painted on the calling (UI) thread.
  QImage genImageSync(QSizeF size, bool fillWhite = false);
  // Takes a new view size and refits; without one refits with the present size.
  void setDrawBoardDisplaySize(std::optional<QSizeF> size = std::nullopt);
  void focusLayer(int index, bool needRepaint = true);
  // Forgets the view size, so that the next frame refits.
  void onChangeWindowSize();

  bool onTap(const TapEvent& event) override;
  bool onDoubleTap(const TapEvent& event) override;
  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;
  bool onScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) override;
  bool onScaleUpdate(const ScaleEvent& event) override;
  bool onScaleEnd() override;

  std::shared_ptr<Layer> hostBoard() const override { return layers_.empty() ? nullptr : layers_.front(); }
  QSizeF hostCanvasSize() const override { return canvasSize_; }
  bool onWheelScrollEvent(const PointerScrollEvent& event) override;

  void cacheAffineMat(ProjectOpt opt);
  void saveAffineMatToUnredo(ProjectOpt opt);
  // The larger distance, in board units, between the images of (0, 0) and of (100, 100) under the two.
  static double clacMatrixDistance(const AffineTransform::Matrix& m1, const AffineTransform::Matrix& m2);

  ~Project() override;

 protected:
  // What the operation host needs of the document.
  std::shared_ptr<Layer> layerOptCurrentLayer() override { return currentLayer(); }
  int layerOptCurrentIndex() const override { return curLayerIndexNt_.value(); }
  std::shared_ptr<Layer> layerOptBoard() override { return hostBoard(); }
  QSizeF layerOptDisplaySize() const override { return displaySize_; }
  QSizeF layerOptCanvasSize() const override { return canvasSize_; }
  void layerOptRepaint() override { repaint(); }
  void layerOptFocusLayer(int index) override { focusLayer(index, false); }
  void layerOptReplaceLayer(int index, std::shared_ptr<Layer> layer) override;
  void layerOptRefreshUndo() override;

 public:
  bool layerOptResizeBoard(const QRectF& rect, const QString& stepName) override { return resizeBoard(rect, stepName); }

 protected:
  ProjectUndoFlags layerOptUndoFlags() override { return {undoAbleNt, redoAbleNt}; }

 private:
  // Sets one on/off state of a layer as one undo step; false when nothing changed or it can't change now.
  bool setLayerFlag(int index, bool value, ProjectOpt name, bool (Layer::*get)() const, void (Layer::*set)(bool));
  Project();
  bool validIndex(int index) const { return index >= 1 && index <= lastIndex(); }
  bool canChange() const;
  void fitBoardToDisplay();
  void insertLayer(int index, std::shared_ptr<Layer> layer);
  // Puts a new layer on top as one undo step and makes it current.
  void pushLayer(std::shared_ptr<Layer> layer);
  std::shared_ptr<Layer> takeLayer(int index);
  // Makes the step's change and records it.
  void runStep(const std::shared_ptr<ImmediateCommand>& step);
  void clampCurrentIndex();
  // The indexes a rendering paints, bottom first: the visible layers that can show and the open operation's.
  std::vector<int> paintedLayers(bool clip) const;

  friend struct LayerEdit;

  std::vector<std::shared_ptr<Layer>> layers_;
  Notifier<int> repaintNt_{0};
  Notifier<int> curLayerIndexNt_{-1};
  // The canvas of the frame being painted; null between frames.
  CanvasPlus* canvasPlus_ = nullptr;
  QSizeF displaySize_;
  QSizeF canvasSize_;
  bool layerListChangeQueued_ = false;
  bool harmonizing_ = false;
  // The transform of the current layer when a gesture started, and that layer.
  std::map<ProjectOpt, AffineTransform::Matrix> cachedAffineMats_;
  std::map<ProjectOpt, std::weak_ptr<Layer>> cachedAffineLayers_;
  // The drag in progress, ended by a pinch that starts meanwhile.
  std::optional<MoveEvent> curMoveEvent_;
  std::unique_ptr<QObject> announceContext_;
  ViewCache viewCache_;
  bool lastFrameRough_ = false;
};
