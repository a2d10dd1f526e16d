#pragma once
// The 42-px top bar of the home, export and batch pages: an icon button on the left and a centred title in
// the primary colour.

#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QToolButton;
class QVBoxLayout;

class PageTopBar : public QWidget {
  Q_OBJECT

 public:
  // `icon` is a standard icon's ligature ("close", "arrow_back", "settings").
  PageTopBar(const QString& icon, const QString& title, int titleSize, std::function<void()> onLeading,
             QWidget* parent = nullptr);
  QToolButton* leadingButton() const { return leading_; }
  QLabel* titleLabel() const { return title_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QToolButton* leading_;
  QLabel* title_;
};

// The navigator that holds the page (the root one when none does).
class Navigator;
Navigator* navigatorOfPage(QWidget* page);

// Gives a page, or a part of one, the pages' background colour.
void fillPageBackground(QWidget* w);
// A page's own column, in the pages' colour, edge to edge and without spacing; its top bar goes first.
QVBoxLayout* pageColumn(QWidget* page);
// The top bar of a page whose button leaves it (the page's navigator pops it); Escape presses that button.
PageTopBar* leavingTopBar(QWidget* page, const QString& title, int titleSize,
                          const QString& icon = QStringLiteral("arrow_back"));
// Escape, while the page is the one shown, presses the bar's leading button.
void leaveOnEscape(PageTopBar* bar, QWidget* page);
// The same for a page's own back button.
void leaveOnEscape(QAbstractButton* back, QWidget* page);
