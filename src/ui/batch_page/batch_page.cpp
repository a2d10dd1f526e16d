/*
 * Shows the batch job: a grid of its pending or processed files, the save folder, the image format
 * and two tabs. The job owns the lists and counts; when a count changes, a listener refreshes the
 * bubbles and rebuilds the grid if that tab is showing. Cells follow their own file's state and
 * load thumbnails on a separate pool. Actions that wait for a dialog or a check hold the page in a
 * QPointer and test it before using it again, since the page may be gone by then.
 */
#include "ui/batch_page/batch_page.h"

#include <QCoroFuture>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "plain_text/plain_label.h"
#include "platform/file_dialogs.h"
#include "storage/read_write_permissions.h"
#include "texts/s.h"
#include "threads/pool.h"
#include "ui/common/app_theme.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bubble_tips.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/max_extent_grid_layout.h"
#include "ui/common/pickers.h"
#include "ui/common/progress_spinner.h"
#include "ui/common/report.h"
#include "ui/common/round_button.h"
#include "ui/common/toast.h"
#include "ui/export_image/image_save_param_setting.h"
#include "ui/icons/icon_glyph.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"
#include "utils/utils.h"

namespace {

// Keeps a sheet along the bottom of its host window, whatever its rows: it grows upward and never beyond the
// host (nor the screen's free area).
class BottomSheetPlacer : public QObject {
 public:
  // The sheet is the parent, so the placer goes away with it and needs no other owner.
  BottomSheetPlacer(QWidget* sheet, QWidget* host) : QObject(sheet), sheet_(sheet), host_(host) {
    sheet->installEventFilter(this);
    host->installEventFilter(this);
    place();
  }

  // Resizing the sheet here raises Resize, which queues another place(). That settles by itself,
  // because setting the same geometry again raises no event.
  void place() {
    if (!sheet_ || !host_ || placing_) return;
    placing_ = true;
    QRect area(host_->mapToGlobal(QPoint(0, 0)), host_->size());
    // A host lying wholly outside the free area keeps its own rectangle, since the intersection
    // would be empty.
    if (const QScreen* screen = host_->screen()) {
      const QRect free = screen->availableGeometry();
      if (free.intersects(area)) area = area.intersected(free);
    }
    sheet_->setFixedWidth(area.width());
    sheet_->setMaximumHeight(area.height());
    // heightForWidth gives -1 when no row's height depends on its width; the size hint serves
    // then. Either way the host's height is the limit.
    const int h =
        std::min(area.height(), sheet_->heightForWidth(area.width()) > 0 ? sheet_->heightForWidth(area.width())
                                                                         : sheet_->sizeHint().height());
    sheet_->resize(area.width(), h);
    // QRect::bottom() is the last row inside, hence the + 1. A host from 100 with height 600 has
    // bottom 699; a sheet of 250 goes to 450 and fills 450 to 699.
    sheet_->move(area.left(), area.bottom() + 1 - h);
    placing_ = false;
  }

