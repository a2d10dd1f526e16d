/*
 * The four shortcut tiles of the home page are tapped in a real navigator window, with a fixed
 * picker standing in for the user's choice of picture. Each tap should lead from the picked path
 * to an open project, the editor route and an operation already set up on the layer. The fixture
 * keeps the navigator and home page, while the project is read through openProject(). Cancelled
 * and unreadable picks must leave the user on the home page.
 */
#include "ui/initpage/shortcut.h"

#include <gtest/gtest.h>

#include "draw_engine/layer_opt/adjust/adjust.h"
#include "draw_engine/layer_opt/blur/layer_opt_blur.h"
#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/layer_opt/filter/filter.h"
#include "draw_engine/project/project.h"
#include "draw_engine/unredo_manager.h"
#include "page_env.h"
#include "texts/s.h"
#include "ui/common/square_button.h"
#include "ui/common/square_button_grid.h"
#include "ui/initpage/init_page.h"
#include "ui/navigator.h"
#include "ui/routes.h"

namespace {

class ShortcutTest : public EditorEnv {
 protected:
  void SetUp() override {
    EditorEnv::SetUp();
    prepareHomePages();
    nav_ = std::make_unique<Navigator>(Routes::home);
    nav_->resize(900, 1000);
    nav_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav_.get()));
    home_ = dynamic_cast<InitPage*>(nav_->currentPage());
    ASSERT_NE(home_, nullptr);
  }
  void TearDown() override {
    // a removal still running finishes against the operation left behind
    if (openProject() && openProject()->isInLayerOpt()) openProject()->setLayerOpt(nullptr);
    // The pages go first, while the environment they were built on still exists.
    nav_.reset();
    EditorEnv::TearDown();
  }
  // Taps the shortcut tile as a user does, with the picker answering `path` (none: cancelled).
  void tap(int tile, const QString& path) {
    // The picker is one shared instance, so it has to be replaced before the click that asks it
    // for a path.
    ImagePicker::setInstance(std::make_unique<FixedImagePicker>(path));
    const auto& tiles = home_->mainArea()->shortcuts()->buttons();
    ASSERT_EQ(tiles.size(), 4u);
    // The click aims at the centre of the tile's face, which need not be the centre of the whole
    // widget.
    QTest::mouseClick(tiles[size_t(tile)], Qt::LeftButton, {}, tiles[size_t(tile)]->face().center().toPoint());
  }
  bool editorOpen() {
    // The picture is loaded after the click, so the route is polled for up to 30 seconds.
    return waitUntil([&] { return nav_->currentRoute() == Routes::layerImages; }, 30000);
  }
  template <class Op>
  std::shared_ptr<Op> op() const {
    // Gives null both when no project is open and when the running operation is of another type,
    // so one check covers both.
    return openProject() ? std::dynamic_pointer_cast<Op>(openProject()->layerOptNt.value()) : nullptr;
  }
  static QStringList names(const UnredoManager& history) {
    QStringList out;
    for (const OptRecord& r : history.records()) out << r.name;
    return out;
  }

  std::unique_ptr<Navigator> nav_;
  InitPage* home_ = nullptr;
};

TEST_F(ShortcutTest, ACancelledPickOrAnUnreadablePictureOpensNothing) {
  for (int tile = 0; tile < 4; ++tile) {
    tap(tile, QString());
    drainEvents();
    EXPECT_EQ(nav_->currentRoute(), Routes::home);
    // Checked for every tile: a cancelled pick must not even create a project.
    EXPECT_EQ(openProject(), nullptr);
    EXPECT_FALSE(LoadingOverlay::isShown());
    EXPECT_FALSE(EZDialog::isOpen());
  }
  const QString notes = tmp_.filePath("notes.png");
  // The name says PNG but the bytes are text, so the failure has to come from reading the content,
  // not from the extension.
  ASSERT_TRUE(writeBytes(notes, "not a picture"));
  tap(3, notes);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  EXPECT_TRUE(EZDialog::currentParams()->message.contains(QStringLiteral("notes.png")));
  EXPECT_FALSE(LoadingOverlay::isShown());
  EXPECT_EQ(nav_->currentRoute(), Routes::home);
}

// The removal itself is the cut-out's; here it only has to be running under its loading form.
bool removalRunning() {
  // Other dialogs may be open, so the message decides. The parameters are read only once a dialog
  // is known to be open.
  return EZDialog::isOpen() && EZDialog::currentParams()->message == S::current().aiCutoutLoading;
}

TEST_F(ShortcutTest, CutoutOpensTheEditorWithTheAutomaticRemovalRunning) {
  const QString path = photoPath(QStringLiteral("coffee.png"));
  tap(0, path);
  ASSERT_TRUE(editorOpen());
  EXPECT_FALSE(LoadingOverlay::isShown());
  const auto cutout = op<LayerOptCutout>();
  ASSERT_NE(cutout, nullptr);
  // The board takes the picture's own pixel size, without scaling.
  EXPECT_EQ(openProject()->board()->size(), QSizeF(QImage(path).size()));
  EXPECT_TRUE(waitUntil(removalRunning));
}

TEST_F(ShortcutTest, GreyBackgroundTurnsTheWholePictureGreyAtOnce) {
  tap(2, photoPath(QStringLiteral("coffee.png")));
  ASSERT_TRUE(editorOpen());
  const auto adjust = op<LayerOptAdjust>();
  ASSERT_NE(adjust, nullptr);
  EXPECT_EQ(adjust->adjustModeInfoMap->at(OptAdjustMode::grayscale).value, 100);
  // The grey is exactly one undoable step, so a single undo takes it back.
  EXPECT_EQ(names(*adjust->unredo()), QStringList{S::current().Adjust});
  EXPECT_TRUE(waitUntil(removalRunning));
}

TEST_F(ShortcutTest, BlurBackgroundEditsTheMaskOfTheBlur) {
  tap(1, photoPath(QStringLiteral("coffee.png")));
  ASSERT_TRUE(editorOpen());
  const auto blur = op<LayerOptBlur>();
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(blur->blurMaskModeNt->value(), OptBlurMaskMode::cutout);
  EXPECT_TRUE(openProject()->isMaskEditMode());
  // Other steps may stand beside this one, so the list is searched rather than compared whole.
  EXPECT_TRUE(names(*blur->unredo()).contains(S::current().Set_Mode));
  EXPECT_TRUE(waitUntil(removalRunning));
}

TEST_F(ShortcutTest, ImageFilterStartsWithReyesAndNoStep) {
  tap(3, photoPath(QStringLiteral("coffee.png")));
  ASSERT_TRUE(editorOpen());
  const auto filter = op<LayerOptFilter>();
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->filterModeNt->value(), OptFilterMode::reyes);
  // The filter is preset without a record, so undo has nothing to take back until the user acts.
  EXPECT_TRUE(filter->unredo()->records().empty());
}

}  // namespace
