#pragma once
// The account entry of the account page and the home drawer: a spinner while the kept sign-in is restored,
// else the user's avatar and name, or "Sign in", which opens the login page. UI thread only.

#include <QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "utils/notifier.h"

class AccountItemWidget : public QWidget {
 public:
  // onLoginReturn runs when the login page opened from here has closed; onTap is the tap while signed in.
  explicit AccountItemWidget(std::function<void()> onLoginReturn, std::function<void()> onTap = {},
                             QWidget* parent = nullptr);

  // Draws again from the account manager's current values.
  void refresh();
  QString title() const;
  // "progress", "icon", "defaultAvatar" or "avatar": what the leading place shows.
  QString leadingKind() const { return leadingKind_; }

  // What fetches an avatar (the network by default); only https addresses are fetched. For tests; an empty
  // function restores the default.
  using AvatarFetch = std::function<QCoro::Task<QImage>(QUrl)>;
  static void setAvatarFetch(AvatarFetch fetch);
  // The network's fetch: https only, at most kAvatarMaxBytes and deadlineMs for the whole request; a null
  // picture when any of it fails.
  static constexpr qint64 kAvatarMaxBytes = 4 * 1024 * 1024;
  static constexpr int kAvatarDeadlineMs = 20000;
  static QCoro::Task<QImage> fetchAvatar(QUrl url, int deadlineMs = kAvatarDeadlineMs);
  static void clearAvatarCache();
  // An avatar's picture from its downloaded bytes: raster formats only (decodeRasterPicture), at most
  // kAvatarMaxSide on a side; a null picture for anything else.
  static constexpr int kAvatarMaxSide = 512;
  static QImage decodeAvatar(const QByteArray& bytes);

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QCoro::Task<void> loadAvatar(QUrl url);
  // The tap: the account while signed in, else the login page; nothing while the sign-in is restored.
  void activate();
  void openLogin();

  std::function<void()> onLoginReturn_;
  std::function<void()> onTap_;
  QString leadingKind_;
  ListenerHandle routeListener_;
};
