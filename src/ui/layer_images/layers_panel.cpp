#include "ui/layer_images/layers_panel.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <exception>

#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/loading_overlay.h"
#include "ui/common/pickers.h"
#include "ui/common/popup_menu_warp.h"
#include "ui/common/report.h"
#include "ui/common/round_icon_button.h"
#include "ui/common/scroll_view_tips.h"
#include "ui/layer_images/editor_main_area.h"
#include "utils/log.h"

namespace {

IconGlyph icon(const char* name) { return IconGlyph::material(QString::fromLatin1(name)); }

QString messageOf(const std::exception& e) {
  const QString m = QString::fromUtf8(e.what());
  return m.isEmpty() ? S::current().unknownError : m;
}

// The list keeps its scroll offset while the panel is closed and opened again.
int& savedListOffset() {
  static int offset = 0;
  return offset;
}

// Recolours a layer after another one; the overlay stays up until the colour transfer has ended either way.
QCoro::Task<void> harmonizeWithOverlay(std::shared_ptr<Project> project, int referenceIndex, int index) {
  LoadingOverlay::show(S::current().Running + QStringLiteral("..."));
  QString failure;
  try {
    auto work = project->harmonizeLayer(referenceIndex, index);
    co_await std::move(work);
  } catch (const std::exception& e) {
    failure = messageOf(e);
  }
  LoadingOverlay::dismiss();
  if (!failure.isEmpty()) reportFailure(failure);
}

// Merges two layers; a merge that fails or is refused is shown.
QCoro::Task<void> mergeReported(std::shared_ptr<Project> project, int first, int second) {
  try {
    auto merge = project->mergerLayer(first, second);
    if (co_await std::move(merge)) co_return;
  } catch (...) {
    reportFailure(std::current_exception());
    co_return;
  }
  reportFailure(S::current().layers_not_merged);
}

}  // namespace

// ---- kinds and actions

const std::map<LayerType, LayerMeta>& layerMetaList() {
  // Made again on each call, so that the labels follow the language.
  static std::map<LayerType, LayerMeta> table;
  table = [] {
    const S& s = S::current();
    std::map<LayerType, LayerMeta> t;
    t[LayerType::board] = LayerMeta{s.board, icon("note_alt"), {}};
    t[LayerType::image] = LayerMeta{s.image, icon("image"), [](QWidget* context) { onAddImage(context); }};
    t[LayerType::color] = LayerMeta{s.color, icon("palette"),
                                    [](QWidget* context) { onAddFilling(context, AppTheme::colors().primary); }};
    return t;
  }();
  return table;
}

QCoro::Task<void> onAddImage(QWidget* context) {
  Q_UNUSED(context);
  std::optional<PickedFile> file;
  try {
    auto pick = pickerImage();
    file = co_await std::move(pick);
  } catch (const std::exception& e) {
    reportFailure(messageOf(e));
    co_return;
  }
  if (!file) co_return;
  LoadingOverlay::show(S::current().Loading);
  QString failure;
  try {
    auto decode = readPickedPicture(*file);
    const PictureRead picture = co_await std::move(decode);
    if (!picture.image) {
      failure = pictureFailureText(file->path(), picture);
    } else if (gCurrentProject) {
      auto add = addImageToProject(*picture.image);
      co_await std::move(add);
    }
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("image layer not added: %1").arg(messageOf(e)));
    failure = messageOf(e);
  }
  LoadingOverlay::dismiss();
  if (!failure.isEmpty()) reportFailure(failure);
}

QCoro::Task<void> onAddFilling(QWidget* context, QColor startColor) {
  std::optional<QColor> color;
  try {
    auto pick = pickerColor(context, startColor);
    color = co_await std::move(pick);
  } catch (const std::exception& e) {
    reportFailure(messageOf(e));
    co_return;
  }
  if (!color || !gCurrentProject) co_return;
  auto add = addColorToProject(*color);
  co_await std::move(add);
}

void onCopyLayer(QWidget*, int index) {
  if (gCurrentProject) gCurrentProject->copyLayer(index);
}

// ---- layer button

