#include <QApplication>

#include "draw_engine/operate/operate.h"
#include "ui/my_app.h"
#include "ui/startup.h"
#include "utils/env.h"

int main(int argc, char** argv) {
  ENV::init();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tenvo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tenvo"));
  QApplication::setApplicationVersion(QStringLiteral(TENVO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral(TENVO_PACKAGE_NAME));

  // runs until its first wait; the rest follows from the event loop
  initUtils();

  MyApp root;
  root.show();
  const int code = app.exec();
  // The document goes while the application's objects still exist.
  gCurrentProject.reset();
  return code;
}
