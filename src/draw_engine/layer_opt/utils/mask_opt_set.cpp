/*
 * Stores mask steps in order and draws them with QPainter, each either directly or through an
 * intermediate patch. A stroke grows in curOpt through onMoveStart and onMoveUpdate, then
 * saveCurOpt moves it to the committed list by way of addMaskopt, which also raises the version
 * and records an undo command. The list sits in a shared Steps object that is handed to those
 * commands as well. Painting replays the committed steps and then curOpt, and paintTo chooses the
 * patch route for soft or layered steps.
 */
#include "draw_engine/layer_opt/utils/mask_opt_set.h"

#include <QPaintDevice>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "draw_engine/commands/mask_step_command.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/unredo_manager.h"

namespace {

// Indexed by the enum's value, so the order must match the declaration of MaskOptType. The
// enumerator auto_ is spelled "auto" here, and toMaskOptType searches the same table for the way
// back.
constexpr std::array<const char*, 10> kNames = {"erase", "recover", "reverse", "auto",     "shape",
                                                "lock",  "unlock",  "select",  "unSelect", "restore"};

// A path wins over an image when a step has both. Pen and brush are both set in each case, so
// nothing left on the painter adds an outline or a fill.
void drawShape(QPainter& canvas, const MaskOpt& opt) {
  if (opt.path) {
    if (opt.paint.strokeWidth > 0) {
      canvas.setPen(QPen(opt.paint.color, opt.paint.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      canvas.setBrush(Qt::NoBrush);
    } else {
      canvas.setPen(Qt::NoPen);
      canvas.setBrush(opt.paint.color);
    }
    canvas.drawPath(*opt.path);
  } else if (opt.image && !opt.image->isNull()) {
    // An image has its own colours, so only the alpha of the paint's colour counts, multiplied
    // into the opacity already on the canvas.
    canvas.setOpacity(canvas.opacity() * opt.paint.color.alphaF());
    canvas.drawImage(opt.rect, *opt.image, QRectF(QPointF(0, 0), opt.image->size()));
  }
}

QRectF localBounds(const MaskOpt& opt) {
  if (opt.path) {
    // A stroke reaches half its width to each side of the path; a filled path has no such margin.
    const double pad = std::max(0.0, opt.paint.strokeWidth) / 2;
    return opt.path->boundingRect().adjusted(-pad, -pad, pad, pad);
  }
  return opt.rect;
}

// Blurs a premultiplied patch whose colour is uniform, through its alpha only; a wide blur works on a copy
// shrunk by a whole factor, which its softness hides.
void blurUniformPatch(QImage& patch, double sigma, QColor color) {
  cv::Mat rgba = matOf(patch);
  cv::Mat alpha;
  cv::extractChannel(rgba, alpha, 3);
  // Sigma 12 gives shrink 4: the alpha is reduced to a quarter of each side, blurred with sigma 3
  // and enlarged again, which costs far less than the full blur. Up to sigma 6, or when a side is
  // shorter than two shrunken pixels, the blur runs at full size.
  const int shrink = sigma > 6 ? static_cast<int>(std::floor(sigma / 3)) : 1;
  if (shrink > 1 && alpha.cols >= 2 * shrink && alpha.rows >= 2 * shrink) {
    cv::Mat small;
    cv::resize(alpha, small, cv::Size(alpha.cols / shrink, alpha.rows / shrink), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(0, 0), sigma / shrink, sigma / shrink, cv::BORDER_CONSTANT);
    cv::resize(small, alpha, alpha.size(), 0, 0, cv::INTER_LINEAR);
  } else {
    cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
  }
  // Premultiplied: every channel is the colour times the blurred alpha.
  const QColor c = color.toRgb();
  const double base = std::max(1, c.alpha());
  const double r = c.red() / base, g = c.green() / base, b = c.blue() / base;
  for (int y = 0; y < rgba.rows; ++y) {
    uchar* px = rgba.ptr<uchar>(y);
    const uchar* a = alpha.ptr<uchar>(y);
    for (int x = 0; x < rgba.cols; ++x, px += 4) {
      px[0] = static_cast<uchar>(a[x] * r + 0.5);
      px[1] = static_cast<uchar>(a[x] * g + 0.5);
      px[2] = static_cast<uchar>(a[x] * b + 0.5);
      px[3] = a[x];
    }
  }
}

// Through a patch: the shape is drawn into a device-sized patch (blurred when soft), and the patch composited
// with the mode. The patch is limited to what the canvas can show.
void drawLayered(QPainter& canvas, const MaskOpt& opt, QPainter::CompositionMode mode) {
  const QTransform world = canvas.worldTransform();
  // The square root of the determinant is the mean scale of the transform, which turns sigma into
  // device pixels. At zoom 2 the determinant is 4, so a sigma of 3 becomes 6 and the pad 3 × 6 + 1
  // = 19.
  const double scale = std::sqrt(std::abs(world.determinant()));
  const bool soft = opt.paint.blurSigma > 0 && std::isfinite(opt.paint.blurSigma);
  const double sigma = soft ? opt.paint.blurSigma * (scale > 0 ? scale : 1) : 0;
  const double pad = soft ? std::ceil(3 * sigma) + 1 : 1;
  QRectF area = world.mapRect(localBounds(opt)).adjusted(-pad, -pad, pad, pad);
  // Cutting the area to the device and the clip bounds the patch's memory even at a high zoom. The
  // clip rectangle comes in logical coordinates, so it is mapped to device pixels first.
  if (const QPaintDevice* device = canvas.device()) area &= QRectF(0, 0, device->width(), device->height());
  if (canvas.hasClipping()) area &= world.mapRect(canvas.clipBoundingRect()).adjusted(-1, -1, 1, 1);
  const QRect patchRect = area.toAlignedRect();
  if (patchRect.isEmpty()) return;

  QImage patch = newPremultipliedRgba(patchRect.width(), patchRect.height());
  patch.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the blur reads and writes the patch's pixels
    // directly.
    QPainter p(&patch);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The canvas's own transform followed by a shift, so that the device pixel at patchRect's top
    // left lands on the patch's (0, 0).
    p.setTransform(world * QTransform::fromTranslate(-patchRect.left(), -patchRect.top()));
    drawShape(p, opt);
  }
  if (soft) {
    if (opt.image) {
      cv::Mat m = matOf(patch);
      cv::GaussianBlur(m, m, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    } else {
      blurUniformPatch(patch, sigma, opt.paint.color);
    }
  }

  canvas.save();
  // The patch is already in device pixels; with the transform still on, it would be scaled and
  // moved a second time.
  canvas.resetTransform();
  canvas.setCompositionMode(mode);
  canvas.drawImage(patchRect.topLeft(), patch);
  canvas.restore();
}

}  // namespace

QString maskOptTypeName(MaskOptType type) { return QString::fromLatin1(kNames.at(static_cast<size_t>(type))); }

QString toString(MaskOptType type) { return "MaskOptType." + maskOptTypeName(type); }

QPainter::CompositionMode maskOptToBlendMode(MaskOptType type) {
  switch (type) {
    case MaskOptType::select:
      return QPainter::CompositionMode_SourceOver;
    case MaskOptType::unSelect:
    case MaskOptType::restore:
      return QPainter::CompositionMode_DestinationOut;
    default:
      throw std::invalid_argument(("unsupport " + toString(type)).toStdString());
  }
}

MaskOptType toMaskOptType(const QString& valueName) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (valueName == QLatin1String(kNames[i])) return static_cast<MaskOptType>(i);
  }
  throw std::logic_error("No element");
}

