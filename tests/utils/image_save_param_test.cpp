/*
 * Pins down the export choices: the defaults, the suffix and label of each choice, and the pixel
 * sizes they lead to. The size tests go from a source size through sizeForFormat or resizeToMP to
 * an unrounded QSizeF, and getSizeString rounds only when the label is made.
 */
#include "utils/image_save_param.h"

#include <gtest/gtest.h>

#include "qt_print.h"

TEST(ImageSaveParamTest, DefaultsAndSuffixes) {
  const ImageSaveParam p;
  EXPECT_EQ(p.format, ExportImageFormat::PNG);
  EXPECT_EQ(p.sizeFormat, ImageSizeFormat::Source);
  EXPECT_EQ(p.size, QSizeF(0, 0));
  EXPECT_EQ(p.quality, 95);
  EXPECT_EQ(getImageFormatSuffix(ExportImageFormat::PNG), ".png");
  EXPECT_EQ(getImageFormatSuffix(ExportImageFormat::HEIF), ".heif");
  EXPECT_EQ(getImageFormatSuffix(ExportImageFormat::WEBP), ".webp");
  EXPECT_EQ(getImageFormatSuffix(ExportImageFormat::JPEG), ".jpeg");
  // HEIF has a suffix above but is not among the formats offered. The comparison is of vectors, so
  // the order counts too.
  const std::vector<ExportImageFormat> offered{ExportImageFormat::PNG, ExportImageFormat::WEBP,
                                               ExportImageFormat::JPEG};
  EXPECT_EQ(offeredImageFormats(), offered);
  EXPECT_EQ(sizeFormatName(ImageSizeFormat::n_15MP), "15MP");
  EXPECT_EQ(sizeFormatName(ImageSizeFormat::Source), "Source");
}

TEST(ImageSaveParamTest, MegapixelLabelsOfEachSizeChoice) {
  struct Case {
    QSizeF source;
    QString source_, mp1, mp5, mp15;
  };
  // Each label follows from width = sqrt(pixels * w / h): for 4000 by 3000 at 1MP, sqrt(1000000 *
  // 4 / 3) is 1154.7, shown as 1155.
  const Case cases[] = {
      {{4000, 3000}, "4000 × 3000", "1155 × 866", "2582 × 1936", "4472 × 3354"},
      {{2048, 2048}, "2048 × 2048", "1000 × 1000", "2236 × 2236", "3873 × 3873"},
      {{1080, 1920}, "1080 × 1920", "750 × 1333", "1677 × 2981", "2905 × 5164"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getSizeString(sizeForFormat(ImageSizeFormat::Source, c.source)), c.source_);
    EXPECT_EQ(getSizeString(sizeForFormat(ImageSizeFormat::n_1MP, c.source)), c.mp1);
    EXPECT_EQ(getSizeString(sizeForFormat(ImageSizeFormat::n_5MP, c.source)), c.mp5);
    EXPECT_EQ(getSizeString(sizeForFormat(ImageSizeFormat::n_15MP, c.source)), c.mp15);
  }
}

TEST(ImageSaveParamTest, RuleKeepsAspectAndEnlargesUnrounded) {
  const QSizeF big = resizeToMP({800, 600}, 15);
  EXPECT_NEAR(big.width(), 4472.1359, 1e-3);
  EXPECT_NEAR(big.height(), 3354.1019, 1e-3);
  // Rounded sides would fail here, as 4472 * 3354 is 14999088, which is 912 pixels short.
  EXPECT_NEAR(big.width() * big.height(), 15e6, 1e-3);
  EXPECT_NEAR(big.width() / big.height(), 800.0 / 600.0, 1e-12);
  // halves round away from zero
  EXPECT_EQ(getSizeString({2.5, 3.5}), "3 × 4");
}
