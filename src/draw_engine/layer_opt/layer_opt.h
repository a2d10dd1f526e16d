#pragma once
// The base of every layer operation and the menu entry that makes one. UI thread only.

#include <QCoroTask>
#include <QDebug>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "draw_engine/affine_transform.h"
#include "draw_engine/gesture_call.h"
#include "draw_engine/layer/layer.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/layer_opt/opt_enum.h"
#include "draw_engine/view_ptr.h"
#include "texts/s.h"
#include "utils/icon_ids.h"

class CanvasPlus;
class LayerOpt;
class LayerOptMaskEditor;
class ProjectLayerOpt;
class QPainter;
class QWidget;
class UnredoManager;

// The menu entry of an operation: its icon, title, kind and a factory of new operation objects.
class LayerOptWidgetData {
 public:
  using Factory = std::function<std::shared_ptr<LayerOpt>()>;
  // A text of the current language, read each time the title is asked for.
  using TitleKey = QString S::*;

  // The icon is a toolkit icon (IconGlyph) or one of the program's icons (IconNames); any other value throws
  // std::invalid_argument "unsupport type with <value>".
  template <typename Icon>
  LayerOptWidgetData(const Icon& icon, TitleKey title, Factory factory, LayerOptType type)
      : iconData(glyphOf(icon)),
        iconFontNames(iconNameOf(icon)),
        type(type),
        factory(std::move(factory)),
        titleKey_(title) {}
  // A fixed title, the same in every language.
  template <typename Icon>
  LayerOptWidgetData(const Icon& icon, QString title, Factory factory, LayerOptType type)
      : iconData(glyphOf(icon)),
        iconFontNames(iconNameOf(icon)),
        type(type),
        factory(std::move(factory)),
        fixedTitle_(std::move(title)) {}

  const std::optional<IconGlyph> iconData;
  const std::optional<IconNames> iconFontNames;
  const LayerOptType type;
  const Factory factory;

  // In the current language.
  QString title() const { return titleKey_ ? S::current().*titleKey_ : fixedTitle_; }

 private:
  template <typename Icon>
  static std::optional<IconGlyph> glyphOf(const Icon& icon) {
    if constexpr (std::is_same_v<Icon, IconGlyph>) {
      return icon;
    } else if constexpr (std::is_same_v<Icon, IconNames>) {
      return std::nullopt;
    } else {
      QString text;
      QDebug(&text).noquote().nospace() << icon;
      throw std::invalid_argument(("unsupport type with " + text).toStdString());
    }
  }
  template <typename Icon>
  static std::optional<IconNames> iconNameOf(const Icon& icon) {
    if constexpr (std::is_same_v<Icon, IconNames>) return icon;
    return std::nullopt;
  }

  TitleKey titleKey_ = nullptr;
  QString fixedTitle_;
};

// What an operation is entered with: the host that enters it (null for a bare operation, as tests make), its
// target layer, the host's undo flags (which a history of the operation's own follows) and the host's repaint.
struct LayerOptContext {
  ProjectLayerOpt* host = nullptr;
  std::shared_ptr<Layer> layer;
  ProjectUndoFlags undoFlags;
  std::function<void()> repaint;
};

// How the host and the editor show an operation.
struct LayerOptFlags {
  // The editor keeps its undo and redo buttons while the operation runs.
  bool showMainUnredo = true;
  // The canvas bar offers a switch of paintOtherLayers.
  bool showLayersSwitch = false;
  // In allLayer display, the view focuses on the target layer on entry and on every refit.
  bool focusLayerOnInit = false;
  DisplayMode displayMode = DisplayMode::onlyLayer;
  // The canvas bar offers the mask-edit switch.
  bool enableMaskEdit = false;
  // bottomOpt shows the "Source" hold button.
  bool showSourceButton = false;
};

// The in-place display: the editor's undo and redo kept, the allLayer display focused on the layer and the layers
// switch offered (the other layers hidden until it is turned on).
inline constexpr LayerOptFlags kInPlaceFlags{
    .showMainUnredo = true, .showLayersSwitch = true, .focusLayerOnInit = true, .displayMode = DisplayMode::allLayer};

