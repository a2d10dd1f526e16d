#pragma once

#include <QWidget>
#include <functional>

// A horizontal slider from 0.0 to 1.0 in the theme's colours. A press jumps to the pointer and starts a change;
// moves change; the release ends it. Arrow keys step by 0.05 as a change of their own.
class MaterialSlider : public QWidget {
 public:
  explicit MaterialSlider(double value = 0, QWidget* parent = nullptr);

  double value() const { return value_; }
  // Sets the shown value without reporting it.
  void setValue(double value);
  bool isDragging() const { return dragging_; }

  std::function<void(double)> onChanged;
  std::function<void(double)> onChangeStart;
  std::function<void(double)> onChangeEnd;

  QSize sizeHint() const override { return {150, 40}; }
  QSize minimumSizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  double valueAt(double x) const;
  double trackLeft() const;
  double trackRight() const;

  double value_;
  bool dragging_ = false;
};
