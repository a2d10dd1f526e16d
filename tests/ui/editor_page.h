#pragma once
// The editor page of the current project in a window of its own, and helpers that drive it as a user would.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "editor_env.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/layer_images/canvas_bottom.h"
#include "ui/layer_images/editor_bottom_bar.h"
#include "ui/layer_images/editor_main_area.h"
#include "ui/layer_images/layer_images.h"
#include "ui/my_app.h"
#include "ui/navigator.h"
#include "ui/routes.h"

// Shows the program's window, active, with the editor page of the current project on top.
inline void showEditorIn(MyApp& app) {
  app.show();
  app.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
  app.navigator()->push(Routes::layerImages);
  ASSERT_EQ(app.navigator()->currentRoute(), Routes::layerImages);
}

struct PageWindow {
  explicit PageWindow(QSize size = QSize(1000, 760)) {
    window.resize(size);
    auto* l = new QVBoxLayout(&window);
    l->setContentsMargins(0, 0, 0, 0);
    page = new LayerImages(openProject());
    l->addWidget(page);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(waitUntil([&] { return canvas()->paintCount() > 0; }));
  }
  EditorPainter* canvas() const { return page->mainArea()->canvas(); }
  CanvasBottom* strip() const { return page->mainArea()->strip(); }
  EditorBottomBar* bar() const { return page->bottomBar(); }
  Project& project() const { return *page->project(); }

  // The operation button of the bottom bar with this title, or null.
  BottomBarIconButton* operationButton(const QString& title) const {
    auto* list = findTyped<BottomButtonBar>(bar()->box());
    if (!list) return nullptr;
    for (QWidget* v : list->entryViews()) {
      auto* b = dynamic_cast<BottomBarIconButton*>(v);
      if (b && b->labelView()->text() == title) return b;
    }
    return nullptr;
  }
  // A button of the running operation's row: "LayerOptLeave" (✗) or "LayerOptApply" (✓).
  QAbstractButton* rowButton(const char* name) const {
    return bar()->box() ? bar()->box()->findChild<QAbstractButton*>(name) : nullptr;
  }
  static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
  // A click where the window shows `w`, delivered to whatever the window has at that point.
  void clickOnScreen(QWidget* w) {
    const QPoint at = w->mapTo(&window, w->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
  }
  // Whether a click on the middle of `w` reaches it (or one of its children).
  bool reachable(QWidget* w) const {
    QWidget* hit = window.childAt(w->mapTo(&window, w->rect().center()));
    return hit && (hit == w || w->isAncestorOf(hit));
  }

  QWidget window;
  LayerImages* page;
};
