/*
 * Shows one box at a time, chosen by a key worked out from whether an operation runs and whether
 * its mask is being edited. Each relevant notifier leads to rebuild(), which ends a running slide,
 * has makeBox() create a fresh box for the key and hands it to pages_. The remembered layer kind
 * decides which operations the list box offers, so it must be updated before a rebuild. Boxes are
 * not reused: even a change within the same key makes a new one.
 */
#include "ui/layer_images/editor_bottom_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/layer_opt_list.h"
#include "draw_engine/project/project.h"
#include "plain_text/plain_label.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/slide_transition_x.h"
#include "ui/layer_images/layer_meta.h"
#include "ui/operation_panels/operation_panels.h"

namespace {

const QString kKeyList = QStringLiteral("layerImagesBottom");
const QString kKeyOpt = QStringLiteral("layerImagesOptBottom");
const QString kKeyOptMask = QStringLiteral("layerImagesOptBottomWithMask");

// With no current layer the kind falls back to board, so callers always get a usable value.
LayerType currentKind(const Project& project) {
  const auto layer = project.currentLayer();
  return layer ? layer->type : LayerType::board;
}

}  // namespace

LayerLable::LayerLable(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("LayerLable"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  label_ = new PlainLabel(this);
  label_->setObjectName(QStringLiteral("LayerLableText"));
  label_->setFont(AppTheme::font(22, QFont::Bold));
  label_->setStyleSheet(QStringLiteral("color: #616362;"));
  label_->setAlignment(Qt::AlignCenter);
  row->addWidget(label_);
  listener_ = project_->addCurrentLayerListener([this] { rebuild(); });
  layersListener_ = project_->layerListNt.addListener([this] { rebuild(); });
  rebuild();
}

LayerLable::~LayerLable() = default;

QString LayerLable::text() const { return label_->text(); }

void LayerLable::rebuild() {
  const auto& metas = layerMetaList();
  const auto it = metas.find(currentKind(*project_));
  // A kind without an entry in the meta list gives an empty name, and the label then holds only a
  // space and the word for a layer.
  const QString name = it == metas.end() ? QString() : it->second.name;
  label_->setText(name + QStringLiteral(" ") + S::current().Layer);
}

EditorBottomBar::EditorBottomBar(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  if (!project_) throw std::logic_error("EditorBottomBar: no open project");
  setObjectName(QStringLiteral("EditorBottomBar"));
  setFixedHeight(kMainHeight + kRowHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // At index 0 or below, kind_ keeps its default, board.
  if (project_->curLayerIndexNt().value() > 0) kind_ = currentKind(*project_);

  optListener_ = project_->layerOptNt.addListener([this] { rebuild(); });
  maskListener_ = project_->maskEditModeNt.addListener([this] { rebuild(); });
  // a delete, an undo or a replace can put a layer of another kind at the current index without moving it
  auto follow = [this] {
    // Both listeners below may fire for one change; comparing kinds lets only the first rebuild.
    // Moving between two layers of the same kind rebuilds nothing, as the list of operations would
    // be the same.
    const LayerType kind = currentKind(*project_);
    if (kind == kind_) return;
    kind_ = kind;
    rebuild();
  };
  layerListener_ = project_->addCurrentLayerListener(follow);
  layersListener_ = project_->layerListNt.addListener(follow);
  rebuild();
}

EditorBottomBar::~EditorBottomBar() = default;

bool EditorBottomBar::isSwitching() const { return pages_.running(); }

// The mask mode counts only while an operation runs; otherwise the list key wins whatever its
// value.
QString EditorBottomBar::currentKey() const {
  if (!project_->isInLayerOpt()) return kKeyList;
  return project_->maskEditModeNt.value() ? kKeyOptMask : kKeyOpt;
}

QWidget* EditorBottomBar::makeBox(const QString& key) {
  auto* box = new QWidget;
  box->setObjectName(key);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QWidget* main = nullptr;
  QWidget* row = nullptr;
  if (key == kKeyList) {
    std::vector<BottomButtonItem> items;
    Project* p = project_.get();
    for (const auto& entry : layerOptListFor(kind_)) {
      items.push_back(BottomButtonData{
          .icon = entry->iconData, .iconName = entry->iconFontNames, .label = entry->title(), .onPressed = [p, entry] {
            enterLayerOpt(*p, entry);
          }});
    }
    main = new BottomButtonBar(std::move(items));
    main->setObjectName(QStringLiteral("LayerOptButtons"));
    row = new LayerLable(project_);
  } else {
    // Both calls hand over ownership, and the layout passes it on to the box. Where the operation
    // supplies no widget, an empty one takes its place, so the fixed rows still add up to the
    // bar's height of 76 + 40 = 116.
    main = project_->layerOptBottomBar().release();
    row = project_->layerOptBottomOpt().release();
    if (!main) main = new QWidget;
    if (!row) row = new QWidget;
  }
  main->setFixedHeight(kMainHeight);
  row->setFixedHeight(kRowHeight);
  column->addWidget(main);
  column->addWidget(row);
  return box;
}

void EditorBottomBar::rebuild() {
  const QString key = currentKey();
  // key_ is empty only before the first build, which therefore appears without a slide. A rebuild
  // under the same key, such as a change from one layer kind to another, also swaps at once.
  const bool slide = !key_.isEmpty() && key != key_;
  key_ = key;
  ++rebuilds_;

  // a switch still running ends at once
  pages_.finish();
  QWidget* box = makeBox(key);
  box_ = box;
  pages_.show(box, slide);
}

void EditorBottomBar::resizeEvent(QResizeEvent*) {
  // No layout manages the bar's direct children, so each is stretched to the full rect by hand.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
}

void EditorBottomBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppTheme::colors().background); }
