/*
 * Edits a shared map of brush values through sliders and shows the resulting brush as a dot during
 * a drag. The drag's start blurs a grab of the window and lays a DotPreview over it; each change
 * writes the map and bumps repaintNt, on which the preview redraws from the same map; the end
 * removes the preview and calls onChangeEnd. A tap on a slider's button only changes which slider
 * is open.
 */
#include "ui/operation_panels/paint_dot_adjust/paint_dot_normal_adjust_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "draw_engine/layer_opt/utils/image_mat.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/slider_with_button.h"
#include "ui/icons/icon_glyph.h"

namespace {

IconGlyph iconOf(PaintDotSelectMode key) {
  switch (key) {
    case PaintDotSelectMode::blur:
      return IconGlyph::material(QStringLiteral("blur_circular"));
    case PaintDotSelectMode::opacity:
      return IconGlyph::material(QStringLiteral("blur_on"));
    default:
      return IconGlyph::material(QStringLiteral("radio_button_checked"));
  }
}

// What lies behind a rectangle of the window, blurred with sigma 10 and clamped edges.
QImage blurredBackdrop(QWidget* window, const QRect& rect) {
  if (!window || rect.isEmpty()) return {};
  // Premultiplied, so that the blur does not bleed the hidden colour of transparent pixels into
  // their neighbours.
  QImage grabbed = window->grab(rect).toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (grabbed.isNull()) return {};
  cv::Mat m = matOf(grabbed);
  // A zero kernel size makes OpenCV derive it from sigma. The blur works in place on m, which has
  // to share its pixels with the returned image.
  cv::GaussianBlur(m, m, cv::Size(0, 0), 10, 10, cv::BORDER_REPLICATE);
  return grabbed;
}

}  // namespace

QString paintDotTitle(PaintDotSelectMode key) {
  const S& s = S::current();
  switch (key) {
    case PaintDotSelectMode::size:
      return s.Size;
    case PaintDotSelectMode::blur:
      return s.Blur;
    case PaintDotSelectMode::opacity:
      return s.Opacity;
    case PaintDotSelectMode::none:
      break;
  }
  return {};
}

DotPreview::DotPreview(std::shared_ptr<PaintValues> values, std::shared_ptr<Notifier<int>> repaintNt,
                       PaintDotSelectMode selectMode, QImage backdrop, QWidget* parent)
    : QWidget(parent),
      values_(std::move(values)),
      repaintNt_(std::move(repaintNt)),
      selectMode_(selectMode),
      backdrop_(std::move(backdrop)) {
  setObjectName(QStringLiteral("DotPreview"));
  // The box lies over the window while the drag goes on and must not catch its mouse events.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(kWidth, kHeight);
  listener_ = repaintNt_->addListener([this] { update(); });
}

QString DotPreview::caption() const {
  const auto it = values_->find(selectMode_);
  // A missing value reads as 0. Rounding matters: 0.29 * 100 is slightly below 29 in floating
  // point, and a plain cast would show 28.
  const int percent = it == values_->end() ? 0 : static_cast<int>(std::lround(it->second * 100));
  return paintDotSelectModeName(selectMode_) + QStringLiteral(": ") + QString::number(percent);
}

void DotPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 10, 10);
  p.setClipPath(box);
  if (!backdrop_.isNull()) p.drawImage(rect(), backdrop_);
  // Black at alpha 131 of 255, about half, keeps the light caption readable on a bright backdrop.
  p.fillRect(rect(), QColor::fromRgba(0x83000000));

  // The dot: a stroke too short to see with round caps at the canvas centre, softened and faded by the other values
  // (a stroke of no length at all draws nothing).
  const MaskPaint paint = getPaintByParams(*values_, AppTheme::colors().primary, 1.0);
  // The dot gets a transparent 144 × 144 layer of its own; the 24 pixels left below it hold the
  // caption.
  QImage dot(kWidth, kWidth, QImage::Format_RGBA8888_Premultiplied);
  dot.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the image is drawn into the box.
    QPainter d(&dot);
    MaskOpt opt;
    opt.paint = paint;
    QPainterPath path(QPointF(kWidth / 2.0, kWidth / 2.0));
    path.lineTo(QPointF(kWidth / 2.0 + 0.01, kWidth / 2.0));
    opt.path = path;
    opt.paintTo(d);
  }
  p.drawImage(QPointF(0, 0), dot);

  QFont font = AppTheme::font(20, QFont::Bold);
  p.setFont(font);
  p.setPen(QColor::fromRgba(0xE1FFFFFF));
  p.drawText(QRectF(0, kWidth, kWidth, kHeight - kWidth), Qt::AlignCenter, caption());
}