LayerButton::LayerButton(std::shared_ptr<Project> project, int index, QWidget* parent)
    : QWidget(parent), project_(std::move(project)), index_(index) {
  setObjectName(QStringLiteral("LayerButton"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::ClickFocus);
  currentListener_ = project_->curLayerIndexNt.addListener([this] { update(); });
  listen();
}

LayerButton::~LayerButton() = default;

void LayerButton::setIndex(int index) {
  if (index == index_ && layer() == layer_.lock()) return;
  index_ = index;
  listen();
  updateGeometry();
  update();
}

void LayerButton::listen() {
  thumbnailListener_.reset();
  visibilityListener_.reset();
  lockListener_.reset();
  const auto l = layer();
  layer_ = l;
  if (!l) return;
  thumbnailListener_ = l->thumbnail.addListener([this] { update(); });
  l->ensureThumbnail();
  visibilityListener_ = l->visibilityNf.addListener([this] { update(); });
  lockListener_ = l->lockNf.addListener([this] { update(); });
}

std::shared_ptr<Layer> LayerButton::layer() const {
  if (index_ < 0 || index_ >= int(project_->layers().size())) return nullptr;
  return project_->layers()[size_t(index_)];
}

bool LayerButton::isCurrent() const { return project_->curLayerIndexNt.value() == index_; }

QColor LayerButton::borderColor() const {
  return isCurrent() ? AppTheme::colors().primary : palette().color(QPalette::Window);
}

QString LayerButton::markName() const {
  const auto l = layer();
  if (!l) return {};
  if (!l->visibility()) return QStringLiteral("visibility_off");
  if (l->lock()) return QStringLiteral("lock");
  return {};
}

QSize LayerButton::sizeHint() const { return QSize(kSide, kSide + (index_ >= 2 ? kGap : 0)); }

void LayerButton::paintEvent(QPaintEvent*) {
  const auto l = layer();
  if (!l) return;
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  // drawn in the button's own 54-pixel units, so that a list can draw it larger
  const double unit = width() / double(kSide);
  p.scale(unit, unit);
  const QRectF box(0, 0, kSide, kSide);
  QPainterPath clip;
  clip.addRoundedRect(box, 6, 6);

  p.save();
  p.setClipPath(clip);
  p.fillRect(box, palette().color(QPalette::Window));
  const QImage thumb = l->thumbnail.value();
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
    return;
  }
  // a double click elsewhere is a second press
  pressed_ = true;
}

void LayerButton::onTap() {
  if (!layer()) return;
  if (index_ == 0 || !isCurrent()) {
    project_->setCurrentLayer(index_);
    return;
  }
  openMenu();
}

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
  const int index = index_;
  const bool visible = l->visibility(), locked = l->lock();
  // the layer the menu was made for: a step chosen later acts only while it still stands at the index
  const std::weak_ptr<Layer> target = l;
  const std::shared_ptr<Project> project = project_;
  auto still = [project, index, target] {
    return index < int(project->layers().size()) && project->layers()[size_t(index)] == target.lock();
  };
  std::vector<PopupMenuWarpItem> items;
  items.push_back({icon("content_copy"), s.Copy, std::nullopt, [still, index](QWidget* ctx) {
                     if (still()) onCopyLayer(ctx, index);
                   }});
  items.push_back({icon(visible ? "visibility_off" : "visibility"), visible ? s.Hide : s.Show, std::nullopt,
                   [still, project, index, visible](QWidget*) {
                     if (still()) project->setLayerVisibility(index, !visible);
                   }});
  items.push_back({icon(locked ? "no_encryption" : "lock_outline"), locked ? s.Unlock : s.Lock, std::nullopt,
                   [still, project, index, locked](QWidget*) {
                     if (still()) project->setLayerLock(index, !locked);
                   }});
  items.push_back({icon("center_focus_strong"), s.Focus, std::nullopt, [still, project, index](QWidget*) {
                     if (still()) project->focusLayer(index);
                   }});
  if (project->layers().size() > 2) {
    const int other = index == 1 ? 2 : index - 1;
    items.push_back(
        {icon(index == 1 ? "upload" : "get_app"), s.Merge, std::nullopt, [still, project, index, other](QWidget*) {
           if (!still()) return;
           mergeReported(project, index, other);
         }});
  }
  items.push_back({icon("delete_forever"), s.Delete, std::nullopt, [still, project, index](QWidget*) {
                     if (!still()) return;
                     auto remove = project->deleteLayer(index);
                     Q_UNUSED(remove);
                   }});
  menu_ = buildPopupMenu(items, this, this);
  menu_->setObjectName(QStringLiteral("LayerMenu"));
  QMenu* menu = menu_;
  connect(menu, &QMenu::aboutToHide, menu, [menu] { menu->deleteLater(); });
  menu->popup(mapToGlobal(QPoint(-60, -6)));
}

// ---- layer list

