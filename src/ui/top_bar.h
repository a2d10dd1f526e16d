#pragma once

#include <QWidget>

class QLabel;

// The top bar of a page: 56 high on 0xFFF0F0F0, a back button while the navigator can go back, the title.
class TopBar : public QWidget {
  Q_OBJECT

 public:
  explicit TopBar(const QString& title, QWidget* parent = nullptr);
  QWidget* backButton() const { return back_; }
  QString title() const;

 protected:
  void showEvent(QShowEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* back_;
  QLabel* title_;
};
