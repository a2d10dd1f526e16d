#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <functional>

#include "ui/icons/icon_glyph.h"

// An icon with a title that grows out beside it when expanded (150 ms): icon 30 to 36 px, title 0 to 18 px,
// both in the primary colour at opacity 0.6 to 1.
class ShrinkIconButton : public QAbstractButton {
 public:
  ShrinkIconButton(const IconGlyph& icon, const QString& title, bool expanded, std::function<void()> onPressed,
                   QWidget* parent = nullptr);

  // Runs the animation towards expanded or shut from where it stands.
  void setExpanded(bool expanded);
  void setTitle(const QString& title);
  bool isExpanded() const { return expanded_; }
  // The eased animation value, 0 shut to 1 open.
  double progress() const;
  double iconSize() const { return 30 + 6 * progress(); }
  double titleSize() const { return 18 * progress(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void run();

  IconGlyph icon_;
  QString title_;
  bool expanded_;
  std::function<void()> onPressed_;
  QVariantAnimation animation_;
  double linear_ = 0;
};
