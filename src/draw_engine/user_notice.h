#pragma once
// How the engine tells the user of a failure without knowing the views: the widget side installs the form at
// start-up. Without it (the engine alone) a failure is only logged. Long work with its progress goes through
// withProgress (utils/progress.h). UI thread only.

#include <QString>
#include <functional>

struct UserNoticeForms {
  std::function<void(const QString&)> failure;
};

void setUserNoticeForms(UserNoticeForms forms);

// Shows the failure.
void noticeFailure(const QString& message);
