#pragma once
// The 42-px top bar of the home, export and batch pages: an icon button on the left and a centred title in
// the primary colour.

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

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
