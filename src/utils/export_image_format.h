#pragma once
// The export formats, in their stored order (indexes 0 to 3).

#include <QString>

#include "utils/enum_name.h"

namespace export_formats {
Q_NAMESPACE
// A value's name (enumName) is also the format's name on the export page.
enum class ExportImageFormat { PNG, HEIF, WEBP, JPEG };
Q_ENUM_NS(ExportImageFormat)
}  // namespace export_formats
using export_formats::ExportImageFormat;

// "ExportImageFormat." and the value's name, e.g. "ExportImageFormat.HEIF".
QString toString(ExportImageFormat format);
