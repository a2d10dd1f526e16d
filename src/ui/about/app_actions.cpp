/*
 * Carries out the actions behind menu entries: opening an address, starting a mail, copying a text
 * or showing the ways to get in touch. Feedback depends on the edition: one goes straight to the
 * contact list, the others try the mail program first and fall back on a dialog that offers the
 * address. Dialogs are detached, so a task here can end while its dialog is still open; the
 * functions given to them therefore hold their data by value.
 */
#include "ui/about/app_actions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <memory>

#include "plain_text/plain_label.h"
#include "platform/package_info.h"
#include "platform/url_opener.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/listview_utils.h"
#include "ui/common/report.h"
#include "ui/common/toast.h"
#include "ui/icons/icon_font.h"
#include "ui/icons/icon_glyph.h"
#include "utils/app_assets.h"
#include "utils/contact_way.h"
#include "utils/env.h"
#include "utils/log.h"
#include "utils/service_config.h"

namespace {

constexpr const char* kStoreOrigin = "https://play.google.com";

QString supportAddress() { return QString::fromLatin1(service_config::kSupportEmail); }

QToolButton* contactButton(const QString& ligature, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QStringLiteral("ContactWayButton"));
  b->setProperty("glyph", ligature);
  b->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(ligature), 24, Qt::black, 2.0)));
  b->setIconSize(QSize(24, 24));
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

void showContactCard(const ContactWay& way) {
  auto params = std::make_shared<EZDialogParams>();
  params->confirmText = S::current().returnText;
  QString image = way.image;
  // Assets are looked up without their leading folder, whose name and slash are 7 characters:
  // assets/image/a.png becomes image/a.png.
  if (image.startsWith(QLatin1String("assets/"))) image = image.mid(7);
  const QString path = assetFilePath(image);
  // Builds the content when the dialog asks for it. If the picture cannot be loaded, the contact's
  // value is shown as text in its place.
  params->content = [path, value = way.value] {
    auto* label = new PlainLabel;
    label->setObjectName(QStringLiteral("ContactCardImage"));
    const QPixmap card(path);
    if (card.isNull()) {
      label->setText(value);
    } else {
      // Fits the picture into a square of 280 with its proportions kept: 560 by 700 becomes 224 by
      // 280.
      label->setPixmap(card.scaled(280, 280, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    label->setAlignment(Qt::AlignCenter);
    return label;
  };
  detach(EZDialog::confirmOnly(QString(), params));
}

// Takes the first way that applies: on a PC the picture, then the link, and last the value copied
// to the clipboard. Away from a PC a picture is passed over, so an entry without a link is copied.
void onContactWayPressed(const ContactWay& way, bool pc) {
  if (pc && !way.image.isEmpty()) {
    showContactCard(way);
  } else if (!way.link.isEmpty()) {
    detach(openUrlExternal(way.link));
  } else {
    detach(setClipboard(way.value));
  }
}

QWidget* contactEntry(const ContactWay& way, bool pc) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("ContactWayEntry"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(4, 6, 4, 6);
  layout->setSpacing(12);
  // When getIconNames gives nothing for the name, the row has no icon and begins with the text.
  if (auto icon = getIconNames(way.icon)) layout->addWidget(new IconFont(*icon, QString(), 28, row));
  auto* text = new PlainLabel(way.title + QStringLiteral(":\n") + way.value, row);
  text->setObjectName(QStringLiteral("ContactWayText"));
  text->setFont(AppTheme::font(14));
  layout->addWidget(text, 1);
  QString glyph = QStringLiteral("content_copy");
  if (!way.link.isEmpty()) {
    glyph = QStringLiteral("open_in_new");
  } else if (pc && !way.image.isEmpty()) {
    glyph = QStringLiteral("qr_code");
  }
  auto* button = contactButton(glyph, row);
  // The entry is copied into the handler, which outlives the loop that builds the rows; with the
  // row as context, the connection ends when the row is destroyed.
  QObject::connect(button, &QToolButton::clicked, row, [way, pc] { onContactWayPressed(way, pc); });
  layout->addWidget(button);
  return row;
}

}  // namespace

QCoro::Task<void> openUrlExternal(QString url) {
  // Runs to its end without suspending; the co_return makes it a coroutine, so callers can await
  // it like the others.
  if (!UrlOpener::open(QUrl(url))) tenvo::log(QStringLiteral("url: nothing opened the address"));
  co_return;
}

QString appRatingUrl() {
  QUrl url(QString::fromLatin1(kStoreOrigin));
  url.setPath(QStringLiteral("/store/apps/details"));
  QUrlQuery query;
  // Before the package info is ready the id stays empty.
  query.addQueryItem(QStringLiteral("id"), packageInfoReady() ? packageInfo().packageName : QString());
  url.setQuery(query);
  return url.toString();
}

QCoro::Task<void> openAppRating() { co_await openUrlExternal(appRatingUrl()); }

QString shareAppText() { return S::current().createYourCreativePhotos + QLatin1Char(' ') + ENV::officialWebsiteUrl(); }

QCoro::Task<void> shareApp() {
  QGuiApplication::clipboard()->setText(shareAppText());
  Toast::show(S::current().shareTextCopied, std::chrono::milliseconds(3000));
  co_return;
}

QCoro::Task<void> sendFeedbackEmail() { return sendFeedbackEmail(ENV::instance()); }

// The environment is read only before the first suspension, so the reference has to hold just for
// the call itself.
QCoro::Task<void> sendFeedbackEmail(const BuildEnvironment& env) {
  if (env.pubLocal() == PubLocal::internal) {
    co_await sendFeedbackEmailOrWechat(env);
    co_return;
  }
  QUrl mail;
  mail.setScheme(QStringLiteral("mailto"));
  mail.setPath(supportAddress());
  // Both steps must succeed: when no mail program is reported, or opening it then fails, the
  // dialog below follows.
  if (co_await UrlOpener::canOpen(mail) && UrlOpener::open(mail)) co_return;
  EZDialogParams params;
  params.message = S::current().settingEmailTips + supportAddress();
  params.confirmText = S::current().Copy;
  params.onConfirm = [] { detach(setClipboard(supportAddress())); };
  detach(EZDialog::confirmOrCancel(std::move(params)));
}

QCoro::Task<void> sendFeedbackEmailOrWechat() { return sendFeedbackEmailOrWechat(ENV::instance()); }

QCoro::Task<void> sendFeedbackEmailOrWechat(const BuildEnvironment& env) {
  auto params = std::make_shared<EZDialogParams>();
  params->confirmText = S::current().returnText;
  const QList<ContactWay> ways = ContactWay::contactWayList(env);
  const bool pc = env.isPC();
  params->content = [ways, pc] {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ContactList"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new PlainLabel(S::current().contactUs, content);
    heading->setFont(AppTheme::font(18, QFont::Bold));
    column->addWidget(heading);
    column->addWidget(listview_detail::divider(QFrame::HLine));
    for (const ContactWay& way : ways) {
      column->addWidget(contactEntry(way, pc));
      // One divider under the heading and one under each entry, so two ways give three dividers.
      column->addWidget(listview_detail::divider(QFrame::HLine));
    }
    return content;
  };
  detach(EZDialog::confirmOnly(QString(), params));
  co_return;
}

QCoro::Task<void> setClipboard(QString text) {
  QGuiApplication::clipboard()->setText(text);
  Toast::show(S::current().copied);
  co_return;
}
