/*
 * Shows an ImageSaveParam as rows of segments and a slider and writes the user's choices straight
 * back into it. A click or key in SlidingSegmentedControl ends in choose(), whose callback runs
 * through SwitchBar to a lambda made in rebuild(); that lambda changes the record, calls onChanged
 * and queues another rebuild(). The slider takes a shorter path, through SlidingBar into the
 * record, with no rebuild. The rows are thrown away and made anew from the record, so lasting
 * state belongs in param_ and not in a row.
 */
#include "ui/export_image/image_save_param_setting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "plain_text/plain_label.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/focus_ring.h"
#include "ui/common/material_slider.h"
#include "ui/common/text_style.h"

namespace {

// Widest a segment is drawn; sizeHint() asks for only a third of it per label.
constexpr int kSegmentWidth = 300;
constexpr int kSegmentHeight = 36;
constexpr int kTrackPadding = 2;

QLabel* styledLabel(const QString& text, int px, QFont::Weight weight, QWidget* parent) {
  auto* label = new PlainLabel(text, parent);
  label->setFont(TextStyle{px, weight}.font());
  return label;
}

// Used for the first text and for later updates, so both are rounded alike.
QString qualityText(double value) { return QString::number(kExportQuality.whole(value)); }

}  // namespace

// The switch has no default case, so a value outside the four formats falls through to an empty
// text.
QString imageFormatDescription(ExportImageFormat format) {
  const S& s = S::current();
  switch (format) {
    case ExportImageFormat::PNG:
      return s.Lossless_quality_large_filesize;
    case ExportImageFormat::HEIF:
    case ExportImageFormat::WEBP:
      return s.High_quality_medium_filesize;
    case ExportImageFormat::JPEG:
      return s.Standard_quality_small_filesize_transparent_will_stored_as_white;
  }
  return {};
}

// With TabFocus a click does not move the keyboard focus here. The fixed height is 36 plus 2 above
// and below, 40 in all.
SlidingSegmentedControl::SlidingSegmentedControl(int selected, QStringList labels, std::function<void(int)> onChanged,
                                                 QWidget* parent)
    : QWidget(parent), selected_(selected), labels_(std::move(labels)), onChanged_(std::move(onChanged)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(kSegmentHeight + 2 * kTrackPadding);
  setFocusPolicy(Qt::TabFocus);
  markAsFocusRingControl(this);
}

// The selection is stored before the callback runs, so a listener that asks selected() gets the
// new index. The index is not compared with the old one: a click on the selected segment is
// reported again, while keyPressEvent() filters that case out itself.
void SlidingSegmentedControl::choose(int index) {
  selected_ = index;
  update();
  if (onChanged_) onChanged_(index);
}

void SlidingSegmentedControl::keyPressEvent(QKeyEvent* e) {
  const int n = static_cast<int>(labels_.size());
  int next = selected_;
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      next = selected_ - 1;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      next = selected_ + 1;
      break;
    case Qt::Key_Home:
      next = 0;
      break;
    case Qt::Key_End:
      next = n - 1;
      break;
    default:
      // The base class ignores the event, which lets Tab, shortcuts and the like reach the parent
      // widgets.
      QWidget::keyPressEvent(e);
      return;
  }
  e->accept();
  next = std::clamp(next, 0, n - 1);
  // The selection stops at the ends instead of wrapping: with three segments and the last one
  // selected, Right gives 3, which is clamped to 2, equals the selection and reports nothing.
  if (n > 0 && next != selected_) choose(next);
}

// Asks for 100 pixels per label, so three labels give 304 x 40. segmentRect() lets segments grow
// to three times that width when the layout offers more.
QSize SlidingSegmentedControl::sizeHint() const {
  return {static_cast<int>(labels_.size()) * kSegmentWidth / 3 + 2 * kTrackPadding, kSegmentHeight + 2 * kTrackPadding};
}

// Painting and hit testing both go through this, so what is drawn and what reacts cannot drift
// apart. With three labels and a width of 1004, inner is 1000, w is min(300, 333) = 300 and left
// is 2 + 100 / 2 = 52; at a width of 604, w is 200 and left is 2.
QRect SlidingSegmentedControl::segmentRect(int index) const {
  // At least 1, so that an empty label list does not divide by zero.
  const int n = std::max(1, static_cast<int>(labels_.size()));
  // segments at most 300 wide, centred in the track
  const int inner = width() - 2 * kTrackPadding;
  const int w = std::min(kSegmentWidth, inner / n);
  const int left = kTrackPadding + (inner - w * n) / 2;
  return {left + index * w, kTrackPadding, w, kSegmentHeight};
}

void SlidingSegmentedControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int n = static_cast<int>(labels_.size());
  if (n == 0) return;
  // The segments touch each other in one row, so joining the first and the last covers those
  // between. The track therefore hugs the segments and does not fill a wide widget.
  QRectF track = QRectF(segmentRect(0))
                     .united(segmentRect(n - 1))
                     .adjusted(-kTrackPadding, -kTrackPadding, kTrackPadding, kTrackPadding);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(128, 128, 128, 50));
  p.drawRoundedRect(track, 9, 9);
  // An index outside the labels simply leaves every segment unhighlighted.
  if (selected_ >= 0 && selected_ < n) {
    p.setBrush(AppTheme::colors().primary);
    p.drawRoundedRect(QRectF(segmentRect(selected_)), 7, 7);
  }
  p.setFont(TextStyle{18, QFont::Normal}.font());
  for (int i = 0; i < n; ++i) {
    // The pen has to be set again for the text, as NoPen was set for the shapes.
    p.setPen(i == selected_ ? AppTheme::colors().background : AppTheme::colors().onSurfaceVariant);
    p.drawText(segmentRect(i), Qt::AlignCenter, labels_.at(i));
  }
}

// The point of release alone decides the segment. A release in the padding or in the empty space
// beside centred segments hits none and changes nothing.
void SlidingSegmentedControl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  for (int i = 0; i < labels_.size(); ++i) {
    if (!segmentRect(i).contains(e->position().toPoint())) continue;
    choose(i);
    return;
  }
}

// The description is filled in here only and does not follow a later choice; the owner shows the
// new text by replacing the whole bar, as ImageSaveParamSetting::rebuild() does.
SwitchBar::SwitchBar(int current, std::vector<Choice> choices, const QString& title, std::function<void(int)> onChanged,
                     int margin, QWidget* parent)
    : QWidget(parent), current_(current), choices_(std::move(choices)) {
  auto* column = new QVBoxLayout(this);
  // No bottom margin: the top margin of the next row makes the gap.
  column->setContentsMargins(margin, margin, margin, 0);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  auto* titleLabel = styledLabel(title, 20, QFont::Bold, this);
  description_ =
      styledLabel(current_ >= 0 && current_ < int(choices_.size()) ? choices_[current_].description : QString(), 16,
                  QFont::Normal, this);
  description_->setObjectName(QStringLiteral("SwitchBarDescription"));
  description_->setWordWrap(true);
  description_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(titleLabel, 1);
  row->addWidget(description_, 2);
  column->addLayout(row);
  QStringList labels;
  for (const Choice& c : choices_) labels << c.label;
  segments_ = new SlidingSegmentedControl(
      current_, labels,
      [this, onChanged = std::move(onChanged)](int index) {
        // Updated before the owner is told, so current() already agrees with the reported index.
        current_ = index;
        if (onChanged) onChanged(index);
      },
      this);
  column->addWidget(segments_);
}

SlidingBar::SlidingBar(double value, const QString& title, const QString& lowText, const QString& highText, int margin,
                       std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(margin, margin, margin, 0);
  column->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->addWidget(styledLabel(title, 20, QFont::Bold, this));
  top->addStretch(1);
  valueLabel_ = styledLabel(qualityText(value), 16, QFont::Normal, this);
  valueLabel_->setObjectName(QStringLiteral("SlidingBarValue"));
  top->addWidget(valueLabel_);
  column->addLayout(top);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(styledLabel(lowText, 16, QFont::Normal, this));
  slider_ = new MaterialSlider(kExportQuality.toUnit(value), this);
  bottom->addWidget(slider_, 1);
  bottom->addWidget(styledLabel(highText, 16, QFont::Normal, this));
  column->addLayout(bottom);
  // Set after the slider is built, so its construction reports nothing. The position is turned
  // back into a quality first, and label, value() and listener then all get that same number.
  slider_->onChanged = [this, onChanged = std::move(onChanged)](double position) {
    value_ = kExportQuality.fromUnit(position);
    valueLabel_->setText(qualityText(value_));
    if (onChanged) onChanged(value_);
  };
}

