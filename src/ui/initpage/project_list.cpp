/*
 * Shows the saved projects as a scrolling grid of cards and runs opening, renaming, copying and
 * deleting on them. The vector projectInfoList_ is what everything else is derived from: rebuild()
 * makes the path index and the content height from it and drops outdated cards, then placeCards()
 * makes or moves the cards near the viewport. A change to the vector has to be followed by
 * rebuild() before indexOf() can be relied on again. The actions are coroutines that work on their
 * own copy of the ProjectInfo and check a QPointer before they touch the list after a wait, since
 * the list may be gone by then.
 */
#include "ui/initpage/project_list.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "draw_engine/operate/operate.h"
#include "plain_text/plain_label.h"
#include "platform/analytics.h"
#include "storage/path_utils.h"
#include "storage/project_lock.h"
#include "texts/s.h"
#include "threads/pool.h"
#include "ui/common/app_theme.h"
#include "ui/common/custom_sliver_grid_delegate.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/focus_ring.h"
#include "ui/common/popup_menu_warp.h"
#include "ui/common/report.h"
#include "ui/icons/icon_glyph.h"
#include "ui/navigator.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"
#include "ui/save_confirm.h"
#include "utils/log.h"
#include "utils/progress.h"
#include "utils/utils.h"

namespace {

// Side of the square thumbnail box. The gap left in the layout, the painted box and the limit
// loaded images are shrunk to all use it.
constexpr int kThumb = 128;
const QColor kDeleteRed(0xF4, 0x43, 0x36);

// A project another window holds (or that can't be written) says why; any other failure is `sentence`, with the error's
// own sentence below it when `withReason`.
FailureWording projectFailure(QString sentence, bool withReason = true) {
  // Both values are captured by copy because the returned function may be called long after this
  // one has returned.
  return [sentence, withReason](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const ProjectInUse& e) {
      return e.text();
    } catch (...) {
    }
    // Reached for every error but ProjectInUse: the catch-all above only swallows the rethrown
    // exception so that control gets here.
    return withReason ? failureText(sentence, error) : sentence;
  };
}

// The project opened, or null with *elsewhere saying why when another window holds it (or it can't be written).
QCoro::Task<std::shared_ptr<Project>> openUnlessElsewhere(ProjectInfo info, LoadProgress progress, QString* elsewhere) {
  try {
    // Awaited inside the try so that ProjectInUse is caught here and becomes a null result with a
    // text. Other exceptions leave through the task to the caller, and *elsewhere stays untouched.
    co_return co_await createProjectWithFile(info, std::move(progress));
  } catch (const ProjectInUse& e) {
    *elsewhere = e.text();
  }
  co_return std::shared_ptr<Project>();
}

}  // namespace

ProjectView::ProjectView(ProjectInfo info, std::function<void()> onOpen, std::function<void(ProjectAction)> onAction,
                         QWidget* parent)
    : QWidget(parent), info_(std::move(info)), onOpen_(std::move(onOpen)) {
  setObjectName(QStringLiteral("ProjectView"));
  setFixedHeight(200);
  setMinimumWidth(160);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  markAsFocusRingControl(this);
  const auto& c = AppTheme::colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  // The thumbnail is painted by paintEvent(), not held by a child widget, so the layout only keeps
  // its height free.
  column->addSpacing(kThumb);
  column->addStretch(1);

  auto* face = new QWidget(this);
  face->setObjectName(QStringLiteral("ProjectMenuButton"));
  auto* row = new QHBoxLayout(face);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  name_ = new PlainLabel(face);
  name_->setObjectName(QStringLiteral("ProjectName"));
  name_->setFont(AppTheme::font(16, QFont::Bold));
  // The tooltip holds the full name, since the label gets a shortened one. The label stays empty
  // until the first paint fills it in.
  setPlainToolTip(name_, info_.projectName);
  auto* date = new PlainLabel(info_.modifiedDate(), face);
  date->setObjectName(QStringLiteral("ProjectDate"));
  date->setFont(AppTheme::font(12));
  date->setStyleSheet(QStringLiteral("color: %1;").arg(c.outline.name()));
  texts->addWidget(name_);
  texts->addWidget(date);
  row->addLayout(texts, 1);
  auto* more = new PlainLabel(face);
  more->setPixmap(iconGlyphPixmap(IconGlyph::material(QStringLiteral("more_vert")), 32, c.outline, 2.0));
  more->setFixedSize(32, 32);
  row->addWidget(more);
  const S& s = S::current();
  // Binds one ProjectAction to the card's callback. Each menu entry keeps its own copy of
  // onAction, and an empty callback makes the entry do nothing.
  auto action = [onAction](ProjectAction a) {
    return [onAction, a](QWidget*) {
      if (onAction) onAction(a);
    };
  };
  menu_ = new PopupMenuWarp(
      {{IconGlyph::material(QStringLiteral("drive_file_rename_outline")), s.Rename, {}, action(ProjectAction::rename)},
       {IconGlyph::material(QStringLiteral("content_copy")), s.Copy, {}, action(ProjectAction::copy)},
       {IconGlyph::material(QStringLiteral("delete")), s.Delete, {}, action(ProjectAction::delete_), kDeleteRed}},
      face, QPoint(0, face->sizeHint().height()), this);
  menu_->setEntryHeight(48);
  menuButton_ = face;
  column->addWidget(menu_);
  openMark_ = new PlainLabel(s.projectIsOpen, this);
  openMark_->setObjectName(QStringLiteral("ProjectOpenMark"));
  openMark_->setFont(AppTheme::font(12, QFont::Bold));
  openMark_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 6px;")
                               .arg(QColor(Qt::white).name(), c.primary.name()));
  openMark_->adjustSize();
  setPlainToolTip(openMark_, s.projectOpenElsewhere);
  // A new card asks for the lock at once, so a project already open elsewhere is marked from the
  // start; later changes arrive through setShownOpen() again.
  setShownOpen(ProjectLock::isHeldNative(info_.fsPath()));
  detach(loadThumb());
}

