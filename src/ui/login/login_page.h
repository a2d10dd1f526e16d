#pragma once
// The page of the route "login": the edition's sign-in ways as large buttons over a background picture, the
// agreement box, and the user-name form that a long press on any sign-in button reveals. UI thread only.

#include <QCoroTask>
#include <QWidget>
#include <vector>

#include "signin_client/logto_client_state.h"
#include "utils/icon_ids.h"

class AgreementCheckbox;
class BuildEnvironment;
class LoginForm;
class QVBoxLayout;
class RoundButton;

struct LoginWayItem {
  QString title;
  IconNames icon;
  SignInConnector connector;
};

// The sign-in ways of an edition, in their order.
std::vector<LoginWayItem> loginWayItems(const BuildEnvironment& env);

class LoginWayArea : public QWidget {
 public:
  explicit LoginWayArea(const BuildEnvironment& env, QWidget* parent = nullptr);

  const std::vector<RoundButton*>& wayButtons() const { return buttons_; }
  AgreementCheckbox* agreement() const { return agreement_; }
  // Null until a sign-in button has been pressed long.
  LoginForm* form() const { return form_; }
  bool isAgreed() const { return isAgreed_; }

 private:
  QCoro::Task<void> onLoginItemPress(LoginWayItem item);
  QCoro::Task<void> onDirectLogin(QString username, QString password);
  QCoro::Task<bool> askAgreement();
  void showDirectLogin();
  void closePage();

  const BuildEnvironment& env_;
  std::vector<LoginWayItem> items_;
  std::vector<RoundButton*> buttons_;
  QVBoxLayout* column_;
  AgreementCheckbox* agreement_;
  LoginForm* form_ = nullptr;
  bool isAgreed_ = false;
  bool busy_ = false;
};

class LoginPage : public QWidget {
 public:
  explicit LoginPage(QWidget* parent = nullptr);
  LoginPage(const BuildEnvironment& env, QWidget* parent);
  LoginWayArea* wayArea() const { return area_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap background_;
  LoginWayArea* area_;
};

void registerLoginRoute();
