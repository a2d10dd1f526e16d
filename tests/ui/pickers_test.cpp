/*
 * Checks how a picked picture is read and decoded, what sentence the user gets when that fails,
 * and how the file and colour dialogs answer. The decoding tests compare against Qt's plain reader
 * or a table of expected sizes and failures. A dialog test awaits a task that ends when the dialog
 * closes, so it first arms a timer step, which then acts on the dialog while runTask waits. Arming
 * after runTask would be too late. The language of the texts is shared state, so a test that
 * switches it loads English again at its end.
 */
#include "ui/common/pickers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "editor_env.h"
#include "kesta/image_encode.h"
#include "platform/file_dialogs.h"
#include "platform/image_picker.h"
#include "project_writer.h"
#include "test_support.h"
#include "texts/s.h"
#include "threads/pool.h"
#include "ui/common/app_theme.h"
#include "ui/common/color_chooser.h"
#include "ui/common/color_picker.h"

namespace {

// Runs `step` once the event loop has turned, while the caller awaits a dialog.
// Runs the step once, as soon as `ready` holds (checked every 20 ms for up to 5 s).
void whenReady(std::function<bool()> ready, std::function<void()> step) {
  // The timer belongs to the application, because it has to outlive this call: the step runs
  // later, while the caller is already waiting in runTask.
  auto* timer = new QTimer(qApp);
  // Held through a shared pointer because the lambda is not mutable: it may count up the int
  // pointed to, but not a captured int of its own.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, tries, ready = std::move(ready), step = std::move(step)] {
    // The count rises only on ticks where ready() is false. On the 250th such tick (250 × 20 ms =
    // 5 s) the step runs anyway, so a step must cope with a dialog that never came.
    if (!ready() && ++*tries < 250) return;
    // Stopped before the step runs, so a step that turns the event loop is not entered a second
    // time. The deletion is deferred because this code runs inside the timer's own signal.
    timer->deleteLater();
    timer->stop();
    step();
  });
  timer->start(20);
}

// Finds a visible top-level widget by type and object name. Hidden ones are passed over, so a
// dialog that was closed but not yet deleted counts as gone.
template <typename T>
T* findTopLevel(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<T*>(w); t && t->objectName() == name && t->isVisible()) return t;
  }
  return nullptr;
}

// Runs `step` on the colour dialog once it is on screen, and notes that it was.
void whenColourDialogShown(bool& seen, std::function<void(ColorPickerDialog*)> step) {
  // Both captured references must outlive the timer, which holds as long as the caller waits in
  // runTask with them on its stack.
  whenReady([] { return DialogColorPicker::current() && DialogColorPicker::current()->isVisible(); },
            [&seen, step = std::move(step)] {
              ColorPickerDialog* d = DialogColorPicker::current();
              // Leaves only this lambda, not the test. After a timeout `seen` therefore stays
              // false, and the caller's own check of it fails as well.
              ASSERT_NE(d, nullptr);
              seen = true;
              step(d);
            });
}

// Returns the path so that a table row can write its file and name it in one expression. The file
// is closed, and so flushed, when `f` goes out of scope, before the caller gets to use the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

// Puts a picker in place of the program's for one scope. The destructor takes it out again even
// when an ASSERT leaves the test early, so later tests do not meet it.
class ImagePickerScope {
 public:
  explicit ImagePickerScope(std::unique_ptr<ImagePicker> picker) { ImagePicker::setInstance(std::move(picker)); }
  ~ImagePickerScope() { ImagePicker::setInstance(nullptr); }
};

}  // namespace

