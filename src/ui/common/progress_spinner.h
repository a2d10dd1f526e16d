#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A turning circular progress arc (36 x 36 by default); runs only while shown.
class ProgressSpinner : public QWidget {
 public:
  explicit ProgressSpinner(double strokeWidth = 4, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  double strokeWidth() const { return stroke_; }
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  double stroke_;
  QColor color_;
  QTimer timer_;
  QElapsedTimer clock_;
};
