// Speed of the reshape operation on a 12-megapixel layer: editor frames of an adjust drag (one warp step and one
// painted frame of the whole canvas), the whole mesh drawn alone at view size on the CPU and through OpenGL (with the
// read-back the painter-based canvas would need), and apply's full-size rendering.
#include <benchmark/benchmark.h>

#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QTemporaryDir>

#include "bench_support.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer_opt/reshape/layer_opt_reshape.h"
#include "draw_engine/layer_opt/reshape/mesh_raster.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "draw_engine/unredo_manager.h"
#include "run_task.h"
#include "storage/path_utils.h"

namespace {

// Times reshape at two depths. ReshapeScene enters the operation through a real project and paints
// the whole canvas, so a drag frame costs what the editor pays. MeshOnly drives a ReshapeCtrl
// directly, and its warped mesh is drawn by the painter, drawn by OpenGL with a read-back, or
// rendered by a job as apply does. Both view-size mesh runs place the image with fitted(), which
// keeps their work comparable. Setup stays outside the timed loops.
const QSize kView(1600, 1000);

struct ReshapeScene {
  // Declared first and so destroyed last: the folder outlives the project and the operation.
  QTemporaryDir dir;
  std::shared_ptr<Project> project;
  std::shared_ptr<LayerOptReshape> op;
  QImage frame{kView, QImage::Format_ARGB32_Premultiplied};

  ReshapeScene() {
    // Must precede the project's creation, so that the support path already points at the
    // temporary folder by then.
    setAppSupportPath(dir.path());
    project = runTask(createProjectWithImage(benchBigPhoto()));
    paint();
    project->setCurrentLayer(1);
    project->setLayerOpt(LayerOptReshape::widgetData());
    // The cast gives null if no operation or one of another type was entered, and the check below
    // stops the run rather than timing the wrong thing.
    op = std::dynamic_pointer_cast<LayerOptReshape>(project->layerOptNt.value());
    if (!op) throw std::runtime_error("reshape not entered");
    paint();
  }
  ~ReshapeScene() {
    // Leaves the operation while the project, the frame and the folder still exist, as members are
    // destroyed only after this body.
    if (project) project->setLayerOpt(nullptr);
  }
  void paint() {
    QPainter p(&frame);
    project->paintToWidget(&p, QSizeF(kView));
  }
};

// The mesh's view transform: the image fitted into the canvas less the margin.
QTransform fitted(QSize image) {
  // The smaller ratio lets both sides fit, with 12 pixels free at each edge of the tighter side. A
  // 4000 × 3000 image gives min(1576 / 4000, 976 / 3000) = 0.325, about 1301 × 976, placed at
  // (149, 12).
  const double s = std::min((kView.width() - 24.0) / image.width(), (kView.height() - 24.0) / image.height());
  QTransform t;
  // QTransform applies the later call to a point first, so the point is scaled and then moved;
  // with the calls swapped, the offset would be scaled too.
  t.translate((kView.width() - image.width() * s) / 2, (kView.height() - image.height() * s) / 2);
  t.scale(s, s);
  return t;
}

void BM_ReshapeDragFrame(benchmark::State& state) {
  ReshapeScene scene;
  const QPointF centre(kView.width() / 2.0, kView.height() / 2.0);
  MoveEvent e{{0, centre}, {}, {}};
  scene.project->onMoveStart(e);
  int i = 0;
  for (auto _ : state) {
    // Twenty steps of 3 pixels to the right, then twenty back: the pointer goes at most 60 pixels
    // from the centre, however many iterations run.
    const QPointF step(i % 40 < 20 ? 3 : -3, 0);
    e.localDelta = step;
    e.localPos += step;
    ++i;
    scene.project->onMoveUpdate(e);
    scene.paint();
    benchmark::DoNotOptimize(scene.frame.constBits());
  }
  // Ends the drag begun before the loop, outside the timing and before the scene leaves the
  // operation.
  scene.project->onMoveEnd(e);
}
BENCHMARK(BM_ReshapeDragFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The order of the members matters: history takes a and b, and ctrl takes image and history, so
// each must be initialised before its user.
struct MeshOnly {
  QImage image = benchBigPhoto();
  std::shared_ptr<Notifier<bool>> a = std::make_shared<Notifier<bool>>(false),
                                  b = std::make_shared<Notifier<bool>>(false);
  std::shared_ptr<UnredoManager> history = std::make_shared<UnredoManager>(a, b);
  std::shared_ptr<ReshapeCtrl> ctrl = std::make_shared<ReshapeCtrl>(image, history);
  // One drag warps the mesh, so the runs don't measure it in its untouched state.
  MeshOnly() { ctrl->onDrag(QPointF(2000, 1500), QPointF(2200, 1600), 600, 5); }
};

void BM_ReshapeMeshCpuView(benchmark::State& state) {
  MeshOnly m;
  QImage view(kView, QImage::Format_RGBA8888_Premultiplied);
  int i = 0;
  for (auto _ : state) {
    view.fill(Qt::transparent);
    QPainter p(&view);
    // a view moved by a pixel draws the whole mesh again
    p.setTransform(fitted(m.image.size()) * QTransform::fromTranslate(i++ % 2, 0));
    m.ctrl->paint(p);
    // The painter must be finished before the pixels are read and before the next iteration fills
    // the image.
    p.end();
    benchmark::DoNotOptimize(view.constBits());
  }
}
BENCHMARK(BM_ReshapeMeshCpuView)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

const char* kVertex = R"(
attribute vec2 position;
attribute vec2 texCoord;
uniform mat3 toClip;
uniform vec2 texScale;
varying vec2 uv;
void main() {
  vec3 p = toClip * vec3(position, 1.0);
  gl_Position = vec4(p.xy, 0.0, 1.0);
  uv = texCoord * texScale;
})";
const char* kFragment = R"(
uniform sampler2D image;
varying vec2 uv;
void main() { gl_FragColor = texture2D(image, uv); })";