 protected:
  // The host's moves count too, because the sheet is a window of its own and doesn't follow.
  // Events are only watched and still reach their widgets.
  bool eventFilter(QObject* o, QEvent* e) override {
    const bool fromSheet = o == sheet_ && (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize);
    const bool fromHost = o == host_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move);
    if (fromSheet || fromHost) {
      // after the layout has taken its new size
      QMetaObject::invokeMethod(
          this, [this] { place(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(o, e);
  }

 private:
  // Weak pointers, because a queued place() may run while one of the two windows is going away.
  QPointer<QWidget> sheet_;
  QPointer<QWidget> host_;
  bool placing_ = false;
};

// The cell height in logical pixels, also passed to the grid as a cell's largest width.
constexpr int kCell = 120;
constexpr int kInset = 8;

// Thumbnails of the cells, decoded once per file at cell size.
QHash<QString, QImage>& thumbCache() {
  static QHash<QString, QImage> cache;
  return cache;
}

// A reader that can't scale while it decodes (PNG, WEBP...) decodes the whole picture first: one of more than
// this many pixels gets no thumbnail, so that a grid of large pictures never holds gigabytes at once.
constexpr qint64 kThumbFullDecodePixels = 64'000'000;

// The cells' thumbnails have threads of their own: a reader stuck on a damaged file holds up neither the batch's
// decodes nor the program's other file work, and leaving never waits for one.
QThreadPool& thumbnailPool() {
  static QThreadPool& pool = tenvo::lastingPool(2);
  return pool;
}

// Runs on a pool thread, so it touches neither widgets nor the cache. A null image means no
// thumbnail: a failed header, a picture too large to decode whole, or a failed read.
QImage readThumbnail(const QString& path, int side) {
  QImageReader reader(path);
  // The turn is applied after scaling; as both sides have the same limit, a picture lying on its
  // side still fits.
  reader.setAutoTransform(true);
  QByteArray head;
  if (QFile file(path); file.open(QIODevice::ReadOnly)) head = file.read(64 * 1024);
  const PictureRead header = fitPictureReader(reader, head, std::nullopt, std::nullopt);
  if (header.failure != PictureFailure::none) return {};
  // A very flat picture would scale to nothing: 5000 x 10 into 208 gives a height of 0.4, which is
  // raised to 1 pixel.
  if (const QSize size = header.declaredSize; size.isValid()) {
    const bool scales = reader.supportsOption(QImageIOHandler::ScaledSize);
    // The product is taken in 64 bits, since large sides overflow an int. 8000 x 8000 is exactly
    // the limit and passes; 10000 x 8000 doesn't.
    if (!scales && qint64(size.width()) * size.height() > kThumbFullDecodePixels) return {};
    // the cell's size, small pictures included
    reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  return reader.read();
}

QWidget* whiteBox(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("BatchWhiteBox"));
  box->setAttribute(Qt::WA_StyledBackground);
  // The selector by object name keeps the white rounded background off the widgets inside the box.
  box->setStyleSheet(QStringLiteral("#BatchWhiteBox { background: white; border-radius: 10px; }"));
  return box;
}

QLabel* rowText(QWidget* parent) {
  auto* label = new PlainLabel(parent);
  label->setFont(AppTheme::font(18));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::colors().primary.name()));
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The cross and the spinner must exist before the first applyState(), which shows or hides both.
ImageItem::ImageItem(ImageProcessFilePtr file, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), file_(std::move(file)) {
  setFixedHeight(kCell);
  setMinimumWidth(kCell);
  setPlainToolTip(this,
                  file_->failed() ? file_->failureText() : QFileInfo(file_->fpath.value_or(QString())).fileName());
  auto* remove = new QToolButton(this);
  remove->setObjectName(QStringLiteral("ImageItemRemove"));
  remove->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(QStringLiteral("close")), 16, Qt::white, 2.0)));
  remove->setIconSize(QSize(16, 16));
  remove->setFixedSize(24, 24);
  remove->setCursor(Qt::PointingHandCursor);
  remove->setStyleSheet(
      QStringLiteral("QToolButton { background: rgba(90,90,90,150); border: none; border-radius: 12px; }"));
  connect(remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
    if (onRemove) onRemove();
  });
  remove_ = remove;
  spinner_ = new ProgressSpinner(4, this);
  spinner_->setFixedSize(36, 36);
  stateListener_ = file_->state.addListener([this] { applyState(); });
  // Called once by hand for the state the file already has; the listener serves later changes.
  applyState();
  // Nobody waits for the load, so the cell appears at once and the thumbnail follows when it is
  // ready.
  detach(loadThumbnail());
}

// The cross shows only while the file is pending and the spinner only while it is processed; a
// finished or failed file has neither.
void ImageItem::applyState() {
  const ImageProcessState state = file_->state.value();
  remove_->setVisible(state == ImageProcessState::pending);
  spinner_->setVisible(state == ImageProcessState::processing);
  update();
}

