/*
 * Checks a typed user name and password and hands them to the onLogin callback. Both the login
 * button and Return in the password field lead to submit, which goes on only when validate has
 * found both fields filled. validate also sets, shows and hides the error labels, from which
 * usernameError and passwordError read their answer.
 */
#include "ui/login/login_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "plain_text/plain_label.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/round_button.h"

namespace {
QLineEdit* field(const QString& label, const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setPlaceholderText(label);
  edit->setFont(AppTheme::font(15));
  edit->setMinimumHeight(40);
  edit->setStyleSheet(
      QStringLiteral("QLineEdit { border: 1px solid #888; border-radius: 4px; padding: 0 8px; background: white; } "
                     "QLineEdit:focus { border: 2px solid %1; }")
          .arg(AppTheme::colors().primary.name()));
  return edit;
}

QLabel* errorLabel(QWidget* parent) {
  auto* label = new PlainLabel(parent);
  label->setFont(AppTheme::font(12));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::colors().errorContainer.name()));
  // While hidden, the label takes no room in the column, so the fields move apart only when there
  // is an error to show.
  label->hide();
  return label;
}
}  // namespace

LoginForm::LoginForm(std::function<void(QString, QString)> onLogin, QWidget* parent)
    : QWidget(parent), onLogin_(std::move(onLogin)) {
  setObjectName(QStringLiteral("LoginForm"));
  const S& s = S::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(6);
  username_ = field(s.username, "LoginFormUsername", this);
  usernameError_ = errorLabel(this);
  usernameError_->setObjectName(QStringLiteral("LoginFormUsernameError"));
  password_ = field(s.password, "LoginFormPassword", this);
  password_->setEchoMode(QLineEdit::Password);
  passwordError_ = errorLabel(this);
  passwordError_->setObjectName(QStringLiteral("LoginFormPasswordError"));
  column->addWidget(username_);
  column->addWidget(usernameError_);
  column->addSpacing(6);
  column->addWidget(password_);
  column->addWidget(passwordError_);
  column->addSpacing(8);
  auto* login = new RoundButton({.text = s.login, .onPressed = [this] { submit(); }}, this);
  login->setObjectName(QStringLiteral("LoginFormLogin"));
  column->addWidget(login);
  connect(password_, &QLineEdit::returnPressed, this, [this] { submit(); });
}

// isVisibleTo asks whether the label would show if the form did, so the answer is right even while
// the form itself is not on screen.
QString LoginForm::usernameError() const {
  return usernameError_->isVisibleTo(this) ? usernameError_->text() : QString();
}
QString LoginForm::passwordError() const {
  return passwordError_->isVisibleTo(this) ? passwordError_->text() : QString();
}

// Both fields are checked before returning, so both messages can show at once.
bool LoginForm::validate() {
  const S& s = S::current();
  // a name of blanks counts as empty: the service has no such name; a password is whatever was typed
  const bool nameOk = !username_->text().trimmed().isEmpty();
  const bool passwordOk = !password_->text().isEmpty();
  usernameError_->setText(nameOk ? QString() : s.usernameEmptyTips);
  usernameError_->setVisible(!nameOk);
  passwordError_->setText(passwordOk ? QString() : s.passwordEmptyTips);
  passwordError_->setVisible(!passwordOk);
  return nameOk && passwordOk;
}

void LoginForm::submit() {
  if (!validate()) return;
  // The name goes out trimmed, the password exactly as typed: a name of "  ab " becomes "ab",
  // while a password of one space passes the check and is handed on unchanged.
  if (onLogin_) onLogin_(username_->text().trimmed(), password_->text());
}

void LoginForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 12, 12);
  // White at 217 of 255, about 85 percent, lets what lies behind the form show through.
  p.fillPath(path, QColor(255, 255, 255, 217));
}