void ProjectView::setShownOpen(bool open) {
  openMark_->move(thumbRect().topLeft() + QPoint(4, 4));
  openMark_->setVisible(open);
  if (open) openMark_->raise();
}

// Centred across the card and 8 px from its top, like the layout's margin. A card 160 wide gives x
// = (160 - 128) / 2 = 16.
QRect ProjectView::thumbRect() const { return {(width() - kThumb) / 2, 8, kThumb, kThumb}; }

QCoro::Task<void> ProjectView::loadThumb() {
  // An info that already carries its thumbnail, such as one taken over after a rename, needs no
  // loading.
  if (!info_.thumbImage.isNull()) co_return;
  QPointer<ProjectView> self(this);
  // The card can be deleted while the image loads, so the coroutine reads from this copy and not
  // from the member.
  ProjectInfo info = info_;
  QImage thumb;
  try {
    auto thumbLoad = info.getThumb();
    thumb = co_await std::move(thumbLoad);
  } catch (const std::exception& e) {
    // A missing thumbnail is no failure for the user: it is logged and the card keeps showing the
    // bare tile.
    tenvo::log(QStringLiteral("project list: no thumbnail for %1: %2").arg(info.path, tenvo::exceptionText(e)));
  }
  if (!self || thumb.isNull()) co_return;
  // kept at the size the card shows it
  if (thumb.width() > kThumb || thumb.height() > kThumb)
    thumb = thumb.scaled(kThumb, kThumb, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // Stored in the card's own info only. The entry in the list's vector may keep a null image,
  // which rebuild() allows for when it compares the two.
  self->info_.thumbImage = thumb;
  self->update();
}

void ProjectView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(card, Qt::white);
  const QRect box = thumbRect();
  if (const auto& tile = transtiledShader()) p.fillRect(box, *tile);
  if (!info_.thumbImage.isNull()) {
    // Scaled to fit the box in either direction: an image of 64 x 32 is drawn at 128 x 64, with 32
    // px of the tile left above and below it.
    QSizeF s = QSizeF(info_.thumbImage.size()).scaled(QSizeF(box.size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), s);
    target.moveCenter(QRectF(box).center());
    p.drawImage(target, info_.thumbImage);
  }
  // the name is cut to the card's width
  const QString elided = name_->fontMetrics().elidedText(info_.projectName, Qt::ElideRight, name_->width());
  // Setting the text schedules more layout and painting. Doing it only when the shortened name
  // differs lets the repainting come to rest.
  if (name_->text() != elided) name_->setText(elided);
}

void ProjectView::mouseReleaseEvent(QMouseEvent* e) {
  // A press dragged off the card and let go outside is a cancelled click, hence the test of the
  // position.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onOpen_) onOpen_();
}

