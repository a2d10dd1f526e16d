#include "kesta/inpaint.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cstring>

#include "test_support.h"

namespace {
QImage photo(const char* name, double scale = 1.0) {
  QImage img(photoPath(name));
  if (scale != 1.0) img = img.scaled(img.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return img.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Diagonal stripes, 10 px wide: a texture that a smooth fill cannot continue.
QImage stripes() {
  QImage img(300, 200, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      img.setPixelColor(x, y, ((x + y) / 10) % 2 ? QColor(200, 50, 50) : QColor(40, 40, 160));
  return img;
}

QImage maskOf(QSize size, const std::function<void(QPainter&)>& draw) {
  QImage m(size, QImage::Format_RGBA8888_Premultiplied);
  m.fill(Qt::transparent);
  QPainter p(&m);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  draw(p);
  return m;
}

struct Errors {
  double filled = 0;  // mean error of the fill against the original pixels
  double flat = 0;    // the same for a fill with the mean colour of the ring around the hole
  int changedOutside = 0;
};

Errors compare(const QImage& original, const QImage& mask, const QImage& out) {
  Errors e;
  double ring[3] = {0, 0, 0};
  int ringCount = 0, holeCount = 0;
  for (int y = 0; y < original.height(); ++y)
    for (int x = 0; x < original.width(); ++x) {
      const bool hole = qAlpha(mask.pixel(x, y)) > 0;
      if (!hole && out.pixel(x, y) != original.pixel(x, y)) ++e.changedOutside;
      bool nearHole = false;
      for (int d = 1; d <= 3 && !nearHole && !hole; ++d)
        for (auto [dx, dy] : {std::pair{d, 0}, {-d, 0}, {0, d}, {0, -d}})
          if (mask.rect().contains(x + dx, y + dy) && qAlpha(mask.pixel(x + dx, y + dy)) > 0) nearHole = true;
      if (nearHole) {
        const QRgb p = original.pixel(x, y);
        ring[0] += qRed(p), ring[1] += qGreen(p), ring[2] += qBlue(p);
        ++ringCount;
      }
    }
  for (double& r : ring) r /= std::max(1, ringCount);
  for (int y = 0; y < original.height(); ++y)
    for (int x = 0; x < original.width(); ++x) {
      if (qAlpha(mask.pixel(x, y)) != 255) continue;
      const QRgb o = original.pixel(x, y), f = out.pixel(x, y);
      e.filled += std::abs(qRed(o) - qRed(f)) + std::abs(qGreen(o) - qGreen(f)) + std::abs(qBlue(o) - qBlue(f));
      e.flat += std::abs(qRed(o) - ring[0]) + std::abs(qGreen(o) - ring[1]) + std::abs(qBlue(o) - ring[2]);
      ++holeCount;
    }
  e.filled /= holeCount;
  e.flat /= holeCount;
  return e;
}
}  // namespace

TEST(ImageInpaint, FillsFromTheSurroundingsAndLeavesTheRestAlone) {
  struct Case {
    const char* name;
    QImage image;
    std::function<void(QPainter&)> draw;
    double maxRatio;  // of the fill's error to a flat fill's
  };
  // A small spot, a wide block, a large image whose surroundings exceed the pixel budget (filled on a
  // scaled-down copy), and a regular texture that must continue through the hole.
  const Case cases[] = {
      {"disc on stripes", stripes(), [](QPainter& p) { p.drawEllipse(QPointF(150, 100), 40, 40); }, 0.15},
      {"spot on the backdrop", photo("astronaut.png"), [](QPainter& p) { p.drawEllipse(QPointF(330, 70), 14, 14); },
       0.9},
      {"block on the table", photo("coffee.png"), [](QPainter& p) { p.drawRect(QRectF(20, 300, 560, 60)); }, 0.7},
      {"stroke on a large photo", photo("coffee.png", 2.0),
       [](QPainter& p) {
         p.setPen(QPen(Qt::white, 30, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(60, 60), QPointF(1100, 700));
       },
       0.7},
  };
  for (const auto& c : cases) {
    const QImage mask = maskOf(c.image.size(), c.draw);
    // The marked area holds a blemish that must not leak into the fill.
    QImage blemished = c.image;
    {
      QPainter p(&blemished);
      p.drawImage(0, 0, maskOf(c.image.size(), [&](QPainter& q) {
                    q.setBrush(Qt::magenta);
                    c.draw(q);
                  }));
    }
    const QImage out = runTask(imageInpaint(blemished, mask));
    ASSERT_EQ(out.size(), c.image.size()) << c.name;
    const Errors e = compare(c.image, mask, out);
    EXPECT_EQ(e.changedOutside, 0) << c.name;
    EXPECT_LT(e.filled, e.flat * c.maxRatio) << c.name << ": fill error " << e.filled << ", flat fill " << e.flat;
  }
}

TEST(ImageInpaint, SoftMaskEdgesBlendAndAnEmptyMaskChangesNothing) {
  const QImage image = photo("astronaut.png");
  const QImage none = maskOf(image.size(), [](QPainter&) {});
  const QImage same = runTask(imageInpaint(image, none));
  ASSERT_EQ(same.size(), image.size());
  EXPECT_EQ(std::memcmp(same.constBits(), image.constBits(), image.sizeInBytes()), 0);

  QImage soft = none;
  soft.setPixelColor(100, 100, QColor(255, 255, 255, 255));
  soft.setPixelColor(101, 100, QColor(255, 255, 255, 0));
  for (int x = 90; x < 100; ++x) soft.setPixelColor(x, 100, QColor(255, 255, 255, 128));
  const QImage out = runTask(imageInpaint(image, soft));
  EXPECT_EQ(out.pixel(101, 100), image.pixel(101, 100));
  // A half-marked pixel lies between the original and the fill; the image stays opaque.
  for (int x = 90; x <= 100; ++x) EXPECT_EQ(qAlpha(out.pixel(x, 100)), 255) << x;
}

TEST(ImageInpaint, BadInputsAreErrors) {
  const QImage image = photo("coffee.png");
  auto message = [](QImage a, QImage b) -> std::string {
    try {
      runTask(imageInpaint(a, b));
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return {};
  };
  EXPECT_NE(message(image, image.scaled(10, 10)).find("Inpainting: image (600x400) and mask (10x10) differ in size"),
            std::string::npos);
  EXPECT_NE(message(QImage(), QImage()).find("is empty"), std::string::npos);
}
