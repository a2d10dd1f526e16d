#pragma once
// The one way a failure reaches the user: every failure the user causes or meets (a refused operation, a
// failed apply, merge, undo, redo, colour pick, an unreadable picture) is shown through reportFailure, in the
// global dialog's error form (replacing a loading form in place) or as a toast for a light notice, and logged.
// UI thread only.

#include <QCoroTask>
#include <QString>
#include <exception>

// detach() and ReportForm: a detached task's failure is reported here
#include "utils/detach.h"

void reportFailure(const QString& message, ReportForm form = ReportForm::dialog);
// The caught error's text, or "Unknown error" in the current language when it has none.
void reportFailure(std::exception_ptr error, ReportForm form = ReportForm::dialog);
QString failureMessage(std::exception_ptr error);
// For a start that ends before any window exists: a message box of its own, shown until the user closes it.
void reportFailureWithoutWindow(const QString& message);
// The translated sentence with the caught error's text on a line of its own after it, as the detail.
void reportFailure(const QString& sentence, std::exception_ptr detail, ReportForm form = ReportForm::dialog);
