#pragma once
// The analytics sink. Desktop builds send nothing: every event is dropped and never fails its caller.

#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <memory>

class Analytics {
 public:
  virtual ~Analytics() = default;
  virtual QCoro::Task<void> init() = 0;
  virtual void event(const QString& name, const QVariantMap& params) = 0;
};

class AnalyticsPC : public Analytics {
 public:
  QCoro::Task<void> init() override;
  void event(const QString& name, const QVariantMap& params) override;
};

// The sink set by initAnalytics; before that a sink that drops events, so senders never fail.
Analytics& analytics();
// Sets the global sink; a second set is a programming error.
void setAnalytics(std::unique_ptr<Analytics> sink);
bool analyticsReady();
// Creates the platform's sink (the desktop one here) and initialises it.
QCoro::Task<void> initAnalytics();
