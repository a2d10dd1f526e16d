/*
 * Builds the home page and runs the ways to start a project from it. The chosen tab lives in one
 * shared notifier: a tab button sets it, and the page's listener then replaces the body and the
 * bottom bar. Tiles start coroutines that create a project and afterwards push the editor route,
 * if the page still exists. The drawer lies over the page outside its layout, so the page refits
 * it on resize, and it takes the keyboard while open. It follows the account manager and the
 * current route to keep its account item up to date.
 */
#include "ui/initpage/init_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "draw_engine/operate/operate.h"
#include "plain_text/plain_label.h"
#include "platform/analytics.h"
#include "signin_client/account_manager.h"
#include "texts/s.h"
#include "ui/about/app_actions.h"
#include "ui/account/account_item.h"
#include "ui/common/app_theme.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/focus_scope.h"
#include "ui/common/pickers.h"
#include "ui/common/report.h"
#include "ui/common/square_button_grid.h"
#include "ui/common/square_button_list.h"
#include "ui/initpage/project_list.h"
#include "ui/initpage/shortcut.h"
#include "ui/navigator.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"
#include "utils/env.h"
#include "utils/log.h"

namespace {

constexpr int kDrawerWidth = 256;

QLabel* sectionTitle(const QString& text, int size, QWidget* parent) {
  auto* label = new PlainLabel(text, parent);
  label->setFont(AppTheme::font(size, QFont::Bold));
  label->setMargin(16);
  return label;
}

// Does nothing when the widget belongs to no navigator.
void openEditor(QWidget* context) {
  if (Navigator* nav = navigatorOfPage(context)) nav->push(Routes::layerImages);
}

}  // namespace

Notifier<InitPageType>& pageTypeNt() {
  static Notifier<InitPageType> nt(InitPageType::home);
  return nt;
}

QCoro::Task<void> onNewProject(QWidget* context) {
  // The page can be destroyed while the coroutine is suspended; the guarded pointer turns null
  // then, and the project is kept without opening the editor.
  QPointer<QWidget> ctx(context);
  try {
    auto creation = createEmptyProject();
    co_await std::move(creation);
  } catch (...) {
    reportFailure(S::current().createProjectFailed, std::current_exception());
    co_return;
  }
  // Reached only after the project was created, so failed attempts are not counted.
  analytics().event(QStringLiteral("NewProject"), {{QStringLiteral("type"), QStringLiteral("emptyProject")}});
  if (ctx) openEditor(ctx);
}

namespace {

// Opens a new project of the picked picture; answers the sentence of a picture that can't be read instead.
QCoro::Task<std::optional<QString>> createProjectOfPicture(PickedFile picked) {
  // The picked file is a by-value parameter, so it lives in the coroutine's own frame across both
  // awaits.
  const PictureRead picture = co_await readPickedPicture(picked);
  if (!picture.image) co_return pictureFailureText(picked.path(), picture);
  co_await createProjectWithImage(*picture.image);
  co_return std::nullopt;
}

}  // namespace

// Picks a picture, makes a project of it behind a progress overlay, then opens the editor. A
// cancelled pick ends without a word; a picture that can't be read is reported with the sentence
// the helper answers.
QCoro::Task<void> onNewProjectWithImage(QWidget* context) {
  QPointer<QWidget> ctx(context);
  auto pick = pickerImage();
  const std::optional<PickedFile> picked = co_await std::move(pick);
  if (!picked) co_return;
  // The lambda refers to `picked` in this coroutine's frame, which stays alive because the
  // coroutine waits for the result below.
  auto shown = withProgress(
      ProgressForm::overlay, S::current().Loading, [&] { return createProjectOfPicture(*picked); },
      failureIn(S::current().createProjectFailed));
  // Two levels of optional: an empty outer one means the work gave no answer, so there is nothing
  // to open; a filled inner one holds the sentence for an unreadable picture; an empty inner one
  // means the project was made.
  const std::optional<std::optional<QString>> made = co_await std::move(shown);
  if (!made) co_return;
  if (*made) {
    reportFailure(**made);
    co_return;
  }
  analytics().event(QStringLiteral("NewProject"), {{QStringLiteral("type"), QStringLiteral("openImage")}});
  if (ctx) openEditor(ctx);
}