QCoro::Task<void> ImageItem::loadThumbnail() {
  const QString path = file_->fpath.value_or(QString());
  if (path.isEmpty()) co_return;
  // This path needs no update(): it runs inside the constructor, before the cell is first painted.
  if (auto it = thumbCache().constFind(path); it != thumbCache().constEnd()) {
    thumb_ = *it;
    thumbDone_ = true;
    co_return;
  }
  QPointer<ImageItem> self(this);
  // Twice the cell's inner side, (120 - 16) * 2 = 208, so that the picture stays sharp on a screen
  // scaled to 200%.
  const int side = (kCell - 2 * kInset) * 2;
  // The task takes copies of the path and the side and never the cell, which may be deleted while
  // the file is read.
  auto thumbRead = tenvo::runOn(thumbnailPool(), [path, side] { return readThumbnail(path, side); });
  const QImage image = co_await std::move(thumbRead);
  // a cell of a file that isn't a picture stays without one; the next visit asks again
  if (!image.isNull()) thumbCache().insert(path, image);
  // The image is cached before this test, so a read that outlives its cell, say after a change of
  // tab, still serves the next one.
  if (!self) co_return;
  self->thumb_ = image;
  // Set for a null image too; that is how the painting tells a file without a thumbnail from one
  // still loading.
  self->thumbDone_ = true;
  self->update();
}

// Painted from back to front: shadow, card, picture or file name, the grey veil while processing,
// then the failure text over everything.
void ImageItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  // The 4 pixels left free at the bottom hold the shadow, which lies 3 pixels below the card.
  const QRectF card = QRectF(rect()).adjusted(2, 1, -2, -4);
  // a soft shadow below the card
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 30));
  p.drawRoundedRect(card.translated(0, 3), 10, 10);
  QPainterPath clip;
  clip.addRoundedRect(card, 10, 10);
  // The clip comes after the shadow, which would otherwise be cut away, and keeps the later layers
  // inside the rounded corners.
  p.setClipPath(clip);
  p.fillRect(card, Qt::white);
  const QRectF inner = card.adjusted(kInset, kInset, -kInset, -kInset);
  const QString name = QFileInfo(file_->fpath.value_or(QString())).fileName();
  if (!thumb_.isNull()) {
    QSizeF s = QSizeF(thumb_.size()).scaled(inner.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), s);
    target.moveCenter(inner.center());
    // a cut-out's transparent parts show as such, not as the white card
    if (const auto& tile = transtiledShader(); tile && thumb_.hasAlphaChannel()) p.fillRect(target, *tile);
    p.drawImage(target, thumb_);
  } else if (!file_->failed() && thumbDone_) {
    // no thumbnail (too large to preview, or not a picture): the file's name stands in for it
    const QColor grey = AppTheme::colors().onSurfaceVariant;
    paintIconGlyph(p, QRectF(card.center().x() - 18, card.top() + 22, 36, 36),
                   IconGlyph::material(QStringLiteral("broken_image")), grey);
    p.setPen(grey);
    p.setFont(AppTheme::font(12));
    const QRectF line = card.adjusted(6, 66, -6, -6);
    p.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
               p.fontMetrics().elidedText(name, Qt::ElideMiddle, int(line.width())));
  }
  const ImageProcessState state = file_->state.value();
  if (state == ImageProcessState::processing) p.fillRect(card, QColor(240, 240, 240, 170));
  if (file_->failed()) {
    const QColor red(0xd3, 0x2f, 0x2f);
    // With a thumbnail the white is slightly transparent, so the picture still shines through
    // behind the reason; without one it is solid.
    p.fillRect(card, QColor(255, 255, 255, thumb_.isNull() ? 255 : 210));
    paintIconGlyph(p, QRectF(card.center().x() - 12, card.top() + 6, 24, 24),
                   IconGlyph::material(QStringLiteral("error")), red);
    p.setPen(red);
    p.setFont(AppTheme::font(12, QFont::Bold));
    const QRectF nameLine = card.adjusted(5, 32, -5, -6);
    p.drawText(nameLine, Qt::AlignHCenter | Qt::AlignTop,
               p.fontMetrics().elidedText(name, Qt::ElideMiddle, int(nameLine.width())));
    p.setPen(AppTheme::colors().onSurface);
    p.setFont(AppTheme::font(11));
    // These margins take 10 from the card's width and 54 from its height; failureLines() measures
    // with the same numbers, so change both together.
    const QRectF reason = card.adjusted(5, 50, -5, -4);
    const QStringList lines = failureLines();
    const qreal step = QFontMetricsF(AppTheme::font(11)).lineSpacing();
    for (int i = 0; i < lines.size(); ++i)
      p.drawText(QRectF(reason.left(), reason.top() + i * step, reason.width(), step), Qt::AlignHCenter | Qt::AlignTop,
                 lines[i]);
  }
}

