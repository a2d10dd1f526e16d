#pragma once
// Shared set-up of the benchmark programs: a Qt application (offscreen) around Google Benchmark.

#include <QImage>
#include <QString>

QString benchPhotoPath(const QString& name);

// The astronaut enlarged to 4000 × 3000 (12 megapixels), premultiplied RGBA; made once per program.
const QImage& benchBigPhoto();
