/*
 * Lays out the about page in one pass, from the logo and version line down to a card of entries,
 * and registers it under its route. An entry pairs a title with an action that takes and returns
 * nothing, so the card is filled without knowing which actions are asynchronous. The build
 * environment decides which entries and closing lines appear; that choice is made once, while the
 * page is built.
 */
#include "ui/about/about_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "plain_text/plain_label.h"
#include "platform/package_info.h"
#include "texts/s.h"
#include "ui/about/app_actions.h"
#include "ui/common/app_theme.h"
#include "ui/common/item_card.h"
#include "ui/common/listview_utils.h"
#include "ui/common/report.h"
#include "ui/initpage/init_page.h"
#include "ui/navigator.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"
#include "ui/version_check.h"
#include "utils/app_assets.h"
#include "utils/env.h"
#include "utils/service_config.h"
#include "utils/url_info.h"

namespace {

struct AboutItem {
  QString title;
  std::function<void()> action;
};

// Turns a function that returns a task into a plain action: each call starts a new task and hands
// it to detach(), which also satisfies the task's nodiscard.
template <typename F>
std::function<void()> detached(F f) {
  return [f] { detach(f()); };
}

QLabel* smallGrey(const QString& text, QWidget* parent) {
  auto* label = new PlainLabel(text, parent);
  label->setFont(AppTheme::font(12));
  label->setStyleSheet(QStringLiteral("color: grey;"));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

QString aboutVersionLine() {
  // Until the package info is ready a default-made one stands in, so the line can be built before
  // then. Version 1.2.0, build 7 and tag x give 1.2.0+7(x) after the leading text.
  const PackageInfo info = packageInfoReady() ? packageInfo() : PackageInfo{};
  return S::current().VersionNo + info.version + QLatin1Char('+') + info.buildNumber + QLatin1Char('(') + buildTag() +
         QLatin1Char(')');
}

AboutPage::AboutPage(QWidget* parent) : AboutPage(ENV::instance(), parent) {}

AboutPage::AboutPage(const BuildEnvironment& env, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AboutPage"));
  QVBoxLayout* outer = pageColumn(this);
  const S& s = S::current();
  outer->addWidget(leavingTopBar(this, s.about, 20));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outerBody = new QWidget(scroll);
  fillPageBackground(outerBody);
  auto* centre = new QHBoxLayout(outerBody);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget(outerBody);
  body->setObjectName(QStringLiteral("AboutBody"));
  // A wide window leaves the body at 560 and the row centres it; in a narrower one it shrinks with
  // the window.
  body->setMaximumWidth(560);
  centre->addWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 24, 16, 24);
  column->setSpacing(8);

  auto* logo = new PlainLabel(body);
  logo->setObjectName(QStringLiteral("AboutLogo"));
  logo->setFixedSize(96, 96);
  // Scaled to the screen's real pixels, at a ratio of 2 to 192 by 192, and then drawn by
  // setScaledContents into the fixed 96 by 96 of the label, so the picture stays sharp.
  const QPixmap icon(assetFilePath(QStringLiteral("icons/icon.png")));
  logo->setPixmap(
      icon.scaled(96 * devicePixelRatio(), 96 * devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  logo->setScaledContents(true);
  column->addWidget(logo, 0, Qt::AlignHCenter);
  auto* name = new PlainLabel(QStringLiteral("Tenvo"), body);
  name->setFont(AppTheme::font(24, QFont::Bold));
  name->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::colors().primary.name()));
  name->setAlignment(Qt::AlignCenter);
  column->addWidget(name);
  auto* version = smallGrey(aboutVersionLine(), body);
  version->setObjectName(QStringLiteral("AboutVersion"));
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(version);
  column->addSpacing(16);

  std::vector<AboutItem> items;
  items.push_back({s.checkForUpdates, [] { detach(checkAppVersion(true, false)); }});
  if (env.pubLocal() == PubLocal::oversea)
    items.push_back({s.Rating_support, detached([] { return openAppRating(); })});
  // Holds the environment by reference, so it must outlive the page.
  items.push_back({s.contactUs, detached([&env] { return sendFeedbackEmail(env); })});
  // The language is read at the press, not when the page is built.
  items.push_back({s.PrivacyPolicy, detached([] { return openUrlExternal(UrlInfo::privacy(S::current().langCode)); })});
  auto* card = new ItemAreaBound(body);
  card->setObjectName(QStringLiteral("AboutEntries"));
  const std::function<QWidget*(const AboutItem&)> build = [card](const AboutItem& item) -> QWidget* {
    return new ForwardListEntry(item.title, item.action, card);
  };
  for (QWidget* w : genListWithHorizontalDivider(items, build)) card->column()->addWidget(w);
  column->addWidget(card);
  column->addStretch(1);
  if (env.initialized() && env.showCopyright()) {
    column->addWidget(smallGrey(QString::fromUtf8(service_config::kCopyrightLine), body));
    column->addWidget(smallGrey(s.Copyright, body));
  }
  scroll->setWidget(outerBody);
  outer->addWidget(scroll, 1);
}

void registerAboutRoute() {
  Navigator::registerRoute(Routes::about, [] { return new AboutPage; });
}