// Breaks the failure text into lines that fit the card. It measures with the font paintEvent()
// draws in, so the result holds for the current cell size. An empty text gives no lines.
QStringList ImageItem::failureLines() const {
  const QFont font = AppTheme::font(11);
  const QFontMetricsF metrics(font);
  const QRectF card = QRectF(rect()).adjusted(2, 1, -2, -4);
  const qreal width = card.width() - 10;
  // A cell 120 high has a card of 115, which leaves 61 for the text; at a line spacing of 14 that
  // is 4 lines. At least one line is kept however low the cell is.
  const int room = std::max(1, int((card.height() - 54) / metrics.lineSpacing()));
  // pieces between line-break opportunities: words, or single characters in scripts written without spaces
  QStringList pieces;
  const QString& text = file_->failure;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
  // toNextBoundary() returns -1 past the end, which ends the loop.
  for (qsizetype from = 0, to = finder.toNextBoundary(); to > 0; from = to, to = finder.toNextBoundary())
    pieces << text.mid(from, to - from);
  const QString ellipsis(QChar(0x2026));
  // Measured without the outer spaces, so a space at the end of a line never pushes a word to the
  // next.
  auto fits = [&](const QString& l) { return metrics.horizontalAdvance(l.trimmed()) <= width; };
  // whole pieces to a line; when pieces are left over, the last line ends in an ellipsis, cut between pieces
  QStringList lines;
  QString line;
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    // An empty line takes its piece whatever the width, so the loop always moves on; a piece that
    // is too wide is shortened at the end.
    if (line.isEmpty() || fits(line + pieces[i])) {
      line += pieces[i];
      continue;
    }
    lines << line;
    line = pieces[i];
    // Reached only with a piece left over. With room for 2 lines and three words that each fill
    // one, the third finds both lines taken, the second gets the ellipsis and the third is
    // dropped. Two words would end the loop normally, without an ellipsis.
    if (lines.size() == room) {
      // Cleared so that the piece left over isn't added as one more line after the loop.
      line.clear();
      QString last = lines.back();
      QStringList kept;
      QTextBoundaryFinder within(QTextBoundaryFinder::Line, last);
      for (qsizetype from = 0, to = within.toNextBoundary(); to > 0; from = to, to = within.toNextBoundary())
        kept << last.mid(from, to - from);
      while (!kept.isEmpty() && !fits(kept.join(QString()) + ellipsis)) kept.removeLast();
      lines.back() = kept.join(QString()).trimmed() + ellipsis;
      break;
    }
  }
  if (!line.isEmpty()) lines << line;
  for (QString& l : lines) {
    l = l.trimmed();
    // a single piece wider than the card is elided, not cut
    if (metrics.horizontalAdvance(l) > width) l = metrics.elidedText(l, Qt::ElideRight, width);
  }
  return lines;
}