// An operation is made by its entry's factory, entered once (init, then afterInit from the subclass's init),
// and left once (leave), by cancel or apply. It changes the document only through apply's result (board
// resize records its own step there).
class LayerOpt : public GestureCall, public std::enable_shared_from_this<LayerOpt> {
 public:
  LayerOpt();
  ~LayerOpt() override;
  LayerOpt(const LayerOpt&) = delete;
  LayerOpt& operator=(const LayerOpt&) = delete;

  // The operation's own flags; the same through the operation's life unless its subclass says otherwise.
  virtual LayerOptFlags displayFlags() const { return {}; }
  DisplayMode displayMode() const { return displayFlags().displayMode; }

  // In allLayer display, the other visible layers are painted too (the canvas bar's switch).
  bool paintOtherLayers() const { return paintOtherLayers_; }
  void setPaintOtherLayers(bool on) { paintOtherLayers_ = on; }
  // The "Source" button is held: the operation paints the untouched layer.
  bool showSource() const { return showSource_; }
  void setShowSource(bool held) { showSource_ = held; }
  // The embedded mask editor (adjust, filters, blur), or none.
  const std::shared_ptr<LayerOptMaskEditor>& maskEditor() const { return maskEditor_; }
  // The operation's own history; while set, the project's undo and redo act on it.
  const std::shared_ptr<UnredoManager>& unredo() const { return unredo_; }
  // Asked before the project undoes or redoes a step of `unredo`; false refuses it (a gesture is open).
  virtual bool readyForUnredo() { return true; }
  // The entry the operation was made from; every operation sets it in its constructor.
  const std::shared_ptr<const LayerOptWidgetData>& optWidgetData() const { return optWidgetData_; }
  // The host that entered the operation, from init until leave; null outside. A mask editor has the host of the
  // operation it edits for.
  ProjectLayerOpt* host() const { return host_; }
  // The size of the host's canvas in view pixels; empty without a host.
  QSizeF canvasSize() const;
  // The undo flags the operation was entered with.
  const ProjectUndoFlags& undoFlags() const { return undoFlags_; }

  const std::shared_ptr<Layer>& targetlayer() const { return targetlayer_; }
  // Board space to view space: in allLayer display the board's own transform (panning moves the document's
  // view); in onlyLayer display a transform of the operation's own from layer space to view space. Null before
  // init.
  AffineTransform* boardAffine() const { return boardAffine_; }
  // Layer space to board space: the target layer's own transform; an identity of its own in onlyLayer display.
  const AffineTransform* layerAffine() const { return layerAffine_; }
  QSizeF imgSize() const { return imgSize_; }
  QSizeF boardSize() const { return boardSize_; }
  // Asks the host to repaint; does nothing before init and after leave.
  void repaint() const { repaint_(); }
  // The same, as a callback to hand on.
  const std::function<void()>& repaintCallback() const { return repaint_; }

  // Binds the operation to its host, layer and the board. Subclasses call it first, make their parts and end
  // with afterInit. Throws std::logic_error without a board or layer, and when entered a second time.
  virtual void init(const LayerOptContext& context);
  // Sets up the view transforms for displayMode.
  virtual void afterInit();
  // What the host calls when the operation is left: the host is gone first, then uninit runs.
  void leave();