// Stacks two titled groups of tiles in a scrolling column: the three ways to start, then four
// shortcuts. The tiles pass this widget as context to coroutines they do not wait for, so such an
// action must guard the pointer itself, as the two above do.
HomeMainArea::HomeMainArea(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HomeMainArea"));
  const S& s = S::current();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("HomeMainContent"));
  // Selecting by object name keeps the background off the child widgets, which would otherwise
  // inherit the rule.
  content->setStyleSheet(
      QStringLiteral("#HomeMainContent { background: %1; }").arg(AppTheme::colors().primaryContainer.name()));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(sectionTitle(s.Creating, 32, content));
  creating_ = new SquareButtonList({{.icon = IconGlyph::material(QStringLiteral("image")),
                                     .label = s.Edit_photo,
                                     .onTap = [this] { detach(onNewProjectWithImage(this)); }},
                                    {.icon = IconGlyph::material(QStringLiteral("folder")),
                                     .label = s.New_project,
                                     .onTap = [this] { detach(onNewProject(this)); }},
                                    {.icon = IconGlyph::material(QStringLiteral("perm_media")),
                                     .label = s.batchCutout,
                                     .onTap =
                                         [this] {
                                           if (Navigator* nav = navigatorOfPage(this)) nav->push(Routes::batch);
                                         }}},
                                   content);
  creating_->setObjectName(QStringLiteral("HomeCreating"));
  column->addWidget(creating_);
  column->addSpacing(16);
  column->addWidget(sectionTitle(s.Shortcuts, 24, content));
  // Makes a tap handler from a plain function. Both values are captured by copy, because the
  // handler outlives this constructor.
  auto shortcut = [this](QCoro::Task<void> (*action)(QWidget*)) { return [this, action] { detach(action(this)); }; };
  shortcuts_ = new SquareButtonGrid({{.icon = IconGlyph::material(QStringLiteral("content_cut")),
                                      .label = s.Cutout,
                                      .onTap = shortcut(&Shortcut::cutout)},
                                     {.icon = IconGlyph::material(QStringLiteral("blur_on")),
                                      .label = s.Blur_background,
                                      .onTap = shortcut(&Shortcut::blurBackground)},
                                     {.icon = IconGlyph::material(QStringLiteral("filter_b_and_w")),
                                      .label = s.Grey_background,
                                      .onTap = shortcut(&Shortcut::greyBackground)},
                                     {.icon = IconGlyph::material(QStringLiteral("photo_filter")),
                                      .label = s.Image_filter,
                                      .onTap = shortcut(&Shortcut::imageFilter)}},
                                    content);
  shortcuts_->setObjectName(QStringLiteral("HomeShortcuts"));
  column->addWidget(shortcuts_);
  column->addStretch(1);
  // The content was created without a parent; from here the scroll area owns it.
  scroll->setWidget(content);
  outer->addWidget(scroll);
}

