#pragma once
// The application's version information, as the build states it.

#include <QCoroTask>
#include <QString>

struct PackageInfo {
  QString appName{};
  QString packageName{};
  QString version{};
  QString buildNumber{};

  static QCoro::Task<PackageInfo> fromPlatform();
};

// The global version information, set once at start-up; reading it before is a programming error.
const PackageInfo& packageInfo();
bool packageInfoReady();
void setPackageInfo(PackageInfo info);
