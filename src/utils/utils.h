#pragma once
// Geometry helpers, the checkerboard tile brush and image loading. UI thread only.

#include <QBrush>
#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

// Closed outline through f(0, 0), f(w, 0), f(w, h), f(0, h), w and h being the rectangle's size.
QPainterPath transformRect(const QRectF& rect, const std::function<QPointF(QPointF)>& f);

// The checkerboard brush: a texture of the tile image, one tile pixel per unit of the space it fills.
// Absent until the tile has loaded.
const std::optional<QBrush>& transtiledShader();
// Starts loading the tile and makes the brush when it arrives; returns at once.
void _initTranstiledShader();
// The tile image "image/transtiled.png" of the assets; fails when it is missing or not an image.
QCoro::Task<QImage> loadUiImage();

// Decodes an encoded image (PNG, JPEG, WEBP ...) into RGBA premultiplied; fails with std::runtime_error.
QCoro::Task<QImage> loadImageFromUint8List(QByteArray bytes);