// Builds the panel once, with the account card above the menu card, and starts out hidden so that
// showing the page does not show the drawer. Strong focus lets the drawer itself hold the
// keyboard, which open() relies on.
HomeDrawer::HomeDrawer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HomeDrawer"));
  setFocusPolicy(Qt::StrongFocus);
  hide();
  const S& s = S::current();
  panel_ = new QWidget(this);
  panel_->setObjectName(QStringLiteral("HomeDrawerPanel"));
  panel_->setAttribute(Qt::WA_StyledBackground);
  panel_->setStyleSheet(
      QStringLiteral("#HomeDrawerPanel { background: %1; }").arg(AppTheme::colors().primaryContainer.name()));
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(10, 30, 10, 10);
  column->setSpacing(0);
  // Gives each card its own layout, because `entry` adds its button through host->layout().
  auto card = [this](QWidget* parentWidget) {
    auto* c = new QWidget(parentWidget);
    c->setObjectName(QStringLiteral("ItemAreaBound"));
    c->setAttribute(Qt::WA_StyledBackground);
    c->setStyleSheet(QStringLiteral("#ItemAreaBound { background: white; border-radius: 8px; }"));
    auto* l = new QVBoxLayout(c);
    l->setContentsMargins(10, 10, 10, 10);
    l->setSpacing(0);
    return c;
  };
  auto entry = [this](QWidget* host, const QString& icon, const QString& title, bool chevron, int iconSize,
                      std::function<void()> action) {
    auto* b = new QToolButton(host);
    b->setObjectName(QStringLiteral("HomeDrawerEntry"));
    b->setText(title);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The picture is made at ratio 2, so a 28 wide icon has 56 pixels and stays sharp on dense
    // screens.
    b->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(icon), iconSize, Qt::black, 2.0)));
    b->setIconSize(QSize(iconSize, iconSize));
    b->setFont(AppTheme::font(16));
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumHeight(iconSize + 20);
    b->setStyleSheet(
        QStringLiteral("QToolButton { border: none; text-align: left; padding: 0 8px; color: black; "
                       "background: transparent; } QToolButton:hover { background: rgba(0,0,0,15); }"));
    if (chevron) {
      auto* arrow = new PlainLabel(b);
      arrow->setPixmap(iconGlyphPixmap(IconGlyph::material(QStringLiteral("navigate_next")), 24, Qt::black, 2.0));
      // Clicks on the arrow fall through to the button beneath it.
      arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto* l = new QHBoxLayout(b);
      l->setContentsMargins(0, 0, 8, 0);
      l->addStretch(1);
      l->addWidget(arrow);
    }
    // Closing comes first, so the focus is already back on the page when the action opens
    // something else.
    connect(b, &QToolButton::clicked, this, [this, action = std::move(action)] {
      close();
      if (action) action();
    });
    host->layout()->addWidget(b);
    entries_.push_back(b);
    return b;
  };
  auto* account = card(panel_);
  // The callbacks reach the item through `this`, so they may run only after this assignment is
  // complete.
  accountItem_ = new AccountItemWidget([this] { accountItem_->refresh(); },
                                       [this] {
                                         if (Navigator* nav = navigatorOfPage(this)) nav->push(Routes::account);
                                       },
                                       account);
  account->layout()->addWidget(accountItem_);
  // Added before the menu entries to keep the account first in entries(), which holds five widgets
  // with the rating entry and four without.
  entries_.push_back(accountItem_);
  column->addWidget(account);
  column->addSpacing(16);
  auto* menu = card(panel_);
  if (ENV::pubLocal() == PubLocal::oversea) {
    entry(menu, QStringLiteral("star_outline"), s.Rating_support, true, 28, [] { detach(openAppRating()); });
  }
  entry(menu, QStringLiteral("feedback"), s.contactUs, true, 28, [] { detach(sendFeedbackEmail()); });
  entry(menu, QStringLiteral("share"), s.Share_Tenvo, true, 28, [] { detach(shareApp()); });
  entry(menu, QStringLiteral("info"), s.About_Tenvo, true, 28, [this] {
    if (Navigator* nav = navigatorOfPage(this)) nav->push(Routes::about);
  });
  column->addWidget(menu);
  column->addStretch(1);
  // The manager may not be ready yet; showEvent() tries again each time the drawer is shown.
  watchAccount();
}

HomeDrawer::~HomeDrawer() {
  // Clears the callback only if this drawer installed one and the manager is still there.
  if (watchingAccount_ && accountMangerReady()) accountManger().onRecovered = nullptr;
}

// Can be called repeatedly: it returns at once while the manager is not ready or when already
// subscribed, and the flag is set only when the subscription really takes place.
void HomeDrawer::watchAccount() {
  if (watchingAccount_ || !accountMangerReady()) return;
  watchingAccount_ = true;
  AccountManger& m = accountManger();
  // the item shows the outcome of restoring the kept sign-in, and of every later sign-in and sign-out
  m.onRecovered = [self = QPointer<HomeDrawer>(this)] {
    if (self) self->accountItem_->refresh();
  };
  loginStateListener_ = m.loginState.addListener([this] {
    const LogtoClientState state = accountManger().loginState();
    // The other states are steps on the way and leave the item as it is.
    if (state == LogtoClientState::unlogin || state == LogtoClientState::loginFinish) accountItem_->refresh();
  });
  // Catches up with whatever happened before the listeners were in place.
  accountItem_->refresh();
}

