/*
 * Checks when a Notifier calls its listeners and how long a registration lasts, which is as long
 * as the handle from addListener is kept.
 */
#include "utils/notifier.h"

#include <gtest/gtest.h>

TEST(Notifier, NotifiesOnlyOnChange) {
  Notifier<int> n(1);
  int calls = 0;
  auto h = n.addListener([&] { ++calls; });
  n.set(1);
  EXPECT_EQ(calls, 0);
  n.set(2);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(n.value(), 2);
  // force calls the listeners even though the value is still 2.
  n.force(2);
  EXPECT_EQ(calls, 2);
}

TEST(Notifier, HandleRemovesListenerAndMayOutliveNotifier) {
  ListenerHandle outer;
  int calls = 0;
  {
    Notifier<bool> n(false);
    {
      auto h = n.addListener([&] { ++calls; });
      n.set(true);
    }
    // This is a real change from true to false, so only the handle's end keeps calls at 1.
    n.set(false);
    EXPECT_EQ(calls, 1);
    outer = n.addListener([&] { ++calls; });
    EXPECT_TRUE(outer.active());
  }
  EXPECT_FALSE(outer.active());
  outer.reset();
}

TEST(Notifier, ListenerMayRemoveAnotherWhileNotified) {
  Notifier<int> n(0);
  std::vector<int> order;
  ListenerHandle second;
  auto first = n.addListener([&] {
    order.push_back(1);
    second.reset();
  });
  second = n.addListener([&] { order.push_back(2); });
  n.set(5);
  EXPECT_EQ(order, std::vector<int>{1});
}