void ImageItem::resizeEvent(QResizeEvent*) {
  // The cross sits 4 pixels inside the card's right edge, which is itself 2 inside the cell: in a
  // cell 120 wide it starts at 120 - 6 - 24 = 90.
  remove_->move(width() - 2 - 4 - remove_->width(), 5);
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

BatchPage::BatchPage(QWidget* parent) : QWidget(parent), job_(BatchProject::create()) {
  setObjectName(QStringLiteral("BatchPage"));
  QVBoxLayout* column = pageColumn(this);
  const S& s = S::current();
  topBar_ = new PageTopBar(
      QStringLiteral("arrow_back"), s.batchCutout, 18,
      [this] {
        if (Navigator* nav = navigatorOfPage(this)) detach(nav->maybePop());
      },
      this);
  leaveOnEscape(static_cast<PageTopBar*>(topBar_), this);
  column->addWidget(topBar_);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 8, 8, 8);
  body->setSpacing(8);
  auto* listBox = whiteBox(this);
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->setContentsMargins(8, 8, 8, 8);
  scroll_ = new QScrollArea(listBox);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  gridHost_ = new QWidget;
  gridHost_->setObjectName(QStringLiteral("BatchGrid"));
  gridHost_->setStyleSheet(QStringLiteral("#BatchGrid { background: white; }"));
  grid_ = new MaxExtentGridLayout(CustomSliverGridDelegateWithMaxCrossAxisExtent(kCell, 8, 8, 1, kCell), gridHost_);
  auto* gridColumn = new QWidget;
  auto* gc = new QVBoxLayout(gridColumn);
  gc->setContentsMargins(0, 0, 0, 0);
  gc->addWidget(gridHost_);
  // The stretch takes the spare height, so a few cells stay at the top instead of being spread
  // over the view.
  gc->addStretch(1);
  scroll_->setWidget(gridColumn);
  listLayout->addWidget(scroll_);
  body->addWidget(listBox, 1);

  action_ = new RoundButton({}, this);
  action_->setObjectName(QStringLiteral("BatchActionButton"));
  body->addWidget(action_);

  auto* dirBox = whiteBox(this);
  auto* dirRow = new QHBoxLayout(dirBox);
  dirRow->setContentsMargins(8, 8, 8, 8);
  dirLabel_ = rowText(dirBox);
  dirLabel_->setObjectName(QStringLiteral("BatchDirectoryLabel"));
  dirRow->addWidget(dirLabel_, 1);
  dirButton_ = new RoundButton(
      {.text = s.selectDirectory, .onPressed = [this] { detach(onSelectDirectory()); }, .radius = 4}, dirBox);
  dirButton_->setObjectName(QStringLiteral("BatchDirectoryButton"));
  // the button keeps its whole label; the folder text wraps instead
  dirButton_->setMinimumWidth(dirButton_->sizeHint().width());
  dirRow->addWidget(dirButton_);
  body->addWidget(dirBox);

  auto* formatBox = whiteBox(this);
  auto* formatRow = new QHBoxLayout(formatBox);
  formatRow->setContentsMargins(8, 8, 8, 8);
  formatLabel_ = rowText(formatBox);
  formatLabel_->setObjectName(QStringLiteral("BatchFormatLabel"));
  formatRow->addWidget(formatLabel_, 1);
  settingButton_ = new RoundButton({.text = s.setting, .onPressed = [this] { onSetting(); }, .radius = 4}, formatBox);
  settingButton_->setObjectName(QStringLiteral("BatchSettingButton"));
  settingButton_->setMinimumWidth(settingButton_->sizeHint().width());
  formatRow->addWidget(settingButton_);
  body->addWidget(formatBox);
  column->addLayout(body, 1);

  // the tab bar
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("BatchBottomBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral("#BatchBottomBar { background: white; }"));
  bar->setFixedHeight(76);
  barRow_ = new QHBoxLayout(bar);
  barRow_->setContentsMargins(0, 0, 0, 0);
  barRow_->setSpacing(0);
  column->addWidget(bar);

  // The bubbles show both counts and are refreshed either way, but the grid is rebuilt only when
  // its own tab is showing.
  pendingListener_ = job_->pendingCount.addListener([this] {
    refreshCounters();
    if (tab_ == BatchListType::pending) rebuildGrid();
  });
  processedListener_ = job_->processedCount.addListener([this] {
    refreshCounters();
    if (tab_ == BatchListType::processed) rebuildGrid();
  });
  QPointer<BatchPage> self(this);
  // Both callbacks hold the page weakly, because the job may still be finishing a file after the
  // page has closed. A run without failures says nothing.
  job_->onRunEnded = [self](int failed) {
    if (!self || failed <= 0) return;
    const S& s = S::current();
    reportFailure(failed == 1 ? s.batchFailedOne : s.batchFailedCount.arg(failed), ReportForm::toast,
                  std::chrono::milliseconds(4000));
  };
  job_->onStopped = [self](std::exception_ptr error) {
    if (self) reportFailure(error);
  };
  // Comes after the bar, the action button and the grid are made, since setTab() fills all three.
  setTab(BatchListType::pending);
  refreshDirectory();
  refreshFormat();
  refreshCounters();
}

BatchPage::~BatchPage() {
  // The sheet's parent is the window rather than the page, so it wouldn't go away with the page by
  // itself.
  if (sheet_) sheet_->deleteLater();
}

QWidget* BatchPage::backButton() const { return static_cast<PageTopBar*>(topBar_)->leadingButton(); }

// The enum's value is the index into tabs_ and bubbles_; refreshCounters() and the object names
// count on pending being 0 and processed 1.
BottomBarIconButton* BatchPage::tabButton(BatchListType type) const { return tabs_[static_cast<int>(type)]; }
BubbleTips* BatchPage::tabBubble(BatchListType type) const { return bubbles_[static_cast<int>(type)]; }

std::vector<ImageItem*> BatchPage::cells() const {
  std::vector<ImageItem*> out;
  for (int i = 0; i < grid_->count(); ++i) {
    if (auto* cell = dynamic_cast<ImageItem*>(grid_->itemAt(i)->widget())) out.push_back(cell);
  }
  return out;
}

// Replaces both tab buttons, the way the selected one changes its look.
void BatchPage::buildTabs() {
  // takeAt() hands the layout item over, so it is deleted here; its widget is a separate object
  // and goes with deleteLater().
  while (QLayoutItem* item = barRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const S& s = S::current();
  const struct {
    BatchListType type;
    QString icon;
    QString label;
  } tabs[] = {{BatchListType::pending, QStringLiteral("perm_media"), s.pending},
              {BatchListType::processed, QStringLiteral("done_outline"), s.processed}};
  for (const auto& t : tabs) {
    const int i = static_cast<int>(t.type);
    // Copied for the handler, which runs long after the local table of tabs is gone.
    const BatchListType type = t.type;
    auto* button = new BottomBarIconButton({.icon = IconGlyph::material(t.icon),
                                            .label = t.label,
                                            .onPressed =
                                                [this, type] {
                                                  // deferred: the pressed button is replaced
                                                  QMetaObject::invokeMethod(
                                                      this, [this, type] { setTab(type); }, Qt::QueuedConnection);
                                                },
                                            .selected = t.type == tab_,
                                            .iconSize = 36,
                                            .iconBuilder = [this, i](QWidget* icon) -> QWidget* {
                                              // Stored over the previous pointer, so that the
                                              // counters are written to the bubble of the new
                                              // button.
                                              bubbles_[i] = new BubbleTips(QString(), icon);
                                              return bubbles_[i];
                                            }},
                                           barRow_->parentWidget());
    button->setObjectName(i == 0 ? QStringLiteral("BatchPendingTab") : QStringLiteral("BatchProcessedTab"));
    tabs_[i] = button;
    barRow_->addWidget(button, 1);
  }
  // The new bubbles start with an empty text and get their numbers here.
  refreshCounters();
}

// tab_ is set first because the three steps after it read it.
void BatchPage::setTab(BatchListType tab) {
  tab_ = tab;
  buildTabs();
  refreshAction();
  rebuildGrid();
}

// One button serves both tabs and gets a new text and action with each change. Neither action
// touches the grid; the count listeners redraw it.
void BatchPage::refreshAction() {
  const S& s = S::current();
  if (tab_ == BatchListType::pending) {
    action_->setData({.text = s.addImages,
                      .onPressed = [this] { detach(onAddImages()); },
                      .radius = 4,
                      .padding = QMargins(15, 15, 15, 15)});
  } else {
    action_->setData({.text = s.clearResultList,
                      .onPressed = [this] { job_->clearProcessed(); },
                      .backgroundColor = QColor(0xFF, 0x98, 0x00),
                      .radius = 4,
                      .padding = QMargins(15, 15, 15, 15)});
  }
}

// Builds all cells of the current tab anew. Thumbnails already in the cache make this cheap, as a
// new cell takes its picture from there without reading the file.
void BatchPage::rebuildGrid() {
  while (QLayoutItem* item = grid_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const auto& list = tab_ == BatchListType::pending ? job_->pendingList : job_->processedList;
  for (const ImageProcessFilePtr& file : list) {
    // The cell's handler holds the file weakly and so doesn't prolong its life; the queued call
    // then holds it firmly until the removal is done. If the page goes first, that call is
    // dropped.
    std::weak_ptr<ImageProcessFile> weak = file;
    auto* cell = new ImageItem(
        file,
        [this, weak] {
          auto f = weak.lock();
          if (!f) return;
          // deferred: the press that asked it is still being handled by the cell
          QMetaObject::invokeMethod(
              this, [this, f] { job_->removePending(f); }, Qt::QueuedConnection);
        },
        gridHost_);
    grid_->addWidget(cell);
  }
  gridHost_->updateGeometry();
}

void BatchPage::refreshCounters() {
  // In the order of the tab indexes. A count of 0 hides the bubble.
  const int counts[2] = {job_->pendingCount.value(), job_->processedCount.value()};
  for (int i = 0; i < 2; ++i) {
    if (!bubbles_[i]) continue;
    bubbles_[i]->setText(QString::number(counts[i]));
    bubbles_[i]->bubble()->setVisible(counts[i] >= 1);
  }
}

void BatchPage::refreshDirectory() {
  const S& s = S::current();
  const std::optional<QString> dir = BatchProject::saveDirectory();
  dirLabel_->setText(dir ? s.saveTo + *dir : s.selectSaveDirectory);
}

// The quality is left out for PNG, which is lossless.
void BatchPage::refreshFormat() {
  const S& s = S::current();
  const ImageSaveParam& p = job_->saveParam;
  QString text = s.imageFormat + QStringLiteral(":") + enumName(p.format);
  if (p.format != ExportImageFormat::PNG) {
    text += QStringLiteral(", ") + s.quality + QStringLiteral(":") + QString::number(kExportQuality.whole(p.quality));
  }
  formatLabel_->setText(text);
}

// Checks the folder, picks the files, checks the folder again and only then adds them to the job,
// so nothing is queued that couldn't be saved.
QCoro::Task<void> BatchPage::onAddImages() {
  QPointer<BatchPage> self(this);
  if (!BatchProject::saveDirectory()) {
    auto notice = EZDialog::confirmOnly(S::current().setSaveDirectoryFirst);
    co_await std::move(notice);
    co_return;
  }
  auto filesPick = FileDialogs::instance().pickImageFiles();
  const QStringList files = co_await std::move(filesPick);
  // An empty list means nothing was picked and ends the action without a message.
  if (!self || files.isEmpty()) co_return;
  // the folder may have changed since it was chosen
  const std::optional<QString> dir = BatchProject::saveDirectory();
  // Stays false when no folder is set any more, so that case ends in the same notice as a folder
  // without access.
  bool writable = false;
  if (dir) {
    auto check = checkReadWritePermissions(*dir);
    writable = co_await std::move(check);
  }
  if (!writable) {
    if (self) {
      auto say = EZDialog::confirmOnly(S::current().noReadWritePermission);
      co_await std::move(say);
    }
    co_return;
  }
  if (!self) co_return;
  std::vector<ImageProcessFilePtr> entries;
  for (const QString& f : files) entries.push_back(ImageProcessFile::fromPlatformFile(f));
  self->job_->addImages(std::move(entries));
}

QCoro::Task<void> BatchPage::onSelectDirectory() {
  QPointer<BatchPage> self(this);
  auto folderPick = FileDialogs::instance().pickDirectory(BatchProject::saveDirectory().value_or(QString()));
  const std::optional<QString> dir = co_await std::move(folderPick);
  // Without a choice the earlier folder stays in use, as it does when the access check below
  // fails.
  if (!dir || !self) co_return;
  auto check = checkReadWritePermissions(*dir);
  if (!co_await std::move(check)) {
    if (self) {
      auto say = EZDialog::confirmOnly(S::current().noReadWritePermission);
      co_await std::move(say);
    }
    co_return;
  }
  // The folder belongs to BatchProject and not to the page, so it is stored even if the page
  // closed during the check.
  BatchProject::setSaveDirectory(*dir);
  if (self) self->refreshDirectory();
}

void BatchPage::onSetting() {
  // One sheet at a time: a second press while it is open does nothing.
  if (sheet_) return;
  QWidget* host = window();
  auto* sheet = new QDialog(host, Qt::FramelessWindowHint | Qt::Dialog);
  sheet->setObjectName(QStringLiteral("BatchSettingSheet"));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setModal(true);
  sheet->setAutoFillBackground(true);
  QPalette pal = sheet->palette();
  pal.setColor(QPalette::Window, Qt::white);
  sheet->setPalette(pal);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 0, 0, 8);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(20, 8, 8, 0);
  auto* title = new PlainLabel(S::current().imageFormat, sheet);
  title->setFont(AppTheme::font(20, QFont::Bold));
  head->addWidget(title, 1);
  auto* close = new QToolButton(sheet);
  close->setObjectName(QStringLiteral("BatchSettingClose"));
  close->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(QStringLiteral("expand_more")), 32,
                                       AppTheme::colors().onSurfaceVariant, 2.0)));
  close->setIconSize(QSize(32, 32));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, sheet, &QDialog::accept);
  head->addWidget(close);
  column->addLayout(head);
  auto* settings = new ImageSaveParamSetting(job_->saveParam, std::nullopt, 20, sheet);
  // The label behind the sheet follows each change at once; closing the sheet refreshes it once
  // more.
  settings->onChanged = [this] { refreshFormat(); };
  column->addWidget(settings);
  connect(sheet, &QDialog::finished, this, [this] { refreshFormat(); });
  new BottomSheetPlacer(sheet, host);
  sheet_ = sheet;
  // open() returns at once, unlike exec(), so no nested event loop runs while the sheet is up.
  sheet->open();
}

// Answers whether the page may close. Without a running job it may at once; otherwise the user has
// to confirm.
QCoro::Task<bool> BatchPage::willPop() {
  if (!job_->running()) co_return true;
  QPointer<BatchPage> self(this);
  EZDialogParams params;
  params.message = S::current().exitBatchConfirm;
  params.showCancel = true;
  params.showConfirm = true;
  params.allowBack = true;
  auto confirming = EZDialog::confirmOrCancel(std::move(params));
  const SelectResult answer = co_await std::move(confirming);
  // Any answer but a confirm keeps the page open and the job running.
  if (answer != SelectResult::confirm) co_return false;
  // the job finishes the file in work on its own
  if (self) self->job_->stopWorker();
  co_return true;
}

void registerBatchRoute() {
  // The factory makes a new page for each call, and the page's constructor gets its job from
  // BatchProject::create().
  Navigator::registerRoute(Routes::batch, [] { return new BatchPage; });
}
