/*
 * Outlines a mapped rectangle and keeps one shared tile brush, filled by a detached load that
 * reads the asset, decodes it and stores the result. Until that succeeds the brush is empty, so
 * its users must check it.
 */
#include "utils/utils.h"

#include <QFile>
#include <stdexcept>

#include "threads/detach.h"
#include "utils/app_assets.h"
#include "utils/log.h"

namespace {

std::optional<QBrush>& tileBrush() {
  static std::optional<QBrush> brush;
  return brush;
}

QCoro::Task<void> loadTileBrush() {
  try {
    const QImage tile = co_await loadUiImage();
    tileBrush() = QBrush(tile);
  } catch (const std::exception& e) {
    // Nobody awaits this task, so the failure is logged here and the brush keeps its earlier
    // state.
    tenvo::log(QString("checkerboard tile not loaded: ") + e.what());
  }
}

}  // namespace

// Only the corners go through f and straight lines join them, so a mapping that bends edges is not
// followed. The rectangle's own position is ignored.
QPainterPath transformRect(const QRectF& rect, const std::function<QPointF(QPointF)>& f) {
  const double w = rect.width(), h = rect.height();
  QPainterPath path;
  path.moveTo(f(QPointF(0, 0)));
  path.lineTo(f(QPointF(w, 0)));
  path.lineTo(f(QPointF(w, h)));
  path.lineTo(f(QPointF(0, h)));
  path.closeSubpath();
  return path;
}

const std::optional<QBrush>& transtiledShader() { return tileBrush(); }

void _initTranstiledShader() { detach(loadTileBrush()); }

QCoro::Task<QImage> loadUiImage() {
  const QString path = assetFilePath("image/transtiled.png");
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    throw std::runtime_error("image/transtiled.png not found in the assets");
  const QByteArray bytes = file.readAll();
  QImage image = co_await loadImageFromUint8List(bytes);
  co_return image;
}

QCoro::Task<QImage> loadImageFromUint8List(QByteArray bytes) {
  QImage image;
  if (!image.loadFromData(bytes)) throw std::runtime_error("image data could not be decoded");
  // One fixed pixel format, whatever the file held.
  co_return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}
