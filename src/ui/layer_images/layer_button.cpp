/*
 * Draws one layer's thumbnail and turns clicks and keys into selecting the layer or opening its
 * menu. The button is bound to an index, not to a layer: the layer is looked up in the project at
 * each use, while a weak pointer remembers which one the listeners belong to. After layers are
 * added, removed or moved, setIndex() must be called to bind the listeners again. The menu's steps
 * are guarded separately, since the list can change while the menu is open.
 */
#include "ui/layer_images/layer_button.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "draw_engine/project/project.h"
#include "texts/s.h"
#include "threads/detach.h"
#include "ui/common/app_theme.h"
#include "ui/common/focus_ring.h"
#include "ui/common/popup_menu_warp.h"
#include "ui/common/report.h"
#include "ui/layer_images/layer_meta.h"

LayerButton::LayerButton(std::shared_ptr<Project> project, int index, QWidget* parent)
    : QWidget(parent), project_(std::move(project)), index_(index) {
  setObjectName(QStringLiteral("LayerButton"));
  setCursor(Qt::PointingHandCursor);
  // the keyboard reaches it by Tab; a click leaves the focus where it was
  setFocusPolicy(Qt::TabFocus);
  // the ring inside the current layer's border, which has the ring's colour
  markAsFocusRingControl(this, 3.0 / kSide);
  // Each button repaints when the current layer changes, since both the one that gains the
  // coloured border and the one that loses it must be redrawn.
  currentListener_ = project_->addCurrentLayerListener([this] { update(); });
  listen();
}

LayerButton::~LayerButton() = default;

void LayerButton::setIndex(int index) {
  // An equal index is not enough to stop: after the layer at 2 is deleted, index 2 holds the
  // former layer 3, and the listeners must move to it.
  if (index == index_ && layer() == layer_.lock()) return;
  index_ = index;
  listen();
  // The height depends on the index: 54 for 0 and 1, 59 from 2 on.
  updateGeometry();
  update();
}

void LayerButton::listen() {
  // The old handles go first, so an index without a layer leaves no listener on the previous one.
  thumbnailListener_.reset();
  visibilityListener_.reset();
  lockListener_.reset();
  const auto l = layer();
  layer_ = l;
  if (!l) return;
  // Attached before ensureThumbnail(), so a thumbnail that arrives during that call is not missed.
  thumbnailListener_ = l->addThumbnailListener([this] { update(); });
  l->ensureThumbnail();
  visibilityListener_ = l->addVisibilityListener([this] { update(); });
  lockListener_ = l->addLockListener([this] { update(); });
}

std::shared_ptr<Layer> LayerButton::layer() const {
  // Layers may have been removed since the index was set; a stale index gives null instead of
  // reading past the end.
  if (index_ < 0 || index_ >= int(project_->layers().size())) return nullptr;
  return project_->layers()[size_t(index_)];
}

bool LayerButton::isCurrent() const { return project_->curLayerIndexNt().value() == index_; }

QColor LayerButton::borderColor() const {
  return isCurrent() ? AppTheme::colors().primary : palette().color(QPalette::Window);
}

QString LayerButton::markName() const {
  const auto l = layer();
  if (!l) return {};
  // Hidden comes before locked: a layer that is both shows only the hidden mark.
  if (!l->visibility()) return QStringLiteral("visibility_off");
  if (l->lock()) return QStringLiteral("lock");
  return {};
}

QSize LayerButton::sizeHint() const { return QSize(kSide, heightFor(index_)); }

void LayerButton::paintEvent(QPaintEvent*) {
  const auto l = layer();
  if (!l) return;
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  // drawn in the button's own 54-pixel units, so that a list can draw it larger
  const double unit = width() / double(kSide);
  p.scale(unit, unit);
  // The painted box is always square. From index 2 on the widget is higher than that, and the gap
  // below stays unpainted.
  const QRectF box(0, 0, kSide, kSide);
  QPainterPath clip;
  clip.addRoundedRect(box, 6, 6);

  p.save();
  p.setClipPath(clip);
  p.fillRect(box, palette().color(QPalette::Window));
  const QImage thumb = l->thumbnail();
  if (!thumb.isNull()) p.drawImage(box, thumb);
  const QString mark = markName();
  if (!mark.isEmpty()) {
    p.setCompositionMode(QPainter::CompositionMode_Darken);
    p.fillRect(box, QColor::fromRgba(0x52000000));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  p.restore();

  p.setPen(QPen(borderColor(), 3));
  p.setBrush(Qt::NoBrush);
  // A pen 3 wide reaches 1.5 to each side of its path. Moving the path in by 1.5 puts the border's
  // outer edge on the box, and its radius shrinks likewise from 6 to 4.5.
  p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 4.5, 4.5);

  if (!mark.isEmpty()) {
    const QRectF markRect(box.center().x() - 13.5, box.center().y() - 13.5, 27, 27);
    paintIconGlyph(p, markRect, IconGlyph::material(mark), withAlpha(AppTheme::colors().background, 180));
  }
}

