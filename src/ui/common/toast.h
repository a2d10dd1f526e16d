#pragma once
// Short texts that show for a moment at the bottom of the window ("Copied"). UI thread only.

#include <QString>
#include <chrono>

class QWidget;

class Toast {
 public:
  // Replaces a toast that is still up.
  static void show(const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(2000));
  // Closes the toast at once (the navigator calls it when the page changes).
  static void dismissAll();
  // The toast on screen, or null.
  static QWidget* current();
};