void ProjectView::keyPressEvent(QKeyEvent* e) {
  if (!isActivationKey(*e)) {
    // The base class leaves the event unaccepted, so other keys travel on to the parent.
    QWidget::keyPressEvent(e);
    return;
  }
  e->accept();
  if (onOpen_) onOpen_();
}

namespace {

// The 200 equals the fixed height ProjectView gives itself; change the two together.
const CustomSliverGridDelegateWithMaxCrossAxisExtent kGrid(160, 8, 8, 1, 200);
// Blank border around the grid: taken off the width twice before the columns are worked out, then
// added back when a tile is placed.
constexpr int kMargin = 8;

}  // namespace

ProjectList::ProjectList(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("ProjectList"));
  setFrameShape(QFrame::NoFrame);
  // The content widget takes the viewport's width by itself, so rebuild() only has to set its
  // minimum height to get the right scroll range.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  host_ = new QWidget;
  host_->setObjectName(QStringLiteral("ProjectListContent"));
  host_->setStyleSheet(
      QStringLiteral("#ProjectListContent { background: %1; }").arg(AppTheme::colors().primaryContainer.name()));
  empty_ = new PlainLabel(S::current().noProjectsYet, host_);
  empty_->setObjectName(QStringLiteral("ProjectListEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setFont(AppTheme::font(16));
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::colors().outline.name()));
  setWidget(host_);

  try {
    projectInfoList_ = getAppProjectList();
  } catch (const std::exception& e) {
    // An unreadable project folder leaves an empty list that still works and still receives new
    // projects.
    tenvo::log(QStringLiteral("project list: not read: %1").arg(tenvo::exceptionText(e)));
  }
  createdListener_ = ProjectInfo::createdNt().addListener([this] {
    if (const auto& info = ProjectInfo::createdNt().value()) onProjectInfoCreated(*info);
  });
  updatedListener_ = ProjectInfo::updatedNt().addListener([this] {
    if (const auto& info = ProjectInfo::updatedNt().value()) onProjectInfoUpdated(*info);
  });
  // The watcher reports a folder as a string while cards_ is keyed by bytes, so the cards are
  // searched. That stays cheap because only rows near the view have cards.
  connect(&folders_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& dir) {
    for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) {
      if (it.value()->info().path == dir) detach(refreshOpenMark(it.key()));
    }
  });
  rebuild();
}

ProjectList::~ProjectList() = default;

void ProjectList::refreshOpenMarks() {
  // Asks for each lock directly on the UI thread, unlike refreshOpenMark(), so the marks are right
  // when this returns.
  for (ProjectView* card : cards()) card->setShownOpen(ProjectLock::isHeldNative(card->info().fsPath()));
}

QCoro::Task<void> ProjectList::refreshOpenMark(QByteArray fsPath) {
  QPointer<ProjectList> self(this);
  // off the UI thread: the folder may be slow to read
  auto asking = tenvo::runOnPool([fsPath] { return ProjectLock::isHeldNative(fsPath); });
  const bool held = co_await std::move(asking);
  if (!self) co_return;
  // The card is looked up afresh after the wait, as scrolling or a rebuild may have dropped or
  // replaced it. A missing key gives null.
  if (ProjectView* card = self->cards_.value(fsPath)) card->setShownOpen(held);
}

bool ProjectList::refuseOpenElsewhere(const ProjectInfo& info) {
  if (!ProjectLock::isHeldNative(info.fsPath())) return false;
  reportFailure(S::current().projectOpenElsewhere);
  // The user could try this action because the card's mark may have been out of date, so the marks
  // are brought up to date too.
  refreshOpenMarks();
  return true;
}

std::vector<ProjectView*> ProjectList::cards() const {
  std::vector<std::pair<int, ProjectView*>> shown;
  for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) shown.emplace_back(indexOf(it.key()), it.value());
  // A QHash has no useful order, so the cards are sorted by their place in the list.
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ProjectView*> out;
  for (const auto& [index, card] : shown) out.push_back(card);
  return out;
}

// Gives -1 for an unknown path. The answer is as of the last rebuild(), so it can be wrong between
// a change to the vector and the next rebuild.
int ProjectList::indexOf(const QByteArray& fsPath) const { return indexByPath_.value(fsPath, -1); }

