#pragma once
// A compositing layer at the device's resolution: what a frame composites among itself (a tinted selection, a
// brush showing other pixels) is drawn into a temporary image covering only the visible part of an area, then
// drawn back over the canvas. UI thread only.

#include <QPainter>
#include <QRectF>
#include <functional>

class ImageProxy;

// `draw` paints through the canvas's transform into a transparent layer bounded by `area` (canvas space, also
// the layer's clip), and is told which device pixels the layer covers; the layer is then composited onto the canvas
// with source-over. Nothing happens when the area is not visible.
void paintInDeviceLayer(QPainter& canvas, const QRectF& area, const std::function<void(QPainter&, const QRect&)>& draw);

// The device's pixels in the painter's device space: its transform with the ratio of device pixels to the
// painter's units, whatever unit the device gives its own size in.
QRect deviceArea(QPainter& canvas);

// Draws `image` onto the canvas pixel for pixel with source-over, its top left corner at `topLeft` in the device
// space of the painter's transform (the combined transform, ratio included).
void drawDevicePixels(QPainter& canvas, QPoint topLeft, const QImage& image);

// Draws `image` into `target` (canvas space) from a copy reduced to about the device's resolution, so that a large
// image costs a frame no more than the screen it covers.
void drawImageAtDeviceScale(QPainter& canvas, ImageProxy& proxy, const QImage& image, const QRectF& target);
