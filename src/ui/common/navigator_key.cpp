/*
 * Finds a window for overlays, first through the attached navigator, then among the application's
 * open windows.
 */
#include "ui/common/navigator_key.h"

#include <QApplication>

NavigatorKey& navigatorKey() {
  static NavigatorKey key;
  return key;
}

QWidget* overlayHostWindow() {
  if (QWidget* w = navigatorKey().window()) return w;
  const auto usable = [](QWidget* w) {
    // Windows marked with this property are passed over, so one overlay does not become the host
    // of another.
    if (!w || !w->isVisible() || !w->isWindow() || w->property("tenvoOverlayWindow").toBool()) return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
  };
  if (QWidget* w = QApplication::activeWindow(); usable(w)) return w;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (usable(w)) return w;
  }
  return nullptr;
}
