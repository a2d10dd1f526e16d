/*
 * Builds the version record from constants compiled into the program and keeps one process-wide
 * copy, which setPackageInfo() must fill before packageInfo() is read.
 */
#include "platform/package_info.h"

#include "utils/set_once.h"

namespace {
SetOnce<PackageInfo>& global() {
  static SetOnce<PackageInfo> g("packageInfo");
  return g;
}
}  // namespace

QCoro::Task<PackageInfo> PackageInfo::fromPlatform() {
  co_return PackageInfo{QStringLiteral("Tenvo"), QStringLiteral(TENVO_PACKAGE_NAME), QStringLiteral(TENVO_VERSION),
                        QStringLiteral(TENVO_BUILD_NUMBER)};
}

const PackageInfo& packageInfo() { return global().get(); }
bool packageInfoReady() { return global().isSet(); }
void setPackageInfo(PackageInfo info) { global().set(std::move(info)); }
