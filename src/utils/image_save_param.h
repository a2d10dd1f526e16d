#pragma once
// What an image is written as: format, size and quality, and the size rule behind the size choices.
// Plain data; UI thread.

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

#include "utils/export_image_format.h"

enum class ImageSizeFormat { Source, n_1MP, n_5MP, n_15MP };

// The export quality: `steps` even steps from the minimum to the maximum (1, 1.99, 2.98, ... 100), the default
// at first (it need not be a step). Shown and encoded as a whole number.
struct QualityRow {
  double minimum;
  double maximum;
  double defaultValue;
  int steps;

  // A slider's position 0..1 for a value, and the step nearest to a position.
  double toUnit(double v) const { return (v - minimum) / (maximum - minimum); }
  double fromUnit(double u) const {
    return minimum + (maximum - minimum) / steps * std::round(std::clamp(u, 0.0, 1.0) * steps);
  }
  // The whole quality shown and given to the export's encoder: rounded, halves away from zero (50.5 gives 51).
  int whole(double v) const { return static_cast<int>(std::lround(v)); }
};
inline constexpr QualityRow kExportQuality{1, 100, 95, 100};

struct ImageSaveParam {
  ExportImageFormat format = ExportImageFormat::PNG;
  ImageSizeFormat sizeFormat = ImageSizeFormat::Source;
  // Set from the size choice by the settings view; not rounded.
  QSizeF size{0, 0};
  // kExportQuality's range; the export rounds it (kExportQuality.whole), the batch truncates it.
  double quality = kExportQuality.defaultValue;
};

// ".png", ".heif", ".webp", ".jpeg".
QString getImageFormatSuffix(ExportImageFormat format);
// Every suffix a file of the format goes by, its own first: ".jpeg" and ".jpg" for JPEG, ".heif" and ".heic" for
// HEIF.
QStringList imageFormatSuffixes(ExportImageFormat format);
// Every suffix of the format that goes by `suffix` (with its point, any case); `suffix` alone for no format's.
QStringList sameFormatSuffixes(const QString& suffix);
// Source, 1MP, 5MP, 15MP: shown on the export page, so not the values' names (a name can't start with a digit).
QString sizeFormatName(ImageSizeFormat size);
// The megapixels a size choice asks for; 0 for Source.
int sizeFormatMegapixels(ImageSizeFormat size);
// The formats this desktop writes: PNG, WEBP, JPEG.
std::vector<ExportImageFormat> offeredImageFormats();
inline const std::vector<ImageSizeFormat> kImageSizeFormats{ImageSizeFormat::Source, ImageSizeFormat::n_1MP,
                                                            ImageSizeFormat::n_5MP, ImageSizeFormat::n_15MP};

// mp megapixels at the size's aspect ratio; enlarges as well as shrinks.
QSizeF resizeToMP(QSizeF size, double mp);
// The size a choice gives for a source.
QSizeF sizeForFormat(ImageSizeFormat choice, QSizeF source);
// "1155 × 866": each side rounded, halves away from zero.
QString getSizeString(QSizeF size);