ProjectView* ProjectList::makeCard(const ProjectInfo& info) {
  // The callbacks keep the path and not the index: projects inserted or removed while the card
  // lives shift the indices, but the path still finds the right entry.
  const QByteArray path = info.fsPath();
  auto* card = new ProjectView(
      info,
      [this, path] {
        const int i = indexOf(path);
        if (i < 0) return;
        detach(loadProject(projectInfoList_[size_t(i)]));
      },
      [this, path](ProjectAction action) {
        const int i = indexOf(path);
        if (i < 0) return;
        // Whatever is neither rename nor copy ends in deletion, so a new ProjectAction needs a
        // branch of its own here.
        detach(action == ProjectAction::rename ? renameProject(i)
               : action == ProjectAction::copy ? copyProject(i)
                                               : deleteProject(i));
      },
      host_);
  return card;
}

void ProjectList::rebuild() {
  // The index has to be renewed first: the test for stale cards, and placeCards() at the end, both
  // look projects up through it.
  indexByPath_.clear();
  indexByPath_.reserve(qsizetype(projectInfoList_.size()));
  for (size_t i = 0; i < projectInfoList_.size(); ++i) indexByPath_.insert(projectInfoList_[i].fsPath(), int(i));
  // a card whose project is gone, or was saved anew, is made again
  for (auto it = cards_.begin(); it != cards_.end();) {
    const int i = indexOf(it.key());
    // The test for i < 0 must stay first, as it keeps the others from indexing with -1. The image
    // is compared only if the list has one; otherwise each card that loaded its own thumbnail
    // would be remade on every rebuild.
    const bool stale = i < 0 || projectInfoList_[size_t(i)].path != it.value()->info().path ||
                       projectInfoList_[size_t(i)].modified != it.value()->info().modified ||
                       (!projectInfoList_[size_t(i)].thumbImage.isNull() &&
                        projectInfoList_[size_t(i)].thumbImage.cacheKey() != it.value()->info().thumbImage.cacheKey());
    if (!stale) {
      ++it;
      continue;
    }
    folders_.removePath(it.value()->info().path);
    // Deleted later and not at once, because a rebuild can be started from the card's own menu or
    // event handler.
    it.value()->deleteLater();
    it = cards_.erase(it);
  }
  empty_->setVisible(projectInfoList_.empty());
  const GridTileLayout grid = kGrid.getLayout(std::max(1, viewport()->width() - 2 * kMargin));
  const int columns = std::max(1, grid.crossAxisCount);
  // Division rounded up: 7 projects in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = int((projectInfoList_.size() + size_t(columns) - 1) / size_t(columns));
  // The last row has no gap below it, so one spacing is taken off. With a stride of 208, 3 rows
  // give 3 * 208 - 8 + 16 = 632.
  const int height = rows > 0 ? int(std::ceil(rows * grid.mainAxisStride - kGrid.mainAxisSpacing)) + 2 * kMargin : 0;
  host_->setMinimumHeight(std::max(height, empty_->sizeHint().height() + 2 * kMargin));
  placeCards();
}

void ProjectList::placeCards() {
  const int width = std::max(1, viewport()->width() - 2 * kMargin);
  const GridTileLayout grid = kGrid.getLayout(width);
  const int columns = std::max(1, grid.crossAxisCount);
  const int top = verticalScrollBar()->value();
  // the rows in view and one either side
  const int firstRow = std::max(0, int((top - kMargin) / grid.mainAxisStride) - 1);
  const int lastRow = int((top + viewport()->height()) / grid.mainAxisStride) + 1;
  const int first = firstRow * columns;
  const int end = std::min<int>(int(projectInfoList_.size()), (lastRow + 1) * columns);
  for (auto it = cards_.begin(); it != cards_.end();) {
    const int i = indexOf(it.key());
    // An index of -1 fails this test too, because first is never negative, so cards without a
    // project are dropped as well.
    if (i >= first && i < end) {
      ++it;
      continue;
    }
    folders_.removePath(it.value()->info().path);
    it.value()->deleteLater();
    it = cards_.erase(it);
  }
  for (int i = first; i < end; ++i) {
    const ProjectInfo& info = projectInfoList_[size_t(i)];
    // A missing key is inserted here with a null card, which the next test fills. The reference
    // points into the hash, so nothing may be added to cards_ while it is in use; makeCard()
    // leaves the hash alone.
    ProjectView*& card = cards_[info.fsPath()];
    if (!card) {
      card = makeCard(info);
      // a lock made or let go in the folder
      if (info.nativePath.isEmpty()) folders_.addPath(info.path);
    }
    // Existing cards are placed again as well, since their index or the column width may have
    // changed.
    card->setGeometry(grid.tileRect(i, width).translated(kMargin, kMargin).toAlignedRect());
    // A child added to a parent that is already visible stays hidden until it is shown.
    card->show();
  }
  empty_->setGeometry(kMargin, kMargin, std::max(1, host_->width() - 2 * kMargin), empty_->sizeHint().height() + 16);
}

