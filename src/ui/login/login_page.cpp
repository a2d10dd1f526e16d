/*
 * Shows the login page and leads from a pressed sign-in button, or from the user-name form, to the
 * account dialog. Both ways run as coroutines in LoginWayArea with the same steps: refuse a second
 * start through busy_, get the agreement, await the dialog, then leave the page. After every await
 * a QPointer is checked first, because the widget may have been deleted meanwhile. LoginPage adds
 * the background, the back button and the band that holds the area.
 */
#include "ui/login/login_page.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "plain_text/plain_label.h"
#include "signin_client/account_manager.h"
#include "texts/s.h"
#include "ui/agreement/agreement_checkbox.h"
#include "ui/agreement/agreement_state.h"
#include "ui/common/app_theme.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/report.h"
#include "ui/common/round_button.h"
#include "ui/icons/icon_glyph.h"
#include "ui/login/account_dialog.h"
#include "ui/login/login_form.h"
#include "ui/navigator.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"
#include "utils/app_assets.h"
#include "utils/env.h"

namespace {
// The band along the bottom edge, darkening towards the bottom.
class BottomBand : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor(0, 0, 0, 190));
    p.fillRect(rect(), g);
  }
};
}  // namespace

std::vector<LoginWayItem> loginWayItems(const BuildEnvironment& env) {
  const S& s = S::current();
  const LoginWayItem google{s.loginWithGoogle, IconNames::google, SignInConnector::google};
  const LoginWayItem wechat{s.loginWithWechat, IconNames::weixin, SignInConnector::wechat};
  // The order here is the order of the buttons: the internal edition puts WeChat first, the others
  // Google.
  if (env.pubLocal() == PubLocal::internal) return {wechat, google};
  return {google, wechat};
}

// env is kept as a reference, so it has to outlive this widget.
LoginWayArea::LoginWayArea(const BuildEnvironment& env, QWidget* parent)
    : QWidget(parent), env_(env), items_(loginWayItems(env)) {
  setObjectName(QStringLiteral("LoginWayArea"));
  const S& s = S::current();
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(32, 24, 32, 24);
  column_->setSpacing(14);
  auto* welcome = new PlainLabel(s.welcomeToTenvo, this);
  welcome->setObjectName(QStringLiteral("LoginWelcome"));
  welcome->setFont(AppTheme::font(28, QFont::Bold));
  welcome->setStyleSheet(QStringLiteral("color: white;"));
  welcome->setAlignment(Qt::AlignHCenter);
  column_->addWidget(welcome);
  for (const LoginWayItem& item : items_) {
    // The item is captured by value, so each button keeps its own sign-in way after the loop has
    // ended; the long press does the same on every button.
    auto* b = new RoundButton({.text = item.title,
                               .onPressed = [this, item] { detach(onLoginItemPress(item)); },
                               .onLongPress = [this] { showDirectLogin(); },
                               .iconFont = IconFontData{item.icon, QString(), 24},
                               .backgroundColor = QColor(Qt::white),
                               .foregroundColor = QColor(Qt::black),
                               .radius = 24},
                              this);
    b->setObjectName(QStringLiteral("LoginWayButton"));
    b->setMinimumHeight(48);
    column_->addWidget(b);
    buttons_.push_back(b);
  }
  agreement_ = new AgreementCheckbox(
      isAgreed_, [this](bool v) { isAgreed_ = v; }, this);
  agreement_->setStyleSheet(QStringLiteral("QLabel#AgreementText { color: white; }"));
  column_->addWidget(agreement_, 0, Qt::AlignHCenter);
}

void LoginWayArea::showDirectLogin() {
  // A second long press keeps the form and what has been typed in it.
  if (form_) return;
  form_ =
      new LoginForm([this](QString username, QString password) { detach(onDirectLogin(username, password)); }, this);
  // under the buttons, above the agreement box
  column_->insertWidget(column_->indexOf(agreement_), form_);
}

// Answers at once when the agreement is already given; otherwise it shakes the box and asks in a
// dialog. Any answer but confirm counts as no, and so does the deletion of this widget during the
// question.
QCoro::Task<bool> LoginWayArea::askAgreement() {
  if (isAgreed_) co_return true;
  agreement_->shake();
  QPointer<LoginWayArea> self(this);
  EZDialogParams params;
  params.content = [] { return new AgreementState(false); };
  params.confirmText = S::current().agree;
  const SelectResult answer = co_await EZDialog::confirmOrCancel(std::move(params));
  if (!self || answer != SelectResult::confirm) co_return false;
  // The answer is stored as well as shown in the box, so the next attempt does not ask again.
  self->isAgreed_ = true;
  self->agreement_->setValue(true);
  co_return true;
}

