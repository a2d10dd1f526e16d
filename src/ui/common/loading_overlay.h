#pragma once
// A spinner with a status text over the whole window until dismissed ("Loading..."). UI thread only.

#include <QString>

class QWidget;

class LoadingOverlay {
 public:
  // Shows the overlay, or changes the text of the one that is up.
  static void show(const QString& status = {});
  static void dismiss();
  static bool isShown();
  static QWidget* current();
};