void ProjectList::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  // A new width can change the number of columns and with it the content's height, so placing the
  // cards alone is not enough.
  rebuild();
}

void ProjectList::scrollContentsBy(int dx, int dy) {
  QScrollArea::scrollContentsBy(dx, dy);
  // Scrolling changes neither the projects nor the columns, so the index and the height are left
  // as they are.
  placeCards();
}

void ProjectList::onProjectInfoCreated(const ProjectInfo& info) {
  const int existing = indexOf(info.fsPath());
  // Taking out an entry with the same path first keeps each project in the list once; the new one
  // then goes to the front.
  if (existing >= 0) projectInfoList_.erase(projectInfoList_.begin() + existing);
  projectInfoList_.insert(projectInfoList_.begin(), info);
  rebuild();
}

void ProjectList::onProjectInfoUpdated(const ProjectInfo& info) {
  const int i = indexOf(info.fsPath());
  if (i >= 0) {
    // A known project keeps its place in the list when it is updated; only an unknown one is put
    // at the front.
    projectInfoList_[size_t(i)] = info;
  } else {
    projectInfoList_.insert(projectInfoList_.begin(), info);
  }
  rebuild();
}

void ProjectList::onProjectRemoved(const QByteArray& fsPath) {
  const int i = indexOf(fsPath);
  if (i < 0) return;
  projectInfoList_.erase(projectInfoList_.begin() + i);
  rebuild();
}

QCoro::Task<void> ProjectList::renameProject(int index) {
  if (index < 0 || index >= int(projectInfoList_.size())) co_return;
  QPointer<ProjectList> self(this);
  // Copied, because the list can change or go away while the dialogs are open; from here on the
  // project is found by its path and not by index.
  const ProjectInfo info = projectInfoList_[size_t(index)];
  if (refuseOpenElsewhere(info)) co_return;
  const S& s = S::current();
  QString newName;
  auto nameAsked = showGetProjectNameDialog(
      this, [&newName](QString name) { newName = std::move(name); }, s.Cancel, info.projectName, s.Rename_project);
  const SaveAction answer = co_await std::move(nameAsked);
  // An unchanged name counts as a cancel. It also has to end here, or the project would find its
  // own name taken below.
  if (!self || answer != SaveAction::save || newName == info.projectName) co_return;
  if (!isProjectName(newName) || newName.contains(QStringLiteral(".."))) {
    reportFailure(S::current().projectNameInvalid);
    co_return;
  }
  const bool taken = getExistProjectNames().contains(newName);
  if (taken) {
    EZDialogParams ask;
    ask.message = S::current().replaceProjectConfirm.arg(newName);
    ask.confirmText = S::current().Replace;
    auto asked = EZDialog::confirmOrCancel(std::move(ask));
    // The wait comes first in the condition, so self is tested after the dialog has closed and not
    // before.
    if (co_await std::move(asked) != SelectResult::confirm || !self) co_return;
  }
  try {
    // the taken one is moved aside and deleted only once this one has its name
    auto renaming = info.rename(newName, taken);
    const ProjectInfo renamed = co_await std::move(renaming);
    if (!self) co_return;
    if (renamed.fsPath() == info.fsPath()) co_return;
    const QString replacedPath = QFileInfo(renamed.path).absoluteFilePath();
    // Takes out the entry of the project that was replaced. The renamed project's own entry still
    // has the old path and is spared by the first comparison.
    std::erase_if(self->projectInfoList_, [&](const ProjectInfo& p) {
      return p.fsPath() != info.fsPath() && QFileInfo(p.path).absoluteFilePath() == replacedPath;
    });
    // the erase above moved the rows: the index of paths is looked past
    auto at = std::find_if(self->projectInfoList_.begin(), self->projectInfoList_.end(),
                           [&](const ProjectInfo& p) { return p.fsPath() == info.fsPath(); });
    ProjectInfo moved = renamed;
    // Carries the thumbnail over, if the list had one, so that the new card need not load it.
    moved.thumbImage = info.thumbImage;
    if (at != self->projectInfoList_.end()) {
      *at = moved;
    } else {
      // The entry may have left the list during the waits; the renamed project is then added at
      // the front.
      self->projectInfoList_.insert(self->projectInfoList_.begin(), moved);
    }
    self->rebuild();
  } catch (...) {
    if (self) reportFailure(projectFailure(S::current().renameProjectFailed)(std::current_exception()));
  }
}