void MaskOpt::paintTo(QPainter& canvas, std::optional<QPainter::CompositionMode> blendMode) const {
  if (!path && !(image && !image->isNull())) return;
  const QPainter::CompositionMode mode = blendMode.value_or(paint.blendMode);
  // An infinite or NaN sigma counts as no blur, here and in bounds().
  if (paint.layered || (paint.blurSigma > 0 && std::isfinite(paint.blurSigma))) {
    drawLayered(canvas, *this, mode);
    return;
  }
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  canvas.setCompositionMode(mode);
  drawShape(canvas, *this);
  canvas.restore();
}

struct MaskOptSet::Steps : MaskSteps {};

// A stroke 10 wide with sigma 2 is padded by 5 for half the width, 3 × 2 + 1 = 7 for the blur and
// 1 for antialiasing, 13 in all.
QRectF MaskOpt::bounds() const {
  if (!path && !(image && !image->isNull())) return {};
  const double soft = paint.blurSigma > 0 && std::isfinite(paint.blurSigma) ? std::ceil(3 * paint.blurSigma) + 1 : 0;
  // antialiased edges reach a pixel further
  const double pad = soft + 1;
  return localBounds(*this).adjusted(-pad, -pad, pad, pad);
}

MaskOptSet::MaskOptSet(std::shared_ptr<UnredoManager> unredo)
    : steps_(std::make_shared<Steps>()), unredo_(std::move(unredo)) {}