LayerList::LayerList(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("LayerList"));
  DragSortCallbacks callbacks;
  callbacks.onReorder = [this](int o, int m) { onReorder(o, m); };
  callbacks.onDragEnd = [this](int d, std::optional<int> t, QPointF p) { return onDragEnd(d, t, p); };
  callbacks.onReorderStart = [this](int) {
    merging_ = false;
    skipReorder_ = false;
  };
  callbacks.proxyDecorator = [this](QPainter& painter, const QPixmap& picture, const QRectF& rect, int, double lift) {
    const double scale = merging_ ? 1.0 : 1 + 0.2 * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(lift);
    const QPointF c = rect.center();
    const QRectF r(c.x() - rect.width() * scale / 2, c.y() - rect.height() * scale / 2, rect.width() * scale,
                   rect.height() * scale);
    painter.drawPixmap(r, picture, picture.rect());
    return true;
  };
  view_ = new DragSortListView(callbacks);
  // room for the merge target, which grows to 1.2 times its size
  view_->setFixedWidth(kWidth + 12);
  tips_ = new ScrollViewTips(view_, this);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(tips_);
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [](int v) { savedListOffset() = v; });
  rebuild();
}

LayerList::~LayerList() = default;

void LayerList::rebuild() {
  const auto& layers = project_->layers();
  const int n = int(layers.size());
  std::vector<QWidget*> children;
  std::map<const Layer*, QPointer<DragSortDelayedStartListener>> kept;
  for (int i = n - 1; i >= 1; --i) {
    const Layer* key = layers[size_t(i)].get();
    const int item = n - 1 - i;
    QPointer<DragSortDelayedStartListener> wrapper;
    if (auto it = items_.find(key); it != items_.end() && it->second) wrapper = it->second;
    if (wrapper) {
      static_cast<LayerButton*>(wrapper->child())->setIndex(i);
      wrapper->setIndex(item);
    } else {
      wrapper = new DragSortDelayedStartListener(new LayerButton(project_, i), item, true);
    }
    kept[key] = wrapper;
    children.push_back(wrapper);
  }
  items_ = std::move(kept);
  view_->setChildren(children);
  view_->verticalScrollBar()->setValue(savedListOffset());
  tips_->refresh();
  updateGeometry();
}

LayerButton* LayerList::buttonFor(int layerIndex) const {
  if (layerIndex < 1 || layerIndex >= int(project_->layers().size())) return nullptr;
  const auto it = items_.find(project_->layers()[size_t(layerIndex)].get());
  if (it == items_.end() || !it->second) return nullptr;
  return static_cast<LayerButton*>(it->second->child());
}

QSize LayerList::sizeHint() const { return view_->sizeHint(); }

void LayerList::onReorder(int o, int m) {
  if (skipReorder_) {
    skipReorder_ = false;
    return;
  }
  const int L = int(project_->layers().size()) - 1;
  const int from = L - o;
  int to = L - m;
  if (to < from) to += 1;
  const int c = project_->curLayerIndexNt.value();
  if (!project_->moveLayer(from, to)) return;
  int next = c;
  if (from == c) {
    next = to;
  } else if (from < c && c <= to) {
    next = c - 1;
  } else if (to <= c && c < from) {
    next = c + 1;
  }
  project_->setCurrentLayer(next);
}

QCoro::Task<DragItemEndActions> LayerList::onDragEnd(int d, std::optional<int> t, QPointF topLeft) {
  if (!t) co_return DragItemEndActions::continueAnimation;
  merging_ = true;
  const std::shared_ptr<Project> project = project_;
  const int L = int(project->layers().size()) - 1;
  const int dragged = L - d, target = L - *t;
  const S& s = S::current();
  std::vector<PopupMenuWarpItem> items{
      {icon(dragged < target ? "upload" : "get_app"), s.Merge, s.Merge, {}},
      {icon("storm"), s.Harmonize, s.Harmonize, {}},
  };
  QPointer<LayerList> self(this);
  auto ask = showPopupMenu(this, items, topLeft.toPoint());
  const std::optional<QString> chosen = co_await std::move(ask);
  if (!chosen) co_return DragItemEndActions::continueAnimation;
  if (self) self->skipReorder_ = true;
  // the layers the menu was opened for must still stand where they stood
  if (int(project->layers().size()) - 1 != L) co_return DragItemEndActions::continueAnimation;
  if (*chosen == s.Merge) {
    auto merge = mergeReported(project, dragged, target);
    co_await std::move(merge);
  } else if (*chosen == s.Harmonize) {
    auto run = harmonizeWithOverlay(project, target, dragged);
    Q_UNUSED(run);
  }
  co_return DragItemEndActions::continueAnimation;
}

// ---- panel

namespace {

// The primary-coloured square with the add icon.
class AddBox : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return QSize(42, 42); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::colors().primary);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    paintIconGlyph(p, QRectF(rect()), icon("add"), AppTheme::colors().background);
  }
};

