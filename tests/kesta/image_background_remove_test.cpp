#include "kesta/image_background_remove.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "kesta/kesta_utils.h"
#include "kesta/kesta_worker.h"
#include "test_support.h"
#include "utils/app_assets.h"
#include "winograd.h"

namespace {
QImage astronaut() { return QImage(photoPath("astronaut.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied); }

// Mean alpha over a rectangle of an image.
double meanAlpha(const QImage& img, const QRect& r) {
  double sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const uchar* row = img.constScanLine(y);
    for (int x = r.left(); x <= r.right(); ++x) sum += row[4 * x + 3];
  }
  return sum / (r.width() * r.height());
}

// The removal from a model already in memory, on the worker.
struct ImageRmbgParams {
  ImgData image;
  BuffData model;
  bool reverse;
};
bool cFuncRmbgOnly(ImageRmbgParams& p) {
  kestaBindings().RemoveBackground(p.image, p.model, p.reverse ? 1 : 0);
  return true;
}

// How often a warm-up asked whether a job waits, and what it was told.
std::atomic<int> asked{0};
int32_t aJobWaits() {
  ++asked;
  return 1;
}
int32_t noJobWaits() {
  ++asked;
  return 0;
}
}  // namespace

TEST(ImageBackgroundRemove, BucketsAndModelSizes) {
  struct Case {
    double w, h;
    size_t bucket;
    QSize model;
  };
  const Case cases[] = {
      {512, 512, 1, {707, 707}},  {640, 480, 2, {815, 613}},   {1200, 1000, 2, {815, 613}}, {300, 1000, 0, {579, 864}},
      {2000, 600, 4, {943, 530}}, {1500, 1000, 3, {866, 577}}, {1920, 1080, 4, {943, 530}}, {1000, 1500, 0, {579, 864}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findNearestIdx(kRmbgBuckets, c.w / c.h), c.bucket) << c.w << "x" << c.h;
    const QSizeF s = getResizeParams(c.w, c.h);
    EXPECT_NEAR(s.width() * s.height(), 500000, 1e-6);
    EXPECT_EQ(QSize(qRound(s.width()), qRound(s.height())), c.model) << c.w << "x" << c.h;
  }
  // A tie goes to the earlier bucket: 1.165 lies halfway between 1.0 and 1.33.
  EXPECT_EQ(findNearestIdx(kRmbgBuckets, 1.165), 1u);
}

TEST(ImageBackgroundRemove, PersonIsForegroundAndTheCornerIsBackground) {
  const QImage src = astronaut();
  const QImage mask = runTask(imageBackgroundRemove(src));
  ASSERT_EQ(mask.size(), QSize(707, 707));
  // The astronaut's face and chest (model coordinates: ×707/512) against the top-right corner.
  const double person = meanAlpha(mask, QRect(230, 120, 120, 240));
  const double corner = meanAlpha(mask, QRect(620, 0, 80, 80));
  EXPECT_GT(person, 200) << person;
  EXPECT_LT(corner, 40) << corner;
  // Premultiplied white: every channel equals the alpha.
  const uchar* row = mask.constScanLine(300);
  for (int x = 0; x < 707; x += 37) {
    EXPECT_EQ(row[4 * x], row[4 * x + 3]);
    EXPECT_EQ(row[4 * x + 1], row[4 * x + 3]);
  }

  // reverse inverts the mask; postMap cuts the source out at its own size.
  const QImage cut = runTask(imageBackgroundRemove(src, true, true));
  ASSERT_EQ(cut.size(), src.size());
  const QRect personAtSource(166, 87, 87, 174), cornerAtSource(450, 0, 58, 58);
  EXPECT_LT(meanAlpha(cut, personAtSource), 255 - person + 30);
  EXPECT_GT(meanAlpha(cut, cornerAtSource), 255 - corner - 30);
  // Where the cut-out is opaque it holds the source's pixels.
  for (int y = 0; y < 512; y += 11)
    for (int x = 0; x < 512; x += 13)
      if (cut.pixelColor(x, y).alpha() == 255) {
        ASSERT_EQ(cut.pixelColor(x, y), src.pixelColor(x, y)) << x << "," << y;
      }
}

// The cut-out that tells when its network is done: told once, and the cut-out is postMap's.
TEST(ImageBackgroundRemove, TheCutOutSaysWhenItsMaskIsReady) {
  const QImage src = astronaut();
  int told = 0;
  auto cutting = imageBackgroundCutOut(src, [&] { ++told; });
  const QImage cut = runTask(std::move(cutting));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(cut, runTask(imageBackgroundRemove(src, true)));
  EXPECT_THROW(runTask(imageBackgroundCutOut(QImage(), [&] { ++told; })), std::runtime_error);
  EXPECT_EQ(told, 1) << "no mask, nothing told";
}

TEST(ImageBackgroundRemove, DamagedModelIsAnErrorNotACrash) {
  QFile file(assetFilePath("params/ibr.pth"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing model (run scripts/setup)";
  const QByteArray head = file.read(4 << 20);
  QImage img(64, 48, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::gray);
  struct Case {
    const char* name;
    QByteArray model;
  };
  const Case cases[] = {
      {"truncated", head},
      {"garbage", QByteArray(100000, '\x5a')},
      {"not onnx", QByteArray("this is not a network")},
  };
  for (const auto& c : cases) {
    ImgDataGuard pixels(uiImage2ImgDataSync(img));
    BuffDataGuard model(kestaBindings().genBuffData(c.model.size(), copyTypeListToPoint(c.model)));
    try {
      runTask(kestaWorkerRun(ImageRmbgParams{pixels.get(), model.get(), false}, &cFuncRmbgOnly));
      ADD_FAILURE() << c.name << ": expected an error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("RemoveBackground: the model is not a valid network"), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

// The cut-out of a picture by a smaller mask is the painter's: the picture drawn, then kept where the mask, scaled
// smoothly over it, is opaque (two levels apart at most, for the two ways of rounding the scaling).
TEST(ImageBackgroundRemove, CutOutByMaskIsThePaintersCutOut) {
  QImage photo = astronaut().scaled(301, 203);
  QImage mask(57, 41, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < mask.height(); ++y)
    for (int x = 0; x < mask.width(); ++x) {
      const int a = x < 10 ? 255 : x > 45 ? 0 : (x * 37 + y * 11) % 256;
      mask.setPixelColor(x, y, QColor(255, 255, 255, a));
    }
  QImage painted(photo.size(), QImage::Format_RGBA8888_Premultiplied);
  painted.fill(Qt::transparent);
  {
    QPainter p(&painted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, photo);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QRectF(QPointF(0, 0), photo.size()), mask);
  }
  const QImage kept = photo;
  const QImage cut = cutOutByMask(photo, mask);
  EXPECT_EQ(photo, kept) << "a shared picture is not rewritten";
  ASSERT_EQ(cut.size(), photo.size());
  ASSERT_EQ(cut.format(), QImage::Format_RGBA8888_Premultiplied);
  int worst = 0;
  for (int y = 0; y < cut.height(); ++y) {
    const uchar* a = cut.constScanLine(y);
    const uchar* b = painted.constScanLine(y);
    for (int i = 0; i < cut.width() * 4; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  }
  EXPECT_LE(worst, 2);
  // opaque mask: the picture's own pixels; clear mask: nothing
  for (int y = 0; y < cut.height(); y += 7) {
    EXPECT_EQ(cut.pixel(2, y), photo.pixel(2, y)) << y;
    EXPECT_EQ(qAlpha(cut.pixel(300, y)), 0) << y;
  }
  // a picture in another format is cut out all the same
  const QImage fromArgb = cutOutByMask(photo.convertToFormat(QImage::Format_ARGB32), mask);
  EXPECT_EQ(fromArgb, cut);
  // and in the picture's own pixels when nobody else holds them
  QImage own = photo.copy();
  const uchar* const ownPixels = own.constBits();
  const QImage inPlace = cutOutByMask(std::move(own), mask);
  EXPECT_EQ(inPlace.constBits(), ownPixels);
  EXPECT_EQ(inPlace, cut);
}

TEST(ImageBackgroundRemove, EmptyImageIsAnError) {
  EXPECT_THROW(runTask(imageBackgroundRemove(QImage())), std::runtime_error);
}

TEST(ImageBackgroundRemove, TheWarmUpParsesTheNetworkSoThatTheRemovalFindsItReady) {
  const int before = kestaBindings().RemovalNetParses();
  ASSERT_TRUE(runTask(prepareBackgroundRemoval()));
  const int prepared = kestaBindings().RemovalNetParses();
  EXPECT_GE(prepared, 1);
  EXPECT_LE(prepared - before, 1);
  const QImage mask = runTask(imageBackgroundRemove(astronaut()));
  EXPECT_EQ(mask.size(), QSize(707, 707));
  EXPECT_GT(meanAlpha(mask, QRect(230, 120, 120, 240)), 200);
  // Neither the removal nor another warm-up parses again.
  ASSERT_TRUE(runTask(prepareBackgroundRemoval()));
  EXPECT_EQ(kestaBindings().RemovalNetParses(), prepared);
}

// The warm-up's trial forward asks before each of its steps whether a job waits, and stops at the first yes; the
// waiting removal then runs on the network parsed already, its own forward the first whole one.
TEST(ImageBackgroundRemove, TheWarmUpsTrialForwardGivesWayToAWaitingJob) {
  // Copies of the model that nothing in this process has parsed yet, whatever ran before.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString first = dir.filePath(QStringLiteral("first.onnx"));
  const QString second = dir.filePath(QStringLiteral("second.onnx"));
  ASSERT_TRUE(QFile::copy(modelAssetPath(), first)) << "missing model (run scripts/setup)";
  ASSERT_TRUE(QFile::copy(modelAssetPath(), second));

  const int before = kestaBindings().RemovalNetParses();
  asked = 0;
  kestaBindings().PrepareRemovalFileYielding(QFile::encodeName(first).constData(), &aJobWaits);
  EXPECT_EQ(asked, 1);
  const int parsed = kestaBindings().RemovalNetParses();
  EXPECT_EQ(parsed, before + 1);
  // The waiting removal runs on the network parsed already.
  const QImage photo = astronaut();
  auto removeWith = [&](const QString& model) {
    ImgDataGuard pixels(uiImage2ImgDataSync(photo));
    ImageRmbgFileParams removal{pixels.get(), model, false};
    EXPECT_TRUE(cFuncImgRmbgFromFile(removal));
    return imgData2UiImageSync(pixels.get());
  };
  const QImage afterGivingWay = removeWith(first);
  EXPECT_GT(meanAlpha(afterGivingWay, QRect(230, 120, 120, 240)),
            meanAlpha(afterGivingWay, QRect(620, 0, 80, 80)) + 100);
  EXPECT_EQ(kestaBindings().RemovalNetParses(), parsed);

  // Another model file, with nothing waiting: asked at every step of a whole trial forward.
  asked = 0;
  kestaBindings().PrepareRemovalFileYielding(QFile::encodeName(second).constData(), &noJobWaits);
  EXPECT_GT(asked, 50);
  EXPECT_EQ(kestaBindings().RemovalNetParses(), parsed + 1);
  // The network whose trial forward gave way removes as the one whose trial ran whole.
  EXPECT_EQ(removeWith(second), afterGivingWay);
  EXPECT_EQ(kestaBindings().RemovalNetParses(), parsed + 1);
}

TEST(ImageBackgroundRemove, AFailedWarmUpIsQuietAndLeavesTheRemovalItsOwnError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString damaged = dir.filePath("ibr.pth");
  {
    QFile real(assetFilePath("params/ibr.pth"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly)) << "missing model (run scripts/setup)";
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(real.read(4 << 20));
  }
  for (const QString& path : {damaged, dir.filePath("missing.pth")}) {
    bool ok = true;
    EXPECT_NO_THROW(ok = runTask(prepareBackgroundRemoval(path))) << path.toStdString();
    EXPECT_FALSE(ok) << path.toStdString();
  }
  // Nothing was kept for the damaged model: the removal with it fails with the message the user's error comes from.
  QImage img(64, 48, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::gray);
  ImgDataGuard pixels(uiImage2ImgDataSync(img));
  BuffDataGuard model(loadFileSync(damaged));
  try {
    runTask(kestaWorkerRun(ImageRmbgParams{pixels.get(), model.get(), false}, &cFuncRmbgOnly));
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("RemoveBackground: the model is not a valid network"), std::string::npos)
        << e.what();
  }
}

namespace {
QByteArray modelFileBytes() {
  QFile file(assetFilePath("params/ibr.pth"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The 8-bit mask the library writes for img with model, on the planned engine or on OpenCV dnn.
QImage nativeMask(const QImage& img, const QByteArray& bytes, bool onOpenCv) {
  ImgDataGuard pixels(uiImage2ImgDataSync(img));
  BuffDataGuard model(kestaBindings().genBuffData(bytes.size(), copyTypeListToPoint(bytes)));
  if (onOpenCv) {
    kestaBindings().RemoveBackgroundOnOpenCv(pixels.get(), model.get(), 0);
  } else {
    kestaBindings().RemoveBackground(pixels.get(), model.get(), 0);
  }
  return imgData2UiImageSync(pixels.get());
}

struct MaskDiff {
  int largest = 0;
  double iou = 1;
  double mean = 0;  // of the absolute differences, in levels of 255
};
MaskDiff compareMasks(const QImage& a, const QImage& b) {
  MaskDiff d;
  long both = 0, either = 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* ra = a.constScanLine(y);
    const uchar* rb = b.constScanLine(y);
    for (int x = 0; x < a.width(); ++x) {
      const int diff = std::abs(ra[4 * x + 3] - rb[4 * x + 3]);
      d.largest = std::max(d.largest, diff);
      sum += diff;
      const bool inA = ra[4 * x + 3] > 127, inB = rb[4 * x + 3] > 127;
      both += inA && inB;
      either += inA || inB;
    }
  }
  d.iou = either ? static_cast<double>(both) / static_cast<double>(either) : 1.0;
  d.mean = a.isNull() ? 0.0 : sum / (static_cast<double>(a.width()) * a.height());
  return d;
}

// Sets TENVO_NET_FP32 (the network in floats wherever it runs) or TENVO_NET_BF16 (in bfloat16 alone where the
// processor has it: no second look in floats) while it lives. The network is cached per precision, so a removal under
// it plans a network of its own.
class ScopedPrecision {
 public:
  explicit ScopedPrecision(const char* name) : name_(name) { setenv(name_, "1", 1); }
  ~ScopedPrecision() { unsetenv(name_); }
  ScopedPrecision(const ScopedPrecision&) = delete;
  ScopedPrecision& operator=(const ScopedPrecision&) = delete;

 private:
  const char* name_;
};
class InFloats : public ScopedPrecision {
 public:
  InFloats() : ScopedPrecision("TENVO_NET_FP32") {}
};
class InBfloat16Alone : public ScopedPrecision {
 public:
  InBfloat16Alone() : ScopedPrecision("TENVO_NET_BF16") {}
};

bool hasBfloat16() { return kesta::Winograd3x3::available(16, kesta::Winograd3x3::Data::bf16); }

// Of the small graph below in bfloat16 against OpenCV dnn's floats, in levels of 255.
constexpr int kBf16Largest = 6;
}  // namespace

// The removal's mask, in the precision it picks by itself, is the one of the network in floats on every photo of the
// test set and on 12-megapixel ones: the thresholded masks overlap by 99 % (intersection over union) and differ by 2
// levels of 255 on average at most. Where the processor has bfloat16 the removal runs in it and takes a second look
// in floats where its mask is unsure: each default mask is then either the bfloat16 one or the float one, to the
// level. Bfloat16 alone keeps the mean difference but not the overlap on pictures whose mask holds a few hundred
// pixels; the second look takes those.
TEST(ImageBackgroundRemove, TheRemovalsMaskIsTheMaskInFloats) {
  QStringList names = QDir(QStringLiteral(TENVO_PHOTO_DIR)).entryList({"*.png", "*.jpg"}, QDir::Files, QDir::Name);
  ASSERT_GE(names.size(), 10) << "missing test photos (run scripts/setup)";
  struct Photo {
    QString name;
    QImage image;
  };
  std::vector<Photo> photos;
  for (const QString& name : names) {
    const QImage img(photoPath(name));
    if (!img.isNull()) photos.push_back({name, img.convertToFormat(QImage::Format_RGBA8888_Premultiplied)});
  }
  for (const char* name : {"coffee.png", "astronaut.png", "chelsea.png"}) {
    const QImage img = QImage(photoPath(name)).scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    photos.push_back({QString(name) + "@12MP", img.convertToFormat(QImage::Format_RGBA8888_Premultiplied)});
  }
  std::vector<QImage> inFloats, inBf16, byDefault;
  {
    const InFloats floats;
    for (const Photo& p : photos) inFloats.push_back(runTask(imageBackgroundRemove(p.image)));
  }
  {
    const InBfloat16Alone bf16;
    for (const Photo& p : photos) inBf16.push_back(runTask(imageBackgroundRemove(p.image)));
  }
  for (const Photo& p : photos) byDefault.push_back(runTask(imageBackgroundRemove(p.image)));
  int secondLooks = 0, keptBf16 = 0, bf16MissesTheBar = 0;
  for (size_t i = 0; i < photos.size(); ++i) {
    const std::string name = photos[i].name.toStdString();
    ASSERT_EQ(byDefault[i].size(), inFloats[i].size()) << name;
    ASSERT_EQ(inBf16[i].size(), inFloats[i].size()) << name;
    const MaskDiff d = compareMasks(byDefault[i], inFloats[i]), b = compareMasks(inBf16[i], inFloats[i]);
    const bool second = d.largest == 0, kept = compareMasks(byDefault[i], inBf16[i]).largest == 0;
    std::cout << name << ": IoU " << d.iou << ", mean " << d.mean << (second ? " (second look)" : "")
              << "; in bfloat16 alone IoU " << b.iou << ", mean " << b.mean << ", largest " << b.largest << "\n";
    EXPECT_GE(d.iou, 0.99) << name;
    EXPECT_LE(d.mean, 2.0) << name;
    EXPECT_LE(b.mean, 2.0) << name;
    EXPECT_TRUE(second || kept) << name << ": the default mask is neither the bfloat16 one nor the float one";
    secondLooks += second && !kept;
    keptBf16 += kept && !second;
    bf16MissesTheBar += b.iou < 0.99;
  }
  std::cout << "second looks: " << secondLooks << " of " << photos.size() << "\n";
  if (hasBfloat16()) {
    // Bfloat16 did run, and is kept where it is sure; the photos it fails on are among the second looks.
    EXPECT_GT(keptBf16, static_cast<int>(photos.size()) / 2);
    EXPECT_GE(secondLooks, bf16MissesTheBar);
    EXPECT_GT(bf16MissesTheBar, 0) << "the set no longer shows why the second look is there";
  } else {
    EXPECT_EQ(keptBf16, 0);
  }
}

TEST(ImageBackgroundRemove, OneDnnAndOpenCvGiveTheSameMask) {
  const InFloats floats;
  const QByteArray bytes = modelFileBytes();
  ASSERT_FALSE(bytes.isEmpty()) << "missing model (run scripts/setup)";
  BuffDataGuard model(kestaBindings().genBuffData(bytes.size(), copyTypeListToPoint(bytes)));
  EXPECT_EQ(kestaBindings().RemovalEngine(model.get()), 1) << "the model's graph should be planned on oneDNN";
  for (const char* name : {"astronaut.png", "coffee.png"}) {
    const QImage src = QImage(photoPath(name)).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    ASSERT_FALSE(src.isNull()) << name;
    const QImage planned = nativeMask(src, bytes, false);
    const QImage reference = nativeMask(src, bytes, true);
    // Floats within 1e-3 of each other round to 8-bit values at most one apart.
    const MaskDiff d = compareMasks(planned, reference);
    EXPECT_LE(d.largest, 1) << name;
    EXPECT_GE(d.iou, 0.999) << name;
    // Not a blank mask on both sides: the photo has a foreground and a background.
    QImage empty(planned.size(), planned.format());
    empty.fill(Qt::transparent);
    const MaskDiff blank = compareMasks(planned, empty);
    EXPECT_GT(blank.largest, 200) << name;
  }
}

TEST(ImageBackgroundRemove, AGraphWithAnUnknownOpRunsOnOpenCv) {
  QByteArray bytes = modelFileBytes();
  ASSERT_FALSE(bytes.isEmpty()) << "missing model (run scripts/setup)";
  // The first ReLU's op name (a length-prefixed string of the node) becomes Tanh, which only OpenCV dnn knows.
  const QByteArray relu("\x22\x04Relu", 6);
  const qsizetype at = bytes.indexOf(relu);
  ASSERT_GE(at, 0);
  bytes.replace(at, relu.size(), QByteArray("\x22\x04Tanh", 6));
  BuffDataGuard model(kestaBindings().genBuffData(bytes.size(), copyTypeListToPoint(bytes)));
  EXPECT_EQ(kestaBindings().RemovalEngine(model.get()), 2);
  const QImage src = astronaut();
  const QImage mask = nativeMask(src, bytes, false);
  // The removal ran on OpenCV dnn: the same pixels as the forward asked of OpenCV dnn by name.
  EXPECT_EQ(compareMasks(mask, nativeMask(src, bytes, true)).largest, 0);
}

TEST(ImageBackgroundRemove, TheModelFileIsParsedOncePerChange) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("ibr.pth");
  ASSERT_TRUE(QFile::copy(assetFilePath("params/ibr.pth"), path)) << "missing model (run scripts/setup)";
  QImage img = astronaut().scaled(96, 96);
  auto removeWithFile = [&] {
    ImgDataGuard pixels(uiImage2ImgDataSync(img));
    ImageRmbgFileParams p{pixels.get(), path, false};
    EXPECT_TRUE(cFuncImgRmbgFromFile(p));
    return imgData2UiImageSync(pixels.get());
  };
  const int before = kestaBindings().RemovalNetParses();
  const QImage first = removeWithFile();
  EXPECT_EQ(kestaBindings().RemovalNetParses(), before + 1);
  EXPECT_EQ(removeWithFile(), first);
  EXPECT_EQ(kestaBindings().RemovalNetParses(), before + 1);
  // A file changed in place is read again.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  f.close();
  EXPECT_EQ(removeWithFile(), first);
  EXPECT_EQ(kestaBindings().RemovalNetParses(), before + 2);
}

namespace {
// Removals of img with a copy of the model file that only this test's process reads, and the parses they cost.
class FileRemovals {
 public:
  FileRemovals() {
    EXPECT_TRUE(dir_.isValid());
    EXPECT_TRUE(QFile::copy(assetFilePath("params/ibr.pth"), path())) << "missing model (run scripts/setup)";
  }
  QString path() const { return dir_.filePath("ibr.pth"); }
  QImage remove(const QImage& img) const {
    ImgDataGuard pixels(uiImage2ImgDataSync(img));
    ImageRmbgFileParams p{pixels.get(), path(), false};
    EXPECT_TRUE(cFuncImgRmbgFromFile(p));
    return imgData2UiImageSync(pixels.get());
  }
  int parsed() const { return kestaBindings().RemovalNetParses() - before_; }

 private:
  QTemporaryDir dir_;
  int before_ = kestaBindings().RemovalNetParses();
};

// A photo without a subject, whose mask holds a few hundred pixels: bfloat16 alone misses the bar on it.
QImage withoutASubject() { return QImage(photoPath("ihc.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied); }
}  // namespace

// The network is cached per precision: where the default is bfloat16, floats asked for plan a network of their
// own, and neither is planned again when asked once more.
TEST(ImageBackgroundRemove, APrecisionIsANetworkOfItsOwn) {
  const FileRemovals removals;
  const QImage img = astronaut();
  const QImage byDefault = removals.remove(img);
  EXPECT_EQ(removals.parsed(), 1);
  QImage floats;
  {
    const InFloats pinned;
    floats = removals.remove(img);
  }
  const int planned = hasBfloat16() ? 2 : 1;
  EXPECT_EQ(removals.parsed(), planned);
  EXPECT_EQ(removals.remove(img), byDefault);
  {
    const InFloats pinned;
    EXPECT_EQ(removals.remove(img), floats);
  }
  EXPECT_EQ(removals.parsed(), planned);
  // The two networks are not one: bfloat16 moves the mask a little.
  if (hasBfloat16()) {
    EXPECT_GT(compareMasks(byDefault, floats).largest, 0);
  }
}

// An unsure bfloat16 mask is made again on the network in floats, the one a removal asked for floats finds cached;
// a sure one is not.
TEST(ImageBackgroundRemove, ASecondLookRunsOnTheNetworkInFloats) {
  if (!hasBfloat16()) GTEST_SKIP() << "no bfloat16 here: every removal runs in floats";
  const FileRemovals removals;
  const QImage unsure = withoutASubject();
  ASSERT_FALSE(unsure.isNull());
  QImage alone;
  {
    const InBfloat16Alone bf16;
    alone = removals.remove(unsure);
  }
  EXPECT_EQ(removals.parsed(), 1);
  const QImage looked = removals.remove(unsure);
  EXPECT_EQ(removals.parsed(), 2) << "the second look plans the network in floats";
  QImage floats;
  {
    const InFloats pinned;
    floats = removals.remove(unsure);
  }
  EXPECT_EQ(removals.parsed(), 2);
  EXPECT_EQ(looked, floats);
  EXPECT_GT(compareMasks(alone, floats).largest, 0);
  // A photo with a subject keeps its bfloat16 mask.
  const QImage sure = astronaut();
  QImage sureAlone;
  {
    const InBfloat16Alone bf16;
    sureAlone = removals.remove(sure);
  }
  EXPECT_EQ(removals.remove(sure), sureAlone);
}

namespace {
// Protocol-buffer encoding of the few message fields a small model needs.
struct Message {
  std::string bytes;
  Message& varint(uint64_t v) {
    for (; v >= 0x80; v >>= 7) bytes += char((v & 0x7f) | 0x80);
    bytes += char(v);
    return *this;
  }
  Message& integer(int field, int64_t v) { return varint(uint64_t(field) << 3).varint(uint64_t(v)); }
  Message& text(int field, const std::string& v) {
    varint((uint64_t(field) << 3) | 2).varint(v.size());
    bytes += v;
    return *this;
  }
  Message& sub(int field, const Message& m) { return text(field, m.bytes); }
};

Message intsAttribute(const std::string& name, std::vector<int64_t> values) {
  Message a;
  a.text(1, name);
  for (int64_t v : values) a.integer(8, v);
  return a.integer(20, 7);
}

Message node(const std::string& op, std::vector<std::string> inputs, const std::string& output,
             std::vector<Message> attributes = {}) {
  Message n;
  for (const std::string& i : inputs) n.text(1, i);
  n.text(2, output).text(3, output).text(4, op);
  for (const Message& a : attributes) n.sub(5, a);
  return n;
}

Message imageValue(const std::string& name, std::vector<int64_t> dims) {
  Message shape;
  for (int64_t d : dims) shape.sub(1, Message().integer(1, d));
  return Message().text(1, name).sub(2, Message().sub(1, Message().integer(1, 1).sub(2, shape)));
}

// A graph whose concatenations take every path of the planner: parts also read elsewhere, a result that is a part
// of another, a part that is already a run of another result, a part of four channels (not a whole block) and the
// input itself.
// 1×3×1024×1024 in, a 1×1×512×512 mask out.
QByteArray concatenationModel() {
  Message graph;
  uint32_t seed = 5;
  auto conv = [&](const std::string& in, const std::string& out, int from, int to, int stride) {
    std::string w;
    for (int i = 0; i < to * from * 9; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const float v = (float(seed >> 8) / float(1 << 24) - 0.5f) * 0.6f;
      w.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    Message t;
    for (int64_t d : {int64_t(to), int64_t(from), int64_t(3), int64_t(3)}) t.integer(1, d);
    graph.sub(5, t.integer(2, 1).text(8, out + ".w").text(9, w));
    graph.sub(1, node("Conv", {in, out + ".w"}, out,
                      {intsAttribute("kernel_shape", {3, 3}), intsAttribute("pads", {1, 1, 1, 1}),
                       intsAttribute("strides", {stride, stride})}));
  };
  auto concat = [&](std::vector<std::string> in, const std::string& out) {
    graph.sub(1, node("Concat", in, out, {Message().text(1, "axis").integer(3, 1).integer(20, 2)}));
  };
  conv("x", "a", 3, 8, 1);
  graph.sub(1, node("Relu", {"a"}, "ar"));
  graph.sub(1, node("MaxPool", {"ar"}, "p", {intsAttribute("kernel_shape", {2, 2}), intsAttribute("strides", {2, 2})}));
  conv("p", "b", 8, 8, 1);
  conv("p", "c", 8, 4, 1);
  concat({"b", "p"}, "d");
  concat({"x", "x"}, "xx");
  conv("xx", "q", 6, 8, 2);
  concat({"d", "q"}, "e");
  conv("p", "r", 8, 8, 1);
  concat({"r", "b"}, "h");
  concat({"e", "c", "h"}, "f");
  conv("f", "g", 44, 1, 1);
  graph.sub(1, node("Sigmoid", {"g"}, "mask"));
  graph.text(2, "concatenations")
      .sub(11, imageValue("x", {1, 3, 1024, 1024}))
      .sub(12, imageValue("mask", {1, 1, 512, 512}));
  Message model;
  model.integer(1, 7).sub(7, graph).sub(8, Message().text(1, "").integer(2, 13));
  return QByteArray::fromStdString(model.bytes);
}
}  // namespace

// In floats and, where the processor has it, in bfloat16 (whose elements take half the bytes of a run).
TEST(ImageBackgroundRemove, ConcatenationsInPlaceGiveOpenCvsMask) {
  const QByteArray bytes = concatenationModel();
  const QImage src = astronaut().scaled(256, 256);
  for (const bool floats : {true, false}) {
    std::optional<InFloats> pinned;
    std::optional<InBfloat16Alone> bf16;
    if (floats)
      pinned.emplace();
    else
      bf16.emplace();
    BuffDataGuard model(kestaBindings().genBuffData(bytes.size(), copyTypeListToPoint(bytes)));
    ASSERT_EQ(kestaBindings().RemovalEngine(model.get()), 1) << "the graph should be planned on oneDNN";
    const QImage planned = nativeMask(src, bytes, false);
    const QImage reference = nativeMask(src, bytes, true);
    const MaskDiff d = compareMasks(planned, reference);
    EXPECT_LE(d.largest, floats ? 1 : kBf16Largest) << (floats ? "floats" : "bfloat16");
    EXPECT_LE(d.mean, floats ? 0.5 : 1.0) << (floats ? "floats" : "bfloat16");
    // The mask is not flat: the comparison above sees the convolutions' work.
    int low = 255, high = 0;
    for (int y = 0; y < planned.height(); ++y)
      for (int x = 0; x < planned.width(); ++x) {
        low = std::min(low, qAlpha(planned.pixel(x, y)));
        high = std::max(high, qAlpha(planned.pixel(x, y)));
      }
    EXPECT_GT(high - low, 20);
  }
}
