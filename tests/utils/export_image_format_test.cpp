/*
 * Pins each export format's position, PNG 0, HEIF 1, WEBP 2 and JPEG 3, and its text form, so that
 * reordering or renaming the enumerators fails here.
 */
#include "utils/export_image_format.h"

#include <gtest/gtest.h>

TEST(ExportImageFormat, DeclarationOrderAndTextForm) {
  const std::pair<ExportImageFormat, const char*> cases[] = {
      {ExportImageFormat::PNG, "ExportImageFormat.PNG"},
      {ExportImageFormat::HEIF, "ExportImageFormat.HEIF"},
      {ExportImageFormat::WEBP, "ExportImageFormat.WEBP"},
      {ExportImageFormat::JPEG, "ExportImageFormat.JPEG"},
  };
  int index = 0;
  for (const auto& [format, text] : cases) {
    EXPECT_EQ(static_cast<int>(format), index++);
    EXPECT_EQ(toString(format).toStdString(), text);
  }
}
