#pragma once

#include <functional>

#include "ui/version_check.h"
#include "update_check/update_check.h"

// The program's update check host for a test that sets its server's answer: the answer it had comes back after.
class AppInfoCheckScope {
 public:
  AppInfoCheckScope() : host(appUpdateCheckHost()), was_(host.appInfoCheck) {}
  ~AppInfoCheckScope() { host.appInfoCheck = was_; }
  AppInfoCheckScope(const AppInfoCheckScope&) = delete;
  AppInfoCheckScope& operator=(const AppInfoCheckScope&) = delete;

  UpdateCheckHost& host;

 private:
  std::function<QCoro::Task<AppInfo>()> was_;
};