// Each row gives a file, the bound used for both width and height, the size expected after
// decoding and the failure expected otherwise. The rows cover whole, cut, empty, missing and
// oversized files, and a folder.
TEST(PickersTest, PickedFileDecodesOrAnswersNone) {
  QTemporaryDir dir;
  // Wider than the 4096 bound: the factor is 4096 / 5000 = 0.8192, so the height of 100 becomes
  // 81.92, and the table expects it cut to 81, not rounded to 82.
  QImage big(5000, 100, QImage::Format_RGB32);
  big.fill(Qt::blue);
  const QString bigPath = dir.filePath("wide.png");
  ASSERT_TRUE(big.save(bigPath));
  QByteArray truncated;
  {
    QFile f(photoPath("astronaut.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // 200 bytes keep the PNG signature and header but not the whole pixel data, so the file is
    // recognised as a picture and still has to be reported as damaged.
    truncated = f.read(200);
  }
  // A folder with a picture's extension: the name alone must not make it pass for a file.
  ASSERT_TRUE(QDir(dir.path()).mkdir("album.png"));
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QByteArray jpeg = imageEncodeSync(photo, ExportImageFormat::JPEG, 90);
  const QByteArray webp = imageEncodeSync(photo, ExportImageFormat::WEBP, 90);
  // valid pictures: one above the bound, one above the image reader's own default limit of 256 MB
  const QString huge = dir.filePath("huge.png"), large = dir.filePath("large.png");
  // 30000 × 30000 is 900 million pixels, above the bound of 200 million, so this one has to be
  // refused.
  ASSERT_TRUE(writeBlankPng(huge, 30000, 30000, 1, 0));
  // 8200 × 8200 is 67.24 million pixels, at 4 bytes each about 256.5 MiB: just over the reader's
  // default limit, yet well under the program's bound, so it must open and be scaled to 4096 ×
  // 4096.
  ASSERT_TRUE(writeBlankPng(large, 8200, 8200, 8, 2));
  struct Case {
    QString path;
    // None means no bound at all: the picture then keeps its own size, as the second row of
    // wide.png expects.
    std::optional<int> max;
    std::optional<QSize> size;  // none: no image
    PictureFailure failure;
  };
  // text.jpg and notes.txt hold the same bytes. Only the extension differs, and it decides between
  // "damaged" for a picture's name and "unsupported" for another.
  const Case cases[] = {
      {writeFile(dir, "photo.webp", webp), 4096, photo.size(), PictureFailure::none},
      {writeFile(dir, "photo.jpg", jpeg), 4096, photo.size(), PictureFailure::none},
      {writeFile(dir, "cut.jpg", jpeg.left(jpeg.size() * 3 / 5)), 4096, std::nullopt, PictureFailure::damaged},
      {writeFile(dir, "cut.webp", webp.left(webp.size() / 2)), 4096, std::nullopt, PictureFailure::damaged},
      {huge, 4096, std::nullopt, PictureFailure::tooLarge},
      {large, 4096, QSize(4096, 4096), PictureFailure::none},
      {photoPath("astronaut.png"), 4096, QSize(512, 512), PictureFailure::none},
      {bigPath, 4096, QSize(4096, 81), PictureFailure::none},  // scaled down, aspect kept
      {bigPath, std::nullopt, QSize(5000, 100), PictureFailure::none},
      {writeFile(dir, "cut.png", truncated), 4096, std::nullopt, PictureFailure::damaged},
      {writeFile(dir, "text.jpg", "not a picture at all"), 4096, std::nullopt, PictureFailure::damaged},
      {writeFile(dir, "notes.txt", "not a picture at all"), 4096, std::nullopt, PictureFailure::unsupported},
      {writeFile(dir, "empty.png", ""), 4096, std::nullopt, PictureFailure::empty},
      {dir.filePath("missing.png"), 4096, std::nullopt, PictureFailure::missing},
      {dir.filePath("album.png"), 4096, std::nullopt, PictureFailure::folder},
  };
  for (const Case& c : cases) {
    const std::optional<QImage> image = runTask(readPickedPicture(PickedFile(c.path, c.max, c.max))).image;
    // Has to be an ASSERT: the size check further down dereferences c.size whenever there is an
    // image.
    ASSERT_EQ(image.has_value(), c.size.has_value()) << c.path.toStdString();
    const PictureRead read = runTask(readPickedPicture(PickedFile(c.path, c.max, c.max)));
    EXPECT_EQ(read.failure, c.failure) << c.path.toStdString();
    EXPECT_EQ(read.image.has_value(), c.size.has_value()) << c.path.toStdString();
    if (!image) continue;
    EXPECT_EQ(image->size(), *c.size) << c.path.toStdString();
    EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
  }
  // A refused picture still reports the size its header declares, which the message to the user
  // needs.
  EXPECT_EQ(runTask(readPickedPicture(PickedFile(huge, 4096, 4096))).declaredSize, QSize(30000, 30000));
}

// A picture over the bound is called too large, with its size, not damaged.
// A large picture at its own size is read into pixels of its own allocating: the same pixels as the plain
// reader's, in colour, grey, with alpha and with a palette.
TEST(PickersTest, ALargePictureAtItsOwnSizeDecodesAsTheReaderDoes) {
  // 1400 × 930 is about 1.3 million pixels. Both bounds are left out when decoding below, so
  // nothing is scaled and the pixels can be compared one by one.
  const QImage photo = QImage(photoPath("coffee.png")).scaled(1400, 930);
  QImage grey = photo.convertToFormat(QImage::Format_Grayscale8);
  QImage translucent = photo.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < translucent.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(translucent.scanLine(y));
    // Replaces the alpha byte and keeps the colour, giving diagonal stripes that run through every
    // alpha from 0 to 255: x = 200, y = 100 gives 300 % 256 = 44. ARGB32 is not premultiplied, so
    // the colour bytes need no adjusting.
    for (int x = 0; x < translucent.width(); ++x) row[x] = (row[x] & 0xffffff) | (uint((x + y) % 256) << 24);
  }
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const auto encoded = [](const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
  };
  const Case cases[] = {
      {"colour jpeg", encoded(photo, "JPEG")},
      {"grey jpeg", encoded(grey, "JPEG")},
      {"png with alpha", encoded(translucent, "PNG")},
      {"palette png", encoded(photo.convertToFormat(QImage::Format_Indexed8), "PNG")},
  };
  for (const Case& c : cases) {
    const PictureRead read = decodePicture(c.bytes, std::nullopt, std::nullopt);
    ASSERT_TRUE(read.image) << c.name;
    // Brought to the format decodePicture answers in, because images of different formats do not
    // compare equal even when they look the same.
    const QImage plain = QImage::fromData(c.bytes).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(read.image->format(), QImage::Format_RGBA8888_Premultiplied) << c.name;
    EXPECT_EQ(*read.image, plain) << c.name;
  }
}

namespace {
QByteArray encodedAs(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 90);
  return bytes;
}
// The reference for the test below: Qt's own reader, converted to the format decodePicture answers
// in.
QImage plainDecode(const QByteArray& bytes) {
  return QImage::fromData(bytes).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}
}  // namespace

