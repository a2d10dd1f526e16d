/*
 * Puts the painted canvas and the bottom strip on top of each other in a stack, with the running
 * operation's header below the stack. Input travels from the gesture detector straight to the
 * project, whose repaint listener then asks the canvas for a new frame. Each frame also publishes
 * the canvas size through a shared notifier. Changes of operation or mask mode replace only the
 * header; the canvas and strip live as long as the area.
 */
#include "ui/layer_images/editor_main_area.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "draw_engine/project/project.h"
#include "ui/common/app_theme.h"
#include "ui/common/gesture_x_detector.h"
#include "ui/layer_images/canvas_bottom.h"

// One notifier serves the whole process, created at the first call. With several canvases it would
// hold the size of whichever painted last.
Notifier<QSizeF>& canvasSizeNt() {
  static Notifier<QSizeF> size{QSizeF(256, 256)};
  return size;
}

EditorPainter::EditorPainter(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("EditorPainter"));
  // the painting covers every pixel: no background erase before it
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without this attribute Qt sends the widget no touch events, only mouse events made from them.
  setAttribute(Qt::WA_AcceptTouchEvents);
  setMouseTracking(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(32, 32);

  detector_ = new XGestureDetector(this);
  // The handlers hold a bare pointer; project_ keeps the project alive as long as this widget
  // takes input. Their results go back to the detector unchanged.
  Project* p = project_.get();
  detector_->onTap = [p](const TapEvent& e) { return p->onTap(e); };
  detector_->onDoubleTap = [p](const TapEvent& e) { return p->onDoubleTap(e); };
  detector_->onMoveStart = [p](const MoveEvent& e) { return p->onMoveStart(e); };
  detector_->onMoveUpdate = [p](const MoveEvent& e) { return p->onMoveUpdate(e); };
  detector_->onMoveEnd = [p](const MoveEvent& e) { return p->onMoveEnd(e); };
  detector_->onScaleStart = [p](QPointF focal, QPointF first, QPointF second) {
    return p->onScaleStart(focal, first, second);
  };
  detector_->onScaleUpdate = [p](const ScaleEvent& e) { return p->onScaleUpdate(e); };
  detector_->onScaleEnd = [p] { return p->onScaleEnd(); };
  // desktop systems: every wheel turn goes to the project
  detector_->onWheelScrollEvent = [p](const PointerScrollEvent& e) { return p->onWheelScrollEvent(e); };

  // a rough frame is painted in full once the canvas holds still
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleMs);
  connect(settle_, &QTimer::timeout, this, [this] { update(); });
  repaintListener_ = project_->addRepaintListener([this] { update(); });
}

EditorPainter::~EditorPainter() = default;

void EditorPainter::paintEvent(QPaintEvent*) {
  const QSizeF size(width(), height());
  // written only on a real change, so painting does not wake the listeners every frame
  if (canvasSizeNt().value() != size) canvasSizeNt().set(size);
  QPainter painter(this);
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  project_->paintToWidget(&painter, size, AppTheme::colors().secondaryContainer);
  ++paintCount_;
  // start() restarts a timer that is already running, so during a stream of rough frames the extra
  // update comes only 120 ms after the last one. Should that frame be rough too, the wait begins
  // again.
  if (project_->lastFrameRough()) settle_->start();
}

// The canvas filling the area and the strip pinned to its bottom edge, inset 4 at the left, right and bottom.
class EditorMainArea::Stack : public QWidget {
 public:
  Stack(EditorMainArea* area) : QWidget(area), area_(area) { setObjectName(QStringLiteral("EditorCanvasStack")); }

  // The canvas fills the stack and the strip lies over part of it, which a box layout could not
  // do. pin() also raises the strip, so it stays above the canvas.
  void place() {
    if (area_->canvas_) area_->canvas_->setGeometry(rect());
    if (area_->strip_) area_->strip_->pin();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  bool event(QEvent* e) override {
    // A child's changed size hint arrives here as a layout request, since the stack has no layout
    // of its own to answer it.
    if (e->type() == QEvent::LayoutRequest) place();
    return QWidget::event(e);
  }

 private:
  EditorMainArea* area_;
};

EditorMainArea::EditorMainArea(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  if (!project_) throw std::logic_error("EditorMainArea: no open project");
  setObjectName(QStringLiteral("EditorMainArea"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  stack_ = new Stack(this);
  stack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  canvas_ = new EditorPainter(project_, stack_);
  strip_ = new CanvasBottom(project_, stack_);
  column->addWidget(stack_, 1);

  optListener_ = project_->layerOptNt.addListener([this] { rebuild(); });
  maskListener_ = project_->maskEditModeNt.addListener([this] { rebuild(); });
  rebuild();
}

EditorMainArea::~EditorMainArea() = default;

// Replaces the header for the current operation and mask mode. The old one leaves the layout at
// once but is destroyed on a later turn, because one of its own controls may have started this
// rebuild.
void EditorMainArea::rebuild() {
  if (header_) {
    layout()->removeWidget(header_);
    header_->hide();
    header_->deleteLater();
    header_ = nullptr;
  }
  if (project_->isInLayerOpt()) {
    header_ = project_->layerOptHeaderWidget().release();
    if (!header_) header_ = new QWidget;
    // A name the operation gave its header is kept; only a nameless one gets the default.
    header_->setObjectName(header_->objectName().isEmpty() ? QStringLiteral("LayerOptHeader") : header_->objectName());
    header_->setParent(this);
    // Stretch 0 against the stack's 1: the header takes the height it asks for and the canvas gets
    // the rest.
    static_cast<QVBoxLayout*>(layout())->addWidget(header_, 0);
    header_->show();
  }
  // Places the children within the stack's present rect; when the header later changes the stack's
  // height, its resize event places them again.
  stack_->place();
}
