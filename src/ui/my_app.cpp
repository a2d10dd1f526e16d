#include "ui/my_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include "draw_engine/operate/operate.h"
#include "texts/app_localization_delegate.h"
#include "texts/message_lookup.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/measure_size.h"
#include "ui/common/navigator_key.h"
#include "ui/common/report.h"
#include "ui/navigator.h"
#include "ui/operation_panels/operation_panels.h"
#include "ui/routes.h"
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
  registerOperationPanels();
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

  fitFirstWindow(QMargins());

  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setContext(Qt::ApplicationShortcut);
  connect(quit, &QShortcut::activated, this, [this] { close(); });
}

namespace {
// Room for the window manager's frame before it has told its size: a title bar and thin borders.
QMargins assumedFrame(const QWidget& w) {
  const int border = std::max(1, w.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &w));
  const int title = std::max(32, w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w));
  return QMargins(border, title, border, border);
}
}  // namespace

void MyApp::fitFirstWindow(QMargins frame) {
  // the whole window, frame included, inside the screen's free area: a small screen would cut the bars off
  QSize size(1280, 820), least(720, 540);
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    resize(size);
    setMinimumSize(least);
    return;
  }
  if (frame.isNull()) frame = assumedFrame(*this);
  const QRect room = screen->availableGeometry();
  const QSize inner = room.size().shrunkBy(frame);
  size = size.boundedTo(inner);
  least = least.boundedTo(inner);
  setMinimumSize(least);
  resize(size);
  fitted_ = this->size();
  QRect placed(frameGeometry().topLeft(), size.grownBy(frame));
  if (!room.contains(placed)) {
    placed.moveCenter(room.center());
    move(placed.topLeft());
  }
}

bool MyApp::event(QEvent* e) {
  // once the window manager has framed the first window, fit it again with the real frame; a size given since
  // (by the user or the program) is left as it is
  if (!framed_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize) && isVisible()) {
    const QRect outer = frameGeometry(), inner = geometry();
    if (size() != fitted_) {
      framed_ = true;
    } else if (outer != inner) {
      framed_ = true;
      const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                           outer.bottom() - inner.bottom());
      const QRect room = screen() ? screen()->availableGeometry() : QRect();
      if (!room.isNull() && !room.contains(outer) && !isMaximized() && !isFullScreen()) fitFirstWindow(frame);
    }
  }
  return QMainWindow::event(e);
}

void MyApp::closeEvent(QCloseEvent* e) {
  auto* guard = dynamic_cast<PopGuard*>(navigator_->currentPage());
  if (mayClose_ || !guard) {
    QMainWindow::closeEvent(e);
    return;
  }
  e->ignore();
  if (asking_) return;
  detach(closeWhenThePageAgrees());
}

QCoro::Task<void> MyApp::closeWhenThePageAgrees() {
  QPointer<MyApp> self(this);
  auto* guard = dynamic_cast<PopGuard*>(navigator_->currentPage());
  if (!guard) co_return;
  asking_ = true;
  auto ask = guard->willPop();
  const bool agreed = co_await std::move(ask);
  if (!self) co_return;
  asking_ = false;
  if (!agreed) co_return;
  mayClose_ = true;
  close();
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
