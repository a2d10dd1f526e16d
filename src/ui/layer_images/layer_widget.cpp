/*
 * Stacks the add button, the layer list, a dividing line and the board's button into one column.
 * The add menu is filled from the table of layer kinds, once, at construction. A change of the
 * project's layer list calls rebuild, which renews the list and the board's button and then tells
 * the owner, so that it can place the panel at its new size.
 */
#include "ui/layer_images/layer_widget.h"

#include <QPainter>
#include <QVBoxLayout>
#include <vector>

#include "draw_engine/project/project.h"
#include "ui/common/app_theme.h"
#include "ui/common/popup_menu_warp.h"
#include "ui/layer_images/layer_meta.h"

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
    paintIconGlyph(p, QRectF(rect()), layerIcon("add"), AppTheme::colors().background);
  }
};

// Separates the movable layers from the board, whose button stands below the list and so takes no
// part in its dragging.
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
  // Spare height goes above the add button, so the rest stays together at the bottom of the panel.
  column->addStretch(1);

  std::vector<PopupMenuWarpItem> entries;
  for (const auto& [type, meta] : layerMetaList()) {
    if (!meta.addAction) continue;
    // Copies the action and the project into the entry: the table is made again at the next call
    // of layerMetaList, so a reference to meta would not last until the click.
    entries.push_back({meta.icon, meta.name, std::nullopt,
                       [add = meta.addAction, project = project_](QWidget* context) { add(context, project); }});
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

  // Registered last, because rebuild uses list_ and board_, which have to exist by then. The
  // handle is a member, so it lives as long as the panel.
  layerListListener_ = project_->layerListNt.addListener([this] { rebuild(); });
}

LayerWidget::~LayerWidget() = default;

// The order matters: the list takes its new rows first, then the size hint is marked as outdated,
// and the owner is told at the end, because its handler measures the panel by that hint.
void LayerWidget::rebuild() {
  list_->rebuild();
  board_->setIndex(0);
  updateGeometry();
  if (onContentChanged) onContentChanged();
}
