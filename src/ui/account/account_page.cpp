/*
 * Builds two pages about the user's account: the account page with its entries, and a page that
 * asks for consent before it signs the user out. The account page is not updated piece by piece:
 * refreshData() drops the body and builds a new one after a login state change, after the login
 * page has closed and after the sign-out dialog. The second page ties its button to a check box
 * and closes itself once the sign-out has ended. Either may be destroyed while its task waits, so
 * both tasks check a guarded pointer before they touch the page again.
 */
#include "ui/account/account_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "plain_text/plain_label.h"
#include "signin_client/account_manager.h"
#include "texts/s.h"
#include "ui/about/app_actions.h"
#include "ui/account/account_item.h"
#include "ui/common/app_theme.h"
#include "ui/common/expanded_round_button.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/item_card.h"
#include "ui/common/listview_utils.h"
#include "ui/common/report.h"
#include "ui/common/round_button.h"
#include "ui/icons/icon_glyph.h"
#include "ui/login/account_dialog.h"
#include "ui/navigator.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"
#include "utils/outside_text.h"
#include "utils/service_config.h"

namespace {

struct AccountItem {
  QString title;
  std::function<void()> action;
};

QString userId() {
  if (accountMangerReady() && accountManger().userInfo) return accountManger().userInfo->sub;
  return QStringLiteral("None");
}

// "ID: <sub>" and a button that copies the id.
QWidget* userIdRow(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("UserID"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 6, 0, 6);
  // Read once: the button copies the id that was current when the row was built.
  const QString id = userId();
  // shown bounded; the button copies it whole
  auto* text = new PlainLabel(QStringLiteral("ID: ") + boundedOutsideText(id), row);
  text->setObjectName(QStringLiteral("UserIDText"));
  text->setFont(AppTheme::font(14));
  text->setStyleSheet(QStringLiteral("color: #555;"));
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text, 1);
  auto* copy = new QToolButton(row);
  copy->setObjectName(QStringLiteral("UserIDCopy"));
  copy->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(QStringLiteral("content_copy")), 20, Qt::black, 2.0)));
  copy->setIconSize(QSize(20, 20));
  copy->setAutoRaise(true);
  copy->setCursor(Qt::PointingHandCursor);
  QObject::connect(copy, &QToolButton::clicked, row, [id] { detach(setClipboard(id)); });
  layout->addWidget(copy);
  return row;
}

}  // namespace

AccountPage::AccountPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AccountPage"));
  QVBoxLayout* outer = pageColumn(this);
  outer->addWidget(leavingTopBar(this, S::current().Account, 20));
  // Holds the body apart from the top bar, so that refreshData() can replace the body alone.
  bodyColumn_ = new QVBoxLayout;
  bodyColumn_->setContentsMargins(16, 16, 16, 16);
  outer->addLayout(bodyColumn_, 1);
  refreshData();
  if (accountMangerReady()) {
    // Only loginFinish and unlogin lead to a rebuild; the other states leave the page as it is. A
    // manager that is not ready when the page is made is not listened to.
    stateListener_ = accountManger().loginState.addListener([this] {
      const LogtoClientState s = accountManger().loginState();
      if (s == LogtoClientState::loginFinish || s == LogtoClientState::unlogin) refreshData();
    });
  }
}

AccountPage::~AccountPage() = default;

void AccountPage::refreshData() {
  // The call can come from a widget inside this very body, as item_ calls back when the login page
  // has closed. So the old body is hidden now and deleted by the event loop; a plain delete would
  // destroy the caller in the middle of its call.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  const S& s = S::current();
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("AccountBody"));
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* first = new ItemAreaBound(body_);
  first->setObjectName(QStringLiteral("AccountCard"));
  // The empty second function means that a click does nothing here while the user is signed in.
  item_ = new AccountItemWidget([this] { refreshData(); }, {}, first);
  first->column()->addWidget(item_);
  if (accountMangerReady() && accountManger().userInfo) {
    first->column()->addWidget(listview_detail::divider(QFrame::HLine));
    first->column()->addWidget(userIdRow(first));
  }
  column->addWidget(first);

  const std::vector<AccountItem> listItems{{s.LogOut, [this] { detach(onSignOut()); }}};
  const std::vector<AccountItem> bottomItems{{s.removeAccount, [this] { onDeleteAccount(); }}};
  auto* list = new ItemAreaBound(body_);
  list->setObjectName(QStringLiteral("AccountListItems"));
  const std::function<QWidget*(const AccountItem&)> entry = [list](const AccountItem& i) -> QWidget* {
    return new ForwardListEntry(i.title, i.action, list);
  };
  for (QWidget* w : genListWithHorizontalDivider(listItems, entry)) list->column()->addWidget(w);
  column->addWidget(list);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  const std::function<QWidget*(const AccountItem&)> small = [this](const AccountItem& i) -> QWidget* {
    auto* b = new QPushButton(i.title, body_);
    b->setObjectName(QStringLiteral("AccountBottomItem"));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(AppTheme::font(13));
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: grey; border: none; padding: 4px 8px; } "
                       "QPushButton:hover { color: #333; }"));
    // The connection keeps its own copy of the action, which outlives the local vector it came
    // from.
    connect(b, &QPushButton::clicked, b, i.action);
    return b;
  };
  for (QWidget* w : genListWithVerticalDivider(bottomItems, small)) bottom->addWidget(w);
  bottom->addStretch(1);
  column->addLayout(bottom);
  column->addStretch(1);
  bodyColumn_->addWidget(body_);
}

