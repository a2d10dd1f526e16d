/*
 * Holds the one analytics sink behind a set-once global. Until initAnalytics sets it, analytics()
 * hands out a static sink that drops events as well.
 */
#include "platform/analytics.h"

#include "utils/log.h"
#include "utils/set_once.h"

namespace {
SetOnce<std::unique_ptr<Analytics>>& global() {
  static SetOnce<std::unique_ptr<Analytics>> g("analytics");
  return g;
}
}  // namespace

QCoro::Task<void> AnalyticsPC::init() { co_return; }

void AnalyticsPC::event(const QString&, const QVariantMap&) {}

Analytics& analytics() {
  if (global().isSet()) return *global().get();
  static AnalyticsPC early;
  return early;
}

void setAnalytics(std::unique_ptr<Analytics> sink) { global().set(std::move(sink)); }

bool analyticsReady() { return global().isSet(); }

QCoro::Task<void> initAnalytics() {
  // phones have an analytics service; desktop builds drop every event
  tenvo::log("analytics: desktop build, events are not sent");
  // Set before init is awaited, because analytics() on the next line must find it.
  setAnalytics(std::make_unique<AnalyticsPC>());
  co_await analytics().init();
}
