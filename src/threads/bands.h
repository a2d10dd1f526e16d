#pragma once
// The one way to spread the rows of one frame or one export over several threads. runBands calls band(i) for
// every i in [0, count): on the calling thread and on helpers of a pool kept for bands, and returns when every
// band has ended; the first failure is rethrown after that, and the bands not yet begun are skipped. Helpers
// that the pool starts after the caller has finished do nothing, so the caller never waits for a busy pool.
// What the caller wrote before the call is seen by every band, what the bands wrote is seen by the caller after
// it. Any thread; the bands run on the caller's snapshot of what they read.

#include <QRect>
#include <functional>
#include <optional>

class QImage;
class QPainter;

namespace tenvo {

void runBands(int count, const std::function<void(int band)>& band);

// How many threads runBands uses at most, the caller's included.
int bandThreads();

// Device rows per band of a painting: Qt's painter spreads a fill of 96 rows or more over its own thread pool,
// waking its threads for every call, while a band this short it paints on the calling thread.
inline constexpr int kPaintBandRows = 88;

// The one band painter: paints `image` in bands of about `bandRows` device rows on runBands' threads, each band by
// a painter of its own clipped to it; `paint` gets the band in the image's logical pixels, or none when the image
// is one band, painted on the calling thread (as with 0 rows). Every painter sees the whole image, so each pixel
// is painted as one painter would paint it but for one level here and there where a band's clip meets a smoothed
// edge; bands end on whole device rows, so no device row is painted by two threads. With `fill`, each band first
// sets the bytes of its own rows to it, so that the first touch of a fresh image's memory is spread too.
void paintInBands(QImage& image, const std::function<void(QPainter& painter, const QRect* band)>& paint,
                  int bandRows = kPaintBandRows, std::optional<unsigned char> fill = std::nullopt);

}  // namespace tenvo