// The same mesh through OpenGL into a framebuffer, read back into an image for the painter.
void BM_ReshapeMeshGlView(benchmark::State& state) {
  MeshOnly m;
  // Surface and context come before the OpenGL objects, so those are destroyed first, while their
  // context still exists and is current.
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) {
    state.SkipWithError("no OpenGL context on this display");
    return;
  }
  QOpenGLFunctions* gl = context.functions();
  QOpenGLFramebufferObject fbo(kView);
  QOpenGLShaderProgram program;
  program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex);
  program.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment);
  if (!program.link()) {
    state.SkipWithError("shader did not link");
    return;
  }
  QOpenGLTexture texture(m.image.convertToFormat(QImage::Format_RGBA8888));
  // The photo is drawn much smaller than its size, so minifying blends between mipmap levels; the
  // texture builds these from the image by default.
  texture.setMinMagFilters(QOpenGLTexture::LinearMipMapLinear, QOpenGLTexture::Linear);
  texture.setWrapMode(QOpenGLTexture::ClampToEdge);
  QOpenGLBuffer positions(QOpenGLBuffer::VertexBuffer), coords(QOpenGLBuffer::VertexBuffer),
      indices(QOpenGLBuffer::IndexBuffer);
  positions.create();
  // Only the positions are written again in each frame; texture coordinates and indices are
  // uploaded once.
  positions.setUsagePattern(QOpenGLBuffer::DynamicDraw);
  positions.bind();
  positions.allocate(m.ctrl->positions.data(), int(m.ctrl->positions.size() * sizeof(float)));
  coords.create();
  coords.bind();
  coords.allocate(m.ctrl->textureCoordinates.data(), int(m.ctrl->textureCoordinates.size() * sizeof(float)));
  indices.create();
  indices.bind();
  indices.allocate(m.ctrl->indices.data(), int(m.ctrl->indices.size() * sizeof(uint16_t)));
  // Next, view pixels go to clip space as x / 800 - 1 and 1 - y / 500: (0, 0) becomes (-1, 1) and
  // (1600, 1000) becomes (1, -1). The minus sign is there because OpenGL's y axis points up.
  const QTransform t = fitted(m.image.size());
  // image pixels to clip space of the view
  const QTransform clip = t * QTransform(2.0 / kView.width(), 0, 0, -2.0 / kView.height(), -1, 1);
  // QTransform multiplies row vectors and the shader column vectors, so the elements are passed
  // transposed: m31 and m32, the translation, end up in the last column.
  const QMatrix3x3 toClip(std::array<float, 9>{float(clip.m11()), float(clip.m21()), float(clip.m31()),
                                               float(clip.m12()), float(clip.m22()), float(clip.m32()), 0, 0, 1}
                              .data());
  for (auto _ : state) {
    fbo.bind();
    gl->glViewport(0, 0, kView.width(), kView.height());
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    program.bind();
    program.setUniformValue("toClip", toClip);
    program.setUniformValue("texScale", QVector2D(1.0f / m.image.width(), 1.0f / m.image.height()));
    program.setUniformValue("image", 0);
    texture.bind(0);
    positions.bind();
    // Uploads the positions as a drag step would, into the space allocated above; the mesh keeps
    // its size during the loop.
    positions.write(0, m.ctrl->positions.data(), int(m.ctrl->positions.size() * sizeof(float)));
    program.enableAttributeArray("position");
    // The attribute takes the vertex buffer bound at this moment, so positions must be bound here
    // and coords only afterwards.
    program.setAttributeBuffer("position", GL_FLOAT, 0, 2);
    coords.bind();
    program.enableAttributeArray("texCoord");
    program.setAttributeBuffer("texCoord", GL_FLOAT, 0, 2);
    indices.bind();
    // The null pointer is offset 0 in the bound index buffer, and the type must match the uint16_t
    // indices uploaded above.
    gl->glDrawElements(GL_TRIANGLE_STRIP, GLsizei(m.ctrl->indices.size()), GL_UNSIGNED_SHORT, nullptr);
    // Reading back waits for the drawing to finish, so the GPU's work falls within the timing;
    // false leaves the rows in OpenGL's bottom-up order.
    const QImage read = fbo.toImage(false);
    benchmark::DoNotOptimize(read.constBits());
  }
  // The renderer's name tells whether the times come from a graphics card or a software driver.
  state.SetLabel(reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER)));
}
BENCHMARK(BM_ReshapeMeshGlView)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_ReshapeApply(benchmark::State& state) {
  MeshOnly m;
  for (auto _ : state) {
    // Taking the job is timed together with its rendering; render is static and gets its input
    // through the job.
    ReshapeCtrl::RenderJob job = m.ctrl->renderJob();
    const QImage out = ReshapeCtrl::render(job);
    benchmark::DoNotOptimize(out.constBits());
  }
}
BENCHMARK(BM_ReshapeApply)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