QCoro::Task<void> AccountPage::onSignOut() {
  QPointer<AccountPage> self(this);
  co_await showAccountDialog(this, AccountAction::signOut);
  // Follows whatever was chosen in the dialog; if nothing changed, the same state is just drawn
  // again.
  if (self) self->refreshData();
}

void AccountPage::onDeleteAccount() {
  Navigator* nav = navigatorOfPage(this);
  if (!nav) return;
  nav->pushPage(new DeleteAccountPage);
}

DeleteAccountPage::DeleteAccountPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DeleteAccountPage"));
  QVBoxLayout* outer = pageColumn(this);
  const S& s = S::current();
  outer->addWidget(leavingTopBar(this, s.removeAccount, 20));

  auto* band = new PlainLabel(s.removeAccountNotice, this);
  band->setObjectName(QStringLiteral("DeleteAccountNotice"));
  band->setWordWrap(true);
  band->setFont(AppTheme::font(15, QFont::Bold));
  band->setStyleSheet(QStringLiteral("color: #C62828; background: #FFEBEE; padding: 12px 16px;"));
  outer->addWidget(band);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* terms = new QWidget(scroll);
  auto* termsColumn = new QVBoxLayout(terms);
  termsColumn->setContentsMargins(16, 16, 16, 16);
  auto* heading = new PlainLabel(s.removeAccountHeading, terms);
  heading->setFont(AppTheme::font(18, QFont::Bold));
  heading->setWordWrap(true);
  termsColumn->addWidget(heading);
  // The text must contain %1, which the support address replaces.
  auto* text = new PlainLabel(s.removeAccountTerms.arg(QString::fromLatin1(service_config::kSupportEmail)), terms);
  text->setObjectName(QStringLiteral("DeleteAccountTerms"));
  text->setFont(AppTheme::font(14));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  termsColumn->addWidget(text);
  termsColumn->addStretch(1);
  scroll->setWidget(terms);
  // QScrollArea::setWidget() turns on the background filling of its widget, so these calls have to
  // follow it; otherwise the terms would cover what lies behind them.
  scroll->viewport()->setAutoFillBackground(false);
  terms->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);

  auto* confirm = new QWidget(this);
  confirm->setObjectName(QStringLiteral("DeleteAccountConfirm"));
  auto* confirmColumn = new QVBoxLayout(confirm);
  confirmColumn->setContentsMargins(6, 8, 6, 16);
  auto* box = new QCheckBox(s.removeAccountAgreement, confirm);
  box->setObjectName(QStringLiteral("DeleteAccountAgree"));
  box->setFont(AppTheme::font(14));
  box->setCursor(Qt::PointingHandCursor);
  // in line with the button's face, which sits inside its own margin
  auto* boxRow = new QHBoxLayout;
  boxRow->setContentsMargins(11, 0, 11, 0);
  boxRow->addWidget(box);
  confirmColumn->addLayout(boxRow);
  // The action given here does not last: the first apply() below sets it again according to
  // isAgreed_.
  auto* button = new ExpandedRoundButton(
      s.removeAccountConfirm, [this] { detach(onSignOut()); }, QColor(0xD3, 0x2F, 0x2F), 4, confirm);
  button->button()->setObjectName(QStringLiteral("DeleteAccountButton"));
  confirmColumn->addWidget(button);
  // Takes a copy of the button's data, changes the action alone and sets it back, so text and
  // colour stay as they were. Without consent the action is null and a press has nothing to run.
  const auto apply = [this, button] {
    RoundButtonData d = button->button()->data();
    if (isAgreed_) {
      d.onPressed = [this] { detach(onSignOut()); };
    } else {
      d.onPressed = nullptr;
    }
    button->button()->setData(d);
  };
  // isAgreed_ is written first, because apply() reads it.
  connect(box, &QCheckBox::toggled, this, [this, apply](bool checked) {
    isAgreed_ = checked;
    apply();
  });
  // toggled comes only with a change, so the first state is applied by hand.
  apply();
  outer->addWidget(confirm);
}

QCoro::Task<void> DeleteAccountPage::onSignOut() {
  QPointer<DeleteAccountPage> self(this);
  // closed only after the sign-out has ended
  auto shown = withProgress(ProgressForm::dialog, QString(), [&] { return accountManger().signOut(true); });
  co_await std::move(shown);
  if (!self) co_return;
  if (Navigator* nav = navigatorOfPage(self)) {
    // Another page may have come on top during the sign-out, and pop() would then close that one
    // instead.
    if (nav->currentPage() == self) nav->pop();
  }
}

// The factory makes a new page at each call, so the page starts from the account state of that
// moment.
void registerAccountRoute() {
  Navigator::registerRoute(Routes::account, [] { return new AccountPage; });
}
