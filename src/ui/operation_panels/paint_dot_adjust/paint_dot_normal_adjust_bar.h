#pragma once
// The brush bar of the cut-out, heal and clone stamp: one expandable slider per brush value, and, while a slider
// is dragged, a dot preview in the middle of the window showing the brush at its size, softness and opacity.
// UI thread only.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "draw_engine/layer_opt/components/paint_dot_adjust/paint_params.h"
#include "utils/notifier.h"

class SliderWithButton;

// The preview box: 144 × 168, the dot canvas over a caption, on a blurred copy of what lies behind it.
class DotPreview : public QWidget {
 public:
  static constexpr int kWidth = 144;
  static constexpr int kHeight = 168;

  // backdrop: what lies behind the box, already blurred; taken once per drag.
  DotPreview(std::shared_ptr<PaintValues> values, std::shared_ptr<Notifier<int>> repaintNt,
             PaintDotSelectMode selectMode, QImage backdrop, QWidget* parent = nullptr);
  // "size: 20": the value's name and its value in percent.
  QString caption() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::shared_ptr<PaintValues> values_;
  std::shared_ptr<Notifier<int>> repaintNt_;
  PaintDotSelectMode selectMode_;
  QImage backdrop_;
  ListenerHandle listener_;
};

class PaintDotNormalAdjustBar : public QWidget {
 public:
  // values is edited in place; onChangeEnd runs when a slider drag ends.
  explicit PaintDotNormalAdjustBar(std::shared_ptr<PaintValues> values, std::function<void()> onChangeEnd = {},
                                   QWidget* parent = nullptr);
  ~PaintDotNormalAdjustBar() override;

  PaintDotSelectMode selectMode() const { return selectMode_; }
  SliderWithButton* entry(PaintDotSelectMode key) const;
  // The preview while a drag runs, else none.
  DotPreview* preview() const { return preview_; }
  const std::shared_ptr<Notifier<int>>& repaintNt() const { return repaintNt_; }
  // How many backdrops the bar has taken (one per drag).
  int backdropGrabs() const { return grabs_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  void onBtnClick(PaintDotSelectMode key);
  void onValueChange(PaintDotSelectMode key, double value);
  void onValueChangeStart();
  void onValueChangeEnd();
  void createOverlayEntry();

  std::shared_ptr<PaintValues> values_;
  std::function<void()> onChangeEnd_;
  PaintDotSelectMode selectMode_ = PaintDotSelectMode::size;
  std::shared_ptr<Notifier<int>> repaintNt_ = std::make_shared<Notifier<int>>(0);
  std::vector<std::pair<PaintDotSelectMode, SliderWithButton*>> entries_;
  QPointer<DotPreview> preview_;
  int grabs_ = 0;
};

// "Size", "Blur", "Opacity" and their icons.
QString paintDotTitle(PaintDotSelectMode key);
