/*
 * Maps export choices to file suffixes, labels and pixel sizes. The suffix and label tables are
 * indexed by enumerator value, so their order must follow the enums and a new enumerator needs an
 * entry at the same place. sameFormatSuffixes() searches the lists that imageFormatSuffixes()
 * gives, and sizeForFormat() passes the megapixels of a choice to resizeToMP().
 */
#include "utils/image_save_param.h"

#include <cmath>

QString getImageFormatSuffix(ExportImageFormat format) {
  static const QString suffixes[] = {QStringLiteral(".png"), QStringLiteral(".heif"), QStringLiteral(".webp"),
                                     QStringLiteral(".jpeg")};
  return suffixes[static_cast<int>(format)];
}

QStringList imageFormatSuffixes(ExportImageFormat format) {
  switch (format) {
    case ExportImageFormat::JPEG:
      return {QStringLiteral(".jpeg"), QStringLiteral(".jpg")};
    case ExportImageFormat::HEIF:
      return {QStringLiteral(".heif"), QStringLiteral(".heic")};
    default:
      return {getImageFormatSuffix(format)};
  }
}

QStringList sameFormatSuffixes(const QString& suffix) {
  for (const ExportImageFormat format :
       {ExportImageFormat::PNG, ExportImageFormat::HEIF, ExportImageFormat::WEBP, ExportImageFormat::JPEG}) {
    const QStringList all = imageFormatSuffixes(format);
    // The match ignores case but the list comes back in lower case: ".JPG" gives ".jpeg" and
    // ".jpg".
    if (all.contains(suffix, Qt::CaseInsensitive)) return all;
  }
  return {suffix};
}

QString sizeFormatName(ImageSizeFormat size) {
  static const QString names[] = {QStringLiteral("Source"), QStringLiteral("1MP"), QStringLiteral("5MP"),
                                  QStringLiteral("15MP")};
  return names[static_cast<int>(size)];
}

int sizeFormatMegapixels(ImageSizeFormat size) {
  switch (size) {
    case ImageSizeFormat::Source:
      return 0;
    case ImageSizeFormat::n_1MP:
      return 1;
    case ImageSizeFormat::n_5MP:
      return 5;
    case ImageSizeFormat::n_15MP:
      return 15;
  }
  return 0;
}

std::vector<ExportImageFormat> offeredImageFormats() {
  // HEIF is not offered, though the suffix functions above know it.
  return {ExportImageFormat::PNG, ExportImageFormat::WEBP, ExportImageFormat::JPEG};
}

QSizeF resizeToMP(QSizeF size, double mp) {
  // From w * h = mp * 1000000 and w = r * h follows h = sqrt(mp * 1000000 / r). For 4000 × 3000 at
  // 1 megapixel, r is 1.333, h is 866.03 and w is 1154.70. Both source sides must be above zero.
  const double r = size.width() / size.height();
  const double h = std::sqrt(mp * 1000000.0 / r);
  return {h * r, h};
}

QSizeF sizeForFormat(ImageSizeFormat choice, QSizeF source) {
  // Source has to return here: its megapixel count is 0, which resizeToMP() would turn into a size
  // of 0 × 0.
  if (choice == ImageSizeFormat::Source) return source;
  return resizeToMP(source, sizeFormatMegapixels(choice));
}

QString getSizeString(QSizeF size) {
  return QStringLiteral("%1 × %2")
      .arg(static_cast<long long>(std::round(size.width())))
      .arg(static_cast<long long>(std::round(size.height())));
}
