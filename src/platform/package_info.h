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

// Eight hexadecimal digits fixed when the program is built: the commit it is built from.
QString buildTag();

// The global version information, set once at start-up; reading it before is a programming error.
const PackageInfo& packageInfo();
bool packageInfoReady();
void setPackageInfo(PackageInfo info);
