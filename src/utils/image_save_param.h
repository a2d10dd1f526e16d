#pragma once
// What an image is written as: format, size and quality, and the size rule behind the size choices.
// Plain data; UI thread.

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

#include "utils/export_image_format.h"

enum class ImageSizeFormat { Source, n_1MP, n_5MP, n_15MP };

struct ImageSaveParam {
  ExportImageFormat format = ExportImageFormat::PNG;
  ImageSizeFormat sizeFormat = ImageSizeFormat::Source;
  // Set from the size choice by the settings view; not rounded.
  QSizeF size{0, 0};
  // 1 to 100; the export rounds it, the batch truncates it.
  double quality = 95;
};

// ".png", ".heif", ".webp", ".jpeg".
QString getImageFormatSuffix(ExportImageFormat format);
// Every suffix a file of the format goes by, its own first: ".jpeg" and ".jpg" for JPEG, ".heif" and ".heic" for
// HEIF.
QStringList imageFormatSuffixes(ExportImageFormat format);
// "PNG", "HEIF", "WEBP", "JPEG".
QString formatName(ExportImageFormat format);
// Source, 1MP, 5MP, 15MP.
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
