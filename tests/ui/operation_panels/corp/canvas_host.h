#pragma once
// A bare editor canvas for widget tests: paints the project on every repaint request and feeds it the
// gestures that the detector reads from real mouse and wheel events.

#include <QPainter>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>

#include "document_env.h"
#include "draw_engine/layer_opt/utils/size_ration.h"
#include "draw_engine/project/project.h"
#include "manual_clock.h"
#include "test_support.h"
#include "texts/s.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/gesture_x_detector.h"
#include "ui/operation_panels/operation_panels.h"

class CanvasHost : public QWidget {
 public:
  CanvasHost(std::shared_ptr<Project> project, QSize size) : project_(std::move(project)), detector_(this) {
    resize(size);
    detector_.setClock(tapClock_);
    Project* p = project_.get();
    detector_.onTap = [p](const TapEvent& e) { return p->onTap(e); };
    detector_.onDoubleTap = [p](const TapEvent& e) { return p->onDoubleTap(e); };
    detector_.onMoveStart = [p](const MoveEvent& e) { return p->onMoveStart(e); };
    detector_.onMoveUpdate = [p](const MoveEvent& e) { return p->onMoveUpdate(e); };
    detector_.onMoveEnd = [p](const MoveEvent& e) { return p->onMoveEnd(e); };
    detector_.onScaleStart = [p](QPointF f, QPointF a, QPointF b) { return p->onScaleStart(f, a, b); };
    detector_.onScaleUpdate = [p](const ScaleEvent& e) { return p->onScaleUpdate(e); };
    detector_.onScaleEnd = [p] { return p->onScaleEnd(); };
    detector_.onWheelScrollEvent = [p](const PointerScrollEvent& e) { return p->onWheelScrollEvent(e); };
    repaintListener_ = project_->addRepaintListener([this] {
      ++repaints;
      update();
    });
    show();
  }

  // Paints one frame now, so that the project has its view size.
  QImage frame() {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    project_->paintToWidget(&painter, QSizeF(size()));
    return image;
  }

  // The first movement of a drag, in view pixels along x: it starts the move where the press was.
  static constexpr int kFirstStep = 1;

  // A mouse drag from `from` to `to`: a first small movement, then `steps` moves, as a user makes it.
  void drag(QPointF from, QPointF to, int steps = 8) {
    const QPoint start = from.toPoint();
    QTest::mousePress(this, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(this, start + QPoint(to.x() >= from.x() ? kFirstStep : -kFirstStep, 0));
    for (int i = 1; i <= steps; ++i) {
      const QPointF at = from + (to - from) * (double(i) / steps);
      QTest::mouseMove(this, at.toPoint());
    }
    QTest::mouseRelease(this, Qt::LeftButton, Qt::NoModifier, to.toPoint());
  }

  void click(QPointF at) {
    QTest::mouseClick(this, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    // Lets the double-tap window close, so that the next click is a tap of its own.
    tapClock_->advance(XGestureDetector::kDoubleTapMs + 1);
  }

  int repaints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    project_->paintToWidget(&painter, QSizeF(size()));
  }

 private:
  std::shared_ptr<Project> project_;
  std::shared_ptr<ManualClock> tapClock_ = std::make_shared<ManualClock>();
  XGestureDetector detector_;
  ListenerHandle repaintListener_;
};

// A project shown in a CanvasHost, and an operation entered through the project as the editor does.
class HostedOperationTest : public DocumentEnv {
 protected:
  static constexpr QSize kView{800, 600};

  // A new project with a board of `boardSize`, the texts in English; its layers go in before showProject().
  void newProject(QSizeF boardSize) {
    S::load(QStringLiteral("en"));
    project = Project::create();
    project->createBoard(boardSize);
  }
  // The project on a host canvas of kView, with its first frame painted.
  void showProject() {
    host = std::make_unique<CanvasHost>(project, kView);
    host->frame();
  }

  void TearDown() override {
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
    if (project->isInLayerOpt()) enterLayerOpt(*project, nullptr);
    host.reset();
    project.reset();
    DocumentEnv::TearDown();
  }

  template <typename Op>
  std::shared_ptr<Op> enterOpt() {
    enterLayerOpt(*project, Op::widgetData());
    host->frame();
    return std::dynamic_pointer_cast<Op>(project->layerOptNt.value());
  }

  std::shared_ptr<Project> project;
  std::unique_ptr<CanvasHost> host;
};

// Each side of `actual` within 1e-6 of the same side of `expected`.
inline void expectRect(const QRectF& actual, const QRectF& expected, const std::string& what = {}) {
  EXPECT_NEAR(actual.left(), expected.left(), 1e-6) << what;
  EXPECT_NEAR(actual.top(), expected.top(), 1e-6) << what;
  EXPECT_NEAR(actual.right(), expected.right(), 1e-6) << what;
  EXPECT_NEAR(actual.bottom(), expected.bottom(), 1e-6) << what;
}

// The preset of that name in `presets`, or null.
inline SizeRationPtr presetIn(const SizeRationList& presets, const QString& name) {
  for (const auto& r : presets)
    if (r->name == name) return r;
  return nullptr;
}
