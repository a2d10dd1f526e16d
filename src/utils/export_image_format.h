#pragma once
// The export formats, in their stored order (indexes 0 to 3).

#include <QString>

enum class ExportImageFormat { PNG, HEIF, WEBP, JPEG };

// "ExportImageFormat." and the value's name, e.g. "ExportImageFormat.HEIF".
QString toString(ExportImageFormat format);
