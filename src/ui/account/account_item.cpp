/*
 * Shows who is signed in as one clickable row, and keeps it current by rebuilding it whole:
 * refresh() empties the layout and fills it from the account manager's state. An avatar not yet in
 * the cache is fetched by a detached loadAvatar(), which stores the finished round picture and
 * calls refresh() again; that pass then finds it. Cache and fetch function are shared by all the
 * widgets. A click or an activation key leads through activate() to the caller's function or to
 * the login page, whose closing is noticed through the navigator's current route.
 */
#include "ui/account/account_item.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <map>

#include "pictures/picture_read.h"
#include "plain_text/plain_label.h"
#include "signin_client/account_manager.h"
#include "signin_client/http_client.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/focus_ring.h"
#include "ui/common/progress_spinner.h"
#include "ui/common/report.h"
#include "ui/icons/icon_glyph.h"
#include "ui/navigator.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"
#include "utils/app_assets.h"
#include "utils/log.h"
#include "utils/outside_text.h"

namespace {
constexpr int kAvatarSize = 48;

// Gives fetchAvatar the shape of an AvatarFetch: a function pointer loses its default arguments,
// so the deadline is filled in here.
QCoro::Task<QImage> fetchOverNetwork(QUrl url) {
  auto image = co_await AccountItemWidget::fetchAvatar(std::move(url));
  co_return image;
}

AccountItemWidget::AvatarFetch& avatarFetch() {
  static AccountItemWidget::AvatarFetch f = fetchOverNetwork;
  return f;
}

QHash<QString, QPixmap>& avatarCache() {
  static QHash<QString, QPixmap> cache;
  return cache;
}

// Paints in real pixels and sets the pixel ratio last; set earlier, it would scale the painter's
// coordinates too. At a ratio of 1.5 the picture is 72 pixels wide and still takes 48 in the
// layout.
QPixmap circular(const QImage& image, qreal dpr) {
  const int side = int(kAvatarSize * dpr);
  QPixmap out(side, side);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addEllipse(QRectF(0, 0, side, side));
  p.setClipPath(clip);
  // Fills the circle and loses the overhang: for a side of 48, a picture of 200 by 100 becomes 96
  // by 48 and is drawn from x = -24, so its middle shows.
  const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  p.drawImage(QPointF((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0), scaled);
  p.end();
  out.setDevicePixelRatio(dpr);
  return out;
}

// One line, cut with an ellipsis when the place is too short.
class ElidedLabel : public PlainLabel {
 public:
  using PlainLabel::PlainLabel;
  // What paintEvent draws, in place of text(). Set both, since a change of this alone asks for no
  // repaint.
  QString fullText;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(fullText, Qt::ElideRight, width()));
  }
};

bool signedIn() { return accountMangerReady() && accountManger().userInfo.has_value(); }
}  // namespace

QCoro::Task<QImage> AccountItemWidget::fetchAvatar(QUrl url, int deadlineMs) {
  if (url.scheme() != QLatin1String("https")) co_return QImage();
  // one client per deadline: the deadline is the client's, and covers the whole request with its redirects;
  // kept to the end, past the application object that its network access needs
  static auto* clients = new std::map<int, std::unique_ptr<HttpClient>>;
  // A std::map does not move its nodes, so the reference holds when other calls add further
  // deadlines.
  auto& client = (*clients)[deadlineMs];
  if (!client) {
    client = std::make_unique<HttpClient>();
    client->setTimeoutMs(deadlineMs);
  }
  HttpRequest request;
  request.url = url;
  // read as it comes and aborted past the cap, or at once when its length says it would pass it
  request.maxBytes = kAvatarMaxBytes;
  request.crossOriginRedirects = true;
  HttpResponse answer;
  try {
    answer = co_await client->send(std::move(request));
  } catch (const HttpClientException& e) {
    tenvo::log(QStringLiteral("account: the avatar could not be fetched: %1").arg(tenvo::exceptionText(e)));
    co_return QImage();
  }
  // Redirects may lead to another host, so the scheme is checked again on the answer's address
  // before its bytes are decoded.
  if (answer.url.scheme() != QLatin1String("https")) co_return QImage();
  co_return decodeAvatar(answer.body);
}

QImage AccountItemWidget::decodeAvatar(const QByteArray& bytes) {
  PictureRead read = decodeRasterPicture(bytes, kAvatarMaxSide, kAvatarMaxSide);
  if (!read.image) {
    tenvo::log("account: the avatar is not a picture this program shows");
    return QImage();
  }
  return std::move(*read.image);
}

void AccountItemWidget::setAvatarFetch(AvatarFetch fetch) {
  avatarFetch() = fetch ? std::move(fetch) : AvatarFetch(fetchOverNetwork);
}

void AccountItemWidget::clearAvatarCache() { avatarCache().clear(); }