// A spare of the picture's size and depth lends its memory, its colour space and resolution not kept; one of another
// size or depth is left, and a spare another holder shares keeps that holder's pixels.
TEST(PickersTest, ADecodeTakesASparesMemoryWhenItFits) {
  const QByteArray bytes = encodedAs(QImage(photoPath("coffee.png")).scaled(1400, 930), "JPEG");
  const QImage plain = plainDecode(bytes);
  // Gives the spare marks that must not reach the result: red pixels, a linear colour space and an
  // unusual resolution. A decode that takes the memory has to replace all three.
  const auto spareOf = [](QSize size, QImage::Format format) {
    QImage spare(size, format);
    spare.fill(Qt::red);
    spare.setColorSpace(QColorSpace::SRgbLinear);
    spare.setDotsPerMeterX(10000);
    return spare;
  };
  struct Case {
    const char* name;
    QImage spare;
    bool taken;
  };
  QImage shared = spareOf({1400, 930}, QImage::Format_RGBA8888_Premultiplied);
  // A second reference to the same pixels. It lives to the end of the test, so the "shared" spare
  // never has its memory to itself.
  const QImage holder = shared;
  Case cases[] = {
      {"fits", spareOf({1400, 930}, QImage::Format_RGBA8888_Premultiplied), true},
      {"fits as RGB32", spareOf({1400, 930}, QImage::Format_RGB32), true},
      {"other size", spareOf({1400, 931}, QImage::Format_RGBA8888_Premultiplied), false},
      {"other depth", spareOf({1400, 930}, QImage::Format_RGB16), false},
      {"shared", shared, false},
  };
  // Drops this reference, which leaves the pixels to the table row and `holder`.
  shared = QImage();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // constBits() and not bits(): the latter would detach a shared image, and the address noted
    // here would be that of a fresh copy.
    const uchar* memory = c.spare.constBits();
    // Moved in so that the table keeps no reference. With a copy left behind, every spare would
    // look shared and none could be taken.
    const PictureRead read = decodePicture(bytes, std::nullopt, std::nullopt, std::move(c.spare));
    ASSERT_TRUE(read.image);
    // The same address means that the picture was decoded into the spare's memory. RGB32 fits as
    // well, being 32 bits deep like the result, while RGB16 does not.
    EXPECT_EQ(read.image->constBits() == memory, c.taken);
    EXPECT_EQ(*read.image, plain);
    EXPECT_EQ(read.image->colorSpace(), plain.colorSpace());
    EXPECT_EQ(read.image->dotsPerMeterX(), plain.dotsPerMeterX());
  }
  // Still red, so the decode wrote nothing into the memory the holder shares.
  EXPECT_EQ(holder.pixel(700, 400), QColor(Qt::red).rgb());
}

