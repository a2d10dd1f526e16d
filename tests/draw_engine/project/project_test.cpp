/*
 * Runs layer commands on a Project and checks the layer list, the current index and the recorded
 * undo steps that result. Index 0 of the list is the board, so added layers count from 1. Undo,
 * redo, deletion, merging and harmonizing hand back tasks, which runTask has to finish before
 * their outcome is checked; the other commands answer at once with a bool or the new layer. Layers
 * are mostly compared by pointer, because a step must bring back the very object it took out:
 * later steps in the history refer to that object, not to an equal one.
 */
#include "draw_engine/project/project.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <map>

#include "document_env.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/commands/layer_list_commands.h"
#include "draw_engine/commands/layer_state_commands.h"
#include "draw_engine/layer/layer_board.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "test_support.h"

namespace {

// Adds a ready-made project and two snapshot helpers to the document environment. The helpers are
// static and hold no state, so each test builds its own projects.
class ProjectCommands : public DocumentEnv {
 protected:
  // A 1000 × 800 board with `n` colour layers L1..Ln (distinct colours).
  std::shared_ptr<Project> boardWithLayers(int n) {
    // Layer Li ends up at index i with a red value of 20 * i, so L3 is (60, 0, 0) and a pixel
    // tells which layer was painted. Keep n at 12 or below: 13 would ask for a red of 260, outside
    // the 0 to 255 range. Creating the board records no step; each added layer records one.
    auto p = Project::create();
    p->createBoard(QSizeF(1000, 800));
    for (int i = 1; i <= n; ++i) p->addColorLayer(QColor(i * 20, 0, 0));
    return p;
  }
  // Plain pointers in list order, the board first. They own nothing and serve only to compare
  // identity and order before and after a command.
  static std::vector<Layer*> list(const Project& p) {
    std::vector<Layer*> out;
    for (const auto& l : p.layers()) out.push_back(l.get());
    return out;
  }
  // Steps that were undone but can still be redone are listed too, so undoing does not shorten the
  // result; only the step names are compared, not the position in the history.
  static QStringList names(const Project& p) {
    QStringList out;
    for (const auto& r : p.unredoManager->records()) out << r.name;
    return out;
  }
};

}  // namespace

// The board takes its size from the image, and only the image layer counts as a step. One undo
// therefore leaves the bare board with nothing more to undo.
TEST_F(ProjectCommands, ProjectFromAnImageAndItsUndo) {
  auto p = runTask(createProjectWithImage(solid(1000, 800, Qt::red)));
  EXPECT_EQ(openProject(), p);
  ASSERT_EQ(p->layers().size(), 2u);
  EXPECT_TRUE(p->layers()[0]->isBoard());
  EXPECT_EQ(p->layers()[0]->size(), QSizeF(1000, 800));
  EXPECT_EQ(p->layers()[1]->size(), QSizeF(1000, 800));
  EXPECT_EQ(p->layers()[1]->affine(), AffineTransform());
  EXPECT_EQ(p->curLayerIndexNt().value(), 1);
  EXPECT_TRUE(p->undoAbleNt->value());
  EXPECT_EQ(names(*p), QStringList{"addLayer"});

  // The current index has to follow the shrinking list: it pointed at layer 1, which is gone, so
  // it falls back to the board at 0.
  runTask(p->undo());
  EXPECT_EQ(p->layers().size(), 1u);
  EXPECT_EQ(p->curLayerIndexNt().value(), 0);
  EXPECT_FALSE(p->undoAbleNt->value());
  EXPECT_TRUE(p->redoAbleNt->value());
  runTask(p->redo());
  EXPECT_EQ(p->layers().size(), 2u);
}

