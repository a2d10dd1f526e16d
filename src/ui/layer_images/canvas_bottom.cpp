/*
 * Drives the strip along the canvas's bottom edge from the project's notifiers. A change of
 * layerOptNt throws away the contents of the centre and right boxes and builds new ones, while a
 * change in undo, redo or their visibility only refreshes the two buttons at the left. Both paths
 * end in place(), which sets the geometry of the boxes first and then cuts the widget mask from
 * it. Where the needed height may have changed, pin() runs before that, because it sizes the strip
 * inside its parent.
 */
#include "ui/layer_images/canvas_bottom.h"

#include <QHBoxLayout>
#include <QRegion>

#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/project/project.h"
#include "draw_engine/project/project_layer_opt.h"
#include "ui/common/icon_switch_button.h"
#include "ui/common/report.h"
#include "ui/common/round_icon_button.h"
#include "ui/layer_images/layers_panel.h"

UnredoButton::UnredoButton(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("UnredoButton"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The callbacks hold a bare pointer; project_ shares ownership, so the project outlives any
  // press on these buttons.
  Project* p = project_.get();
  undo_ = new RoundIconButton(
      IconGlyph::material(QStringLiteral("undo")),
      [p] {
        // Availability is read again at the press, so a click that comes when there is nothing to
        // undo ends here.
        if (!p->undoAbleNt->value()) return;
        detach(p->undo());
      },
      24, 4, std::nullopt, this);
  undo_->setObjectName(QStringLiteral("UndoButton"));
  redo_ = new RoundIconButton(
      IconGlyph::material(QStringLiteral("redo")),
      [p] {
        if (!p->redoAbleNt->value()) return;
        detach(p->redo());
      },
      24, 4, std::nullopt, this);
  redo_->setObjectName(QStringLiteral("RedoButton"));
  row->addWidget(undo_);
  row->addWidget(redo_);
  row->addStretch(1);

  undoListener_ = project_->undoAbleNt->addListener([this] { rebuild(); });
  redoListener_ = project_->redoAbleNt->addListener([this] { rebuild(); });
  shownListener_ = project_->showUnredoNt.addListener([this] { rebuild(); });
  rebuild();
}

UnredoButton::~UnredoButton() = default;

QSize UnredoButton::sizeHint() const { return QSize(CanvasBottom::kBoxWidth, CanvasBottom::kUnredoHeight); }

void UnredoButton::rebuild() {
  const bool shown = project_->showUnredoNt.value();
  undo_->setVisible(shown);
  redo_->setVisible(shown);
  undo_->setEnabled(project_->undoAbleNt->value());
  redo_->setEnabled(project_->redoAbleNt->value());
  undo_->update();
  redo_->update();
  // The strip's mask is cut from the visible buttons, so hiding or showing them needs a new
  // placement. The cast also succeeds while CanvasBottom's constructor is creating this widget;
  // place() then returns early because its boxes are still null.
  if (auto* strip = dynamic_cast<CanvasBottom*>(parentWidget())) strip->place();
}

CanvasBottom::CanvasBottom(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("CanvasBottom"));
  unredo_ = new UnredoButton(project_, this);
  unredo_->setFixedSize(kBoxWidth, kUnredoHeight);
  middle_ = new QWidget(this);
  middle_->setObjectName(QStringLiteral("CanvasBottomMiddle"));
  right_ = new QWidget(this);
  right_->setObjectName(QStringLiteral("CanvasBottomRight"));
  auto* rightRow = new QHBoxLayout(right_);
  rightRow->setContentsMargins(0, 0, 0, 0);
  rightRow->setSpacing(0);
  rightRow->addStretch(1);
  auto* middleRow = new QHBoxLayout(middle_);
  middleRow->setContentsMargins(0, 0, 0, 0);
  middleRow->setSpacing(0);

  optListener_ = project_->layerOptNt.addListener([this] { rebuild(); });
  rebuild();
}

CanvasBottom::~CanvasBottom() {
  // the panel of the toggle lives in the parent: it goes first
  delete layersCtrl_.data();
}

