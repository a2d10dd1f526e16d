/*
 * Builds the controls that place, remove and soften cut-out shapes. The tile row and the add
 * button hold the shape operation weakly and lock it on each tap, so a tap after the operation has
 * ended does nothing. The slider bar instead shares the value map: a drag writes the map first,
 * then calls onChange, then refreshes the sliders from it. The add button follows a notifier and
 * is made anew, or left out, when the current shape operation changes.
 */
#include "ui/operation_panels/cutout/shape_tiles.h"

#include <QHBoxLayout>
#include <QPainter>

#include "draw_engine/layer_opt/cutout/shape_opt.h"
#include "ui/common/app_theme.h"
#include "ui/common/custom_paint_button.h"
#include "ui/common/round_icon_button.h"
#include "ui/common/slider_with_button.h"
#include "ui/operation_panels/paint_dot_adjust/paint_dot_normal_adjust_bar.h"

// The caller owns the button until it releases it to a parent. The click is connected without a
// context object, so what onPressed captures must stay valid as long as the button lives.
std::unique_ptr<QToolButton> glyphButton(const IconGlyph& icon, int size, QColor color,
                                         std::function<void()> onPressed) {
  auto button = std::make_unique<QToolButton>();
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(QIcon(iconGlyphPixmap(icon, size, color)));
  button->setIconSize(QSize(size, size));
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0 12px; }"));
  QObject::connect(button.get(), &QToolButton::clicked, std::move(onPressed));
  return button;
}

std::unique_ptr<QWidget> makeShapeTiles(const std::shared_ptr<ShapeOpt>& shape, std::function<void()> onChange) {
  const std::weak_ptr<ShapeOpt> weak = shape;
  auto tiles = std::make_unique<CustomPaintButtonList<QString>>(
      shape->shapes.names(), shape->shapeNameNt, [](const QString& name) { return name; },
      [weak](QPainter& canvas, QSizeF size, const QString& name) {
        const auto s = weak.lock();
        if (!s) return;
        // A name the table does not hold gives null and leaves the tile's icon blank.
        if (const QPainterPath* outline = s->shapes.find(name)) paintShapeIcon(canvas, size, *outline);
      },
      [weak, onChange](const QString&) {
        const auto s = weak.lock();
        if (!s || s->hasSelection()) return;
        s->addPath();
        if (onChange) onChange();
      },
      [weak](const QString& name) {
        // Only the name is set here. Placing a shape or changing the selected one is left to the
        // listeners of shapeNameNt, so this path makes no onChange call.
        if (const auto s = weak.lock()) s->shapeNameNt->set(name);
      });
  tiles->setObjectName(QStringLiteral("ShapeTiles"));
  return tiles;
}

ShapeAdjustBar::ShapeAdjustBar(std::shared_ptr<PaintValues> params, std::function<void()> onDelete,
                               std::function<void()> onChange, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), onDelete_(std::move(onDelete)), onChange_(std::move(onChange)) {
  setObjectName(QStringLiteral("ShapeAdjustBar"));
  setFixedHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(8);
  row->addStretch(1);
  // The button has no parent yet, so release() leaves it unowned until addWidget below hands it to
  // this bar.
  delete_ = glyphButton(IconGlyph::material(QStringLiteral("delete_outline")), 30, AppTheme::colors().primary, [this] {
              if (onDelete_) onDelete_();
            }).release();
  delete_->setObjectName(QStringLiteral("ShapeDelete"));
  row->addWidget(delete_, 0, Qt::AlignVCenter);
  const std::pair<PaintDotSelectMode, const char*> sliders[] = {{PaintDotSelectMode::blur, "blur_circular"},
                                                                {PaintDotSelectMode::opacity, "blur_on"}};
  for (const auto& [key, iconName] : sliders) {
    // The lambdas take their own copy of the key, since they run long after the array and the loop
    // are gone.
    const PaintDotSelectMode k = key;
    auto* view = new SliderWithButton(
        paintDotTitle(k), false, IconGlyph::material(QString::fromLatin1(iconName)),
        [this, k] {
          // A tap on the open slider shuts it, a tap on another switches to it: from size, a tap
          // on Blur gives blur, and a second one gives none.
          selectMode_ = selectMode_ == k ? PaintDotSelectMode::none : k;
          rebuild();
        },
        [this, k](double v) {
          (*params_)[k] = paintParamOf(k).fromUnit(v);
          // The map already holds the new value, so a repaint started here uses it.
          if (onChange_) onChange_();
          rebuild();
        },
        [](double) {}, [](double) {}, paintParamOf(k).toUnit(params_->count(k) ? params_->at(k) : 0.0), this);
    view->setObjectName(QStringLiteral("ShapeSlider_") + paintDotSelectModeName(k));
    row->addWidget(view, 0, Qt::AlignVCenter);
    entries_.emplace_back(k, view);
  }
  row->addStretch(1);
}

// Null for a key without a slider here, such as size.
SliderWithButton* ShapeAdjustBar::entry(PaintDotSelectMode key) const {
  for (const auto& [k, view] : entries_)
    if (k == key) return view;
  return nullptr;
}

void ShapeAdjustBar::rebuild() {
  for (const auto& [key, view] : entries_) {
    view->setExpanded(key == selectMode_);
    // A key the map lacks is shown as 0.0 and, unlike with operator[], is not inserted by the
    // lookup.
    view->setValue(paintParamOf(key).toUnit(params_->count(key) ? params_->at(key) : 0.0));
  }
}

void ShapeAdjustBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // White at alpha 179 of 255, about 70%, so what lies behind still shows through.
  p.fillRect(rect(), QColor(255, 255, 255, 179));
}

ShapeOptButtons::ShapeOptButtons(std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt,
                                 std::function<void()> onChange, QWidget* parent)
    : QWidget(parent), shapeOptNt_(std::move(shapeOptNt)), onChange_(std::move(onChange)) {
  setObjectName(QStringLiteral("ShapeOptButtons"));
  // The same room with and without the button: the strip lays its middle out when it is made.
  setFixedSize(52, 52);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  listener_ = shapeOptNt_->addListener([this] { rebuild(); });
  rebuild();
}

void ShapeOptButtons::rebuild() {
  // Deleting the old button also takes it out of the layout, so the row never holds two. add_ is
  // cleared at once because the return below may leave it without a successor.
  delete add_;
  add_ = nullptr;
  if (!shapeOptNt_->value()) return;
  const std::weak_ptr<ShapeOpt> weak = shapeOptNt_->value();
  add_ = new RoundIconButton(
      IconGlyph::material(QStringLiteral("add_box")),
      [this, weak] {
        if (const auto s = weak.lock()) {
          s->addPath();
          if (onChange_) onChange_();
        }
      },
      24, 8, std::nullopt, this);
  add_->setObjectName(QStringLiteral("ShapeAdd"));
  layout()->addWidget(add_);
  // A child made after its parent is on screen starts hidden, so it is shown explicitly.
  add_->show();
}
