#pragma once
// The home page (route "home"), the first page the program shows: the ways to start work on its Home tab,
// the saved projects on its Project tab, and a drawer with the account entry and a short menu.
// UI thread only.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "utils/notifier.h"

class QStackedWidget;
class BottomBarIconButton;
class SquareButtonList;
class SquareButtonGrid;
class ProjectList;
class AccountItemWidget;

enum class InitPageType { home, project };

// The tab of the home page, kept for the whole run so that coming back from the editor shows the last one.
Notifier<InitPageType>& pageTypeNt();

// A new empty 2048 × 2048 project opened in the editor.
QCoro::Task<void> onNewProject(QWidget* context);
// A picked picture opened in the editor as a new project; a cancelled pick or a file that isn't a picture
// ends silently.
QCoro::Task<void> onNewProjectWithImage(QWidget* context);

class HomeMainArea : public QWidget {
 public:
  explicit HomeMainArea(QWidget* parent = nullptr);
  SquareButtonList* creating() const { return creating_; }
  SquareButtonGrid* shortcuts() const { return shortcuts_; }

 private:
  SquareButtonList* creating_;
  SquareButtonGrid* shortcuts_;
};

// The drawer over the left of the page, 256 wide.
class HomeDrawer : public QWidget {
 public:
  explicit HomeDrawer(QWidget* parent = nullptr);
  ~HomeDrawer() override;
  // The entries, account first, in their order.
  std::vector<QWidget*> entries() const { return entries_; }
  AccountItemWidget* accountItem() const { return accountItem_; }
  // Takes the keyboard while it is open: Tab walks its entries only, Escape closes it and gives the focus back.
  void open();
  void close();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent* e) override;

 private:
  // Follows the account manager once it exists: its recovery and the login states that end a sign-in or out.
  void watchAccount();

  QWidget* panel_;
  QPointer<QWidget> focusBefore_;
  AccountItemWidget* accountItem_;
  std::vector<QWidget*> entries_;
  bool watchingAccount_ = false;
  ListenerHandle loginStateListener_;
  ListenerHandle routeListener_;
};

class InitPage : public QWidget {
 public:
  explicit InitPage(QWidget* parent = nullptr);
  QWidget* settingsButton() const { return settingsButton_; }
  BottomBarIconButton* addButton() const { return addButton_; }
  BottomBarIconButton* projectTab() const { return projectTab_; }
  HomeMainArea* mainArea() const;
  ProjectList* projectList() const;
  HomeDrawer* drawer() const { return drawer_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void showTab();
  void buildBottomBar();

  QWidget* settingsButton_;
  QStackedWidget* body_;
  QWidget* bottomBar_;
  BottomBarIconButton* homeTab_ = nullptr;
  BottomBarIconButton* addButton_ = nullptr;
  BottomBarIconButton* projectTab_ = nullptr;
  HomeDrawer* drawer_;
  ListenerHandle tabListener_;
};

void registerInitPageRoute();
