#pragma once
// The views of the cut-out's shape page: the shape tiles, the shape bar of the header and the add button under
// the canvas; and a plain icon button they share. UI thread only.

#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "draw_engine/layer_opt/components/paint_dot_adjust/paint_params.h"
#include "ui/icons/icon_glyph.h"
#include "utils/notifier.h"

class ShapeOpt;
class SliderWithButton;

// A flat icon button of the given icon size.
std::unique_ptr<QToolButton> glyphButton(const IconGlyph& icon, int size, QColor color,
                                         std::function<void()> onPressed);

// The tiles of the shape table: a tap on another tile chooses its shape (placing one, or changing the selected
// one's outline), a tap on the chosen tile places another of it when none is selected. onChange repaints.
std::unique_ptr<QWidget> makeShapeTiles(const std::shared_ptr<ShapeOpt>& shape, std::function<void()> onChange);

// The header while the shape page is open: delete, then the Blur and Opacity sliders of the shapes' edge.
class ShapeAdjustBar : public QWidget {
 public:
  ShapeAdjustBar(std::shared_ptr<PaintValues> params, std::function<void()> onDelete, std::function<void()> onChange,
                 QWidget* parent = nullptr);

  PaintDotSelectMode selectMode() const { return selectMode_; }
  SliderWithButton* entry(PaintDotSelectMode key) const;
  QToolButton* deleteButton() const { return delete_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();

  std::shared_ptr<PaintValues> params_;
  std::function<void()> onDelete_;
  std::function<void()> onChange_;
  // Starts on size, which this bar has no slider for: both start shut.
  PaintDotSelectMode selectMode_ = PaintDotSelectMode::size;
  QToolButton* delete_ = nullptr;
  std::vector<std::pair<PaintDotSelectMode, SliderWithButton*>> entries_;
};

// The add button under the canvas while the shape page is open; nothing otherwise.
class ShapeOptButtons : public QWidget {
 public:
  ShapeOptButtons(std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt, std::function<void()> onChange,
                  QWidget* parent = nullptr);
  QWidget* addButton() const { return add_; }

 private:
  void rebuild();

  std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt_;
  std::function<void()> onChange_;
  QWidget* add_ = nullptr;
  ListenerHandle listener_;
};
