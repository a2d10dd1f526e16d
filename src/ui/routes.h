#pragma once
// The named routes of the application.

#include <QString>

namespace Routes {
inline const QString home = QStringLiteral("home");
inline const QString layerImages = QStringLiteral("layerImages");
inline const QString exportImages = QStringLiteral("exportImages");
inline const QString about = QStringLiteral("about");
inline const QString account = QStringLiteral("account");
inline const QString login = QStringLiteral("login");
inline const QString batch = QStringLiteral("batch");
}  // namespace Routes

// Registers the pages that exist and gives every other route a plain page showing its title.
void registerAppRoutes();
