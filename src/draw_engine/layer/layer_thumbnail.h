#pragma once
// The 54 × 54 thumbnails of the layers panel. UI thread only.

#include <QImage>

inline constexpr int kLayerThumbnailSize = 54;

// A thumbnail-sized image filled with the checkerboard at half its size (opaque black until the tile has
// loaded).
QImage checkerThumbnail();
// Where a w × h picture lies in the thumbnail: the full width or height, centred in the other direction.
QRectF thumbnailPictureRect(QSizeF pictureSize);
