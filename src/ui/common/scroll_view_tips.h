#pragma once

#include <QWidget>

class QAbstractScrollArea;
class QGraphicsOpacityEffect;

// Fading shadows, 12 px, at the top and bottom edges of a vertical list while it can scroll further that way.
class ScrollViewTips : public QWidget {
 public:
  explicit ScrollViewTips(QAbstractScrollArea* list, QWidget* parent = nullptr);
  bool showTop() const { return showTop_; }
  bool showBottom() const { return showBottom_; }
  // Checks again now (after the owner rebuilt the list); a range the layout sets later is followed as it comes.
  void refresh();
  QAbstractScrollArea* list() const { return list_; }
  // The times the shadows were redrawn because a flag changed.
  int redraws() const { return redraws_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  class Shadow;
  void check();

  QAbstractScrollArea* list_;
  Shadow* top_;
  Shadow* bottom_;
  bool showTop_ = false;
  bool showBottom_ = false;
  int redraws_ = 0;
};