PaintDotNormalAdjustBar::PaintDotNormalAdjustBar(std::shared_ptr<PaintValues> values, std::function<void()> onChangeEnd,
                                                 QWidget* parent)
    : QWidget(parent), values_(std::move(values)), onChangeEnd_(std::move(onChangeEnd)) {
  setObjectName(QStringLiteral("PaintDotNormalAdjustBar"));
  setFixedHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(8);
  row->addStretch(1);
  // The value lookups here and in rebuild() use at(), which throws for a missing key, so these
  // keys must stay in the map while the bar lives.
  for (PaintDotSelectMode key : paintValueKeys(*values_)) {
    auto* view = new SliderWithButton(
        paintDotTitle(key), key == selectMode_, iconOf(key), [this, key] { onBtnClick(key); },
        [this, key](double v) { onValueChange(key, v); }, [this](double) { onValueChangeStart(); },
        [this](double) { onValueChangeEnd(); }, paintParamOf(key).toUnit(values_->at(key)), this);
    view->setObjectName(QStringLiteral("BrushSlider_") + paintDotSelectModeName(key));
    row->addWidget(view, 0, Qt::AlignVCenter);
    entries_.emplace_back(key, view);
  }
  row->addStretch(1);
}

PaintDotNormalAdjustBar::~PaintDotNormalAdjustBar() {
  // The preview is a child of the window, not of this bar, so it would stay on screen if the bar
  // went away during a drag. The QPointer is null if the window deleted it first.
  if (preview_) preview_->deleteLater();
}

SliderWithButton* PaintDotNormalAdjustBar::entry(PaintDotSelectMode key) const {
  for (const auto& [k, view] : entries_)
    if (k == key) return view;
  return nullptr;
}

void PaintDotNormalAdjustBar::rebuild() {
  for (const auto& [key, view] : entries_) {
    view->setExpanded(key == selectMode_);
    view->setValue(paintParamOf(key).toUnit(values_->at(key)));
  }
}

void PaintDotNormalAdjustBar::onBtnClick(PaintDotSelectMode key) {
  // The bar starts with size open, so a first tap on size gives none and shuts it, while a tap on
  // blur moves the open state there.
  selectMode_ = selectMode_ == key ? PaintDotSelectMode::none : key;
  rebuild();
}

void PaintDotNormalAdjustBar::onValueChange(PaintDotSelectMode key, double value) {
  (*values_)[key] = paintParamOf(key).fromUnit(value);
  // The count itself carries no meaning; it goes up so that each set is a change the preview hears
  // of.
  repaintNt_->set(repaintNt_->value() + 1);
  rebuild();
}

void PaintDotNormalAdjustBar::onValueChangeStart() { createOverlayEntry(); }

void PaintDotNormalAdjustBar::onValueChangeEnd() {
  if (preview_) {
    // Hidden at once, since deleteLater() acts only when control returns to the event loop.
    preview_->hide();
    preview_->deleteLater();
    preview_ = nullptr;
  }
  if (onChangeEnd_) onChangeEnd_();
}

void PaintDotNormalAdjustBar::createOverlayEntry() {
  // A preview left from a start without an end has to be hidden before the grab below, or it would
  // be blurred into the new backdrop.
  if (preview_) {
    preview_->hide();
    preview_->deleteLater();
  }
  QWidget* top = window();
  // Both offsets use kWidth, which centres the dot and lets the caption hang below. In a 1000 ×
  // 800 window the box starts at (428, 328), and the dot's centre is at (500, 400).
  const QRect place((top->width() - DotPreview::kWidth) / 2, (top->height() - DotPreview::kWidth) / 2,
                    DotPreview::kWidth, DotPreview::kHeight);
  ++grabs_;
  // The grab is taken as an argument, before the new box exists, so the box cannot appear in its
  // own backdrop.
  preview_ = new DotPreview(values_, repaintNt_, selectMode_, blurredBackdrop(top, place), top);
  preview_->move(place.topLeft());
  preview_->show();
  preview_->raise();
}

void PaintDotNormalAdjustBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(255, 255, 255, 179));
}