class Divider : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return QSize(42, 2); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AppTheme::colors().primary); }
};

}  // namespace

LayerWidget::LayerWidget(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("LayerWidget"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kSpacing);
  column->addStretch(1);

  std::vector<PopupMenuWarpItem> entries;
  for (const auto& [type, meta] : layerMetaList()) {
    if (!meta.addAction) continue;
    entries.push_back({meta.icon, meta.name, std::nullopt, meta.addAction});
  }
  auto* box = new AddBox;
  box->setObjectName(QStringLiteral("LayerAddBox"));
  box->setFixedSize(42, 42);
  add_ = new PopupMenuWarp(entries, box);
  add_->setObjectName(QStringLiteral("LayerAddButton"));
  add_->setFixedSize(42, 42);
  column->addWidget(add_, 0, Qt::AlignHCenter);

  list_ = new LayerList(project_);
  column->addWidget(list_, 0, Qt::AlignHCenter);

  auto* divider = new Divider;
  divider->setFixedSize(42, 2);
  column->addWidget(divider, 0, Qt::AlignHCenter);

  board_ = new LayerButton(project_, 0);
  board_->setFixedSize(LayerButton::kSide, LayerButton::kSide);
  column->addWidget(board_, 0, Qt::AlignHCenter);

  layerListListener_ = project_->layerListNt.addListener([this] { rebuild(); });
}

LayerWidget::~LayerWidget() = default;

void LayerWidget::rebuild() {
  list_->rebuild();
  board_->setIndex(0);
  updateGeometry();
  if (onContentChanged) onContentChanged();
}

// ---- toggle

LayersCtrlWidget::LayersCtrlWidget(std::shared_ptr<Project> project, QWidget* host, QWidget* parent)
    : QWidget(parent), project_(std::move(project)), host_(host) {
  setObjectName(QStringLiteral("LayersCtrlWidget"));
  toggle_ = new RoundIconButton(
      icon("layers"), [this] { setShown(!shown_); }, 32, 12, withAlpha(AppTheme::colors().primary, 100), this);
  toggle_->setObjectName(QStringLiteral("LayersToggle"));
  setFixedSize(toggle_->size());

  panel_ = new LayerWidget(project_, host ? host : this);
  panel_->onContentChanged = [this] { placePanel(); };
  panel_->hide();
  fadeAnimation_ = new QVariantAnimation(this);
  fadeAnimation_->setDuration(kFadeMs);
  connect(fadeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (fade_) fade_->setOpacity(v.toDouble());
  });
  connect(fadeAnimation_, &QAbstractAnimation::finished, this, [this] {
    if (panel_ && !shown_) panel_->hide();
    if (panel_ && shown_) panel_->setGraphicsEffect(nullptr);
  });
  canvasListener_ = canvasSizeNt().addListener([this] { placePanel(); });
}

LayersCtrlWidget::~LayersCtrlWidget() {
  // the panel lives in the host; it goes with its toggle
  if (panel_) delete panel_.data();
}

QSize LayersCtrlWidget::sizeHint() const { return toggle_->size(); }

void LayersCtrlWidget::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  toggle_->setColor(withAlpha(AppTheme::colors().primary, shown ? 200 : 100));
  if (!panel_) return;
  fadeAnimation_->stop();
  if (!fade_) {
    fade_ = new QGraphicsOpacityEffect(panel_);
    fade_->setOpacity(shown ? 0 : 1);
    panel_->setGraphicsEffect(fade_);
  }
  fadeAnimation_->setStartValue(fade_->opacity());
  fadeAnimation_->setEndValue(shown ? 1.0 : 0.0);
  if (shown) {
    placePanel();
    panel_->show();
    panel_->raise();
  } else {
    // ignores all input while it fades out
    panel_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  }
  if (shown) panel_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  fadeAnimation_->start();
}

void LayersCtrlWidget::placePanel() {
  if (!panel_ || !host_) return;
  const QPoint top = mapTo(host_, QPoint(width() / 2, 0));
  const int maxHeight = std::max(0, int(canvasSizeNt().value().height()) - 10 - height());
  const QSize hint = panel_->sizeHint();
  const int w = std::max(hint.width(), LayerList::kWidth + 12);
  const int h = std::min(hint.height(), std::min(maxHeight, top.y()));
  panel_->setGeometry(top.x() - w / 2, top.y() - h, w, h);
  panel_->raise();
}

void LayersCtrlWidget::moveEvent(QMoveEvent*) { placePanel(); }

void LayersCtrlWidget::resizeEvent(QResizeEvent*) { placePanel(); }