  // Draws the target layer as the operation shows it, in the layer's place, through *boardAffine.
  virtual void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) = 0;
  // Handles, brushes and guides over the veil.
  virtual void paintEnd(CanvasPlus& canvas);
  // The layer that replaces the target, or none when nothing is replaced. A failure throws and changes nothing.
  virtual QCoro::Task<std::shared_ptr<Layer>> apply() = 0;

  // Views for the editor, made by the panels registered for the operation's kind (layer_opt_views.h); each
  // call makes a new view that the caller owns, or none when no panel library is present.
  virtual ViewPtr bottomOpt();
  virtual ViewPtr bottomWidget();
  virtual ViewPtr headerWidget();
  virtual ViewPtr canvasBottomMidWidget();

  const QRectF& imgRect() const { return imgRect_; }
  // Stores the rectangle once; a second store throws std::logic_error.
  virtual void setImgRect(const QRectF& rect);

  // Handles closer than this to the canvas edge count as out of reach.
  static constexpr double kHandleReach = 8;
  // When a point of `boardPoints` (board units, where the handles stand) lies out of reach, fits the view onto
  // their bounds less `margin` on each side; answers whether the view changed.
  bool keepInView(const std::vector<QPointF>& boardPoints, double margin);

  // Paints through a copy of another board transform (a rendering of the document at another size), putting
  // boardAffine back after. UI thread, like paint.
  void paintThrough(CanvasPlus& canvas, AffineTransform board, QSizeF boardSize, LayerDrawOpt drawOpt = {});

  // Default gestures pan and zoom the operation's view.
  bool onTap(const TapEvent& event) override;
  bool onDoubleTap(const TapEvent& event) override;
  bool onMoveStart(const MoveEvent& event) override;
  bool onMoveUpdate(const MoveEvent& event) override;
  bool onMoveEnd(const MoveEvent& event) override;
  bool onScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) override;
  bool onScaleUpdate(const ScaleEvent& event) override;
  bool onScaleEnd() override;
  bool onWheelScrollEvent(const PointerScrollEvent& event) override;

 protected:
  // Undoes what init made; operations that override it call the base. Late repaints do nothing afterwards.
  virtual void uninit();
  void setOptWidgetData(std::shared_ptr<const LayerOptWidgetData> entry) { optWidgetData_ = std::move(entry); }
  // A new history of the operation's own on the host's undo flags, kept as `unredo`; making it clears both
  // flags. Throws std::logic_error when the operation was entered without them.
  const std::shared_ptr<UnredoManager>& makeOwnHistory();
  // An operation that records into another's history (a mask editor).
  void setUnredo(std::shared_ptr<UnredoManager> history) { unredo_ = std::move(history); }
  void setMaskEditor(std::shared_ptr<LayerOptMaskEditor> editor) { maskEditor_ = std::move(editor); }
  // An operation that shows its layer through a transform of its own (after init, in allLayer display).
  void setLayerAffine(const AffineTransform* affine) { layerAffine_ = affine; }

  // The board the operation was entered on.
  std::shared_ptr<Layer> board_;
  // What the view's pan and pinch remember between events (view space).
  std::optional<QPointF> lastPosLayer;
  std::optional<QPointF> lastFocusPoint;
  std::optional<double> lastScaleValue;

 private:
  bool paintOtherLayers_ = false;
  bool showSource_ = false;
  std::shared_ptr<LayerOptMaskEditor> maskEditor_;
  std::shared_ptr<UnredoManager> unredo_;
  std::shared_ptr<const LayerOptWidgetData> optWidgetData_;
  ProjectLayerOpt* host_ = nullptr;
  ProjectUndoFlags undoFlags_;
  std::shared_ptr<Layer> targetlayer_;
  AffineTransform* boardAffine_ = nullptr;
  const AffineTransform* layerAffine_ = nullptr;
  QSizeF imgSize_;
  QSizeF boardSize_;
  std::function<void()> repaint_;

  AffineTransform ownBoardAffine_;
  AffineTransform ownLayerAffine_;
  bool entered_ = false;
  bool imgRectSet_ = false;
  QRectF imgRect_;
};

// What adjust, filters and blur need of their embedded mask editor; the cut-out operation provides it.
class LayerOptMaskEditor : public LayerOpt {
 public:
  // Set before init: the editor edits another operation's mask.
  bool isMaskEdit = false;
  // Set after init: paintToCanvas draws the layer image where the mask is clear instead of where it is opaque.
  bool isReverse = false;

  using LayerOpt::init;
  // Enters the editor on the host's context; its mask steps are recorded in `unredo`.
  virtual void init(const LayerOptContext& context, std::shared_ptr<UnredoManager> unredo) = 0;
  // Draws the target layer's image through the mask, on a canvas in layer space.
  virtual void paintToCanvas(QPainter& canvas, bool onlyMask = false) = 0;
};
