/*
 * Spells a format as prefixed text, with its number when the value has no enumerator.
 */
#include "utils/export_image_format.h"

QString toString(ExportImageFormat format) {
  const QString name = enumName(format);
  return QStringLiteral("ExportImageFormat.") + (name.isEmpty() ? QString::number(static_cast<int>(format)) : name);
}