// item comes by value because the coroutine outlives the call: a reference could dangle after the
// first await.
QCoro::Task<void> LoginWayArea::onLoginItemPress(LoginWayItem item) {
  if (busy_) co_return;
  QPointer<LoginWayArea> self(this);
  // Set before the first await, so further presses are dropped while the question or the dialog is
  // open. Each path out clears it, except when the widget itself is gone.
  busy_ = true;
  // WeChat is installed or not only on phones; the desktop signs in with it in the browser
  if (item.connector == SignInConnector::wechat && env_.isMobile()) {
    detach(EZDialog::confirmOnly(S::current().notInstallWechat));
    busy_ = false;
    co_return;
  }
  const bool agreed = co_await askAgreement();
  if (!self) co_return;
  if (!agreed) {
    busy_ = false;
    co_return;
  }
  co_await showAccountDialog(this, AccountAction::signIn, item.connector);
  if (!self) co_return;
  busy_ = false;
  closePage();
}

QCoro::Task<void> LoginWayArea::onDirectLogin(QString username, QString password) {
  if (busy_) co_return;
  QPointer<LoginWayArea> self(this);
  busy_ = true;
  const bool agreed = co_await askAgreement();
  if (!self) co_return;
  if (!agreed) {
    busy_ = false;
    co_return;
  }
  co_await showAccountDialog(this, AccountAction::signIn, SignInConnector::direct, username, password);
  if (!self) co_return;
  busy_ = false;
  // The form stays open with its text unless user information is now present, so a wrong password
  // can be corrected and sent again.
  if (accountManger().userInfo) closePage();
}

void LoginWayArea::closePage() {
  if (Navigator* nav = navigatorOfPage(this)) {
    // Another page may have come on top while the dialog ran; without this test, pop would remove
    // that page instead.
    if (nav->currentRoute() == Routes::login) nav->pop();
  }
}

LoginPage::LoginPage(QWidget* parent) : LoginPage(ENV::instance(), parent) {}

LoginPage::LoginPage(const BuildEnvironment& env, QWidget* parent)
    : QWidget(parent), background_(assetFilePath(QStringLiteral("image/login_bg.png"))) {
  setObjectName(QStringLiteral("LoginPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* back = new QToolButton(this);
  back->setObjectName(QStringLiteral("LoginBack"));
  back->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(QStringLiteral("arrow_back")), 32, Qt::white, 2.0)));
  back->setIconSize(QSize(32, 32));
  back->setFixedSize(44, 44);
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setStyleSheet(
      QStringLiteral("QToolButton { border: none; border-radius: 22px; } "
                     "QToolButton:hover { background: rgba(255,255,255,40); }"));
  connect(back, &QToolButton::clicked, this, [this] {
    if (Navigator* nav = navigatorOfPage(this)) nav->pop();
  });
  leaveOnEscape(back, this);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(8, 8, 8, 8);
  top->addWidget(back);
  top->addStretch(1);
  column->addLayout(top);
  column->addStretch(1);
  auto* band = new BottomBand(this);
  auto* bandColumn = new QVBoxLayout(band);
  bandColumn->setContentsMargins(0, 0, 0, 0);
  area_ = new LoginWayArea(env, band);
  // at least as wide as the agreement row, which must never be cut
  area_->setMaximumWidth(std::max(480, area_->sizeHint().width()));
  bandColumn->addWidget(area_, 0, Qt::AlignHCenter);
  column->addWidget(band);
}

void LoginPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppTheme::colors().primary);
  if (background_.isNull()) return;
  // covers the page, cut to its aspect
  const QSizeF scaled = QSizeF(background_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
  // Centres the scaled picture so that the excess is cut evenly. A picture of 800 x 600 on a page
  // of 1000 x 500 scales by 1.25 to 1000 x 750; its top lands at (500 - 750) / 2 = -125, and 125
  // are lost above and below.
  const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                      scaled.height());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(target, background_, QRectF(background_.rect()));
}

void registerLoginRoute() {
  Navigator::registerRoute(Routes::login, [] { return new LoginPage; });
}