// The sentence names the file without its folder, the declared size and the bound, in both
// languages.
TEST(PickersTest, TooLargeTextGivesTheSize) {
  const QString path = "/photos/scan.png";
  S::load("en");
  EXPECT_EQ(pictureFailureText(path, PictureFailure::tooLarge, QSize(30000, 30000)),
            "Could not open \"scan.png\": the picture is too large (30000 × 30000 pixels; Tenvo opens pictures of up "
            "to 200 million pixels).");
  S::load("zh_CN");
  EXPECT_EQ(
      pictureFailureText(path, PictureFailure::tooLarge, QSize(30000, 30000)),
      QString::fromUtf8("无法打开“scan.png”：图片太大（30000 × 30000 像素；Tenvo 最多能打开 200 百万像素的图片）。"));
  S::load("en");
}

// The user reads which file failed and why, in the language of the texts.
TEST(PickersTest, PictureFailureTextNamesTheFileAndTheReason) {
  const QString path = "/photos/trip/cut.jpg";
  const S& en = S::load("en");
  EXPECT_EQ(pictureFailureText(path, PictureFailure::damaged),
            "Could not open \"cut.jpg\": the picture is damaged or incomplete.");
  EXPECT_EQ(pictureFailureText(path, PictureFailure::missing),
            "Could not open \"cut.jpg\": " + en.pictureMissing + ".");
  // No failure gives an empty text, not a sentence without a reason.
  EXPECT_EQ(pictureFailureText(path, PictureFailure::none), "");
  S::load("zh_CN");
  EXPECT_EQ(pictureFailureText(path, PictureFailure::damaged),
            QString::fromUtf8("无法打开“cut.jpg”：图片已损坏或不完整。"));
  S::load("en");
}

TEST(PickersTest, PickerImageAsksTheGalleryAtMost4096) {
  auto picker = std::make_unique<FixedImagePicker>(photoPath("coffee.png"));
  // Taken before the picker is moved into the scope, to read afterwards what it was asked. It is
  // valid only while `scope` holds the picker.
  FixedImagePicker* p = picker.get();
  ImagePickerScope scope(std::move(picker));
  const std::optional<PickedFile> file = runTask(pickerImage());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path(), photoPath("coffee.png"));
  EXPECT_TRUE(p->asked.gallery);
  EXPECT_EQ(p->asked.w, std::optional<int>(4096));
  EXPECT_EQ(p->asked.h, std::optional<int>(4096));
}

