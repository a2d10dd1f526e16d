#include "ui/my_app.h"

#include <QApplication>
#include <QEvent>

#include "draw_engine/operate/operate.h"
#include "ui/common/app_theme.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/measure_size.h"
#include "ui/common/navigator_key.h"
#include "ui/navigator.h"
#include "ui/operation_panels/cutout/cutout_panels.h"
#include "ui/routes.h"
#include "ui/texts/app_localization_delegate.h"
#include "ui/texts/message_lookup.h"
#include "ui/texts/s.h"
#include "utils/log.h"

Notifier<QSize>& MyApp::windowSizeNt() {
  static Notifier<QSize> n;
  return n;
}

void MyApp::loadTexts(const QStringList& preferredLocales) {
  const LocaleId chosen = AppLocalizationDelegate::resolve(preferredLocales);
  AppLocalizationDelegate::load(chosen);
}

MyApp::MyApp(QWidget* parent) : QMainWindow(parent) {
  // texts first: no view may show a text before its language is known
  AppLocalizationDelegate::load(AppLocalizationDelegate::resolveSystem());
  AppTheme::apply(*qApp);
  registerCutoutPanels();
  setWindowTitle(QStringLiteral("Tenvo"));
  setObjectName(QStringLiteral("MyApp"));

  registerAppRoutes();
  navigator_ = new Navigator(Routes::home);
  navigatorKey().attach(navigator_);
  EZDialog::setNavigatorKey(&navigatorKey());
  watcher_ = new MeasureSize(navigator_, [](QSize size) {
    windowSizeNt().set(size);
    onChangeWindowSize();
  });
  setCentralWidget(watcher_);

  resize(1280, 820);
  setMinimumSize(720, 540);
}

MyApp::~MyApp() {
  if (navigatorKey().currentWidget() == navigator_) navigatorKey().attach(nullptr);
}

void MyApp::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LocaleChange) {
    // views built from now on use the newly chosen language
    const LocaleId chosen = AppLocalizationDelegate::resolveSystem();
    if (chosen.name() != MessageLookup::defaultLocale()) {
      tenvo::log(QStringLiteral("texts: the locale changed; loading %1").arg(chosen.name()));
      AppLocalizationDelegate::load(chosen);
    }
  }
  QMainWindow::changeEvent(e);
}
