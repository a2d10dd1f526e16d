#pragma once
// The build-time environment: edition, install channel, platform and what follows from them.
// Read everywhere through ENV; set up once by ENV::init() at the start of main. UI thread only.

#include <QString>

#include "utils/enum_name.h"
#include "utils/set_once.h"

namespace build_env {
Q_NAMESPACE
// The build names its edition and install channel by these values' names (enumFromName).
enum class PubLocal { oversea, internal };
Q_ENUM_NS(PubLocal)
enum class InstallChannel { none, direct, GooglePlay, huawei, xiaomi, oppo, vivo, cn, com, debug };
Q_ENUM_NS(InstallChannel)
enum class DistChannel { overseaAppStore, internalAppStore, googlePlay, internalAndroid, internalWindows };
Q_ENUM_NS(DistChannel)
}  // namespace build_env
using build_env::DistChannel;
using build_env::InstallChannel;
using build_env::PubLocal;
enum class HostPlatform { android, iOS, windows, macOS, linuxDesktop };

// One environment; ENV holds the process's. Editions and platforms other than the build's are made in tests.
class BuildEnvironment {
 public:
  BuildEnvironment(QString pubLocalName, QString installChannelName, HostPlatform platform);

  // Resolved by name at the first read; a name of no edition fails.
  PubLocal pubLocal() const;
  // Resolved by name at the first read; an unknown name gives none.
  InstallChannel installChannel() const;
  HostPlatform platform() const { return platform_; }

  // Sets the distribution channel, the copyright flag and the server domain; a second call fails.
  void init();
  DistChannel distChannel() const { return distChannel_.get(); }
  const QString& serverDomain() const { return serverDomain_.get(); }
  bool showCopyright() const { return showCopyright_.get(); }
  bool initialized() const { return distChannel_.isSet(); }

  bool isMobile() const { return platform_ == HostPlatform::android || platform_ == HostPlatform::iOS; }
  bool isPC() const { return !isMobile(); }
  bool supportPatchMethod() const { return pubLocal() == PubLocal::oversea; }
  QString officialWebsiteUrl() const;

 private:
  QString pubLocalName_;
  QString installChannelName_;
  HostPlatform platform_;
  mutable std::optional<PubLocal> pubLocal_;
  mutable std::optional<InstallChannel> installChannel_;
  SetOnce<DistChannel> distChannel_{"distChannel"};
  SetOnce<QString> serverDomain_{"serverDomain"};
  SetOnce<bool> showCopyright_{"showCopyright"};
};

// The build's environment: edition and channel from the TENVO_PUB_LOCAL and TENVO_INSTALL_CHANNEL
// definitions ("oversea" and "direct" by default), on the desktop platform.
class ENV {
 public:
  static void init() { instance().init(); }
  static PubLocal pubLocal() { return instance().pubLocal(); }
  static InstallChannel installChannel() { return instance().installChannel(); }
  static DistChannel distChannel() { return instance().distChannel(); }
  static QString serverDomain() { return instance().serverDomain(); }
  static bool showCopyright() { return instance().showCopyright(); }
  static bool isMobile() { return instance().isMobile(); }
  static bool isPC() { return instance().isPC(); }
  static bool supportPatchMethod() { return instance().supportPatchMethod(); }
  static QString officialWebsiteUrl() { return instance().officialWebsiteUrl(); }
  // Whether init() has run.
  static bool initialized() { return instance().initialized(); }

  static BuildEnvironment& instance();
};