void HomeDrawer::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  watchAccount();
  // a page opened from the drawer (the login or the account page) closes it; coming back the item is redrawn
  if (Navigator* nav = navigatorOfPage(this); nav && !routeListener_.active()) {
    routeListener_ = nav->currentRouteNt().addListener([this] {
      close();
      accountItem_->refresh();
    });
  }
}

// Serves both to open the drawer and to refit an open one after a resize. It covers the whole
// parent, so that the area beside the panel can dim the page and catch clicks.
void HomeDrawer::open() {
  if (QWidget* p = parentWidget()) setGeometry(p->rect());
  panel_->setGeometry(0, 0, kDrawerWidth, height());
  // Has to be read before show(), which changes the answer.
  const bool opening = isHidden();
  show();
  raise();
  // A refit must leave the focus alone: running on would overwrite focusBefore_ with the drawer
  // itself or with null, and close() could no longer return to the right widget.
  if (!opening) return;
  // the keys go to the drawer, not to the tiles behind it; Tab then walks its entries
  QWidget* focused = QApplication::focusWidget();
  focusBefore_ = focused && !isAncestorOf(focused) ? focused : nullptr;
  setFocus(Qt::OtherFocusReason);
}

// Takes the place of QWidget::close() for callers of this class: it hides the drawer and gives
// back the focus, and does nothing when already hidden.
void HomeDrawer::close() {
  if (isHidden()) return;
  QWidget* focused = QApplication::focusWidget();
  // Determined before hide(), because hiding a focused widget makes Qt move the focus on.
  const bool hadFocus = focused && (focused == this || isAncestorOf(focused));
  hide();
  if (!hadFocus) return;
  // The remembered widget may have been deleted, which empties the pointer, or hidden by a tab
  // change; the page takes the focus then.
  if (focusBefore_ && focusBefore_->isVisible()) {
    focusBefore_->setFocus(Qt::OtherFocusReason);
  } else if (QWidget* p = parentWidget()) {
    p->setFocus(Qt::OtherFocusReason);
  }
  focusBefore_ = nullptr;
}

// An event left unaccepted would travel on to the parent widget, hence the accept at the end.
void HomeDrawer::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
    close();
    return;
  }
  // whatever else the keys do, they do not reach the page behind
  e->accept();
}

bool HomeDrawer::focusNextPrevChild(bool next) {
  // while it hides, Qt hands the focus on as usual
  if (!isVisible()) return QWidget::focusNextPrevChild(next);
  focusNextInside(panel_, next);
  // True tells Qt the Tab key was dealt with, so it does not search the rest of the window.
  return true;
}

bool HomeDrawer::event(QEvent* e) {
  // the page's shortcuts do not fire while the drawer is open
  if (e->type() == QEvent::ShortcutOverride) {
    // An accepted override makes Qt deliver the key as an ordinary key press, which is how Escape
    // still reaches keyPressEvent().
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

void HomeDrawer::paintEvent(QPaintEvent*) {
  // the page dimmed beside the drawer
  QPainter(this).fillRect(rect(), QColor(0, 0, 0, 90));
}

// Presses on an empty part of the panel also arrive here, so the position is tested: x = 255 is
// still the panel, x = 256 closes the drawer.
void HomeDrawer::mousePressEvent(QMouseEvent* e) {
  if (!panel_->geometry().contains(e->position().toPoint())) close();
}

// The body, the bar and the drawer must exist before showTab() runs. It is called once by hand,
// since the listener reports later changes while the kept tab may already be the project one.
InitPage::InitPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("InitPage"));
  QVBoxLayout* column = pageColumn(this);
  auto* top = new PageTopBar(
      QStringLiteral("settings"), QStringLiteral("Tenvo"), 26, [this] { drawer_->open(); }, this);
  settingsButton_ = top->leadingButton();
  column->addWidget(top);
  body_ = new QStackedWidget(this);
  column->addWidget(body_, 1);
  bottomBar_ = new QWidget(this);
  bottomBar_->setObjectName(QStringLiteral("HomeBottomBar"));
  bottomBar_->setAttribute(Qt::WA_StyledBackground);
  bottomBar_->setStyleSheet(QStringLiteral("#HomeBottomBar { background: white; }"));
  bottomBar_->setFixedHeight(76);
  new QHBoxLayout(bottomBar_);
  bottomBar_->layout()->setContentsMargins(0, 0, 0, 0);
  bottomBar_->layout()->setSpacing(0);
  column->addWidget(bottomBar_);
  // Left out of the column so that it can lie over everything; resizeEvent() therefore has to
  // refit it.
  drawer_ = new HomeDrawer(this);
  tabListener_ = pageTypeNt().addListener([this] { showTab(); });
  showTab();
}

