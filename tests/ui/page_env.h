#pragma once
// Doubles of the file dialogs and helpers shared by the tests of the export, batch and home pages.

#include <webp/decode.h>

#include <QFile>
#include <QImage>
#include <QTest>
#include <deque>

#include "editor_env.h"
#include "platform/file_dialogs.h"
#include "platform/preference_store.h"
#include "platform/wake_lock.h"
#include "texts/s.h"
#include "ui/common/toast.h"
#include "ui/initpage/init_page.h"
#include "ui/routes.h"

// Answers each dialog from its own queue; an empty queue answers "cancelled".
class ScriptedFileDialogs : public FileDialogs {
 public:
  std::deque<std::optional<QString>> savePaths;
  std::deque<std::optional<QString>> directories;
  std::deque<QStringList> imageFiles;
  QString lastProposedName;
  QString lastExtension;
  int saveCalls = 0;

  QCoro::Task<std::optional<QString>> saveFile(QString proposedName, QString extension) override {
    ++saveCalls;
    lastProposedName = proposedName;
    lastExtension = extension;
    co_return next(savePaths);
  }
  QCoro::Task<std::optional<QString>> pickDirectory(QString) override { co_return next(directories); }
  QCoro::Task<QStringList> pickImageFiles() override {
    if (imageFiles.empty()) co_return QStringList();
    QStringList files = imageFiles.front();
    imageFiles.pop_front();
    co_return files;
  }

 private:
  static std::optional<QString> next(std::deque<std::optional<QString>>& q) {
    if (q.empty()) return std::nullopt;
    auto v = q.front();
    q.pop_front();
    return v;
  }
};

// Records every switch of the wake lock.
class CountingWakeLock : public WakeLock {
 public:
  void enable(bool on, const QString&) override {
    if (on == on_) return;
    on_ = on;
    ++(on ? ons : offs);
  }
  bool enabled() const override { return on_; }
  int ons = 0;
  int offs = 0;

 private:
  bool on_ = false;
};

// Decodes a written file without the program's own encoder library: libwebp for WEBP, Qt's readers otherwise.
inline QImage decodeIndependently(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  if (bytes.startsWith("RIFF")) {
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), &w, &h);
    if (!rgba) return {};
    QImage image = QImage(rgba, w, h, w * 4, QImage::Format_RGBA8888).copy();
    WebPFree(rgba);
    return image;
  }
  QImage image;
  image.loadFromData(bytes);
  return image.convertToFormat(QImage::Format_RGBA8888);
}

// The program's pages registered, the texts in English, the home page on its first tab.
inline void prepareHomePages() {
  S::load(QStringLiteral("en"));
  registerAppRoutes();
  pageTypeNt().set(InitPageType::home);
}

// Clicks the centre of a segment of a segmented control.
template <typename Segments>
void clickSegment(Segments* control, int index) {
  QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center());
}

// The program's preference store, in a folder of its own for the whole test program.
inline void ensureTestPreferences() {
  static QTemporaryDir dir;
  if (!sharedPreferencesReady()) setSharedPreferences(runTask(PreferenceStore::open(dir.filePath("prefs.ini"))));
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  return f.write(bytes) == bytes.size();
}
