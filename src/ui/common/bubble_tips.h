#pragma once

#include <QWidget>

class QLabel;

// A small rounded label (a count) over a view, its centre 30 px right of the view's centre.
class BubbleTips : public QWidget {
 public:
  BubbleTips(const QString& text, QWidget* child, QWidget* parent = nullptr);
  void setText(const QString& text);
  QLabel* bubble() const { return bubble_; }
  QWidget* child() const { return child_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  QWidget* child_;
  QLabel* bubble_;
};
