#pragma once
// The page of the route "account": who is signed in, with the user id to copy, signing out and removing the
// account from this device. UI thread only.

#include <QCoroTask>
#include <QWidget>

#include "utils/notifier.h"

class AccountItemWidget;
class QVBoxLayout;

class AccountPage : public QWidget {
 public:
  explicit AccountPage(QWidget* parent = nullptr);
  ~AccountPage() override;

  // Builds the body again from the account manager's values.
  void refreshData();
  AccountItemWidget* accountItem() const { return item_; }

 private:
  QCoro::Task<void> onSignOut();
  void onDeleteAccount();

  QVBoxLayout* bodyColumn_;
  QWidget* body_ = nullptr;
  AccountItemWidget* item_ = nullptr;
  ListenerHandle stateListener_;
};

// The page that removes the account from this device: what it does, a box to tick and the confirm button.
class DeleteAccountPage : public QWidget {
 public:
  explicit DeleteAccountPage(QWidget* parent = nullptr);

 private:
  QCoro::Task<void> onSignOut();
  bool isAgreed_ = false;
};

void registerAccountRoute();
