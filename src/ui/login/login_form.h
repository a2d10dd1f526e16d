#pragma once
// The user-name and password form of the login page. Validation reads the text as typed; the values handed
// on are trimmed, and a name or password of blanks only is refused.

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

class LoginForm : public QWidget {
 public:
  explicit LoginForm(std::function<void(QString username, QString password)> onLogin, QWidget* parent = nullptr);

  QLineEdit* usernameField() const { return username_; }
  QLineEdit* passwordField() const { return password_; }
  // The message under a field, empty while it is valid.
  QString usernameError() const;
  QString passwordError() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool validate();
  void submit();

  std::function<void(QString, QString)> onLogin_;
  QLineEdit* username_;
  QLineEdit* password_;
  QLabel* usernameError_;
  QLabel* passwordError_;
};
