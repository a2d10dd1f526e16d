#pragma once
// The update check with the global dialog, the preference store and the system clock. UI thread only.

#include <QCoroTask>

struct UpdateCheckHost;

// The host of this program: texts from S, the global dialog, "last_update_check_time" in the preferences.
UpdateCheckHost& appUpdateCheckHost();
// Start-up runs it with the defaults (not forced, quiet) without waiting; the about page forced and loud.
QCoro::Task<void> checkAppVersion(bool force = false, bool quite = true);
