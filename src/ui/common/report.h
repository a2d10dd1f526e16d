#pragma once
// The one way a failure reaches the user: every failure the user causes or meets (a refused operation, a
// failed apply, merge, undo, redo, colour pick, an unreadable picture) is shown through reportFailure, in the
// global dialog's error form (replacing a loading form in place) or as a toast for a light notice, and logged.
// UI thread only.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <exception>

// detach() and ReportForm: a detached task's failure is reported here
#include "threads/detach.h"
#include "utils/progress.h"

// message: a sentence the program wrote, in the current language; a toast shows for `toastFor`
void reportFailure(const QString& message, ReportForm form = ReportForm::dialog,
                   std::chrono::milliseconds toastFor = std::chrono::milliseconds(2000));
// A caught error: a tenvo::Failure shows its sentence, anything else "Unknown error"; the detail is logged.
void reportFailure(std::exception_ptr error, ReportForm form = ReportForm::dialog);
// For a start that ends before any window exists: a message box of its own, shown until the user closes it.
void reportFailureWithoutWindow(const QString& message);
// The sentence, and on a line of its own the caught error's sentence when it is a tenvo::Failure that says
// more; the error's detail is logged.
void reportFailure(const QString& sentence, std::exception_ptr detail, ReportForm form = ReportForm::dialog);
// What the sentence form shows; for views that put the failure in a card of their own.
QString failureText(const QString& sentence, std::exception_ptr detail);
// The wording of withProgress that shows failureText(sentence, error).
FailureWording failureIn(QString sentence);
