#pragma once
// The small actions of the about page and the home drawer: opening addresses, rating, sharing, feedback and
// copying. UI thread only.

#include <QCoroTask>
#include <QString>

class BuildEnvironment;

// Opens an https or mailto address in the system's browser or mail program; any other address, or one that
// nothing opens, is dropped with a log line.
QCoro::Task<void> openUrlExternal(QString url);
// The store's page of this application ("https://play.google.com/store/apps/details?id=" + package name).
QString appRatingUrl();
QCoro::Task<void> openAppRating();
// No share sheet on this desktop: puts the invitation and the web site's address on the clipboard and says so.
QCoro::Task<void> shareApp();
// The text that sharing hands on.
QString shareAppText();
// A mail to the support address; without a mail program, a dialog with the address to copy. The domestic
// edition shows the contact list instead.
QCoro::Task<void> sendFeedbackEmail();
QCoro::Task<void> sendFeedbackEmail(const BuildEnvironment& env);
// The contact list in the global dialog; not awaited.
QCoro::Task<void> sendFeedbackEmailOrWechat();
QCoro::Task<void> sendFeedbackEmailOrWechat(const BuildEnvironment& env);
// Puts the text on the clipboard and shows "Copied".
QCoro::Task<void> setClipboard(QString text);