// Runs the real dialog twice, first rejected, then accepted with a file. Each step is armed before
// pickImage is awaited, since nothing else would close the dialog.
TEST(PickersTest, FileDialogPickerAnswersTheChosenFileOrNone) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  FileDialogImagePicker picker;
  // cancelled
  whenReady([] { return findTopLevel<QFileDialog>("ImagePickerDialog") != nullptr; },
            [] {
              if (auto* d = findTopLevel<QFileDialog>("ImagePickerDialog")) d->reject();
            });
  EXPECT_FALSE(runTask(picker.pickImage(ImageSource::gallery, 4096, 4096)).has_value());
  EXPECT_EQ(findTopLevel<QFileDialog>("ImagePickerDialog"), nullptr);
  // chosen
  const QString path = photoPath("astronaut.png");
  whenReady([] { return findTopLevel<QFileDialog>("ImagePickerDialog") != nullptr; },
            [path] {
              auto* d = findTopLevel<QFileDialog>("ImagePickerDialog");
              // The step also runs when the wait has timed out, so the dialog may be absent here.
              if (!d) return;
              EXPECT_TRUE(d->nameFilters().join(' ').contains("*.png"));
              EXPECT_TRUE(d->nameFilters().join(' ').contains("*.webp"));
              // what the Open button does once the dialog has checked the file
              emit d->filesSelected({QFileInfo(path).absoluteFilePath()});
              // Called by name through the meta-object because QFileDialog declares done() as
              // protected. It closes the dialog as accepted, and the awaiting task can go on.
              QMetaObject::invokeMethod(d, "done", Q_ARG(int, QDialog::Accepted));
            });
  const std::optional<PickedFile> file = runTask(picker.pickImage(ImageSource::gallery, 4096, 4096));
  ASSERT_TRUE(file);
  // Canonical paths on both sides, so that a symbolic link or a relative part in the photo's path
  // does not count as a difference.
  EXPECT_EQ(QFileInfo(file->path()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
  EXPECT_EQ(file->maxWidth(), std::optional<int>(4096));
}

// Each row acts on the open dialog in one way. Only the confirm button may answer a colour; a
// click outside the card or Escape answers none.
TEST(PickersTest, ColourDialogAnswersOnlyThroughGotIt) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QColor primary = AppTheme::colors().primary;
  const QColor red(200, 30, 40);
  struct Case {
    const char* name;
    std::function<void(ColorPickerDialog*)> act;
    std::optional<QColor> answer;
  };
  const Case cases[] = {
      {"at once", [](ColorPickerDialog* d) { QTest::mouseClick(d->confirmButton(), Qt::LeftButton); }, primary},
      {"changed",
       [red](ColorPickerDialog* d) {
         d->chooser()->setCurrentColor(red);
         QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
       },
       red},
      {"outside",
       [red](ColorPickerDialog* d) {
         // The colour is changed first, so the case shows that leaving drops a change already
         // made.
         d->chooser()->setCurrentColor(red);
         QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
       },
       std::nullopt},
      {"escape", [](ColorPickerDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, std::nullopt},
      // Escape in the chooser's own fields cancels the whole picker, not a part of it
      {"escape in a field",
       [red](ColorPickerDialog* d) {
         d->chooser()->setCurrentColor(red);
         QSpinBox* field = d->chooser()->field(0);
         field->setFocus();
         QTest::keyClick(field, Qt::Key_Escape);
       },
       std::nullopt},
      {"escape on the palette",
       [](ColorPickerDialog* d) {
         HueValuePalette* palette = d->chooser()->hueValuePalette();
         // The click picks another colour before Escape is pressed, so here too a change has to be
         // discarded.
         QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(150, 150));
         QTest::keyClick(palette, Qt::Key_Escape);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    bool seen = false;
    // Capturing by reference is fine here: runTask below does not return before the dialog has
    // answered, so `c` and `seen` are still alive when the step runs.
    whenColourDialogShown(seen, [&](ColorPickerDialog* d) {
      EXPECT_EQ(d->findChild<QLabel*>("ColorPickerTitle")->text(), "Pick a color!");
      EXPECT_EQ(d->confirmButton()->text(), "Got it");
      EXPECT_EQ(d->chosenColor(), primary);
      c.act(d);
    });
    const std::optional<QColor> answer = runTask(pickerColor(&window, primary));
    EXPECT_TRUE(seen) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
    drainEvents();
    // Checked after the pending events have run. A dialog left over from this case would be found
    // by the next one's wait.
    EXPECT_EQ(DialogColorPicker::current(), nullptr) << c.name;
  }
}

// The chooser: a 300-pixel square of hue across and value down with a hue slider, and the colour in RGB, HSV
// and HSL fields; a click, a drag, a key or a typed value each is the chosen colour at once.
TEST(PickersTest, ColourChooserPicksOnItsPaletteSliderAndFields) {
  QWidget window;
  window.resize(1000, 760);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QColor start = QColor::fromHsv(200, 180, 160);
  bool seen = false;
  whenColourDialogShown(seen, [&](ColorPickerDialog* d) {
    ColorChooser* c = d->chooser();
    HueValuePalette* palette = c->hueValuePalette();
    EXPECT_EQ(palette->size(), QSize(300, 300));
    EXPECT_EQ(c->hueSlider()->width(), 300);
    // The order of the fields: 0 to 2 are red, green and blue, 3 to 5 hue, saturation and value, 6
    // to 8 hue, saturation and lightness.
    const int shown[] = {start.red(),
                         start.green(),
                         start.blue(),
                         200,
                         180,
                         160,
                         start.toHsl().hslHue(),
                         start.toHsl().hslSaturation(),
                         start.toHsl().lightness()};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c->field(i)->value(), shown[i]) << i;
    // what the palette shows at a point is what a click there chooses
    const QImage face = palette->grab().toImage();
    // The 300 pixels span 360 degrees of hue, so x = 75 is 75 / 300 × 360 = 90. The saturation
    // stays at the start colour's 180, as the palette sets only hue and value.
    const QPoint at(75, 60);
    QTest::mouseClick(palette, Qt::LeftButton, {}, at);
    const QColor picked = d->chosenColor().toHsv();
    EXPECT_EQ(picked.hsvHue(), 90);
    EXPECT_EQ(picked.hsvSaturation(), 180);
    // For y = 60 this is 60 × 256 / 300 = 51.2, cut to 51, and so a value of 255 - 51 = 204.
    EXPECT_EQ(picked.value(), 255 - int(60 * 256 / 300.0));
    // Read ten pixels above the click, which leaves the hue alone because it changes only across.
    // The factor turns widget coordinates into the pixels of the grabbed image, which differ on a
    // scaled display.
    const QColor drawn =
        face.pixelColor(int(at.x() * face.devicePixelRatio()), int((at.y() - 10) * face.devicePixelRatio()));
    EXPECT_NEAR(drawn.toHsv().hsvHue(), 90, 3);
    // the slider turns the hue and keeps the value
    QTest::mouseClick(c->hueSlider(), Qt::LeftButton, {}, QPoint(250, HueSlider::kHeight / 2));
    // 250 of 300 pixels along the slider is 250 / 300 × 360 = 300 degrees.
    EXPECT_EQ(d->chosenColor().toHsv().hsvHue(), 300);
    EXPECT_EQ(d->chosenColor().toHsv().value(), picked.value());
    // keys move the mark
    palette->setFocus();
    // With Shift the key moves the value by 10 at once, here from 204 down to 194.
    QTest::keyClick(palette, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(d->chosenColor().toHsv().value(), picked.value() - 10);
    // a typed value in any notation
    QSpinBox* red = c->field(0);
    red->setFocus();
    const int before = d->chosenColor().red();
    QTest::keyClick(red, Qt::Key_Up);
    // There is room to step up: at hue 300 red is the largest channel and equals the value, about
    // 194, far from 255.
    EXPECT_EQ(d->chosenColor().red(), before + 1);
    // name() gives "#rrggbb"; mid(1) drops the "#", which the field does not show.
    EXPECT_EQ(c->hexField()->text(), d->chosenColor().name().mid(1).toUpper());
    c->hexField()->setFocus();
    c->hexField()->selectAll();
    QTest::keyClicks(c->hexField(), "FFFFFF");
    QTest::keyClick(c->hexField(), Qt::Key_Return);
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
  });
  const std::optional<QColor> answer = runTask(pickerColor(&window, start));
  EXPECT_TRUE(seen);
  ASSERT_TRUE(answer.has_value());
  // Compared as RGB because QColor's own equality also takes the colour model into account, and
  // white may come back as HSV.
  EXPECT_EQ(answer->rgb(), QColor(Qt::white).rgb());
}

// A number typed into a field, as a user enters it: a click into the field or Tab onto it, the digits, then Tab
// on. The number replaces the one shown, the prefix stays, and the colour follows in every notation.
TEST(PickersTest, ColourChooserTakesNumbersTypedIntoItsFields) {
  struct Case {
    const char* name;
    int field;
    bool byClick;
    const char* typed;
    std::function<int(const QColor&)> read;
  };
  const Case cases[] = {
      {"RGB red", 0, true, "200", [](const QColor& c) { return c.red(); }},
      {"HSV hue", 3, false, "300", [](const QColor& c) { return c.toHsv().hsvHue(); }},
      {"HSL lightness", 8, true, "100", [](const QColor& c) { return c.toHsl().lightness(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* chooser = new ColorChooser(QColor::fromHsv(200, 180, 160), &window);
    window.resize(chooser->sizeHint());
    window.show();
    // Keyboard focus goes only to widgets of the active window, and the focus checks below depend
    // on it.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QColor reported;
    chooser->onChanged = [&](const QColor& colour) { reported = colour; };
    QSpinBox* box = chooser->field(c.field);
    const QString prefix = box->prefix();
    ASSERT_FALSE(prefix.isEmpty());
    if (c.byClick) {
      // The click has to go to the line edit inside the spin box, since that child is what
      // receives a user's click on the number.
      QLineEdit* edit = box->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    } else {
      // Tab from the field before it
      chooser->field(c.field - 1)->setFocus(Qt::TabFocusReason);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_TRUE(box->hasFocus());
    // Lets the event loop turn once between taking the focus and typing, so that work queued by
    // the focus change is done before the first digit arrives.
    QTest::qWait(0);
    QTest::keyClicks(box, QString::fromLatin1(c.typed));
    // Shows that the digits replaced the old number. Had they been added to it, the text would be
    // longer than prefix and digits.
    EXPECT_EQ(box->text(), prefix + QString::fromLatin1(c.typed));
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_FALSE(box->hasFocus());
    // One step of tolerance, because a hue or lightness may shift by one when it goes through
    // whole-number RGB channels and back.
    EXPECT_NEAR(box->value(), QString::fromLatin1(c.typed).toInt(), 1);
    // A default QColor is invalid, so a valid one proves that onChanged was called.
    ASSERT_TRUE(reported.isValid());
    EXPECT_NEAR(c.read(reported), QString::fromLatin1(c.typed).toInt(), 1);
    EXPECT_EQ(chooser->hexField()->text(), reported.name().mid(1).toUpper());
  }
}

// With room in the window the whole chooser shows in the card, without scroll bars; a window too short for it
// scrolls it, never sideways.
TEST(PickersTest, ColourDialogShowsTheChooserWholeWhereItFits) {
  for (const QSize size : {QSize(1000, 760), QSize(1600, 1000), QSize(640, 420)}) {
    QWidget window;
    window.resize(size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool seen = false;
    whenColourDialogShown(seen, [&](ColorPickerDialog* d) {
      auto* scroll = d->findChild<QScrollArea*>("ColorPickerScroll");
      ASSERT_NE(scroll, nullptr);
      // The vertical scroll bar is checked only where the window is over 200 pixels taller than
      // the chooser. In a shorter window it may appear, while the horizontal one must not in any
      // of the sizes.
      const bool fits = d->chooser()->sizeHint().height() + 200 < size.height();
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << size.height();
      if (fits) {
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << size.height();
        EXPECT_GE(scroll->viewport()->width(), d->chooser()->minimumSizeHint().width());
      }
      EXPECT_TRUE(QRect(QPoint(0, 0), d->size()).contains(d->card()->geometry())) << size.height();
      // Closes the dialog, without which the runTask below would not end.
      QTest::keyClick(d, Qt::Key_Escape);
    });
    runTask(pickerColor(&window, AppTheme::colors().primary));
    EXPECT_TRUE(seen);
  }
}

TEST(PickersTest, FileDialogPickerOpensInThePicturesFolderWithTheFilterInTheUsersLanguage) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  // A precondition: a dialog pointed at a folder that does not exist would open somewhere else,
  // and the comparison below would say nothing.
  ASSERT_TRUE(QDir(picturesFolder()).exists());
  const std::pair<const char*, const char*> cases[] = {{"en", "Images (*."}, {"zh_CN", "图片 (*."}};
  for (const auto& [lang, filter] : cases) {
    S::load(QString::fromLatin1(lang));
    FileDialogImagePicker picker;
    QString directory, filters;
    whenReady([] { return findTopLevel<QFileDialog>("ImagePickerDialog") != nullptr; },
              [&] {
                auto* d = findTopLevel<QFileDialog>("ImagePickerDialog");
                if (!d) return;
                // Copied out while the dialog is still open, because the checks come after it has
                // been rejected.
                directory = d->directory().absolutePath();
                filters = d->nameFilters().join(' ');
                d->reject();
              });
    EXPECT_FALSE(runTask(picker.pickImage(ImageSource::gallery, 4096, 4096)).has_value());
    EXPECT_EQ(directory, QDir(picturesFolder()).absolutePath()) << lang;
    EXPECT_TRUE(filters.startsWith(QString::fromUtf8(filter))) << lang << " " << filters.toStdString();
  }
  S::load(QStringLiteral("en"));
}

namespace {
// A GIF of one frame whose header declares the given canvas; its only pixel data is a 1 × 1 frame.
QByteArray gifDeclaring(quint16 width, quint16 height, quint16 frameWidth = 1, quint16 frameHeight = 1) {
  // Writes a number low byte first, as GIF stores its sizes: 16000 is 0x3E80 and becomes 80 3E.
  auto le = [](quint16 v) { return QByteArray(1, char(v & 0xff)) + QByteArray(1, char(v >> 8)); };
  // The declared canvas and frame sizes are the only parts that vary. The pixel data stays the
  // same, so a file of a few dozen bytes can claim 65535 × 65535 pixels.
  QByteArray gif = "GIF89a" + le(width) + le(height) + QByteArray::fromHex("800000") +
                   QByteArray::fromHex("ffffff000000") + QByteArray::fromHex("21f9040100000000") + "," + le(0) + le(0) +
                   le(frameWidth) + le(frameHeight) + QByteArray(1, '\0') + QByteArray::fromHex("02024401003b");
  return gif;
}
}  // namespace

// A GIF is refused from its header when its canvas is too large for its decoder, which holds two of them; the size
// is that of the canvas, or of a first frame reaching beyond it.
TEST(PickersTest, AGifTooLargeForItsDecoderIsRefusedFromItsHeader) {
  struct Case {
    const char* what;
    QByteArray bytes;
    PictureFailure failure;
    QSize declared;
  };
  // 16000 × 12500 is exactly 200 million pixels, which the general bound would still let through.
  // Its refusal shows that GIFs have a lower bound of their own.
  const Case cases[] = {
      {"small", gifDeclaring(1, 1), PictureFailure::none, QSize(1, 1)},
      {"16000 × 12500", gifDeclaring(16000, 12500), PictureFailure::tooLarge, QSize(16000, 12500)},
      {"65535 × 65535", gifDeclaring(65535, 65535), PictureFailure::tooLarge, QSize(65535, 65535)},
      {"a small canvas, a frame far beyond it", gifDeclaring(1, 1, 20000, 20000), PictureFailure::tooLarge,
       QSize(20000, 20000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeakMemory peak;
    const PictureRead read = decodePicture(c.bytes, std::nullopt, std::nullopt);
    EXPECT_EQ(read.failure, c.failure);
    // Decoding 200 million pixels at 4 bytes each would take some 760 MiB, so a rise below 50
    // shows that the refusal came before the canvas was allocated.
    EXPECT_LT(peak.riseMiB(), 50.0);
    if (c.failure == PictureFailure::none) {
      ASSERT_TRUE(read.image);
      EXPECT_EQ(read.image->size(), c.declared);
      continue;
    }
    EXPECT_EQ(read.declaredSize, c.declared);
    // the sentence names the size and the GIF's own bound
    EXPECT_TRUE(pictureFailureText("big.gif", read).contains("100"))
        << pictureFailureText("big.gif", read).toStdString();
  }
}

// What the log says of a picked GIF too large for its decoder names the bound the user is shown, not another.
TEST(PickersTest, APickedGifTooLargeIsLoggedWithTheBoundItIsShownWith) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, "big.gif", gifDeclaring(16000, 12500));
  // The capture wraps the read alone, so the log holds what this one file caused.
  testing::internal::CaptureStderr();
  const PictureRead read = runTask(readPickedPicture(PickedFile(path, 4096, 4096)));
  const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
  ASSERT_EQ(read.failure, PictureFailure::tooLarge);
  const QString shown = pictureFailureText(path, read);
  EXPECT_TRUE(shown.contains("100")) << shown.toStdString();
  EXPECT_TRUE(log.contains(pictureFailureReason(read.failure, read.declaredSize, read.bound))) << log.toStdString();
  // Neither 16000 nor 12500 contains "200", so the size in the log cannot trip this check, whereas
  // the general bound of 200 million would.
  EXPECT_FALSE(log.contains("200")) << log.toStdString();
}
