#pragma once
// The cut-out's views for the editor: the bottom panel, the header (brush bar or shape bar) and the add-shape
// button. UI thread only.

#include <QWidget>
#include <functional>
#include <memory>

#include "draw_engine/layer_opt/components/paint_dot_adjust/paint_params.h"
#include "utils/notifier.h"

class ShapeOpt;

// The header: the brush bar while no shape editor is open, the shape bar while one is.
class AdjustBar : public QWidget {
 public:
  AdjustBar(std::shared_ptr<PaintValues> brush, std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt,
            std::function<void()> onChange, QWidget* parent = nullptr);
  // The bar shown now.
  QWidget* content() const { return content_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void onSetState();

  std::shared_ptr<PaintValues> brush_;
  std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt_;
  std::function<void()> onChange_;
  QWidget* content_ = nullptr;
  ListenerHandle listener_;
};

// Gives the cut-out its views; the application calls it once at start-up (and tests before they use them).
void registerCutoutPanels();
