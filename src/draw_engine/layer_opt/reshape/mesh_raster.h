#pragma once
// Draws a textured triangle strip on the CPU: bilinear, premultiplied sampling, clamped at the texture's edges,
// rows of the target in parallel bands. Any thread (touches only its arguments).

#include <QImage>
#include <QTransform>
#include <cstdint>
#include <vector>

struct MeshStrip {
  // x, y pairs: where each vertex is drawn, in the source's pixels.
  const float* positions = nullptr;
  // x, y pairs: where each vertex samples the texture, in the source's pixels.
  const float* textureCoordinates = nullptr;
  const uint16_t* indices = nullptr;
  int indexCount = 0;
};

// Fills `target` (premultiplied RGBA8888) with the mesh mapped through `toTarget` (source pixels to target
// pixels); pixels no triangle covers are left as they are. `texture` is the source of `sourceSize` pixels, or a
// reduced copy of it, so that a view far below the source's size samples fewer pixels. A pixel is drawn by the
// triangle that holds its centre (shared edges draw once); later triangles of the strip draw over earlier ones.
// With a `clip`, only the target pixels inside it are drawn, each exactly as a drawing of the whole target
// draws it.
void rasterMeshStrip(QImage& target, const QTransform& toTarget, const MeshStrip& mesh, const QImage& texture,
                     QSizeF sourceSize, const QRect& clip = QRect());
