/*
 * Builds the agreement text as one piece of HTML and sends activated links to UrlOpener.
 */
#include "ui/agreement/agreement_state.h"

#include "plain_text/plain_label.h"
#include "platform/url_opener.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "utils/url_info.h"

namespace {
QString link(const QString& url, const QString& text) {
  // Both places are filled in one pass: with chained calls, a "%2F" inside the URL would be taken
  // for the second place.
  return QStringLiteral(
             "<a href=\"%1\" style=\"color: #1565C0; font-weight: bold; text-decoration: underline;\">%2</a>")
      .arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}
}  // namespace

AgreementState::AgreementState(bool welcome, std::optional<QString> title, QWidget* parent) : RichLabel(parent) {
  setObjectName(QStringLiteral("AgreementState"));
  const S& s = S::current();
  const QString sep = s.wordGap();
  // Only a missing title falls back to the standard heading; an empty one stays empty.
  QString html = QStringLiteral("<b>%1</b><br><br>").arg(title.value_or(s.pleaseReadAndAgree).toHtmlEscaped());
  if (!welcome) html += link(UrlInfo::tos(s.langCode), s.TermsOfUse) + sep + s.and_.toHtmlEscaped() + sep;
  html += link(UrlInfo::privacy(s.langCode), s.PrivacyPolicy);
  setText(html);
  setWordWrap(true);
  setFont(AppTheme::font(15));
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // QLabel emits linkActivated only while it doesn't open links itself.
  setOpenExternalLinks(false);
  connect(this, &QLabel::linkActivated, this, [](const QString& url) { UrlOpener::open(QUrl(url)); });
}
