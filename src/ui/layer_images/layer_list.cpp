/*
 * Shows the project's layers above the board as draggable rows and turns a finished drag into a
 * move, a merge or a colour transfer. Rows count from the top and layers from the bottom, so
 * methods here convert between the two. A drop onto another layer first goes to onDragEnd, which
 * opens a menu; a choice made there sets a flag that makes onReorder drop the move reported
 * afterwards. Without a choice onReorder moves the layer and keeps the same layer current.
 */
#include "ui/layer_images/layer_list.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include "draw_engine/project/project.h"
#include "texts/s.h"
#include "ui/common/drag_sort_delayed_start_listener.h"
#include "ui/common/popup_menu_warp.h"
#include "ui/common/report.h"
#include "ui/common/scroll_view_tips.h"
#include "ui/layer_images/layer_meta.h"

namespace {

// The list keeps its scroll offset while the panel is closed and opened again.
int& savedListOffset() {
  // One offset for the whole process, shared by all lists made, whichever project they show.
  static int offset = 0;
  return offset;
}

}  // namespace

LayerList::LayerList(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("LayerList"));
  DragSortCallbacks callbacks;
  callbacks.onReorder = [this](int o, int m) { onReorder(o, m); };
  callbacks.onDragEnd = [this](int d, std::optional<int> t, QPointF p) { return onDragEnd(d, t, p); };
  // Clears what an earlier drag left behind: merging_ is reset nowhere else, and a skip that was
  // not used up would swallow this drag's move.
  callbacks.onReorderStart = [this](int) {
    merging_ = false;
    skipReorder_ = false;
  };
  callbacks.proxyDecorator = [this](QPainter& painter, const QPixmap& picture, const QRectF& rect, int, double lift) {
    // The picture grows about its centre as it is lifted: a lift of 0 gives 1.0, 0.5 gives 1.1 and
    // 1 gives 1.2. Once a drop onto a layer has been made it is drawn at its plain size.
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
  const int n = int(project_->layers().size());
  const std::shared_ptr<Project> project = project_;
  // row r shows the layer n - 1 - r: the top layer first
  DragSortRows rows;
  // The board at index 0 has no row. With 4 layers there are 3 rows: row 0 shows layer 3 and row 2
  // shows layer 1. The max covers an empty project, where n - 1 would be -1.
  rows.count = std::max(0, n - 1);
  rows.width = LayerButton::kSide;
  rows.extent = [n](int r) { return LayerButton::heightFor(n - 1 - r); };
  // The layer's address identifies the row, not its position, so a layer that has moved is still
  // recognised. The functions hold the count n of this rebuild, while the project's list may have
  // shrunk since; an index past its end gives null.
  rows.key = [project, n](int r) -> const void* {
    const size_t i = size_t(n - 1 - r);
    return i < project->layers().size() ? project->layers()[i].get() : nullptr;
  };
  rows.build = [project, n](int r, QWidget* reused) -> QWidget* {
    const int i = n - 1 - r;
    // A reused view has to learn both numbers: the button its layer index, the wrapper its row.
    // The static_cast relies on this function putting nothing but a LayerButton into such a
    // wrapper.
    if (auto* wrapper = dynamic_cast<DragSortDelayedStartListener*>(reused)) {
      static_cast<LayerButton*>(wrapper->child())->setIndex(i);
      wrapper->setIndex(r);
      return wrapper;
    }
    return new DragSortDelayedStartListener(new LayerButton(project, i), r, true);
  };
  view_->setRows(std::move(rows));
  // Comes after setRows, because a scroll bar limits the value to the range it has at that moment.
  view_->verticalScrollBar()->setValue(savedListOffset());
  tips_->refresh();
  // The size hint is that of the view, which follows the rows, so the enclosing layout has to ask
  // for it again.
  updateGeometry();
}

LayerButton* LayerList::buttonFor(int layerIndex) const {
  const auto& layers = project_->layers();
  // Index 0 is refused too: the board has its button outside this list.
  if (layerIndex < 1 || layerIndex >= int(layers.size())) return nullptr;
  const Layer* wanted = layers[size_t(layerIndex)].get();
  DragSortList* list = view_->list();
  for (const int row : list->builtRows()) {
    auto* wrapper = dynamic_cast<DragSortStartListener*>(list->item(row));
    auto* button = wrapper ? dynamic_cast<LayerButton*>(wrapper->child()) : nullptr;
    // a button still showing the layer from before a change of the list, under another index, is not its row
    if (button && button->index() == layerIndex && button->shownLayer().get() == wanted) return button;
  }
  return nullptr;
}

QSize LayerList::sizeHint() const { return view_->sizeHint(); }

// Here o is the dragged row and m the gap it was dropped into, counted while the row is still in
// its old place. The current layer is followed to its new index, so a move does not change which
// layer is being edited.
void LayerList::onReorder(int o, int m) {
  if (skipReorder_) {
    skipReorder_ = false;
    return;
  }
  const int L = int(project_->layers().size()) - 1;
  const int from = L - o;
  int to = L - m;
  // Going down the list, the dragged layer's own place closes up behind it. With L = 4, row 0
  // dropped into gap 2 gives from 4 and to 2, corrected to 3; row 3 dropped into gap 0 gives from
  // 1 and to 4, with no correction.
  if (to < from) to += 1;
  const int c = project_->curLayerIndexNt().value();
  if (!project_->moveLayer(from, to)) return;
  // Layers between the two places shift by one towards the gap left behind. With the current layer
  // at 2, a move from 1 to 3 takes it to 1, and a move from 4 to 2 takes it to 3; outside that
  // span it stays.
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
  // Keeps the project alive while the menu is open, as the list may be destroyed in the meantime.
  const std::shared_ptr<Project> project = project_;
  const int L = int(project->layers().size()) - 1;
  const int dragged = L - d, target = L - *t;
  const S& s = S::current();
  // The arrow shows which way the dragged layer goes: up when it lies below its target, down
  // otherwise. The label also serves as the value the menu answers with, and is compared again
  // below.
  std::vector<PopupMenuWarpItem> items{
      {layerIcon(dragged < target ? "upload" : "get_app"), s.Merge, s.Merge, {}},
  };
  // the colour transfer takes its colours from one picture onto another
  if (canHarmonize(*project, target, dragged)) items.push_back({layerIcon("storm"), s.Harmonize, s.Harmonize, {}});
  QPointer<LayerList> self(this);
  auto ask = showPopupMenu(this, items, topLeft.toPoint());
  const std::optional<QString> chosen = co_await std::move(ask);
  // A dismissed menu leaves skipReorder_ unset, so the drop still counts as an ordinary move.
  if (!chosen) co_return DragItemEndActions::continueAnimation;
  if (self) self->skipReorder_ = true;
  // the layers the menu was opened for must still stand where they stood
  if (int(project->layers().size()) - 1 != L) co_return DragItemEndActions::continueAnimation;
  if (*chosen == s.Merge) {
    auto merge = mergeLayersReported(project, dragged, target);
    co_await std::move(merge);
  } else if (*chosen == s.Harmonize) {
    // The target comes first, as the reference that gives its colours; the dragged layer is the
    // one recoloured. Unlike the merge this is not awaited, so the drag ends while the overlay is
    // up.
    detach(harmonizeWithOverlay(project, target, dragged));
  }
  co_return DragItemEndActions::continueAnimation;
}