// A fresh 2048 x 2048 board has no steps in either direction. The first image keeps its own pixel
// size; from the second on, an image is scaled to fit the board.
TEST_F(ProjectCommands, FirstImageOnAnEmptyBoardIsNotScaledTheSecondIsFitted) {
  runTask(createEmptyProject());
  auto p = openProject();
  EXPECT_EQ(p->layers().size(), 1u);
  EXPECT_EQ(p->layers()[0]->size(), QSizeF(2048, 2048));
  EXPECT_EQ(p->curLayerIndexNt().value(), 0);
  EXPECT_FALSE(p->undoAbleNt->value());
  EXPECT_FALSE(p->redoAbleNt->value());

  auto first = p->addImageLayer(solid(400, 200, Qt::red));
  EXPECT_EQ(first->affine(), AffineTransform());
  auto second = p->addImageLayer(solid(400, 200, Qt::blue));
  // 80 % of the board in the limiting direction, centred.
  const QRectF bounds = layerRectToBoard(second->rect(), second->affine());
  // The width limits here: 2048 / 400 = 5.12 is less than 2048 / 200 = 10.24. The scale is 0.8 *
  // 5.12 = 4.096, giving a width of 1638.4 and a height of 819.2. The tolerance absorbs rounding
  // in the transform.
  EXPECT_NEAR(bounds.width(), 0.8 * 2048, 1e-9);
  EXPECT_NEAR(bounds.center().x(), 1024, 1e-9);
  EXPECT_NEAR(bounds.center().y(), 1024, 1e-9);
  EXPECT_EQ(p->curLayerIndexNt().value(), 2);
}

TEST_F(ProjectCommands, DeletingMovesTheCurrentIndexLikeTheListDoes) {
  // The indexes refer to the list before the deletion, except expectedCurrent, which is an index
  // into the shortened list.
  struct Case {
    int current;
    int deleted;
    int expectedCurrent;
    int expectedCurrentLayer;  // which of L1..L3 is current afterwards (0 for the board)
  };
  const Case cases[] = {
      {3, 3, 2, 2},  // the top layer: the one below
      {2, 2, 2, 3},  // from the middle: the layer that moved into its place
      {3, 1, 2, 3},  // below the current one: the same layer stays current
      {1, 3, 1, 1},  // above it: nothing moves
  };
  // Each case gets a new project, so neither the current index nor the history carries over. Take
  // {3, 1, 2, 3}: L1 goes, L3 slides from index 3 to 2, and the current index drops to 2 to stay
  // on L3.
  for (const Case& c : cases) {
    auto p = boardWithLayers(3);
    const auto before = list(*p);
    p->setCurrentLayer(c.current);
    ASSERT_TRUE(runTask(p->deleteLayer(c.deleted)));
    EXPECT_EQ(p->curLayerIndexNt().value(), c.expectedCurrent) << c.current << " " << c.deleted;
    // The index alone would not tell whether the right layer is current, so the object is looked
    // up in the list saved before the deletion.
    EXPECT_EQ(p->currentLayer().get(), before[size_t(c.expectedCurrentLayer)]);
    runTask(p->undo());
    EXPECT_EQ(list(*p), before);
    runTask(p->redo());
    // The board and the two remaining layers.
    EXPECT_EQ(p->layers().size(), 3u);
  }
}

// With two layers the usable indexes are 1 and 2. A refused command reports false and must leave
// both the list and the history as they were, so these calls can share one project.
TEST_F(ProjectCommands, CommandsRefuseBadIndexesAndTheBoard) {
  auto p = boardWithLayers(2);
  const auto before = list(*p);
  EXPECT_FALSE(runTask(p->deleteLayer(0)));
  EXPECT_FALSE(runTask(p->deleteLayer(3)));
  EXPECT_FALSE(runTask(p->deleteLayer(-1)));
  EXPECT_FALSE(p->copyLayer(0));
  EXPECT_FALSE(p->moveLayer(0, 1));
  EXPECT_FALSE(p->moveLayer(1, 5));
  EXPECT_FALSE(runTask(p->mergerLayer(1, 1)));  // a layer with itself
  EXPECT_FALSE(runTask(p->mergerLayer(0, 1)));
  EXPECT_FALSE(p->replaceLayer(0, std::make_shared<LayerColor>(), ProjectOpt::operateLayer));
  // The index is good here; it is the replacement that is refused, since a second board must not
  // enter the list.
  EXPECT_FALSE(p->replaceLayer(1, std::make_shared<LayerBoard>(QSizeF(1, 1)), ProjectOpt::operateLayer));
  EXPECT_FALSE(p->setLayerVisibility(9, false));
  EXPECT_EQ(list(*p), before);
  // Just the two steps from building the project: a refusal that still recorded something would
  // give the user an undo that does nothing.
  EXPECT_EQ(names(*p), (QStringList{"addLayer", "addLayer"}));
}

