/*
 * Starts five operations from the bottom bar, ends each with apply and with leave, and compares
 * the strip with a snapshot taken before the start. The snapshot holds the strip's geometry and
 * mask, and the place and reachability of the layers toggle. Comparisons wait until the history
 * has settled and the bar has stopped switching. Each round builds its own project and window.
 */
#include "ui/layer_images/canvas_bottom.h"

#include <gtest/gtest.h>

#include <QRegion>

#include "editor_env.h"
#include "editor_page.h"
#include "texts/s.h"
#include "ui/common/round_icon_button.h"
#include "ui/layer_images/layers_panel.h"

namespace {

// What the strip shows at its right end, in window coordinates.
struct StripView {
  QRect strip;
  QRegion mask;
  QRect toggle;
  bool reachable = false;
};

StripView viewOf(PageWindow& w) {
  StripView v;
  v.strip = w.strip()->geometry();
  v.mask = w.strip()->mask();
  // Without a layers control the toggle stays an empty rectangle and `reachable` stays false, so
  // the assertion on the first snapshot stops the test before two empty views could compare equal.
  if (LayersCtrlWidget* ctrl = w.strip()->layersCtrl()) {
    RoundIconButton* t = ctrl->toggle();
    v.toggle = QRect(t->mapTo(&w.window, QPoint(0, 0)), t->size());
    // A widget covered by a sibling still counts as visible, so the window is also asked what lies
    // at the toggle's centre.
    v.reachable = t->isVisible() && w.reachable(t);
  }
  return v;
}

void expectSame(const StripView& before, const StripView& after, const std::string& when) {
  EXPECT_EQ(after.strip, before.strip) << when;
  EXPECT_EQ(after.mask, before.mask) << when;
  EXPECT_EQ(after.toggle, before.toggle) << when;
  EXPECT_TRUE(after.reachable) << when;
}

}  // namespace

class CanvasBottomTest : public EditorEnv {};

// Each operation started from the bar and ended with ✓ or ✗ leaves the strip as it was: the layers toggle in its
// place, whole, and answering clicks.
TEST_F(CanvasBottomTest, AnOperationEndedLeavesTheStripAsItWas) {
  const S& s = S::current();
  struct Case {
    QString title;
    bool onBoard;
  };
  // The flag makes the board, layer 0, current before the start; the other operations run on the
  // image layer that projectWith leaves current.
  const Case cases[] = {
      {s.Crop, false}, {s.Filter, false}, {s.Transform, false}, {s.correction, false}, {s.Resize, true}};
  for (const Case& c : cases) {
    for (const char* end : {"LayerOptApply", "LayerOptLeave"}) {
      const std::string when = c.title.toStdString() + " " + end;
      auto project = projectWith({QColor(200, 80, 40)});
      if (c.onBoard) project->setCurrentLayer(0);
      const int current = project->curLayerIndexNt().value();
      PageWindow w;
      drainEvents();
      const StripView before = viewOf(w);
      ASSERT_TRUE(before.reachable) << when;

      BottomBarIconButton* start = w.operationButton(c.title);
      ASSERT_NE(start, nullptr) << when;
      PageWindow::click(start);
      ASSERT_TRUE(project->isInLayerOpt()) << when;
      // The ✓ and ✗ buttons are looked up in the bar's current box, so the change of rows has to
      // finish first.
      ASSERT_TRUE(waitUntil([&] { return !w.bar()->isSwitching(); })) << when;
      QAbstractButton* button = w.rowButton(end);
      ASSERT_NE(button, nullptr) << when;
      PageWindow::click(button);
      ASSERT_TRUE(waitUntil([&] { return !project->isInLayerOpt() && !EZDialog::isOpen(); }, 30000)) << when;
      settle(*project);
      ASSERT_TRUE(waitUntil([&] { return !w.bar()->isSwitching(); })) << when;
      drainEvents();
      expectSame(before, viewOf(w), when);

      // a click where the toggle stands opens the panel and leaves the selection alone
      LayersCtrlWidget* ctrl = w.strip()->layersCtrl();
      ASSERT_NE(ctrl, nullptr) << when;
      w.clickOnScreen(ctrl->toggle());
      EXPECT_TRUE(ctrl->shown()) << when;
      EXPECT_EQ(project->curLayerIndexNt().value(), current) << when;
      // The second click closes the panel again, so the comparison after the undo starts from the
      // same closed state as the snapshot.
      w.clickOnScreen(ctrl->toggle());
      EXPECT_FALSE(ctrl->shown()) << when;

      // and an undo or redo changes nothing of it
      if (project->undoAbleNt->value()) {
        PageWindow::click(w.strip()->unredo()->undoButton());
        settle(*project);
        ASSERT_TRUE(waitUntil([&] { return !w.bar()->isSwitching(); })) << when;
        drainEvents();
        expectSame(before, viewOf(w), when + " undone");
      }
      setOpenProject(nullptr);
    }
  }
}