MaskOptSet::~MaskOptSet() = default;

const std::vector<std::shared_ptr<MaskOpt>>& MaskOptSet::opts() const { return steps_->opts; }

void MaskOptSet::onMoveStart(QPointF point) {
  if (!curOpt) return;
  if (!curOpt->path) curOpt->path.emplace();
  curOpt->path->moveTo(point);
}

void MaskOptSet::onMoveUpdate(QPointF point) {
  if (!curOpt) return;
  // An update without a preceding start begins the path at this point, so that no line is drawn
  // from the origin.
  if (!curOpt->path) {
    curOpt->path.emplace();
    curOpt->path->moveTo(point);
    return;
  }
  curOpt->path->lineTo(point);
}

void MaskOptSet::saveCurOpt() {
  if (!curOpt) return;
  auto opt = std::move(curOpt);
  curOpt.reset();
  addMaskopt(std::move(opt));
}

void MaskOptSet::addMaskopt(std::shared_ptr<MaskOpt> opt) {
  if (!opt) return;
  steps_->opts.push_back(opt);
  ++steps_->version;
  if (!unredo_) return;
  // The name is taken before opt is moved into the command below.
  const QString name = maskOptTypeName(opt->type);
  unredo_->add(std::make_shared<MaskStepCommand>(name, steps_, std::move(opt)));
}

void MaskOptSet::paint(QPainter& canvas) const {
  paintCommitted(canvas);
  if (curOpt) curOpt->paintTo(canvas);
}

quint64 MaskOptSet::version() const { return steps_->version; }

void MaskOptSet::paintCommitted(QPainter& canvas) const {
  const auto& opts = steps_->opts;
  size_t start = 0;
  // Walks back to the latest automatic mask; the steps before it are not drawn. With steps select,
  // auto_, erase, start is 1 and the select is skipped. Without one, start stays 0.
  for (size_t i = opts.size(); i-- > 0;) {
    if (opts[i]->type == MaskOptType::auto_) {
      start = i;
      break;
    }
  }
  for (size_t i = start; i < opts.size(); ++i) opts[i]->paintTo(canvas);
}

void MaskOptSet::clear() {
  steps_->opts.clear();
  // The version goes up rather than back to 0, so a number seen before the clear cannot match the
  // emptied list.
  ++steps_->version;
  curOpt.reset();
}

const std::shared_ptr<MaskOpt>& MaskOptSet::last() const {
  if (steps_->opts.empty()) throw std::out_of_range("no mask step");
  return steps_->opts.back();
}

bool MaskOptSet::isNotEmpty() const { return !steps_->opts.empty(); }