AccountItemWidget::AccountItemWidget(std::function<void()> onLoginReturn, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onLoginReturn_(std::move(onLoginReturn)), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("AccountItemWidget"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(kAvatarSize + 20);
  // a stop of Tab like a button: Space or Enter does what a click does
  setFocusPolicy(Qt::TabFocus);
  markAsFocusRingControl(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 10, 8, 10);
  row->setSpacing(14);
  // refresh() relies on the row layout made above, so this comes last.
  refresh();
}

QString AccountItemWidget::title() const {
  // Labels replaced by refresh() stay children until the event loop deletes them, so those marked
  // as retired are skipped.
  for (auto* label : findChildren<QLabel*>(QStringLiteral("AccountItemTitle"))) {
    if (auto* elided = dynamic_cast<ElidedLabel*>(label); elided && !elided->property("retired").toBool())
      return elided->fullText;
  }
  return QString();
}

void AccountItemWidget::refresh() {
  auto* row = static_cast<QHBoxLayout*>(layout());
  // takeAt() hands over the layout item alone: it is deleted here, while its widget is hidden at
  // once and deleted later by the event loop.
  while (QLayoutItem* item = row->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->setProperty("retired", true);
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const S& s = S::current();
  auto* title = new ElidedLabel(this);
  title->setObjectName(QStringLiteral("AccountItemTitle"));
  QString text;
  if (accountMangerReady() && accountManger().isRecovering) {
    leadingKind_ = QStringLiteral("progress");
    auto* spinner = new ProgressSpinner(3, this);
    spinner->setColor(AppTheme::colors().primary);
    spinner->setFixedSize(28, 28);
    row->addWidget(spinner);
    text = s.Logging + QStringLiteral("...");
    title->setFont(AppTheme::font(16));
    setCursor(Qt::ArrowCursor);
  } else {
    auto* leading = new PlainLabel(this);
    leading->setObjectName(QStringLiteral("AccountItemLeading"));
    leading->setFixedSize(kAvatarSize, kAvatarSize);
    const qreal dpr = devicePixelRatioF();
    if (!signedIn()) {
      leadingKind_ = QStringLiteral("icon");
      leading->setPixmap(iconGlyphPixmap(IconGlyph::material(QStringLiteral("account_circle")), kAvatarSize,
                                         AppTheme::colors().onSurfaceVariant, dpr));
      text = s.Sign_in;
    } else {
      leadingKind_ = QStringLiteral("defaultAvatar");
      leading->setPixmap(circular(QImage(assetFilePath(QStringLiteral("image/DefaultAvatar.png"))), dpr));
      if (const auto avatar = accountManger().userAvatarUrl()) {
        const QUrl url(*avatar);
        if (auto it = avatarCache().constFind(url.toString()); it != avatarCache().constEnd()) {
          leadingKind_ = QStringLiteral("avatar");
          leading->setPixmap(*it);
        } else if (url.scheme() == QLatin1String("https") && url.isValid() && !url.host().isEmpty()) {
          detach(loadAvatar(url));
        }
      }
      // the service's text, kept with the sign-in: bounded before any layout
      text = boundedOutsideText(accountManger().username());
    }
    row->addWidget(leading);
    title->setFont(AppTheme::font(20, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
  }
  title->fullText = text;
  title->setText(text);
  title->setStyleSheet(QStringLiteral("color: black;"));
  title->setMinimumWidth(40);
  // With its own width ignored, a long name cannot widen the row; the label takes what is left,
  // down to 40, and cuts the text.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(title, 1);
}

QCoro::Task<void> AccountItemWidget::loadAvatar(QUrl url) {
  QPointer<AccountItemWidget> self(this);
  // A copy, so that setAvatarFetch() during the wait does not replace the function while its task
  // runs.
  const AvatarFetch fetch = avatarFetch();
  QImage image;
  try {
    image = co_await fetch(url);
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("account: the avatar could not be fetched: %1").arg(tenvo::exceptionText(e)));
  }
  // No refresh() here: with nothing in the cache it would start the same fetch again, and so on
  // without end.
  if (image.isNull()) {
    tenvo::log("account: no avatar picture; showing the default one");
    co_return;
  }
  // Kept even if the widget has gone meanwhile, for the next one that shows this address; the
  // pixel ratio is then taken as 1.
  avatarCache().insert(url.toString(), circular(image, self ? self->devicePixelRatioF() : 1.0));
  // Draws from the current state instead of setting this picture, as the user may have changed
  // during the fetch.
  if (self) self->refresh();
}

// Without the accept the press would pass on to the parent, and the release would not come here.
void AccountItemWidget::mousePressEvent(QMouseEvent* e) { e->accept(); }

void AccountItemWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  activate();
}

void AccountItemWidget::keyPressEvent(QKeyEvent* e) {
  if (!isActivationKey(*e)) {
    QWidget::keyPressEvent(e);
    return;
  }
  e->accept();
  activate();
}

void AccountItemWidget::activate() {
  if (accountMangerReady() && accountManger().isRecovering) return;
  if (signedIn()) {
    if (onTap_) onTap_();
    return;
  }
  openLogin();
}

void AccountItemWidget::openLogin() {
  Navigator* nav = navigatorOfPage(this);
  if (!nav) return;
  nav->push(Routes::login);
  routeListener_ = nav->currentRouteNt().addListener([this, nav] {
    // While the login page is on the stack, a route change is its own opening or a page above it,
    // not the return.
    if (nav->routeStack().contains(Routes::login)) return;
    // Let go before the callback, so that one visit reports back once.
    routeListener_.reset();
    if (onLoginReturn_) onLoginReturn_();
  });
}
