#include "draw_engine/commands/value_step_command.h"

#include <gtest/gtest.h>

#include <QTest>

#include "draw_engine/unredo_manager.h"
#include "test_support.h"

namespace {

struct Owner {
  int value = 0;
};

}  // namespace

// Undo puts the value from before back, redo the one after; the step is named as asked and acts only while
// its owner lives.
TEST(ValueStepCommand, UndoAndRedoSetTheValuesWhileTheOwnerLives) {
  UnredoManager manager(std::make_shared<Notifier<bool>>(false), std::make_shared<Notifier<bool>>(false));
  auto owner = std::make_shared<Owner>();
  owner->value = 7;  // the change is made before the step is recorded
  int sets = 0;
  const auto set = whileAlive<int>(owner, [o = owner.get(), &sets](const int& v) {
    o->value = v;
    ++sets;
  });
  ASSERT_TRUE(manager.add(std::make_shared<ValueStepCommand<int>>("Blur", 3, 7, set)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isIdle(); }, 5000));
  ASSERT_EQ(manager.records().size(), 1u);
  EXPECT_EQ(manager.records()[0].name, "Blur");
  EXPECT_EQ(sets, 0);

  EXPECT_TRUE(runTask(manager.undo()));
  EXPECT_EQ(owner->value, 3);
  EXPECT_TRUE(runTask(manager.redo()));
  EXPECT_EQ(owner->value, 7);
  EXPECT_EQ(sets, 2);

  std::weak_ptr<Owner> gone = owner;
  owner.reset();
  ASSERT_TRUE(gone.expired());
  // the step outlives its owner without touching it
  EXPECT_TRUE(runTask(manager.undo()));
  EXPECT_EQ(sets, 2);
}

TEST(ValueStepCommand, ChangesNothingOnlyWhenBeforeEqualsAfter) {
  const auto ignore = [](const QString&) {};
  EXPECT_TRUE(ValueStepCommand<QString>("Transform", "a", "a", ignore).changesNothing());
  EXPECT_FALSE(ValueStepCommand<QString>("Transform", "a", "b", ignore).changesNothing());
}
