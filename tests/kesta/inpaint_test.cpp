/*
 * Runs imageInpaint on photos and on a drawn colour ramp, with masks whose alpha says how strongly
 * each pixel is to be filled. Each picture test paints a mask with maskOf, runs the fill as a
 * task, then checks that the unmarked pixels are untouched and that the marked ones hold a
 * plausible fill. The helpers read raw bytes, so images and masks must share one size and
 * four-byte RGBA pixels with alpha last. Random shapes come from fixed seeds, which lets one shape
 * be drawn twice in the same place.
 */
#include "kesta/inpaint.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <opencv2/xphoto.hpp>

#include "error_text.h"
#include "test_support.h"

namespace {
// A test photo scaled to about the given number of megapixels, opaque.
QImage photo(const char* name, double megapixels = 0) {
  QImage img(photoPath(name));
  if (megapixels > 0) {
    // The factor applies to both sides, so it is the root of the area ratio: 600x400 at 0.5
    // megapixels gives sqrt(500000 / 240000) = 1.443, about 866x577.
    const double s = std::sqrt(megapixels * 1e6 / (img.width() * img.height()));
    img = img.scaled(img.size() * s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return img.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

QImage maskOf(QSize size, const std::function<void(QPainter&)>& draw) {
  QImage m(size, QImage::Format_RGBA8888_Premultiplied);
  // A QImage made from a size starts with undefined bytes; without this fill, stray alpha would
  // mark pixels nobody drew.
  m.fill(Qt::transparent);
  QPainter p(&m);
  // Without a pen a shape covers just its brush area. Antialiasing is off unless draw turns it on,
  // so plain shapes have alpha 0 or 255 and no soft rim.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  draw(p);
  return m;
}

void discs(QPainter& p, QSize size, int count, double radius) {
  // A new generator with the same seed on each call repeats the same discs for the same size. The
  // centres keep every disc 2 pixels off the border: radius 7 in a width of 866 gives x from 9 to
  // 857.
  QRandomGenerator rng(7);
  for (int i = 0; i < count; ++i)
    p.drawEllipse(QPointF(radius + 2 + rng.bounded(size.width() - 2 * radius - 4),
                          radius + 2 + rng.bounded(size.height() - 2 * radius - 4)),
                  radius, radius);
}

void strokes(QPainter& p, QSize size) {
  QRandomGenerator rng(11);
  // Replaces the pen set by the caller, since lines are drawn with the pen alone and maskOf starts
  // with none.
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 6; ++i)
    p.drawLine(QPointF(rng.bounded(size.width()), rng.bounded(size.height())),
               QPointF(rng.bounded(size.width()), rng.bounded(size.height())));
}

cv::Mat bgrOf(const QImage& img) {
  // Only a view over the image's memory, with its row stride; cvtColor then writes to a buffer of
  // its own, so the returned matrix doesn't depend on the image staying alive.
  const cv::Mat rgba(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()),
                     static_cast<size_t>(img.bytesPerLine()));
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

cv::Mat holeOf(const QImage& mask) {
  const cv::Mat rgba(mask.height(), mask.width(), CV_8UC4, const_cast<uchar*>(mask.constBits()),
                     static_cast<size_t>(mask.bytesPerLine()));
  cv::Mat alpha;
  cv::extractChannel(rgba, alpha, 3);
  // Gives 255 for every pixel with any alpha at all, so a soft edge pixel of alpha 1 belongs to
  // the hole as much as one of 255.
  return alpha > 0;
}

// Peak signal-to-noise ratio of the colours of out against original over the hole.
double psnrInHole(const cv::Mat& original, const cv::Mat& out, const cv::Mat& hole) {
  cv::Mat diff;
  cv::absdiff(original, out, diff);
  // Squares don't fit in 8 bits: a difference of 20 would saturate at 255 instead of giving 400.
  diff.convertTo(diff, CV_64F);
  cv::Mat squared = diff.mul(diff);
  // Clears the error outside the hole, so the sum below covers the same pixels that countNonZero
  // counts.
  squared.setTo(0, hole == 0);
  const cv::Scalar se = cv::sum(squared);
  const double mse = (se[0] + se[1] + se[2]) / (3.0 * cv::countNonZero(hole));
  // A mean squared error of 65.025 gives 30 dB. The floor of 1e-9 keeps a perfect fill finite, at
  // about 138 dB, instead of dividing by zero.
  return 10 * std::log10(255.0 * 255.0 / std::max(1e-9, mse));
}

// Every pixel outside the mask's visible pixels is the input's, bit for bit.
int changedOutside(const QImage& in, const QImage& mask, const QImage& out) {
  int changed = 0;
  for (int y = 0; y < in.height(); ++y) {
    // Compares a whole pixel as one 32-bit word; the channel order doesn't matter for equality.
    // The mask and out must be at least as large as in.
    const auto* a = reinterpret_cast<const QRgb*>(in.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(out.constScanLine(y));
    const uchar* m = mask.constScanLine(y);
    for (int x = 0; x < in.width(); ++x)
      if (m[4 * x + 3] == 0 && a[x] != b[x]) ++changed;
  }
  return changed;
}
}  // namespace

// The fill continues edges and texture: inside the holes it is at least as close to the untouched photo
// as the library's frequency-selective reconstruction of the same holes.
TEST(ImageInpaint, HolesComeBackAtLeastAsWellAsTheReferenceFill) {
  struct Case {
    const char* name;
    QImage image;
    std::function<void(QPainter&, QSize)> draw;
  };
  const Case cases[] = {
      {"25 small discs on coffee", photo("coffee.png", 0.5), [](QPainter& p, QSize s) { discs(p, s, 25, 7); }},
      {"25 small discs on astronaut", photo("astronaut.png", 0.5), [](QPainter& p, QSize s) { discs(p, s, 25, 7); }},
      {"thin strokes on chelsea", photo("chelsea.png", 0.5), strokes},
      {"30 000-pixel blob on motorcycle", photo("motorcycle_left.png", 0.5),
       [](QPainter& p, QSize s) { p.drawEllipse(QPointF(s.width() / 2.0, s.height() / 2.0), 120, 80); }},
  };
  for (const auto& c : cases) {
    const QImage mask = maskOf(c.image.size(), [&](QPainter& p) { c.draw(p, c.image.size()); });
    // The marked area holds a blemish that must not leak into the fill.
    QImage blemished = c.image;
    {
      QPainter p(&blemished);
      p.drawImage(0, 0, maskOf(c.image.size(), [&](QPainter& q) {
                    q.setBrush(Qt::magenta);
                    q.setPen(QPen(Qt::magenta, 5, Qt::SolidLine, Qt::RoundCap));
                    c.draw(q, c.image.size());
                  }));
    }
    const cv::Mat hole = holeOf(mask);
    const cv::Mat original = bgrOf(c.image);
    cv::Mat reference;
    // This function's mask has the opposite sense: non-zero pixels are kept and zero ones are
    // filled, hence hole == 0.
    cv::xphoto::inpaint(bgrOf(blemished), hole == 0, reference, cv::xphoto::INPAINT_FSR_FAST);

    const QImage out = runTask(imageInpaint(blemished, mask));
    ASSERT_EQ(out.size(), c.image.size()) << c.name;
    // Compared with the blemished picture, because that is the input whose unmarked pixels must
    // survive; the quality below is measured against the untouched photo.
    EXPECT_EQ(changedOutside(blemished, mask, out), 0) << c.name;
    const double ours = psnrInHole(original, bgrOf(out), hole);
    const double ref = psnrInHole(original, reference, hole);
    // Allows 0.3 dB of slack: against a reference of 30 dB, 29.7 still passes.
    EXPECT_GE(ours, ref - 0.3) << c.name << ": " << ours << " dB against the reference's " << ref << " dB";
  }
}

// Whatever the mask, the pixels it leaves unmarked come back bit for bit, and marked ones are filled.
TEST(ImageInpaint, MasksOfEveryShapeLeaveTheRestAlone) {
  const QImage image = photo("astronaut.png");
  const QSize size = image.size();
  struct Case {
    const char* name;
    std::function<void(QPainter&)> draw;
  };
  // The cases go from a single pixel to a mask that leaves only the rightmost column as a source
  // for the fill. The soft one fades from full alpha at its centre to none 40 pixels out.
  const Case cases[] = {
      {"one pixel", [](QPainter& p) { p.drawRect(QRect(200, 150, 1, 1)); }},
      {"touching every border",
       [&](QPainter& p) {
         p.drawRect(QRect(0, 0, size.width(), 6));
         p.drawRect(QRect(0, size.height() - 6, size.width(), 6));
         p.drawRect(QRect(0, 0, 6, size.height()));
         p.drawRect(QRect(size.width() - 6, 0, 6, size.height()));
         p.drawEllipse(QPoint(0, 0), 30, 30);
       }},
      {"everything but one column", [&](QPainter& p) { p.drawRect(QRect(0, 0, size.width() - 1, size.height())); }},
      {"soft edge",
       [](QPainter& p) {
         QRadialGradient g(QPointF(250, 250), 40);
         g.setColorAt(0, Qt::white);
         g.setColorAt(1, Qt::transparent);
         p.setBrush(g);
         p.drawEllipse(QPointF(250, 250), 40, 40);
       }},
  };
  for (const auto& c : cases) {
    const QImage mask = maskOf(size, c.draw);
    const QImage out = runTask(imageInpaint(image, mask));
    ASSERT_EQ(out.size(), size) << c.name;
    EXPECT_EQ(changedOutside(image, mask, out), 0) << c.name;
    // Marked pixels change, and on an opaque photo they stay opaque.
    int marked = 0, changed = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        if (qAlpha(mask.pixel(x, y)) > 0) {
          ++marked;
          if (out.pixel(x, y) != image.pixel(x, y)) ++changed;
          ASSERT_EQ(qAlpha(out.pixel(x, y)), 255) << c.name << " at " << x << "," << y;
        }
    EXPECT_GT(marked, 0) << c.name;
    // A fill may happen to equal the original, or be blended in too faintly to show, so only more
    // than half must change. For the single pixel, 1 / 2 is 0, so that pixel itself has to change.
    EXPECT_GT(changed, marked / 2) << c.name;
  }

  // An empty mask gives the very image back.
  const QImage same = runTask(imageInpaint(image, maskOf(size, [](QPainter&) {})));
  ASSERT_EQ(same.size(), size);
  EXPECT_EQ(std::memcmp(same.constBits(), image.constBits(), static_cast<size_t>(image.sizeInBytes())), 0);
}

// A partly marked pixel lies between the original and the full fill, by the mask's alpha.
TEST(ImageInpaint, PartlyMarkedPixelsBlendByTheMasksAlpha) {
  const QImage image = photo("coffee.png");
  QImage hard = maskOf(image.size(), [](QPainter& p) { p.drawEllipse(QPointF(300, 200), 20, 20); });
  // Shares its pixels with hard until the first setPixel, which detaches it and leaves hard as it
  // was.
  QImage soft = hard;
  for (int y = 0; y < soft.height(); ++y)
    for (int x = 0; x < soft.width(); ++x)
      if (qAlpha(hard.pixel(x, y)) > 0) {
        // Runs through 1 to 255 and is never 0, so soft marks the same pixels as hard: at (300,
        // 200), 2700 % 255 + 1 = 151.
        const int a = 1 + (x * 7 + y * 3) % 255;
        // White at alpha a is a in every channel once premultiplied, as this format stores it.
        soft.setPixel(x, y, qRgba(a, a, a, a));
      }
  const QImage full = runTask(imageInpaint(image, hard));
  const QImage blended = runTask(imageInpaint(image, soft));
  EXPECT_EQ(changedOutside(image, soft, blended), 0);
  int checked = 0;
  for (int y = 0; y < soft.height(); ++y)
    for (int x = 0; x < soft.width(); ++x) {
      const int a = qAlpha(soft.pixel(x, y));
      if (a == 0 || qAlpha(hard.pixel(x, y)) != 255) continue;
      const QRgb o = image.pixel(x, y), f = full.pixel(x, y), b = blended.pixel(x, y);
      // Weighted mean rounded to the nearest: original 200 and fill 100 at alpha 64 give (6400 +
      // 38200 + 127) / 255 = 175. The checks allow 1 either way for a different rounding.
      auto mix = [&](int of, int ff) { return (ff * a + of * (255 - a) + 127) / 255; };
      ASSERT_NEAR(qRed(b), mix(qRed(o), qRed(f)), 1) << x << "," << y << " alpha " << a;
      ASSERT_NEAR(qGreen(b), mix(qGreen(o), qGreen(f)), 1) << x << "," << y;
      ASSERT_NEAR(qBlue(b), mix(qBlue(o), qBlue(f)), 1) << x << "," << y;
      ++checked;
    }
  // A disc of radius 20 has about 1257 pixels, so this fails if the loop skipped most of them.
  EXPECT_GT(checked, 1000);
}

// On a layer with transparent parts the fill continues the transparency and stays premultiplied.
TEST(ImageInpaint, TransparentSurroundingsStayValidPremultiplied) {
  QImage image = photo("chelsea.png");
  {
    QPainter p(&image);
    // Painting transparent in the default mode would change nothing; Clear sets the covered pixels
    // to zero.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(QRect(0, 0, image.width() / 2, image.height()), Qt::transparent);
  }
  const QImage mask = maskOf(image.size(), [&](QPainter& p) {
    // The first disc straddles the edge between the clear and the opaque half; the second lies
    // wholly in the clear one.
    p.drawEllipse(QPointF(image.width() / 2.0, 150), 25, 25);
    p.drawEllipse(QPointF(60, 60), 10, 10);
  });
  const QImage out = runTask(imageInpaint(image, mask));
  EXPECT_EQ(changedOutside(image, mask, out), 0);
  for (int y = 0; y < out.height(); ++y) {
    // A premultiplied colour can't exceed its alpha: 120 under alpha 100 would come back as 306.
    const uchar* px = out.constScanLine(y);
    for (int x = 0; x < out.width(); ++x)
      for (int c = 0; c < 3; ++c) ASSERT_LE(px[4 * x + c], px[4 * x + 3]) << x << "," << y;
  }
  // The hole inside the cleared half stays clear; the one on the border gets both sides.
  EXPECT_EQ(qAlpha(out.pixel(60, 60)), 0);
  // 15 columns right of the edge is still within the disc's radius of 25, so this pixel was
  // filled, from the opaque side.
  EXPECT_EQ(qAlpha(out.pixel(image.width() / 2 + 15, 150)), 255);
}

TEST(ImageInpaint, BadInputsAreErrors) {
  const QImage image = photo("coffee.png");
  const QImage all = maskOf(image.size(), [&](QPainter& p) { p.drawRect(image.rect()); });
  auto message = [](QImage a, QImage b) { return errorOf([&] { runTask(imageInpaint(a, b)); }); };
  // The scaled photo is opaque and so marks everything too; expecting this text means the sizes
  // are compared before the coverage.
  EXPECT_NE(message(image, image.scaled(10, 10)).find("Inpainting: image (600x400) and mask (10x10) differ in size"),
            std::string::npos);
  // Two null images have equal sizes, so a size comparison alone wouldn't catch them.
  EXPECT_NE(message(QImage(), QImage()).find("is empty"), std::string::npos);
  EXPECT_NE(message(image, all).find("Inpainting: the mask marks the whole image"), std::string::npos);
}

// A thin hole marks every cell of its bounding box, so no cell inside the box is unmarked: its thickness is still
// that of the hole, and the fill continues the smooth surroundings instead of one colour for the whole hole.
TEST(ImageInpaint, ThinHoleFillingItsBoxFollowsTheSurroundings) {
  QImage image(160, 120, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      // Red climbs by 1 per column and green by 2 per row across the holes; the end-to-end checks
      // below rely on these slopes.
      row[4 * x] = uchar(20 + x);
      row[4 * x + 1] = uchar(30 + 2 * y);
      row[4 * x + 2] = uchar(200 - x / 2 - y / 2);
      row[4 * x + 3] = 255;
    }
  }
  struct Case {
    const char* name;
    std::function<void(QPainter&)> draw;
  };
  const Case cases[] = {
      {"horizontal band", [](QPainter& p) { p.drawRect(QRect(40, 57, 80, 6)); }},
      {"vertical band", [](QPainter& p) { p.drawRect(QRect(77, 20, 5, 80)); }},
      {"round-capped brush stroke",
       [](QPainter& p) {
         p.setRenderHint(QPainter::Antialiasing);
         p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(60, 60), QPointF(100, 60));
       }},
  };
  for (const auto& c : cases) {
    const QImage mask = maskOf(image.size(), c.draw);
    const cv::Mat hole = holeOf(mask);
    const QImage out = runTask(imageInpaint(image, mask));
    ASSERT_EQ(out.size(), image.size()) << c.name;
    EXPECT_EQ(changedOutside(image, mask, out), 0) << c.name;
    // One flat colour over the 80x6 band would reach only about 25 dB, because red alone varies by
    // 79 along it, so 30 rules that out.
    EXPECT_GT(psnrInHole(bgrOf(image), bgrOf(out), hole), 30) << c.name;
    // along the hole the fill changes as the ramp does
    const cv::Rect box = cv::boundingRect(hole);
    const int mid = box.y + box.height / 2, centre = box.x + box.width / 2;
    const bool across = box.width > box.height;
    const QRgb first = across ? out.pixel(box.x + 1, mid) : out.pixel(centre, box.y + 1);
    // br() is one past the box, so minus 2 is one pixel in from the far end, matching the plus 1
    // at the near end.
    const QRgb last = across ? out.pixel(box.br().x - 2, mid) : out.pixel(centre, box.br().y - 2);
    // Both limits ask for about half the true rise. The horizontal band is sampled at x 41 and
    // 118, where red differs by 77 against 40; the vertical one at y 21 and 98, where green
    // differs by 154 against 80.
    if (across)
      EXPECT_GT(qRed(last) - qRed(first), box.width / 2) << c.name;
    else
      EXPECT_GT(qGreen(last) - qGreen(first), box.height) << c.name;
  }
}