QCoro::Task<void> ProjectList::copyProject(int index) {
  if (index < 0 || index >= int(projectInfoList_.size())) co_return;
  QPointer<ProjectList> self(this);
  const ProjectInfo info = projectInfoList_[size_t(index)];
  if (refuseOpenElsewhere(info)) co_return;
  auto shown = withProgress(
      ProgressForm::overlay, S::current().Loading, [&] { return info.copy(); },
      projectFailure(S::current().copyProjectFailed));
  // Empty when the copying failed, in which case there is nothing to insert.
  std::optional<ProjectInfo> copied = co_await std::move(shown);
  if (!copied || !self) co_return;
  copied->thumbImage = info.thumbImage;
  // The copy takes the original's place and pushes it down: with the original at 4, the copy gets
  // 4 and the original 5. If the original has gone, -1 is clamped to 0 and the copy goes to the
  // front.
  const int at = std::clamp(self->indexOf(info.fsPath()), 0, int(self->projectInfoList_.size()));
  self->projectInfoList_.insert(self->projectInfoList_.begin() + at, *copied);
  self->rebuild();
}

QCoro::Task<void> ProjectList::deleteProject(int index) {
  if (index < 0 || index >= int(projectInfoList_.size())) co_return;
  QPointer<ProjectList> self(this);
  const ProjectInfo info = projectInfoList_[size_t(index)];
  if (refuseOpenElsewhere(info)) co_return;
  EZDialogParams ask;
  ask.message = S::current().deleteProjectConfirm.arg(info.projectName);
  ask.confirmText = S::current().Delete;
  ask.confirmBackground = QColor(0xd3, 0x2f, 0x2f);
  auto asked = EZDialog::confirmOrCancel(std::move(ask));
  if (co_await std::move(asked) != SelectResult::confirm || !self) co_return;
  try {
    auto removal = info.remove();
    co_await std::move(removal);
    if (!self) co_return;
    // Removed by path, since the index given at the start may belong to another project by now.
    self->onProjectRemoved(info.fsPath());
  } catch (...) {
    // Passing false leaves out the error's own sentence, though a ProjectInUse still shows its
    // text.
    if (self) reportFailure(projectFailure(S::current().deleteProjectFailed, false)(std::current_exception()));
  }
}

QCoro::Task<void> ProjectList::loadProject(ProjectInfo info) {
  QPointer<ProjectList> self(this);
  // A large project tells how many of its layers are read.
  const LoadProgress progress = [](qint64 done, qint64 total) {
    setProgressStatus(ProgressForm::overlay, S::current().projectOpeningLayers.arg(done).arg(total));
  };
  // Filled in by openUnlessElsewhere() through a pointer. It lives in this coroutine's frame and
  // so outlasts the task that writes to it.
  QString why;
  auto shown = withProgress(
      ProgressForm::overlay, S::current().Loading, [&] { return openUnlessElsewhere(info, progress, &why); },
      projectFailure(S::current().openProjectFailed));
  // Has two kinds of nothing: an empty optional when opening failed, and a null pointer inside it
  // when the project is held elsewhere and `why` says so.
  std::optional<std::shared_ptr<Project>> project = co_await std::move(shown);
  if (!why.isEmpty()) {
    // The other window keeps the project (or it can't be written); this one may work on a copy, saved as a new
    // project.
    EZDialogParams ask;
    ask.message = why;
    ask.confirmText = S::current().openReadOnly;
    auto asked = EZDialog::confirmOrCancel(std::move(ask));
    if (co_await std::move(asked) != SelectResult::confirm || !self) co_return;
    self->refreshOpenMarks();
    auto copyShown = withProgress(
        ProgressForm::overlay, S::current().Loading, [&] { return createProjectWithFileCopy(info, progress); },
        projectFailure(S::current().openProjectFailed));
    // Replaces the null result of the first attempt, so both ways of opening go through the same
    // checks below.
    project = co_await std::move(copyShown);
  }
  if (!project || !*project) co_return;
  // Sent before the check of self: the project has been opened even if the list is gone, and only
  // the navigation needs the list.
  analytics().event(QStringLiteral("NewProject"), {{QStringLiteral("type"), QStringLiteral("oldProject")}});
  if (!self) co_return;
  if (Navigator* nav = navigatorOfPage(self)) nav->push(Routes::layerImages);
}