void LayerButton::mousePressEvent(QMouseEvent* e) {
  pressed_ = e->button() == Qt::LeftButton;
  e->accept();
}

void LayerButton::mouseReleaseEvent(QMouseEvent* e) {
  // A tap needs both press and release of the left button, the release within the widget; dragging
  // off before letting go cancels it.
  const bool tap = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  e->accept();
  if (tap) onTap();
}

void LayerButton::mouseDoubleClickEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  // the board's button refits the board while the board is current
  if (index_ == 0 && isCurrent()) {
    project_->setDrawBoardDisplaySize(std::nullopt);
    project_->repaint();
    // The first click's release has already cleared pressed_, so the release still to come is not
    // taken as a tap.
    return;
  }
  // a double click elsewhere is a second press
  pressed_ = true;
}

void LayerButton::keyPressEvent(QKeyEvent* e) {
  if (isActivationKey(*e)) {
    e->accept();
    onTap();
    return;
  }
  if (e->key() == Qt::Key_Menu && index_ > 0 && layer()) {
    e->accept();
    // The menu key works on any layer above the board and first makes it current, as a first tap
    // would.
    if (!isCurrent()) project_->setCurrentLayer(index_);
    openMenu();
    return;
  }
  QWidget::keyPressEvent(e);
}

// The first tap selects a layer and a tap on the current one opens its menu. The board at index 0
// is only ever selected.
void LayerButton::onTap() {
  if (!layer()) return;
  if (index_ == 0 || !isCurrent()) {
    project_->setCurrentLayer(index_);
    return;
  }
  openMenu();
}

// Repeats the conditions and order of openMenu(), so a change to the entries must be made in both.
// With the board and one layer there are five entries; a third layer in the list adds Merge.
std::vector<QString> LayerButton::menuTexts() const {
  const S& s = S::current();
  const auto l = layer();
  if (!l || index_ == 0) return {};
  std::vector<QString> texts{s.Copy, l->visibility() ? s.Hide : s.Show, l->lock() ? s.Unlock : s.Lock, s.Focus};
  if (project_->layers().size() > 2) texts.push_back(s.Merge);
  texts.push_back(s.Delete);
  return texts;
}

void LayerButton::openMenu() {
  if (menu_) return;
  const auto l = layer();
  if (!l) return;
  const S& s = S::current();
  // Index and states are copied now because they can change while the menu is open. Each step then
  // does what its label said: "Hide" hides, even if the layer was hidden meanwhile.
  const int index = index_;
  const bool visible = l->visibility(), locked = l->lock();
  // the layer the menu was made for: a step chosen later acts only while it still stands at the index
  const std::weak_ptr<Layer> target = l;
  const std::shared_ptr<Project> project = project_;
  auto still = [project, index, target] {
    // If the layer has been destroyed, lock() gives null, which matches no live layer, so the step
    // does nothing. The same holds if the layer has moved to another index.
    return index < int(project->layers().size()) && project->layers()[size_t(index)] == target.lock();
  };
  std::vector<PopupMenuWarpItem> items;
  items.push_back({layerIcon("content_copy"), s.Copy, std::nullopt, [still, project, index](QWidget*) {
                     if (still()) project->copyLayer(index);
                   }});
  items.push_back({layerIcon(visible ? "visibility_off" : "visibility"), visible ? s.Hide : s.Show, std::nullopt,
                   [still, project, index, visible](QWidget*) {
                     if (still()) project->setLayerVisibility(index, !visible);
                   }});
  items.push_back({layerIcon(locked ? "no_encryption" : "lock_outline"), locked ? s.Unlock : s.Lock, std::nullopt,
                   [still, project, index, locked](QWidget*) {
                     if (still()) project->setLayerLock(index, !locked);
                   }});
  items.push_back({layerIcon("center_focus_strong"), s.Focus, std::nullopt, [still, project, index](QWidget*) {
                     if (still()) project->focusLayer(index);
                   }});
  if (project->layers().size() > 2) {
    // A layer merges with the one below it, so 3 goes with 2. Below index 1 lies the board, so
    // that layer takes 2, the one above, and gets the upward icon.
    const int other = index == 1 ? 2 : index - 1;
    items.push_back(
        {layerIcon(index == 1 ? "upload" : "get_app"), s.Merge, std::nullopt, [still, project, index, other](QWidget*) {
           if (!still()) return;
           detach(mergeLayersReported(project, index, other));
         }});
  }
  items.push_back({layerIcon("delete_forever"), s.Delete, std::nullopt, [still, project, index](QWidget*) {
                     if (!still()) return;
                     detach(project->deleteLayer(index));
                   }});
  menu_ = buildPopupMenu(items, this, this);
  menu_->setObjectName(QStringLiteral("LayerMenu"));
  QMenu* menu = menu_;
  // Qt hides a menu before it triggers the chosen action, so deleting it right here would destroy
  // that action too early. Once the menu is deleted, menu_ becomes null and a new one can open.
  connect(menu, &QMenu::aboutToHide, menu, [menu] { menu->deleteLater(); });
  menu->popup(mapToGlobal(QPoint(-60, -6)));
}
