// The geometry that runs for every pointer event of a crop-rectangle drag and a frame-corner drag, and
// the drawing of their marks over a full-HD view.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "draw_engine/affine_transform.h"
#include "draw_engine/layer_opt/corp/corp_utils.h"
#include "draw_engine/layer_opt/utils/quadrilateral.h"

namespace {

// A 4000 × 3000 picture shown at a quarter of its size in the view.
AffineTransform quarterView() {
  AffineTransform t;
  t.scale(0.25, 0.25);
  t.leftTranslate(QPointF(200, 100));
  return t;
}

// One move event of a locked corner drag: grab test, resize, and the marks' paths.
void BM_CropEdgeDragStep(benchmark::State& state) {
  const AffineTransform view = quarterView();
  const QRectF limit(0, 0, 4000, 3000);
  QRectF rect(500, 400, 3000, 2250);
  const int flag = calcCorpRectAdjustFlag(rect, rect.bottomRight(), corpRectMinSide(view));
  double dx = 1;
  for (auto _ : state) {
    rect = rejustRectByMoveEv(view, rect, flag, QPointF(dx, 0.5), true, limit);
    if (rect.right() >= 4000 || rect.width() < 200) dx = -dx;
    benchmark::DoNotOptimize(genRectNineGridPath(rect));
    benchmark::DoNotOptimize(genRectCornerPath(rect, 128));
  }
}
BENCHMARK(BM_CropEdgeDragStep);

// One move event of a corner drag of the transform frame: move, convexity, perspective solve.
void BM_FrameCornerDragStep(benchmark::State& state) {
  Quadrilateral q;
  q.initPtsByImgRect(QRectF(0, 0, 4000, 3000), [](QPointF p) { return p; });
  q.adjustOpt = MouseAdjustOpt::topRight;
  const AffineTransform view = quarterView();
  const auto toView = [&view](QPointF p) { return view.transform(p); };
  double d = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(q.updateAdjustOpt(view.transform(q[1]), toView));
    if (!q.onMoveUpdate(QPointF(-d, d))) d = -d;
    if (q[1].x() < 2500 || q[1].x() > 4000) d = -d;
    benchmark::DoNotOptimize(q.getTransform());
  }
}
BENCHMARK(BM_FrameCornerDragStep);

void BM_PaintFrameOnFullHdView(benchmark::State& state) {
  QImage view(1920, 1080, QImage::Format_ARGB32_Premultiplied);  // the format of a widget's backing store
  view.fill(Qt::darkGray);
  Quadrilateral q;
  q.initPtsByImgRect(QRectF(0, 0, 4000, 3000), [](QPointF p) { return p; });
  q[1] += QPointF(-300, 200);
  const AffineTransform t = quarterView();
  for (auto _ : state) {
    QPainter p(&view);
    q.paintToCanvas(p, [&t](QPointF pt) { return t.transform(pt); });
  }
}
BENCHMARK(BM_PaintFrameOnFullHdView)->Unit(benchmark::kMicrosecond);

}  // namespace