// Null while the other tab is shown. The pointer is good only until the next tab change, which
// replaces the widget.
HomeMainArea* InitPage::mainArea() const { return dynamic_cast<HomeMainArea*>(body_->currentWidget()); }
ProjectList* InitPage::projectList() const { return dynamic_cast<ProjectList*>(body_->currentWidget()); }

void InitPage::resizeEvent(QResizeEvent*) {
  if (drawer_->isVisible()) drawer_->open();
}

// Rebuilds all three buttons, so that the selected mark matches the current tab; pointers to the
// earlier buttons must not be kept.
void InitPage::buildBottomBar() {
  auto* row = bottomBar_->layout();
  while (QLayoutItem* item = row->takeAt(0)) {
    // takeAt() hands over the layout item but not its widget, so the two are freed separately. The
    // widget goes later, as one of its handlers may still be running.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const S& s = S::current();
  const InitPageType type = pageTypeNt().value();
  // Makes a press handler that queues the tab change. Naming the page as the receiver drops the
  // queued call if the page is destroyed first.
  auto setType = [this](InitPageType t) {
    return [this, t] {
      // deferred: the pressed button is rebuilt
      QMetaObject::invokeMethod(
          this, [t] { pageTypeNt().set(t); }, Qt::QueuedConnection);
    };
  };
  homeTab_ = new BottomBarIconButton({.icon = IconGlyph::material(QStringLiteral("home")),
                                      .label = s.Home,
                                      .onPressed = setType(InitPageType::home),
                                      .selected = type == InitPageType::home},
                                     bottomBar_);
  homeTab_->setObjectName(QStringLiteral("HomeTab"));
  addButton_ = new BottomBarIconButton({.icon = IconGlyph::material(QStringLiteral("add_circle")),
                                        .onPressed = [this] { detach(onNewProjectWithImage(this)); },
                                        .iconSize = 76},
                                       bottomBar_);
  addButton_->setObjectName(QStringLiteral("HomeAddButton"));
  projectTab_ = new BottomBarIconButton({.icon = IconGlyph::material(QStringLiteral("perm_media")),
                                         .label = s.Project,
                                         .onPressed = setType(InitPageType::project),
                                         .selected = type == InitPageType::project},
                                        bottomBar_);
  projectTab_->setObjectName(QStringLiteral("ProjectTab"));
  for (QWidget* w :
       {static_cast<QWidget*>(homeTab_), static_cast<QWidget*>(addButton_), static_cast<QWidget*>(projectTab_)}) {
    // The cast is valid because the constructor gave the bar a QHBoxLayout; only the box type
    // takes a stretch, and 1 for each gives equal shares.
    static_cast<QHBoxLayout*>(row)->addWidget(w, 1);
  }
}

void InitPage::showTab() {
  while (body_->count() > 0) {
    QWidget* w = body_->widget(0);
    // removeWidget() only detaches the page from the stack, so it is deleted as a separate step,
    // once control is back in the event loop.
    body_->removeWidget(w);
    w->deleteLater();
  }
  // the project list is read anew each time its tab is chosen
  if (pageTypeNt().value() == InitPageType::home) {
    body_->addWidget(new HomeMainArea(body_));
  } else {
    body_->addWidget(new ProjectList(body_));
  }
  buildBottomBar();
}

// Has to run before the home route is first opened. Each opening makes a fresh page without a
// parent, which picks up the last tab from pageTypeNt().
void registerInitPageRoute() {
  Navigator::registerRoute(Routes::home, [] { return new InitPage; });
}
