#pragma once
// The white card with rounded corners that groups list entries, and the list entry with a forward arrow.

#include <QAbstractButton>
#include <QWidget>
#include <functional>

class QVBoxLayout;

// A card of one colour with rounded corners, drawn `inset` pixels inside the widget's rectangle.
class RoundedCard : public QWidget {
 public:
  RoundedCard(QColor color, double radius, double inset, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
  double radius_;
  double inset_;
};

class ItemAreaBound : public QWidget {
 public:
  explicit ItemAreaBound(QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVBoxLayout* column_;
};

// A row with its title on the left and a forward arrow on the right; runs its action when clicked.
class ForwardListEntry : public QAbstractButton {
 public:
  ForwardListEntry(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  bool hovered_ = false;
};
