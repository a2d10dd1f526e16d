/*
 * Draws the row with the tick box and the two policy links, and plays its shake. The state sits in
 * ticked_: a click on the box or the row goes through the box's toggled signal, which updates
 * ticked_ and calls onChanged_, while setValue blocks that signal. The shake runs apart from this:
 * controller_ counts milliseconds, agreementShakeOffset turns them into pixels, and place() moves
 * row_, which no layout manages.
 */
#include "ui/agreement/agreement_checkbox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <array>
#include <cmath>

#include "plain_text/plain_label.h"
#include "platform/url_opener.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "utils/url_info.h"

namespace {
// Six stops bound five segments; the index below stops at 4 because each segment also reads the
// stop after it.
constexpr std::array<double, 6> kShakeStops{0, 10, -10, 5, -5, 0};

QString linkStyle() { return QStringLiteral("color: #1565C0; font-weight: bold; text-decoration: underline;"); }

}  // namespace

LinkTextSpan::LinkTextSpan(const QString& url, const QString& styleSheet, const QString& text, QWidget* parent)
    : PlainLabel(text, parent), url_(url) {
  setObjectName(QStringLiteral("LinkTextSpan"));
  QString style = styleSheet;
  // The underline is appended as it stands, so a given style must end in a semicolon for the
  // joined text to parse.
  if (!style.contains(QLatin1String("underline"))) style += QStringLiteral(" text-decoration: underline;");
  setStyleSheet(style);
  setCursor(Qt::PointingHandCursor);
}

// Accepting the press keeps it from travelling up to the row, where a click means a tick.
void LinkTextSpan::mousePressEvent(QMouseEvent* e) { e->accept(); }

void LinkTextSpan::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
    UrlOpener::open(QUrl(url_));
    e->accept();
    return;
  }
  QLabel::mouseReleaseEvent(e);
}

// Each segment lasts 400 / 5 = 80 ms. At 100 ms, i is 1 and t is 20 / 80 = 0.25, so the offset is
// 10 + (-20) * 0.25 = 5.
double agreementShakeOffset(int ms) {
  if (ms <= 0 || ms >= AgreementCheckbox::kShakeMs) return 0;
  const double segment = AgreementCheckbox::kShakeMs / 5.0;
  const int i = std::min(4, static_cast<int>(ms / segment));
  const double t = (ms - i * segment) / segment;
  return kShakeStops[i] + (kShakeStops[i + 1] - kShakeStops[i]) * t;
}

AgreementCheckbox::AgreementCheckbox(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)), ticked_(value) {
  setObjectName(QStringLiteral("AgreementCheckbox"));
  const S& s = S::current();
  row_ = new QWidget(this);
  row_->setObjectName(QStringLiteral("AgreementRow"));
  auto* layout = new QHBoxLayout(row_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  box_ = new QCheckBox(row_);
  box_->setObjectName(QStringLiteral("AgreementBox"));
  box_->setChecked(ticked_);
  box_->setCursor(Qt::PointingHandCursor);
  box_->setStyleSheet(
      QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid #555; border-radius: 4px; "
                     "background: white; } QCheckBox::indicator:checked { background: %1; border-color: %1; "
                     "image: none; }")
          .arg(AppTheme::colors().primary.name()));
  // The test against ticked_ drops a signal that brings no change, so onChanged_ hears real
  // changes only.
  connect(box_, &QCheckBox::toggled, this, [this](bool checked) {
    if (checked == ticked_) return;
    ticked_ = checked;
    update();
    if (onChanged_) onChanged_(ticked_);
  });
  layout->addWidget(box_);
  layout->addSpacing(6);
  const QString sep = s.wordGap();
  auto plain = [this](const QString& text) {
    auto* label = new PlainLabel(text, row_);
    label->setObjectName(QStringLiteral("AgreementText"));
    // The mouse passes through the plain texts, so a click on them lands on the row and flips the
    // box.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
  };
  layout->addWidget(plain(s.readAndAgree + sep));
  links_ << new LinkTextSpan(UrlInfo::tos(s.langCode), linkStyle(), s.TermsOfUse, row_);
  layout->addWidget(links_.back());
  layout->addWidget(plain(sep + s.and_ + sep));
  links_ << new LinkTextSpan(UrlInfo::privacy(s.langCode), linkStyle(), s.PrivacyPolicy, row_);
  layout->addWidget(links_.back());
  layout->addStretch(1);
  for (QLabel* label : row_->findChildren<QLabel*>()) label->setFont(AppTheme::font(13));

  controller_.setParent(this);  // found with the box's children
  controller_.setDuration(kShakeMs);
  controller_.setStartValue(0.0);
  controller_.setEndValue(static_cast<double>(kShakeMs));
  connect(&controller_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    offset_ = static_cast<int>(std::lround(agreementShakeOffset(static_cast<int>(v.toDouble()))));
    place();
  });
  connect(&controller_, &QVariantAnimation::finished, this, [this] {
    offset_ = 0;
    place();
  });
}

// The 24 spare pixels lie to the right of the left-aligned row, more than the 10 it moves that
// way.
QSize AgreementCheckbox::sizeHint() const { return row_->sizeHint() + QSize(24, 0); }

// ticked_ is set by hand because the blocked signal can't do it.
void AgreementCheckbox::setValue(bool value) {
  ticked_ = value;
  const QSignalBlocker block(box_);
  box_->setChecked(value);
  update();
}

void AgreementCheckbox::shake() {
  // start() does nothing on a running animation, so it is stopped first to play again from 0.
  controller_.stop();
  controller_.setCurrentTime(0);
  controller_.start();
}

// Goes through the box rather than ticked_, so that the toggled handler runs and reports the
// change.
void AgreementCheckbox::flip() { box_->setChecked(!ticked_); }

void AgreementCheckbox::place() { row_->setGeometry(rect().translated(offset_, 0)); }

void AgreementCheckbox::resizeEvent(QResizeEvent*) { place(); }

void AgreementCheckbox::mousePressEvent(QMouseEvent* e) { e->accept(); }

void AgreementCheckbox::mouseReleaseEvent(QMouseEvent* e) {
  // reached by a click on the row outside the box and the links
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
    flip();
    e->accept();
    return;
  }
  QWidget::mouseReleaseEvent(e);
}
