#pragma once

#include <QWidget>
#include <functional>

// A press-and-hold button (110 x 32, centred in its space): onDown when the pointer goes down on it, onUp once
// when that press ends. A press cut short (the view hidden, the pointer grab lost) also ends it.
class TouchButton : public QWidget {
 public:
  TouchButton(std::function<void()> onDown, std::function<void()> onUp, const QString& text, QWidget* parent = nullptr);
  bool isPressed() const { return pressed_; }
  QString text() const { return text_; }
  // The drawn box in this view's coordinates.
  QRectF box() const;
  QSize sizeHint() const override { return {110, 32}; }
  QSize minimumSizeHint() const override { return {110, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void hideEvent(QHideEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  void end();

  std::function<void()> onDown_;
  std::function<void()> onUp_;
  QString text_;
  bool pressed_ = false;
};
