#include "utils/export_image_format.h"

QString toString(ExportImageFormat format) {
  switch (format) {
    case ExportImageFormat::PNG:
      return QStringLiteral("ExportImageFormat.PNG");
    case ExportImageFormat::HEIF:
      return QStringLiteral("ExportImageFormat.HEIF");
    case ExportImageFormat::WEBP:
      return QStringLiteral("ExportImageFormat.WEBP");
    case ExportImageFormat::JPEG:
      return QStringLiteral("ExportImageFormat.JPEG");
  }
  return QStringLiteral("ExportImageFormat.") + QString::number(static_cast<int>(format));
}