// Both sources leave the list before the result settles: with L1 and L3 gone, L2 slides to index 1
// and the merged layer lands at 2, not at the 3 that was passed in. It also becomes the current
// layer.
TEST_F(ProjectCommands, MergeDropsTwoLayersForOneAtTheSecondPlace) {
  auto p = boardWithLayers(3);
  const auto before = list(*p);
  const auto l2 = p->layers()[2];
  ASSERT_TRUE(runTask(p->mergerLayer(1, 3)));
  ASSERT_EQ(p->layers().size(), 3u);
  EXPECT_EQ(p->layers()[1], l2);
  EXPECT_EQ(p->curLayerIndexNt().value(), 2);
  auto merged = std::dynamic_pointer_cast<LayerImage>(p->layers()[2]);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->size(), QSizeF(1000, 800));
  // L3 was painted over L1.
  EXPECT_EQ(merged->getImage().pixelColor(500, 400), QColor(60, 0, 0));
  EXPECT_EQ(names(*p).last(), "mergerLayer");
  // One step binds three layers, two going out and one coming in, so a single undo reverses the
  // whole merge.
  EXPECT_EQ(p->unredoManager->records().back().bindData.size(), 3u);

  runTask(p->undo());
  EXPECT_EQ(list(*p), before);
  EXPECT_TRUE(merged->isArchived());  // only the history holds it now
  runTask(p->redo());
  EXPECT_EQ(p->layers()[2], merged);
  EXPECT_FALSE(merged->isArchived());
  // The pixels were archived by the undo, so reading the colour again shows that redo loaded them
  // back and not just the list entry.
  EXPECT_EQ(merged->getImage().pixelColor(500, 400), QColor(60, 0, 0));
}

// The merged image covers the bounding box of both layers: red spans 0 to 10 in both directions,
// blue spans 50 to 60 across and 20 to 30 down, which together makes 60 x 30.
TEST_F(ProjectCommands, MergingLayersApartSpansBothWithNothingBetween) {
  auto p = Project::create();
  p->createBoard(QSizeF(100, 100));
  auto a = p->addImageLayer(solid(10, 10, Qt::red));
  auto b = p->addImageLayer(solid(10, 10, Qt::blue));
  // As the second image, b was fitted to the board, to 80 x 80 here. Resetting its matrix to
  // identity gives back the 10 x 10 size before it is placed; without this the expected box would
  // be wrong.
  b->setMatrix(AffineTransform().matrix());
  b->leftTranslate(QPointF(50, 20));
  a->setVisibility(false);  // hidden layers merge as drawn
  ASSERT_TRUE(runTask(p->mergerLayer(2, 1)));
  auto merged = std::dynamic_pointer_cast<LayerImage>(p->layers()[1]);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->size(), QSizeF(60, 30));
  EXPECT_EQ(merged->affine().transform(QPointF(0, 0)), QPointF(0, 0));
  const QImage img = merged->getImage();
  EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::red));
  EXPECT_EQ(img.pixelColor(55, 25), QColor(Qt::blue));
  // The point (30, 15) lies in neither layer, so the gap must stay fully transparent and not take
  // a fill colour.
  EXPECT_EQ(img.pixelColor(30, 15).alpha(), 0);
  // The flags are not inherited from the sources: a was hidden, yet the merged layer is visible.
  EXPECT_TRUE(merged->visibility());
  EXPECT_FALSE(merged->lock());
}

// The copy goes directly above its source, giving board, L1, copy, L2. The current index keeps its
// number 2, which was L2 before and is the copy now.
TEST_F(ProjectCommands, CopyUndoRedoBringsBackTheSameCopy) {
  auto p = boardWithLayers(2);
  ASSERT_TRUE(p->copyLayer(1));
  ASSERT_EQ(p->layers().size(), 4u);
  auto firstCopy = p->layers()[2];
  EXPECT_NE(firstCopy, p->layers()[1]);
  EXPECT_EQ(std::dynamic_pointer_cast<LayerColor>(firstCopy)->color(), QColor(20, 0, 0));
  EXPECT_EQ(p->curLayerIndexNt().value(), 2);  // unchanged by the copy
  runTask(p->undo());
  EXPECT_EQ(p->layers().size(), 3u);
  runTask(p->redo());
  ASSERT_EQ(p->layers().size(), 4u);
  // Redo must not clone again: steps recorded after the copy hold this object, and with a fresh
  // clone they would change a layer that is no longer in the list.
  EXPECT_EQ(p->layers()[2], firstCopy);
  EXPECT_EQ(names(*p), (QStringList{"addLayer", "addLayer", "copyLayer"}));
  EXPECT_EQ(p->unredoManager->records().back().bindData, std::vector<std::shared_ptr<Layer>>{firstCopy});
}