// The record is held by reference and must outlive this widget. The offered formats are fetched
// once and stay the same through each rebuild.
ImageSaveParamSetting::ImageSaveParamSetting(ImageSaveParam& param, std::optional<QSizeF> sourceSize, int margin,
                                             QWidget* parent)
    : QWidget(parent), param_(param), sourceSize_(sourceSize), margin_(margin), formats_(offeredImageFormats()) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // a size choice kept from an earlier visit applies to this source
  if (sourceSize_) param_.size = sizeForFormat(param_.sizeFormat, *sourceSize_);
  rebuild();
}

void ImageSaveParamSetting::changed() {
  if (onChanged) onChanged();
}

// Drops every row and builds them again from the record. In the constructor's call the bars are
// still null, so no focus is restored.
void ImageSaveParamSetting::rebuild() {
  // the keyboard's place is kept in the rows that take the old ones' place
  const QWidget* focused = QApplication::focusWidget();
  const bool formatFocused = formatBar_ && focused == formatBar_->segments();
  const bool sizeFocused = sizeBar_ && focused == sizeBar_->segments();
  // takeAt() hands over the layout item but not its widget, so both are released separately; the
  // trailing spacing has no widget. deleteLater() leaves the old rows alive until control is back
  // in the event loop.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Cleared because the accessors would otherwise return rows about to be deleted, and the size
  // and quality rows are not always made again.
  formatBar_ = nullptr;
  sizeBar_ = nullptr;
  qualityBar_ = nullptr;

  const S& s = S::current();
  std::vector<SwitchBar::Choice> formatChoices;
  int formatIndex = 0;
  // Segment i stands for formats_[i]; the callback below relies on this to map the index back.
  for (size_t i = 0; i < formats_.size(); ++i) {
    formatChoices.push_back({enumName(formats_[i]), imageFormatDescription(formats_[i])});
    if (formats_[i] == param_.format) formatIndex = static_cast<int>(i);
  }
  formatBar_ = new SwitchBar(
      formatIndex, formatChoices, s.Format,
      [this](int index) {
        param_.format = formats_.at(index);
        // Listeners see the changed record while the old rows are still in place.
        changed();
        // the quality row comes and goes with the format; rebuilt once this press has been handled
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
      },
      margin_, this);
  formatBar_->setObjectName(QStringLiteral("FormatBar"));
  layout_->addWidget(formatBar_);

  if (sourceSize_) {
    std::vector<SwitchBar::Choice> sizeChoices;
    for (ImageSizeFormat f : kImageSizeFormats) {
      sizeChoices.push_back({sizeFormatName(f), getSizeString(sizeForFormat(f, *sourceSize_))});
    }
    // The enum value serves as the segment index, so the values of ImageSizeFormat must match the
    // positions in kImageSizeFormats.
    sizeBar_ = new SwitchBar(
        static_cast<int>(param_.sizeFormat), sizeChoices, s.imageSize,
        [this](int index) {
          param_.sizeFormat = kImageSizeFormats.at(index);
          param_.size = sizeForFormat(param_.sizeFormat, *sourceSize_);
          changed();
          // Queued because the segments whose callback is running belong to the row being
          // replaced. With this as context, Qt drops the call if the widget is destroyed first.
          QMetaObject::invokeMethod(
              this, [this] { rebuild(); }, Qt::QueuedConnection);
        },
        margin_, this);
    sizeBar_->setObjectName(QStringLiteral("SizeBar"));
    layout_->addWidget(sizeBar_);
  }

  // PNG gets no quality row, but the record keeps its quality, which shows again when another
  // format is chosen.
  if (param_.format != ExportImageFormat::PNG) {
    qualityBar_ = new SlidingBar(
        param_.quality, s.imageQuality, s.fileSmaller, s.imageClearer, margin_,
        [this](double v) {
          // No rebuild here: it would replace the slider while it is being dragged.
          param_.quality = v;
          changed();
        },
        this);
    qualityBar_->setObjectName(QStringLiteral("QualityBar"));
    layout_->addWidget(qualityBar_);
  }
  layout_->addSpacing(20);
  // shown now, not on the next turn, so that they can take the focus
  auto refocus = [](SwitchBar* bar) {
    bar->show();
    bar->segments()->setFocus(Qt::TabFocusReason);
  };
  if (formatFocused) refocus(formatBar_);
  if (sizeFocused && sizeBar_) refocus(sizeBar_);
}
