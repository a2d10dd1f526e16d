#include "utils/env.h"

#include <array>
#include <stdexcept>

#include "utils/service_config.h"

#ifndef TENVO_PUB_LOCAL
#define TENVO_PUB_LOCAL "oversea"
#endif
#ifndef TENVO_INSTALL_CHANNEL
#define TENVO_INSTALL_CHANNEL "direct"
#endif

namespace {
constexpr std::array kPubLocal{"oversea", "internal"};
constexpr std::array kInstallChannel{"none", "direct", "GooglePlay", "huawei", "xiaomi",
                                     "oppo", "vivo",   "cn",         "com",    "debug"};
constexpr std::array kDistChannel{"overseaAppStore", "internalAppStore", "googlePlay", "internalAndroid",
                                  "internalWindows"};

template <typename E, size_t N>
std::optional<E> byName(const std::array<const char*, N>& names, const QString& name) {
  for (size_t i = 0; i < N; ++i) {
    if (name == QLatin1String(names[i])) return static_cast<E>(i);
  }
  return std::nullopt;
}
}  // namespace

QString valueName(PubLocal v) { return QString::fromLatin1(kPubLocal[static_cast<size_t>(v)]); }
QString valueName(InstallChannel v) { return QString::fromLatin1(kInstallChannel[static_cast<size_t>(v)]); }
QString valueName(DistChannel v) { return QString::fromLatin1(kDistChannel[static_cast<size_t>(v)]); }

BuildEnvironment::BuildEnvironment(QString pubLocalName, QString installChannelName, HostPlatform platform)
    : pubLocalName_(std::move(pubLocalName)), installChannelName_(std::move(installChannelName)), platform_(platform) {}

PubLocal BuildEnvironment::pubLocal() const {
  if (!pubLocal_) {
    pubLocal_ = byName<PubLocal>(kPubLocal, pubLocalName_);
    if (!pubLocal_) throw std::invalid_argument("no publication locale named " + pubLocalName_.toStdString());
  }
  return *pubLocal_;
}

InstallChannel BuildEnvironment::installChannel() const {
  if (!installChannel_)
    installChannel_ = byName<InstallChannel>(kInstallChannel, installChannelName_).value_or(InstallChannel::none);
  return *installChannel_;
}

void BuildEnvironment::init() {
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
  return QStringLiteral("https://") + QString::fromLatin1(pubLocal() == PubLocal::oversea
                                                              ? service_config::kWebHostOversea
                                                              : service_config::kWebHostInternal);
}

BuildEnvironment& ENV::instance() {
  static BuildEnvironment env(QStringLiteral(TENVO_PUB_LOCAL), QStringLiteral(TENVO_INSTALL_CHANNEL),
                              HostPlatform::linuxDesktop);
  return env;
}
