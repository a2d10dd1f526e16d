#pragma once
// How well a focus mark shows: the contrast between a control drawn with the focus and without it.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>

inline double relativeLuminance(QColor c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(QColor a, QColor b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The weakest of the four sides, each side's strongest change of colour across the band `band` pixels deep from
// its middle: what the mark adds where it lies over the control's face, border or surroundings.
inline double weakestSideContrast(const QImage& focused, const QImage& plain, int band = 10) {
  const QImage f = focused.convertToFormat(QImage::Format_RGB32);
  const QImage u = plain.convertToFormat(QImage::Format_RGB32);
  if (f.size() != u.size() || f.isNull()) return 0;
  const int w = f.width(), h = f.height();
  double weakest = 1e9;
  for (int side = 0; side < 4; ++side) {
    double strongest = 1;
    for (int d = 0; d < std::min({band, w / 2, h / 2}); ++d) {
      const QPoint at = side == 0   ? QPoint(d, h / 2)
                        : side == 1 ? QPoint(w - 1 - d, h / 2)
                        : side == 2 ? QPoint(w / 2, d)
                                    : QPoint(w / 2, h - 1 - d);
      strongest = std::max(strongest, contrastRatio(f.pixelColor(at), u.pixelColor(at)));
    }
    weakest = std::min(weakest, strongest);
  }
  return weakest;
}

// The control as it shows now, in device pixels of 1.
inline QImage shown(QWidget* w) { return w->grab().toImage(); }