// Each case acts on [board, image A, colour B, image C]; its steps are then undone one by one and redone one by
// one. Undoing them gives back the list as it was before the case, redoing them the list as it was after, layer
// by layer: the same objects, each with its flags, transform and size.
TEST_F(ProjectCommands, UndoingAndRedoingEverySequenceComesBackToTheSameLayers) {
  // One layer's state as the test sees it. The pointer is part of the comparison, so an
  // equal-looking replacement does not pass.
  struct Shown {
    const Layer* layer;
    bool visible;
    bool locked;
    AffineTransform::Matrix matrix;
    QSizeF size;
    bool operator==(const Shown&) const = default;
  };
  const auto shown = [](const Project& p) {
    std::vector<Shown> out;
    for (const auto& l : p.layers())
      out.push_back({l.get(), l->visibility(), l->lock(), l->affine().matrix(), l->size()});
    return out;
  };
  // A drag of the layer at `index`, recorded as the canvas records it.
  const auto drag = [](Project& p, int index, QPointF by) {
    // The order matters. Neither the caching nor the saving call takes an index, so the layer has
    // to be current first, and the matrix must be cached before the translation or the step would
    // have no starting position to return to.
    p.setCurrentLayer(index);
    p.cacheAffineMat(ProjectOpt::moveLayer);
    p.layers()[size_t(index)]->leftTranslate(by);
    p.saveAffineMatToUnredo(ProjectOpt::moveLayer);
  };
  struct Case {
    const char* name;
    std::function<void(Project&)> act;
  };
  const std::vector<Case> cases = {
      {"copy, then hide, lock and drag the copy",
       [&](Project& p) {
         // The copy of A lands at 2 and pushes B to 3, so the steps that follow act on an object
         // that exists only because of the first step.
         ASSERT_TRUE(p.copyLayer(1));
         ASSERT_TRUE(p.setLayerVisibility(2, false));
         ASSERT_TRUE(p.setLayerLock(2, true));
         drag(p, 2, QPointF(30, 12));
       }},
      {"copy, move the copy to the top and drag it",
       [&](Project& p) {
         // The copy of B starts at 3 and swaps places with C at 4, so the drag is recorded at a
         // different index from the one where the copy was made.
         ASSERT_TRUE(p.copyLayer(2));
         ASSERT_TRUE(p.moveLayer(3, 4));
         drag(p, 4, QPointF(-8, 5));
       }},
      {"copy a copy, then remove the first copy",
       [&](Project& p) {
         // C is copied to 4 and that copy to 5. Deleting 4 slides the hidden second copy down to
         // 4, so undo has to put the first copy back beneath it.
         ASSERT_TRUE(p.copyLayer(3));
         ASSERT_TRUE(p.copyLayer(4));
         ASSERT_TRUE(p.setLayerVisibility(5, false));
         ASSERT_TRUE(runTask(p.deleteLayer(4)));
       }},
      {"remove, then hide and move what took its place",
       [&](Project& p) {
         // With A gone, B stands at 1, the index A had. Undoing the hide must reach B, though A is
         // about to return to that place.
         ASSERT_TRUE(runTask(p.deleteLayer(1)));
         ASSERT_TRUE(p.setLayerVisibility(1, false));
         ASSERT_TRUE(p.moveLayer(1, 2));
       }},
      {"move, then lock and drag the moved layer",
       [&](Project& p) {
         // A goes to the top, giving B, C, A. The last move swaps B and C below it and leaves A at
         // 3.
         ASSERT_TRUE(p.moveLayer(1, 3));
         ASSERT_TRUE(p.setLayerLock(3, true));
         drag(p, 3, QPointF(14, -6));
         ASSERT_TRUE(p.moveLayer(2, 1));
       }},
      {"merge, then hide, drag and move the merged layer",
       [&](Project& p) {
         // A and C become one layer at 2, above B. The later steps belong to the merged layer,
         // which disappears from the list when the merge is undone.
         ASSERT_TRUE(runTask(p.mergerLayer(1, 3)));
         ASSERT_TRUE(p.setLayerVisibility(2, false));
         drag(p, 2, QPointF(4, 9));
         ASSERT_TRUE(p.moveLayer(2, 1));
       }},
      {"replace, then drag, lock and copy the new layer",
       [&](Project& p) {
         // The replacement is cloned from C with a 6 x 4 image, so its size differs from C's 50 x
         // 20 and the size check would notice the wrong one coming back.
         auto replacement = std::dynamic_pointer_cast<LayerImage>(p.layers()[3])->cloneWithImage(solid(6, 4, Qt::cyan));
         ASSERT_TRUE(p.replaceLayer(3, replacement, ProjectOpt::operateLayer));
         drag(p, 3, QPointF(20, 20));
         ASSERT_TRUE(p.setLayerLock(3, true));
         ASSERT_TRUE(p.copyLayer(3));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Project::create();
    p->createBoard(QSizeF(200, 160));
    p->addImageLayer(solid(40, 30, Qt::red));
    p->addColorLayer(Qt::green);
    p->addImageLayer(solid(50, 20, Qt::blue));
    // The three additions above are steps too; remembering the position here keeps the undo loop
    // from running into them.
    const int start = p->unredoManager->curIndex();
    const auto before = shown(*p);
    // A failed ASSERT inside a case leaves only its lambda, not the test, so the lines below still
    // run on whatever the case managed to do.
    c.act(*p);
    // Counted from the history instead of written into each case, so a case can gain or lose steps
    // without further changes.
    const int steps = p->unredoManager->curIndex() - start;
    ASSERT_GT(steps, 1);
    const auto after = shown(*p);
    for (int i = 0; i < steps; ++i) runTask(p->undo());
    EXPECT_EQ(shown(*p), before);
    for (int i = 0; i < steps; ++i) runTask(p->redo());
    EXPECT_EQ(shown(*p), after);
    // After the redo, an image layer in the list must have its pixels loaded. Colour layers and
    // the board fail the cast and pass through the first half of the condition.
    for (const auto& l : p->layers()) {
      const auto image = std::dynamic_pointer_cast<LayerImage>(l);
      EXPECT_TRUE(!image || !image->isArchived());
    }
    settle();
  }
}

TEST_F(ProjectCommands, MoveRecordsASwitchAndIsRefusedWhileHarmonizing) {
  auto p = Project::create();
  p->addImageLayer(solid(32, 32, QColor(200, 40, 40)));
  p->addImageLayer(solid(32, 32, QColor(40, 40, 200)));
  p->addColorLayer(Qt::green);
  // A move to the layer's own place is refused rather than recorded as an empty step.
  EXPECT_FALSE(p->moveLayer(2, 2));
  // The second index names the layer that gets replaced. The flag is already up when the call
  // returns, before the task is awaited, and moves are refused from that moment so the indexes
  // cannot shift under the running work.
  auto recolouring = p->harmonizeLayer(2, 1);  // on the worker until awaited
  ASSERT_TRUE(p->isHarmonizing());
  EXPECT_FALSE(p->moveLayer(1, 3));
  ASSERT_TRUE(runTask(std::move(recolouring)));
  EXPECT_FALSE(p->isHarmonizing());
  // Taken only now because harmonizing has put a new object at index 1.
  const auto before = list(*p);
  EXPECT_EQ(names(*p).size(), 4);  // three layers added and the recolouring
  // Layer 1 is taken out and put in at 3, and the two above it each slide down by one: 1, 2, 3
  // becomes 2, 3, 1.
  ASSERT_TRUE(p->moveLayer(1, 3));
  EXPECT_EQ(p->layers()[3].get(), before[1]);
  EXPECT_EQ(p->layers()[1].get(), before[2]);
  // the step holds the layer it moved, wherever later steps put it
  EXPECT_EQ(p->unredoManager->records().back().bindData, std::vector<std::shared_ptr<Layer>>{p->layers()[3]});
  EXPECT_EQ(names(*p).last(), "switchLayer");
  runTask(p->undo());
  EXPECT_EQ(list(*p), before);
}

// Setting a flag to the value it already has returns false, asks for no repaint and records
// nothing.
TEST_F(ProjectCommands, VisibilityAndLockAreStepsAndUnchangedValuesRecordNothing) {
  auto p = boardWithLayers(1);
  const int repaints = p->repaintNt().value();
  EXPECT_FALSE(p->setLayerVisibility(1, true));
  EXPECT_EQ(p->repaintNt().value(), repaints);
  ASSERT_TRUE(p->setLayerVisibility(1, false));
  ASSERT_TRUE(p->setLayerLock(1, true));
  EXPECT_FALSE(p->layers()[1]->visibility());
  EXPECT_TRUE(p->layers()[1]->lock());
  // Steps come back in reverse order, the lock first and then the visibility.
  runTask(p->undo());
  EXPECT_FALSE(p->layers()[1]->lock());
  runTask(p->undo());
  EXPECT_TRUE(p->layers()[1]->visibility());
  EXPECT_EQ(names(*p), (QStringList{"addLayer", "layerVisibility", "layerSetLock"}));
}

// Each row acts, then the list (layer names bottom up after the board, a trailing '-' for a hidden layer,
// '#' for a locked one) is checked.
TEST_F(ProjectCommands, AddMoveFlagAndUndoRedoKeepTheirOwnLayers) {
  auto p = Project::create();
  p->createBoard(QSizeF(100, 100));
  // Letters belong to objects, not positions. A layer that was not made through add has no entry,
  // so at() throws if undo or redo brings in a different object.
  std::map<Layer*, char> tag;
  auto add = [&](char name) { tag[p->addColorLayer(QColor(10 * (name - 'A'), 0, 0)).get()] = name; };
  auto shown = [&] {
    QString out;
    for (size_t i = 1; i < p->layers().size(); ++i) {
      const Layer& l = *p->layers()[i];
      out += QChar(tag.at(p->layers()[i].get()));
      if (!l.visibility()) out += '-';
      if (l.lock()) out += '#';
    }
    return out;
  };
  struct Step {
    std::function<void()> act;
    const char* expected;
  };
  // A move takes the layer out and inserts it at the target index, so 3 to 1 turns ABC into CAB.
  // The redo at "C-AB" leaves a move and a lock still waiting; the new move discards both, which
  // is why undoing it later leads from "C-BA" straight back to "C-AB". The hidden mark has to
  // travel with C throughout.
  const std::vector<Step> steps = {
      {[&] { add('A'); }, "A"},
      {[&] { add('B'); }, "AB"},
      {[&] { add('C'); }, "ABC"},
      {[&] { ASSERT_TRUE(p->moveLayer(3, 1)); }, "CAB"},
      {[&] { ASSERT_TRUE(p->setLayerVisibility(1, false)); }, "C-AB"},
      {[&] { ASSERT_TRUE(p->moveLayer(1, 3)); }, "ABC-"},
      {[&] { ASSERT_TRUE(p->setLayerLock(1, true)); }, "A#BC-"},
      {[&] { runTask(p->undo()); }, "ABC-"},
      {[&] { runTask(p->undo()); }, "C-AB"},
      {[&] { runTask(p->undo()); }, "CAB"},
      {[&] { runTask(p->redo()); }, "C-AB"},
      {[&] { ASSERT_TRUE(p->moveLayer(2, 3)); }, "C-BA"},  // drops the redo of the second move
      {[&] { add('D'); }, "C-BAD"},
      {[&] { ASSERT_TRUE(p->moveLayer(4, 1)); }, "DC-BA"},
      {[&] { runTask(p->undo()); }, "C-BAD"},
      {[&] { runTask(p->undo()); }, "C-BA"},
      {[&] { runTask(p->undo()); }, "C-AB"},
      {[&] { runTask(p->undo()); }, "CAB"},
      {[&] { runTask(p->undo()); }, "ABC"},
      {[&] { runTask(p->undo()); }, "AB"},
      {[&] { runTask(p->redo()); }, "ABC"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].act();
    EXPECT_EQ(shown(), QString::fromLatin1(steps[i].expected)) << "after step " << i;
  }
}

// The steps act on the layer they were made for, wherever it stands when they are undone or redone.
TEST_F(ProjectCommands, StepsFollowTheirLayerThroughChangesOutsideTheirHistory) {
  // The commands are built and run directly, outside the project's own history, so the test can
  // undo them in an order the history would not allow.
  auto p = boardWithLayers(3);
  // A copy of the list, not a reference: layers[1] stays L1 however the project's list is
  // rearranged, and the layers are kept alive.
  const auto layers = p->layers();
  auto added = std::make_shared<AddLayerCommand>(*p, std::make_shared<LayerColor>());
  added->run();
  const auto mine = p->layers().back();
  // The old value comes before the new one: undo sets visibility back to true, redo to false.
  auto hide =
      std::make_shared<LayerFlagCommand>(ProjectOpt::layerVisibility, layers[1], true, false, &Layer::setVisibility);
  hide->run();
  const AffineTransform::Matrix placed = layers[1]->affine().matrix();
  AffineTransform moved(placed);
  moved.translate(QPointF(50, 0));
  auto turn = std::make_shared<LayerTransformCommand>(ProjectOpt::moveLayer, layers[1], placed, moved.matrix());
  turn->run();
  // a layer put on top and the hidden one moved up, by steps this test does not undo
  p->addColorLayer(Qt::blue);
  // The list goes from L1, L2, L3, mine, blue to L2, L3, L1, mine, blue. L1 was at 1 when its
  // steps ran, and L2 is there now, so a step that remembered an index would touch the wrong
  // layer.
  MoveLayerCommand(*p, 1, 3).run();
  ASSERT_EQ(p->layers()[3], layers[1]);

  runTask(hide->undo());
  EXPECT_TRUE(layers[1]->visibility());
  for (size_t i = 1; i < p->layers().size(); ++i) EXPECT_TRUE(p->layers()[i]->visibility()) << i;
  runTask(turn->undo());
  EXPECT_EQ(layers[1]->affine().matrix(), placed);
  // L2 and L3 still have the placement L1 started with, as they were added the same way and not
  // moved since.
  for (size_t i = 2; i < layers.size(); ++i) EXPECT_EQ(layers[i]->affine().matrix(), placed) << i;
  // The added layer now lies under the blue one, so undoing must find it by identity; removing the
  // topmost layer would take the blue one.
  runTask(added->undo());
  EXPECT_EQ(std::count(p->layers().begin(), p->layers().end(), mine), 0);
  EXPECT_EQ(p->layers().size(), 5u);  // board, three layers and the blue one
  EXPECT_EQ(p->layers().back()->type, LayerType::color);
  EXPECT_NE(p->layers().back(), mine);
  runTask(added->redo());
  EXPECT_EQ(p->layers().back(), mine);
}

TEST_F(ProjectCommands, ARemovedImageLayerIsArchivedAndReloadedByUndo) {
  auto p = Project::create();
  auto layer = p->addImageLayer(solid(64, 32, Qt::green));
  p->addColorLayer(Qt::white);
  ASSERT_TRUE(runTask(p->deleteLayer(1)));
  // Only an undo or redo archives: the command itself keeps the pixels.
  EXPECT_FALSE(layer->isArchived());
  // The deletion has to be undone once before it can be redone, and it is the redo that archives
  // the removed layer.
  runTask(p->undo());
  runTask(p->redo());
  EXPECT_TRUE(layer->isArchived());
  runTask(p->undo());
  EXPECT_FALSE(layer->isArchived());
  EXPECT_EQ(p->layers()[1], layer);
  EXPECT_EQ(layer->getImage().pixelColor(3, 3), QColor(Qt::green));
}

// After the undo only the history holds the replacement, so it is archived; redo has to load it
// before its 4 x 4 image can be read.
TEST_F(ProjectCommands, ReplaceIsOneStepBindingBothLayers) {
  auto p = Project::create();
  auto old = p->addImageLayer(solid(8, 8, Qt::red));
  auto replacement = old->cloneWithImage(solid(4, 4, Qt::blue));
  ASSERT_TRUE(p->replaceLayer(1, replacement, ProjectOpt::operateLayer));
  EXPECT_EQ(p->layers()[1], replacement);
  EXPECT_EQ(p->curLayerIndexNt().value(), 1);
  EXPECT_EQ(names(*p).last(), "operateLayer");
  runTask(p->undo());
  EXPECT_EQ(p->layers()[1], old);
  EXPECT_TRUE(replacement->isArchived());
  runTask(p->redo());
  EXPECT_EQ(p->layers()[1], replacement);
  EXPECT_EQ(replacement->getImage().size(), QSize(4, 4));
}

TEST_F(ProjectCommands, HarmonizeNeedsImagesAndClearsItsFlag) {
  auto p = boardWithLayers(2);
  // Colour layers have no image to work on. The exception travels through the task to the caller,
  // and the flag must be cleared on that path too, or the move below would be refused from then
  // on.
  EXPECT_THROW(runTask(p->harmonizeLayer(1, 2)), std::logic_error);
  EXPECT_FALSE(p->isHarmonizing());
  EXPECT_TRUE(p->moveLayer(1, 2));
}

TEST_F(ProjectCommands, HarmonizeReplacesTheLayerItStartedWith) {
  auto p = Project::create();
  auto target = p->addImageLayer(solid(32, 32, QColor(200, 40, 40)));
  p->addImageLayer(solid(32, 32, QColor(40, 40, 200)));
  // Set directly on the layer, so it records no step. The lock does not prevent the recolouring,
  // and the new layer has to take it over.
  target->setLock(true);
  ASSERT_TRUE(runTask(p->harmonizeLayer(2, 1)));
  auto recoloured = std::dynamic_pointer_cast<LayerImage>(p->layers()[1]);
  ASSERT_TRUE(recoloured);
  EXPECT_NE(recoloured, target);
  EXPECT_TRUE(recoloured->lock());
  EXPECT_EQ(names(*p).last(), "harmonizeLayer");
  EXPECT_FALSE(p->isHarmonizing());
}

TEST_F(ProjectCommands, LayerListAnnouncementsAreCoalescedAndDeferred) {
  auto p = boardWithLayers(0);
  int calls = 0;
  const ListenerHandle listening = p->layerListNt.addListener([&] { ++calls; });
  p->notifierLayerListChange();
  p->notifierLayerListChange();
  // Announcements wait for the event loop. Two requests before it runs reach the listener once,
  // and a request after that delivery counts afresh.
  EXPECT_EQ(calls, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  p->notifierLayerListChange();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 2);
}

// The layer added last is current, here index 2, so selecting it again changes nothing and the
// repaint counter stays put; a real change raises it by exactly one.
TEST_F(ProjectCommands, SelectingTheCurrentLayerDoesNotRepaint) {
  auto p = boardWithLayers(2);
  const int repaints = p->repaintNt().value();
  p->setCurrentLayer(2);
  EXPECT_EQ(p->repaintNt().value(), repaints);
  p->setCurrentLayer(1);
  EXPECT_EQ(p->repaintNt().value(), repaints + 1);
}

// Each layer reaches the board of its own project, whichever project was made or opened last.
TEST_F(ProjectCommands, LayersReachTheBoardOfTheirOwnProject) {
  auto first = boardWithLayers(1);
  auto image = first->addImageLayer(solid(10, 10, Qt::red));
  auto second = Project::create();
  second->createBoard(QSizeF(300, 200));
  second->addColorLayer(Qt::blue);
  // The other project is made the open one before the first is changed, so a copy that took its
  // board from the open project would show up in the loop below.
  setOpenProject(second);
  ASSERT_TRUE(first->copyLayer(1));
  for (const auto& project : {first, second})
    for (const auto& layer : project->layers()) EXPECT_EQ(layer->board(), project->board());
  // taken out of the list and put back by undo and redo, a layer keeps its document
  ASSERT_TRUE(runTask(first->deleteLayer(2)));
  runTask(first->undo());
  EXPECT_EQ(image->board(), first->board());
  // the board's own moves are kept on its project's canvas, not on the open project's (none shown yet)
  first->setDrawBoardDisplaySize(QSizeF(800, 600));
  EXPECT_EQ(first->board()->limitMoveOffset(QPointF(5, 5)), QPointF(5, 5));
}