// Replaces the contents of the right and centre boxes to suit the operation now in layerOptNt. Old
// widgets are hidden at once, which takes them out of the layouts' size hints and out of the mask,
// although they are destroyed only later.
void CanvasBottom::rebuild() {
  auto* rightRow = static_cast<QHBoxLayout*>(right_->layout());
  auto* middleRow = static_cast<QHBoxLayout*>(middle_->layout());
  // a press inside one of these may have started this rebuild: they go on a later turn
  auto retire = [](QWidget* w) {
    if (!w) return;
    w->hide();
    w->deleteLater();
  };
  // The panel is a child of the strip's parent, not of the toggle, so hiding the toggle alone
  // would leave it on the screen.
  if (layersCtrl_ && layersCtrl_->panel()) layersCtrl_->panel()->hide();
  retire(layersCtrl_);
  retire(maskSwitch_);
  retire(layersSwitch_);
  retire(middleContent_);
  // Deletion is deferred, so the QPointers would keep pointing at the retired widgets for now.
  // Clearing them by hand makes the accessors and place() see only what is built below.
  layersCtrl_ = nullptr;
  maskSwitch_ = nullptr;
  layersSwitch_ = nullptr;
  middleContent_ = nullptr;

  const std::shared_ptr<LayerOpt> op = project_->layerOptNt.value();
  if (!op) {
    layersCtrl_ = new LayersCtrlWidget(project_, parentWidget(), right_);
    rightRow->addWidget(layersCtrl_, 0, Qt::AlignRight | Qt::AlignBottom);
    layersCtrl_->show();
  } else {
    const LayerOptFlags flags = op->displayFlags();
    if (flags.enableMaskEdit) {
      Project* p = project_.get();
      maskSwitch_ = new IconSwitchButton(
          IconGlyph::material(QStringLiteral("switch_access_shortcut")),
          IconGlyph::material(QStringLiteral("switch_access_shortcut")), false, &project_->maskEditModeNt,
          [p](bool on) { p->setMaskEditMode(on); }, right_);
      maskSwitch_->setObjectName(QStringLiteral("MaskEditSwitch"));
      rightRow->addWidget(maskSwitch_, 0, Qt::AlignRight | Qt::AlignBottom);
      maskSwitch_->show();
    }
    if (flags.showLayersSwitch) {
      // The switch must not keep the operation alive. Toggled after the operation is gone, it
      // finds lock() null and does nothing.
      const std::weak_ptr<LayerOpt> weak = op;
      layersSwitch_ = new IconSwitchButton(
          IconGlyph::material(QStringLiteral("layers")), IconGlyph::material(QStringLiteral("layers")), false, nullptr,
          [weak](bool on) {
            if (auto o = weak.lock()) {
              o->setPaintOtherLayers(on);
              o->repaint();
            }
          },
          right_);
      layersSwitch_->setObjectName(QStringLiteral("LayersSwitch"));
      rightRow->addWidget(layersSwitch_, 0, Qt::AlignRight | Qt::AlignBottom);
      layersSwitch_->show();
    }
    // release() gives up the operation's ownership; setParent() then hands the widget to middle_.
    // An operation may have no middle view, which leaves the centre box empty.
    middleContent_ = op->canvasBottomMidWidget().release();
    if (middleContent_) {
      middleContent_->setParent(middle_);
      middleRow->addWidget(middleContent_, 0, Qt::AlignCenter);
      middleContent_->show();
    }
  }
  // Added to a shown strip, a widget would only show on a later turn: shown now, the strip measures it now.
  pin();
}

// The strip is as high as its tallest box and never lower than the undo row. With a right box of
// 54 and an empty centre, the hint is 330 × 54.
QSize CanvasBottom::sizeHint() const {
  int h = kUnredoHeight;
  h = std::max(h, right_->sizeHint().height());
  h = std::max(h, middle_->sizeHint().height());
  return QSize(3 * kBoxWidth, h);
}

void CanvasBottom::resizeEvent(QResizeEvent*) { place(); }

bool CanvasBottom::event(QEvent* e) {
  // a box's content changed its size or visibility
  if (e->type() == QEvent::LayoutRequest) pin();
  return QWidget::event(e);
}

// The layouts are activated first so that the size hints read below already count widgets just
// added or hidden. In a parent of 400 × 600 with a needed height of 40, the strip goes to x 4, y
// 556, 392 wide. A parent narrower than 8 gives width 0, not a negative one.
void CanvasBottom::pin() {
  for (QWidget* box : {middle_, right_}) {
    if (box && box->layout()) box->layout()->activate();
  }
  if (QWidget* host = parentWidget()) {
    const int h = sizeHint().height();
    const QRect to(kInset, host->height() - kInset - h, std::max(0, host->width() - 2 * kInset), h);
    if (geometry() != to) setGeometry(to);
    raise();
  }
  // Called even when the geometry stayed the same: no resize event comes then, yet the contents
  // may have changed and the mask with them.
  place();
}

void CanvasBottom::place() {
  // Listeners and events can reach this before the constructor has made all three boxes.
  if (!unredo_ || !middle_ || !right_) return;
  const int h = height();
  unredo_->setGeometry(0, h - kUnredoHeight, kBoxWidth, kUnredoHeight);
  const QSize mid = middle_->sizeHint();
  const int midH = std::min(h, std::max(0, mid.height()));
  // The boxes stand on the bottom edge. In a strip 392 wide the centre box starts at 141 and the
  // right one at 282; below a width of 330 neighbouring boxes overlap.
  middle_->setGeometry((width() - kBoxWidth) / 2, h - midH, kBoxWidth, midH);
  const int rightH = std::min(h, right_->sizeHint().height());
  right_->setGeometry(width() - kBoxWidth, h - rightH, kBoxWidth, rightH);
  // only the three boxes' contents take input; the canvas answers everywhere else
  QRegion region;
  for (QWidget* box : {static_cast<QWidget*>(unredo_), middle_, right_}) {
    // laid out now: a box not yet shown would move its children only when shown, after the mask is made
    if (box->layout()) box->layout()->setGeometry(box->rect());
    for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // isVisibleTo() asks whether the widget would show if its box did, so the mask comes out
      // right even before the strip itself is shown.
      if (w->isVisibleTo(box)) region += QRect(box->mapTo(this, w->geometry().topLeft()), w->size());
    }
  }
  // Qt takes an empty region as no mask at all, which would let the whole strip catch input. One
  // pixel stands in for "nothing".
  setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
  if (layersCtrl_) layersCtrl_->placePanel();
}
