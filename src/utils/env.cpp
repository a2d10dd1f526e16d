#include "utils/env.h"

#include <stdexcept>

#include "utils/service_config.h"

#ifndef TENVO_PUB_LOCAL
// Must spell a PubLocal enumerator exactly, or pubLocal() throws.
#define TENVO_PUB_LOCAL "oversea"
#endif
#ifndef TENVO_INSTALL_CHANNEL
#define TENVO_INSTALL_CHANNEL "direct"
#endif

BuildEnvironment::BuildEnvironment(QString pubLocalName, QString installChannelName, HostPlatform platform)
    : pubLocalName_(std::move(pubLocalName)), installChannelName_(std::move(installChannelName)), platform_(platform) {}

PubLocal BuildEnvironment::pubLocal() const {
  if (!pubLocal_) {
    pubLocal_ = enumFromName<PubLocal>(pubLocalName_);
    // The cache stays empty after a failed lookup, so a later read throws again.
    if (!pubLocal_) throw std::invalid_argument("no publication locale named " + pubLocalName_.toStdString());
  }
  return *pubLocal_;
}

InstallChannel BuildEnvironment::installChannel() const {
  // Unlike the edition, an unknown name is no error: it becomes none, and that result is cached
  // too.
  if (!installChannel_)
    installChannel_ = enumFromName<InstallChannel>(installChannelName_).value_or(InstallChannel::none);
  return *installChannel_;
}

void BuildEnvironment::init() {
  // Read before anything is set, so a bad edition name throws here and leaves the derived values
  // unset.
  const PubLocal edition = pubLocal();
  switch (platform_) {
    case HostPlatform::iOS:
      distChannel_.set(edition == PubLocal::oversea ? DistChannel::overseaAppStore : DistChannel::internalAppStore);
      break;
    case HostPlatform::android:
      distChannel_.set(edition == PubLocal::oversea ? DistChannel::googlePlay : DistChannel::internalAndroid);
      break;
    case HostPlatform::windows:
    case HostPlatform::macOS:
    case HostPlatform::linuxDesktop:
      // every desktop build is distributed like the Windows one
      distChannel_.set(DistChannel::internalWindows);
      break;
  }
  showCopyright_.set(edition == PubLocal::internal);
  serverDomain_.set(QString::fromLatin1(edition == PubLocal::oversea ? service_config::kServerDomainOversea
                                                                     : service_config::kServerDomainInternal));
}

QString BuildEnvironment::officialWebsiteUrl() const {
  // Needs the edition but none of the values init() sets, so it can be called before init().
  return QStringLiteral("https://") + QString::fromLatin1(pubLocal() == PubLocal::oversea
                                                              ? service_config::kWebHostOversea
                                                              : service_config::kWebHostInternal);
}

BuildEnvironment& ENV::instance() {
  // Built at the first use. The platform is fixed, so init() takes the desktop branch and
  // isMobile() is false.
  static BuildEnvironment env(QStringLiteral(TENVO_PUB_LOCAL), QStringLiteral(TENVO_INSTALL_CHANNEL),
                              HostPlatform::linuxDesktop);
  return env;
}
