#pragma once
// A project with one image layer on a fitted view, the editor's canvas in small (a widget that paints the project
// and feeds real pointer input through the gesture detector), and helpers for the frame operations' tests.

#include <QPainter>
#include <QTest>
#include <QWidget>
#include <array>
#include <cstring>
#include <optional>

#include "document_env.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/project/project.h"
#include "draw_engine/unredo_manager.h"
#include "manual_clock.h"
#include "test_support.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/gesture_x_detector.h"
#include "ui/operation_panels/operation_panels.h"

// Paints the project every frame and routes its input to the project, as the editor's canvas does.
class ProjectCanvas : public QWidget {
 public:
  explicit ProjectCanvas(std::shared_ptr<Project> project, QSize size = QSize(800, 600))
      : project_(std::move(project)), detector_(this) {
    resize(size);
    detector_.setClock(tapClock_);
    detector_.onTap = [this](const TapEvent& e) { return after(project_->onTap(e)); };
    detector_.onDoubleTap = [this](const TapEvent& e) { return after(project_->onDoubleTap(e)); };
    detector_.onMoveStart = [this](const MoveEvent& e) { return after(project_->onMoveStart(e)); };
    detector_.onMoveUpdate = [this](const MoveEvent& e) { return after(project_->onMoveUpdate(e)); };
    detector_.onMoveEnd = [this](const MoveEvent& e) { return after(project_->onMoveEnd(e)); };
    detector_.onWheelScrollEvent = [this](const PointerScrollEvent& e) {
      return after(project_->onWheelScrollEvent(e));
    };
    repaintListener_ = project_->addRepaintListener([this] { update(); });
  }

  // One frame as the canvas shows it.
  QImage grabFrame() {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    project_->paintToWidget(&painter, QSizeF(size()));
    return image;
  }

  // A left-button drag in small steps; the first step only starts the move, as it does for a user.
  void drag(QPointF from, QPointF to, int steps = 8) {
    const QPoint start = from.toPoint();
    QTest::mousePress(this, Qt::LeftButton, {}, start);
    QTest::mouseMove(this, start + QPoint(1, 0));
    QTest::mouseMove(this, start);
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(this, (from + (to - from) * i / steps).toPoint());
    QTest::mouseRelease(this, Qt::LeftButton, {}, to.toPoint());
  }
  void click(QPointF at) {
    QTest::mouseClick(this, Qt::LeftButton, {}, at.toPoint());
    // Let the double-tap window close, so the next click is a plain tap again.
    tapClock_->advance(XGestureDetector::kDoubleTapMs + 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    project_->paintToWidget(&painter, QSizeF(size()));
  }

 private:
  bool after(bool repaint) {
    if (repaint) project_->repaint();
    return repaint;
  }
  std::shared_ptr<Project> project_;
  std::shared_ptr<ManualClock> tapClock_ = std::make_shared<ManualClock>();
  XGestureDetector detector_;
  ListenerHandle repaintListener_;
};

class FrameOpEnv : public DocumentEnv {
 protected:
  static constexpr QSize kView{800, 600};

  void SetUp() override {
    DocumentEnv::SetUp();
    project = Project::create();
  }
  void TearDown() override {
    if (project && project->isInLayerOpt()) enterLayerOpt(*project, nullptr);
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
    canvas.reset();
    project.reset();
    DocumentEnv::TearDown();
  }

  // The image as layer 1, current, on a fitted view; the board is the image's size unless one is given (the layer
  // then fills 80 % of it).
  std::shared_ptr<LayerImage> start(const QImage& image, std::optional<QSizeF> boardSize = std::nullopt) {
    if (boardSize) project->createBoard(*boardSize);
    layer = project->addImageLayer(image);
    project->setCurrentLayer(1);
    canvas = std::make_unique<ProjectCanvas>(project, kView);
    canvas->grabFrame();
    return layer;
  }

  const AffineTransform& view() const { return project->board()->affine(); }

  // Corners of the layer's pixel rectangle under a layer transform: top-left, top-right, bottom-right, bottom-left.
  static std::array<QPointF, 4> corners(const AffineTransform& t, QSizeF size) {
    const QRectF r(QPointF(0, 0), size);
    return {t.transform(r.topLeft()), t.transform(r.topRight()), t.transform(r.bottomRight()),
            t.transform(r.bottomLeft())};
  }
  std::array<QPointF, 4> viewCorners(const AffineTransform& t, QSizeF size) const {
    auto c = corners(t, size);
    for (QPointF& p : c) p = view().transform(p);
    return c;
  }

  static bool near(QPointF a, QPointF b, double tolerance = 1e-6) {
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
  }

  static QRectF boundsOf(const std::array<QPointF, 4>& c) {
    double l = c[0].x(), r = l, t = c[0].y(), b = t;
    for (const QPointF& p : c)
      l = std::min(l, p.x()), r = std::max(r, p.x()), t = std::min(t, p.y()), b = std::max(b, p.y());
    return QRectF(QPointF(l, t), QPointF(r, b));
  }

  // The blue channel of the ramp images: a value the editor's own colours do not use.
  static constexpr int kRampBlue = 77;
  // An opaque image with a smooth colour ramp, inside a transparent margin of `margin` pixels.
  static QImage rampImage(int w, int h, int margin = 0) {
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = margin; y < h - margin; ++y) {
      uchar* row = image.scanLine(y);
      for (int x = margin; x < w - margin; ++x) {
        row[x * 4 + 0] = uchar(255 * x / std::max(1, w - 1));
        row[x * 4 + 1] = uchar(255 * y / std::max(1, h - 1));
        row[x * 4 + 2] = uchar(kRampBlue);
        row[x * 4 + 3] = 255;
      }
    }
    return image;
  }

  static MoveEvent moveAt(QPointF pos, QPointF delta = {}) { return MoveEvent{{0, pos}, delta, delta}; }

  // One drag straight to the model: start, `steps` updates, end.
  static void dragOp(LayerOpt& op, QPointF from, QPointF to, int steps = 4) {
    op.onMoveStart(moveAt(from));
    QPointF last = from;
    for (int i = 1; i <= steps; ++i) {
      const QPointF p = from + (to - from) * i / steps;
      op.onMoveUpdate(moveAt(p, p - last));
      last = p;
    }
    op.onMoveEnd(moveAt(to));
  }

  int projectSteps() const { return int(project->unredoManager->records().size()); }

  std::shared_ptr<Project> project;
  std::shared_ptr<LayerImage> layer;
  std::unique_ptr<ProjectCanvas> canvas;
};
