#pragma once
// How the engine shows a long wait or a failure to the user without knowing the views: the widget side
// installs the forms at start-up. Without them (the engine alone) a failure is only logged. UI thread only.

#include <QString>
#include <functional>

struct UserNoticeForms {
  std::function<void(const QString&)> loading;
  std::function<void(const QString&)> failure;
  std::function<void()> dismiss;
};

void setUserNoticeForms(UserNoticeForms forms);

// Shows the waiting form with its message.
void noticeLoading(const QString& message);
// Shows the failure, replacing a waiting form.
void noticeFailure(const QString& message);
// Closes the waiting form.
void noticeDismiss();
