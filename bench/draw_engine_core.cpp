// Point mapping and pointer input: both run for every frame of a gesture.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "draw_engine/affine_transform.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer.h"
#include "ui/common/gesture_x_detector.h"

namespace {

// Read column by column, the fourth entries 0.0004 and 0.0007 make the divisor 1 + 0.0004x +
// 0.0007y, so the mapping is a true perspective and not merely affine: at (1000, 500) the divisor
// is 1.75.
AffineTransform perspectiveTransform() {
  AffineTransform::Matrix m = {1.5, 0.3, 0, 0.0004, -0.2, 2.0, 0, 0.0007, 0, 0, 1, 0, 40, -25, 0, 1};
  return AffineTransform(m);
}

void BM_MapMillionPoints(benchmark::State& state) {
  const AffineTransform t = perspectiveTransform();
  for (auto _ : state) {
    QPointF acc;
    // The low ten bits of i give x and the rest give y, so i = 1025 is the point (1, 1) and the
    // last one is (575, 976). Summing the results makes each mapping count towards a value that is
    // used.
    for (int i = 0; i < 1'000'000; ++i) acc += t.transform(QPointF(i & 1023, i >> 10));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_MapMillionPoints)->Unit(benchmark::kMillisecond);

// invTransform inverts the matrix afresh on every call.
void BM_InvMapMillionPoints(benchmark::State& state) {
  const AffineTransform t = perspectiveTransform();
  for (auto _ : state) {
    QPointF acc;
    // The same points as in the forward benchmark, so the two item rates can be compared directly.
    for (int i = 0; i < 1'000'000; ++i) acc += t.invTransform(QPointF(i & 1023, i >> 10));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_InvMapMillionPoints)->Unit(benchmark::kMillisecond);

// The board and the canvas of the benchmark's layers.
class HostForBench : public LayerHost {
 public:
  std::shared_ptr<Layer> hostBoard() const override { return board; }
  QSizeF hostCanvasSize() const override { return QSizeF(800, 600); }
  std::shared_ptr<Layer> board;
};

// A layer with no drawing of its own: paint passes straight to the base class.
class LayerForBench : public Layer {
 public:
  LayerForBench(LayerType type, QSizeF s) : Layer(type) { setSize(s); }
  void paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize, LayerDrawOpt opt) override {
    Layer::paint(canvas, boardAffine, boardSize, opt);
  }
};

// Ten thousand mouse events (a press, moves, a release) sent to a widget through its detector. With
// state.range(0) set, the moves also drag a layer on a board, as the editor does.
void BM_TenThousandPointerEvents(benchmark::State& state) {
  const bool driveLayer = state.range(0) != 0;
  QWidget widget;
  widget.resize(800, 600);
  XGestureDetector detector(&widget);
  auto board = std::make_shared<LayerForBench>(LayerType::board, QSizeF(2048, 2048));
  // The 800 × 600 canvas less a margin of 12 on each side: 800 - 24 = 776 and 600 - 24 = 576.
  board->viewAffine().fitToRect(board->size(), QRectF(12, 12, 776, 576));
  LayerForBench layer(LayerType::image, QSizeF(1000, 800));
  auto host = std::make_shared<HostForBench>();
  host->board = board;
  board->setHost(host);
  layer.setHost(host);
  int reported = 0;
  // The comma counts the event first in either mode; with driveLayer false the && stops there, so
  // the layer is not touched and the callback returns false.
  detector.onMoveStart = [&](const MoveEvent& e) { return ++reported, driveLayer && layer.onMoveStart(e); };
  detector.onMoveUpdate = [&](const MoveEvent& e) { return ++reported, driveLayer && layer.onMoveUpdate(e); };
  detector.onMoveEnd = [&](const MoveEvent& e) { return ++reported, driveLayer && layer.onMoveEnd(e); };

  constexpr int kEvents = 10'000;
  for (auto _ : state) {
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &down);
    // 9,998 moves, which with the press and the release make kEvents.
    for (int i = 1; i < kEvents - 1; ++i) {
      // Positions stay within x 100 to 599 and y 100 to 399, inside the widget. They jump back at
      // each wrap: i = 299 is (399, 399), i = 300 is (400, 100).
      const QPointF p(100 + (i % 500), 100 + (i % 300));
      // A move names no button of its own but reports the left one as held, which marks it as part
      // of a drag.
      QMouseEvent m(QEvent::MouseMove, p, p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&widget, &m);
    }
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(100, 100), QPointF(100, 100), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &up);
  }
  benchmark::DoNotOptimize(reported);
  state.SetItemsProcessed(state.iterations() * kEvents);
  // The rate is thousands of events per second, and kInvert turns it into seconds per thousand: 5
  // iterations in 2 s are 50 thousands, a rate of 25, shown as 0.04 s.
  state.counters["per_1000_events"] =
      benchmark::Counter(double(state.iterations()) * kEvents / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
// Argument 0 times the detector alone; the extra time with 1 is the layer's drag handling.
BENCHMARK(BM_TenThousandPointerEvents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
