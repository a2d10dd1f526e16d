#pragma once

#include <QString>

// Absolute path of a file shipped in the assets folder ("params/ibr.pth"), or an empty string.
// Looks beside the program first, then in the source tree of a development build.
QString assetFilePath(const QString& relative);
