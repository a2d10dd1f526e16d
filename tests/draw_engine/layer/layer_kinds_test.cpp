/*
 * Exercises the concrete layers, image, colour and board, against a real project in a temporary
 * folder. An image layer takes pixels through setImage(), which starts writing them to a file;
 * archive() then drops the pixels from memory and deArchive() reads them back. The tests run these
 * tasks to completion with runTask() before they look at the folder, since the writing goes on in
 * the background. Painting is checked by drawing through a CanvasPlus into a small image and
 * reading pixels.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QtEndian>

#include "document_env.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_board.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer/layer_thumbnail.h"
#include "draw_engine/layer/pixel_folder.h"
#include "draw_engine/layer/store_prefix.h"
#include "kesta/kesta_utils.h"
#include "layer_opt/pixel_test_util.h"
#include "storage/byte_store.h"
#include "test_support.h"

namespace {

// Gives each test an open project with a 2048 x 2048 board. The base fixture has to run its
// SetUp() first, because it points the application folder at the temporary directory in which the
// project is created.
class LayerKinds : public DocumentEnv {
 protected:
  void SetUp() override {
    DocumentEnv::SetUp();
    project_ = Project::create();
    project_->createBoard(QSizeF(2048, 2048));
  }
  void TearDown() override {
    // The test's own reference goes before the base waits for the thread pool, so that wait comes
    // after the project is let go.
    project_.reset();
    DocumentEnv::TearDown();
  }
  QString layerDir() const { return project_->pixelFolder->path(); }

  std::shared_ptr<Project> project_;
};

}  // namespace

TEST_F(LayerKinds, SetImageWritesAPixelFileUnderANewUuidName) {
  const auto owned = std::make_shared<LayerImage>(project_->pixelFolder);
  LayerImage& layer = *owned;
  layer.setImage(twoPixels());
  const QString first = layer.filePath();
  EXPECT_TRUE(isUuidText(first));
  EXPECT_EQ(layer.size(), QSizeF(2, 1));
  // The file is complete only after this task, so reading it earlier could find nothing.
  runTask(layer.waitFileWritten());
  const QByteArray expected = QByteArray::fromHex(
      "00000000"
      "02000000"
      "01000000"
      "FF0000FF"
      "00008080");
  EXPECT_EQ(readFile(QDir(layerDir()).filePath(first)), expected);

  // The same pixels again still get a new name, so a file already written is not overwritten.
  layer.setImage(twoPixels());
  runTask(layer.waitFileWritten());
  EXPECT_NE(layer.filePath(), first);
  // The first file stays until a save removes it; no temporary file is left.
  EXPECT_EQ(QDir(layerDir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
  EXPECT_EQ(readFile(QDir(layerDir()).filePath(layer.filePath())), expected);
}

TEST_F(LayerKinds, AFailedWriteIsRetriedReportedAndKeepsThePixelsInMemory) {
  const auto owned = std::make_shared<LayerImage>(project_->pixelFolder);
  LayerImage& layer = *owned;
  const QString dir = layerDir();
  // A plain file takes the place of the pixel folder, so no pixel file can be created under that
  // path.
  ASSERT_TRUE(QDir(dir).removeRecursively());
  ASSERT_TRUE(QFile(dir).open(QIODevice::WriteOnly));  // "LayerImage" is a file: nothing can be written
  layer.setImage(twoPixels());                         // no throw: the layer works from memory
  EXPECT_EQ(layer.getImage(), twoPixels());
  EXPECT_THROW(runTask(layer.waitFileWritten()), std::runtime_error);
  // archive() does not throw here, unlike waitFileWritten(); it leaves the layer loaded, since
  // dropping the pixels would lose the last copy.
  runTask(layer.archive());
  EXPECT_FALSE(layer.isArchived());  // no good file: the pixels stay

  ASSERT_TRUE(QFile::remove(dir));
  // Waiting again starts another attempt. It also has to bring back the folder, which was removed
  // above.
  runTask(layer.waitFileWritten());  // the retry succeeds now
  // Two pixels of four bytes each follow a 12-byte header.
  EXPECT_EQ(readFile(layer.fileFullPath()).size(), 12 + 8);
  runTask(layer.archive());
  EXPECT_TRUE(layer.isArchived());
}

TEST_F(LayerKinds, ArchiveAndDeArchive) {
  const auto owned = std::make_shared<LayerImage>(project_->pixelFolder);
  LayerImage& layer = *owned;
  layer.setImage(twoPixels());
  // There is no waitFileWritten() before this: archive() itself must make sure the file is there,
  // as the pixels are read back from it further down.
  runTask(layer.archive());
  EXPECT_TRUE(layer.isArchived());
  EXPECT_EQ(layer.size(), QSizeF(2, 1));
  // The size outlives archiving, but using the pixels is an error until deArchive() has run;
  // paint() below fails the same way instead of drawing nothing.
  EXPECT_THROW(layer.getImage(), std::logic_error);
  runTask(layer.archive());  // twice is harmless
  QImage canvasImage(4, 4, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&canvasImage);
  {
    CanvasPlus canvas(&p);
    AffineTransform identity;
    EXPECT_THROW(layer.paint(canvas, identity, QSizeF(4, 4)), std::logic_error);
  }
  p.end();
  runTask(layer.deArchive());
  EXPECT_EQ(layer.getImage(), twoPixels());

  // De-archiving a loaded layer reads nothing: the file may be gone.
  QFile::remove(layer.fileFullPath());
  runTask(layer.deArchive());
  EXPECT_EQ(layer.getImage(), twoPixels());
}

TEST_F(LayerKinds, DeArchiveFailsWhenThePixelFileIsMissing) {
  const auto owned = std::make_shared<LayerImage>(project_->pixelFolder);
  LayerImage& layer = *owned;
  layer.setImage(twoPixels());
  runTask(layer.archive());
  QFile::remove(layer.fileFullPath());
  EXPECT_THROW(runTask(layer.deArchive()), std::runtime_error);
  // A failed load leaves the state as it was, so the layer does not pass for loaded with no
  // pixels.
  EXPECT_TRUE(layer.isArchived());
}

TEST_F(LayerKinds, CloneWithImageKeepsFlagsAndTransformAndTakesTheNewSize) {
  const auto owned = std::make_shared<LayerImage>(project_->pixelFolder);
  LayerImage& layer = *owned;
  layer.setImage(solid(100, 50, Qt::red));
  layer.scale(2, 2);
  layer.leftTranslate(QPointF(10, 20));
  layer.setVisibility(false);
  layer.setLock(true);
  // The copy takes its size from the new image, 30 x 40, and not from the 100 x 50 original.
  auto copy = layer.cloneWithImage(solid(30, 40, Qt::blue));
  EXPECT_EQ(copy->size(), QSizeF(30, 40));
  EXPECT_EQ(copy->affine(), layer.affine());
  EXPECT_FALSE(copy->visibility());
  EXPECT_TRUE(copy->lock());
  EXPECT_NE(copy->filePath(), layer.filePath());
  // A copy of the transform, not the same one.
  copy->leftTranslate(QPointF(1, 1));
  EXPECT_NE(copy->affine(), layer.affine());

  auto same = std::dynamic_pointer_cast<LayerImage>(layer.clone());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->getImage(), layer.getImage());
  // A plain clone has equal pixels but its own file, so the two layers never share one on disk.
  EXPECT_NE(same->filePath(), layer.filePath());
}

TEST_F(LayerKinds, ImageThumbnailPlacesThePictureByItsAspect) {
  // The longer side fills 54 and the other is centred: 100 * 54 / 200 = 27 high, with (54 - 27) /
  // 2 = 13.5 above and below.
  EXPECT_EQ(thumbnailPictureRect(QSizeF(200, 100)), QRectF(0, 13.5, 54, 27));
  EXPECT_EQ(thumbnailPictureRect(QSizeF(100, 200)), QRectF(13.5, 0, 27, 54));
  EXPECT_EQ(thumbnailPictureRect(QSizeF(64, 64)), QRectF(0, 0, 54, 54));

  const auto owned = std::make_shared<LayerImage>(project_->pixelFolder);
  LayerImage& layer = *owned;
  layer.setImage(solid(200, 100, QColor(255, 0, 0)));
  // The thumbnail arrives through the event loop, so events are pumped for a bounded number of
  // rounds. settle() then waits for the pool, and one more pass delivers what the workers posted
  // last.
  for (int i = 0; i < 100 && layer.thumbnail().isNull(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  settle();
  QCoreApplication::processEvents();
  const QImage thumb = layer.thumbnail();
  ASSERT_EQ(thumb.size(), QSize(54, 54));
  EXPECT_EQ(thumb.pixelColor(27, 27), QColor(255, 0, 0));  // inside the picture
  EXPECT_NE(thumb.pixelColor(27, 5), QColor(255, 0, 0));   // the band above it shows the checkerboard
}

TEST_F(LayerKinds, ColourLayerTakesTheBoardSizeAndFillsIt) {
  // made by the project, a colour layer covers the board
  const std::shared_ptr<LayerColor> added = project_->addColorLayer(QColor::fromRgba(0xFF112233));
  ASSERT_TRUE(added);
  LayerColor& layer = *added;
  EXPECT_EQ(layer.size(), QSizeF(2048, 2048));
  // A colour layer has its thumbnail at once; no events are pumped before this.
  EXPECT_EQ(layer.thumbnail().size(), QSize(54, 54));
  EXPECT_EQ(layer.thumbnail().pixel(10, 10), 0xFF112233u);
  // Now smaller than the 6 x 4 board passed to paint(), so pixel (3, 1) is the layer's last one
  // and (5, 3) shows that the rest of the board stays empty.
  layer.setSize(QSizeF(4, 2));
  QImage out(6, 4, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    CanvasPlus canvas(&p);
    AffineTransform board;
    layer.paint(canvas, board, QSizeF(6, 4));
  }
  EXPECT_EQ(out.pixel(3, 1), 0xFF112233u);
  EXPECT_EQ(qAlpha(out.pixel(5, 3)), 0);
  auto copy = std::dynamic_pointer_cast<LayerColor>(layer.clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->color(), layer.color());
  EXPECT_EQ(copy->size(), layer.size());
}

TEST_F(LayerKinds, BoardDrawsNothingAndCannotBeCloned) {
  LayerBoard board(QSizeF(10, 10));
  EXPECT_THROW(board.clone(), std::logic_error);
  EXPECT_THROW(board.getImage(), std::logic_error);
  // The board has no pixels to shrink, yet it still provides a thumbnail of the common size.
  board.updateThumbnail();
  EXPECT_EQ(board.thumbnail().size(), QSize(54, 54));
  QImage out(10, 10, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    CanvasPlus canvas(&p);
    AffineTransform t;
    board.paint(canvas, t, board.size());
  }
  EXPECT_EQ(out.pixel(5, 5), 0u);
}

TEST_F(LayerKinds, ProxyLevelsStayAtLeastAsFineAsTheView) {
  struct Case {
    double scale;
    int level;
  };
  // Level n is the picture halved n times, and its scale must not fall below the view's: 0.2 takes
  // level 2 (0.25), and 0.05 takes level 4 (0.0625). At exactly 0.5 the full picture is still
  // used, while 0.25 already takes level 2. A scale of 0 falls back to level 0.
  for (const Case& c : {Case{2.0, 0}, Case{1.0, 0}, Case{0.5, 0}, Case{0.49, 1}, Case{0.26, 1}, Case{0.25, 2},
                        Case{0.2, 2}, Case{0.05, 4}, Case{0.0, 0}})
    EXPECT_EQ(LayerImage::proxyLevel(c.scale), c.level) << c.scale;

  const auto owned = std::make_shared<LayerImage>(project_->pixelFolder);
  LayerImage& layer = *owned;
  layer.setImage(solid(1000, 600, Qt::green));
  EXPECT_EQ(layer.paintImage(0.9).size(), QSize(1000, 600));
  const QImage half = layer.paintImage(0.3);
  EXPECT_EQ(half.size(), QSize(500, 300));
  // Equal cache keys mean the same image data, so the key tells a reused copy from a rebuilt one.
  const qint64 key = half.cacheKey();
  EXPECT_EQ(layer.paintImage(0.4).cacheKey(), key);  // same level: not rebuilt
  // 0.1 needs level 3, an eighth of each side. Building it must not push out the half-size copy,
  // which is asked for again next.
  EXPECT_EQ(layer.paintImage(0.1).size(), QSize(125, 75));
  EXPECT_EQ(layer.paintImage(0.26).cacheKey(), key);  // two levels are kept
  layer.setImage(solid(1000, 600, Qt::blue));
  EXPECT_NE(layer.paintImage(0.3).cacheKey(), key);  // a new image makes new copies
  EXPECT_EQ(layer.paintImage(0.3).pixelColor(10, 10), QColor(Qt::blue));
}

TEST_F(LayerKinds, ImageLayerPaintsThroughItsTransform) {
  const auto owned = std::make_shared<LayerImage>(project_->pixelFolder);
  LayerImage& layer = *owned;
  layer.setImage(solid(4, 4, QColor(0, 0, 255)));
  // The layer now covers x 2 to 6, and the 5 wide board cuts it at x 5.
  layer.leftTranslate(QPointF(2, 0));
  QImage out(8, 4, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    CanvasPlus canvas(&p);
    AffineTransform board;
    layer.paint(canvas, board, QSizeF(5, 4));  // clipped to a 5 wide board
  }
  EXPECT_EQ(qAlpha(out.pixel(1, 1)), 0);
  EXPECT_EQ(out.pixel(3, 1), 0xFF0000FFu);
  EXPECT_EQ(qAlpha(out.pixel(6, 1)), 0);  // past the board
}
