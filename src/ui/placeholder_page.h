#pragma once

#include <QWidget>

// A plain page with its title in a top bar (and a back button when it is not the first page): what a route
// shows until its real page is registered.
class PlaceholderPage : public QWidget {
 public:
  explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
  QString title() const { return title_; }

 private:
  QString title_;
};
