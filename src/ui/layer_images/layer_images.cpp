/*
 * Builds the editor page as a column of top bar, canvas area and bottom bar over one shared
 * project, with window shortcuts for undo, redo and cancel. A press on the home button goes
 * through requestClose to the navigator's maybePop, and willPop then saves the project and answers
 * whether the page may go. The export button pushes another page over this one. Saving and popping
 * are coroutines during which the page can be destroyed, so they watch it through a QPointer. The
 * project's lock is held until the page is destroyed.
 */
#include "ui/layer_images/layer_images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "plain_text/plain_label.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/report.h"
#include "ui/icons/icon_glyph.h"
#include "ui/layer_images/canvas_bottom.h"
#include "ui/layer_images/editor_bottom_bar.h"
#include "ui/layer_images/editor_main_area.h"
#include "ui/layer_images/layers_panel.h"
#include "ui/operation_panels/operation_panels.h"
#include "ui/routes.h"
#include "ui/save_confirm.h"

namespace {

// Starts at the page's parent and climbs, so the nearest enclosing navigator wins over the root
// one. Both callers test the result for null.
Navigator* navigatorOf(QWidget* page) {
  for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
    if (auto* nav = dynamic_cast<Navigator*>(w)) return nav;
  }
  return Navigator::root();
}

}  // namespace

// The two callbacks are copied into the click connections, so the caller's own function objects
// may go after the call. The row is built from three parts, leading, title and trailing, whose
// widths are evened out at the end.
EditorTopAppBar::EditorTopAppBar(std::function<void()> onHome, std::function<void()> onExport, bool readOnlyCopy,
                                 QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("EditorTopAppBar"));
  setFixedHeight(kHeight);
  const AppColorScheme& c = AppTheme::colors();

  auto* home = new QToolButton(this);
  home->setObjectName(QStringLiteral("EditorHomeButton"));
  home->setIcon(QIcon(iconGlyphPixmap(IconGlyph::material(QStringLiteral("home")), 32, c.onSurfaceVariant, 2.0)));
  home->setIconSize(QSize(32, 32));
  home->setFixedSize(40, 40);
  home->setAutoRaise(true);
  home->setCursor(Qt::PointingHandCursor);
  setPlainToolTip(home, S::current().Home);
  // The radius of 20 is half the fixed size of 40, so the hover background is a full circle.
  home->setStyleSheet(
      QStringLiteral("QToolButton { border: none; border-radius: 20px; } "
                     "QToolButton:hover { background: rgba(0,0,0,20); }"));
  // An empty std::function throws when it is called, so a bar made without a handler has to test
  // for it.
  connect(home, &QToolButton::clicked, this, [onHome] {
    if (onHome) onHome();
  });
  home_ = home;
  auto* leading = new QWidget(this);
  leading->setMinimumWidth(96);
  auto* leadingRow = new QHBoxLayout(leading);
  leadingRow->setContentsMargins(8, 0, 0, 0);
  leadingRow->setSpacing(6);
  leadingRow->addWidget(home, 0, Qt::AlignLeft | Qt::AlignVCenter);
  // Without the mark copyMark_ stays null, and copyMark() hands that null to its callers.
  if (readOnlyCopy) {
    copyMark_ = new PlainLabel(S::current().readOnlyCopy, leading);
    copyMark_->setObjectName(QStringLiteral("EditorCopyMark"));
    copyMark_->setFont(AppTheme::font(12, QFont::Medium));
    // One arg() call replaces both places of %1, so the text and its border share the colour.
    copyMark_->setStyleSheet(
        QStringLiteral("color: %1; border: 1px solid %1; border-radius: 9px; padding: 1px 8px;").arg(c.primary.name()));
    leadingRow->addWidget(copyMark_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  }
  leadingRow->addStretch(1);

  auto* title = new PlainLabel(QStringLiteral("Tenvo"), this);
  title->setObjectName(QStringLiteral("EditorTitle"));
  title->setFont(AppTheme::font(26, QFont::DemiBold));
  title->setStyleSheet(QStringLiteral("color: %1;").arg(c.primary.name()));
  title->setAlignment(Qt::AlignCenter);

  auto* exportButton = new QToolButton(this);
  exportButton->setObjectName(QStringLiteral("EditorExportButton"));
  exportButton->setText(S::current().Export);
  exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  exportButton->setIcon(
      QIcon(iconGlyphPixmap(IconGlyph::material(QStringLiteral("file_download")), 24, c.onSurfaceVariant, 2.0)));
  exportButton->setIconSize(QSize(24, 24));
  exportButton->setFont(AppTheme::font(14, QFont::Medium));
  exportButton->setCursor(Qt::PointingHandCursor);
  // 42 - 12 = 30, which leaves exactly the 6 pixels above and below that the trailing row has as
  // margins. The radius of 15 in the style is half of this height and gives round ends.
  exportButton->setFixedHeight(kHeight - 6 * 2);
  // The hover colour is written as HexArgb because the plain name() of a colour drops its alpha.
  exportButton->setStyleSheet(
      QStringLiteral("QToolButton { background: %1; color: %2; border: none; "
                     "border-radius: 15px; padding: 0 14px 0 10px; } "
                     "QToolButton:hover { background: %3; }")
          .arg(c.background.name(), c.onSurfaceVariant.name(), withAlpha(c.primary, 30).name(QColor::HexArgb)));
  connect(exportButton, &QToolButton::clicked, this, [onExport] {
    if (onExport) onExport();
  });
  export_ = exportButton;
  // as wide as the leading area, so that the title stays centred
  auto* trailing = new QWidget(this);
  trailing->setMinimumWidth(96);
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 6, 6, 6);
  trailingRow->addStretch(1);
  trailingRow->addWidget(exportButton);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(leading);
  row->addWidget(title, 1);
  row->addWidget(trailing);
  // keeps the title centred whatever the width of the Export text
  const int side = std::max({96, leading->sizeHint().width(), trailing->sizeHint().width()});
  // Both sides get the larger of the two widths, and the title, the one part with a stretch, takes
  // the rest. With hints of 96 and 130 both become 130 wide; had the leading side stayed at 96,
  // the title would sit 17 pixels left of the centre. The widths are worked out once, from the
  // texts set above.
  leading->setMinimumWidth(side);
  trailing->setMinimumWidth(side);
}

// The bar fills its own background here, under the child widgets, which are painted afterwards.
void EditorTopAppBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppTheme::topBarBackground()); }

// Throws std::logic_error without a project. A constructor that throws does not lead to the
// destructor being run, so releaseLock there has a project to work on.
LayerImages::LayerImages(std::shared_ptr<Project> project, QWidget* parent)
    : QWidget(parent), project_(std::move(project)) {
  if (!project_) throw std::logic_error("LayerImages: no open project");
  registerOperationPanels();
  setObjectName(QStringLiteral("LayerImagesPage"));
  // the page may hold the focus when no control has it, but it is no stop of Tab: it shows no mark
  setFocusPolicy(Qt::ClickFocus);

  topBar_ = new EditorTopAppBar([this] { requestClose(); },
                                [this] {
                                  // the editor stays below the export page; nothing is saved here
                                  if (Navigator* nav = navigatorOf(this)) nav->push(Routes::exportImages);
                                },
                                project_->isReadOnlyCopy, this);
  mainArea_ = new EditorMainArea(project_, this);
  bottomBar_ = new EditorBottomBar(project_, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(topBar_);
  column->addWidget(mainArea_, 1);
  column->addWidget(bottomBar_);

  // The keys belong to the window while the page is shown, wherever the focus is (or when it has gone with a
  // removed or hidden button); a page pushed over this one hides it and so turns them off.
  // Held keys repeat: each repeat is one more step while steps remain and none is pending.
  Project* p = project_.get();
  // The handlers hold a plain pointer and so add no owner to the project; project_ is what keeps
  // it alive for them.
  undoKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
  undoKey_->setContext(Qt::WindowShortcut);
  undoKey_->setAutoRepeat(true);
  connect(undoKey_, &QShortcut::activated, this, [p] {
    // Tested at each activation, since a held key goes on firing after the last step has been
    // undone.
    if (!p->undoAbleNt->value()) return;
    // The slot can't wait for the coroutine, so the task is handed to detach and the key handler
    // returns.
    detach(p->undo());
  });
  redoKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this);
  redoKey_->setContext(Qt::WindowShortcut);
  redoKey_->setAutoRepeat(true);
  connect(redoKey_, &QShortcut::activated, this, [p] {
    if (!p->redoAbleNt->value()) return;
    detach(p->redo());
  });
  cancelKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  cancelKey_->setContext(Qt::WindowShortcut);
  // A held Escape must not repeat: the first activation would close the layers panel and the next
  // would cancel the running operation as well.
  cancelKey_->setAutoRepeat(false);
  connect(cancelKey_, &QShortcut::activated, this, [this, p] {
    // the open layers panel closes first
    if (LayersCtrlWidget* layers = mainArea_->strip()->layersCtrl(); layers && layers->shown()) {
      layers->setShown(false);
      return;
    }
    p->cancelLayerOpt();
  });
}

// Once the editor is closed the project may be opened in another window.
LayerImages::~LayerImages() { project_->releaseLock(); }

// Runs at the first showing and again when a page pushed over this one has gone. A control of the
// page that had the focus last keeps it; otherwise the page takes it itself.
void LayerImages::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!focusWidget() || !isAncestorOf(focusWidget())) setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> LayerImages::willPop() {
  // The page can be deleted while the save waits for the user or the disk, so after the co_await
  // it may be reached through this guard alone.
  QPointer<LayerImages> self(this);
  // A second owner for the time of the save, which works on a reference to the project: destroying
  // the page would otherwise drop project_ under it.
  const std::shared_ptr<Project> project = project_;
  auto save = saveProjectWithConfirm(*project, this);
  const bool mayClose = co_await std::move(save);
  // Also answers false when the page has gone during the save, even if the save itself agreed,
  // since there is then nothing left to close.
  co_return mayClose&& self;
}

void LayerImages::requestClose() {
  // a second press while the save runs is not a second save
  if (closing_) return;
  Navigator* nav = navigatorOf(this);
  if (!nav) return;
  // Set before the coroutine is started. A QCoro task runs at once up to its first wait, so a pop
  // that ends immediately clears the flag during the call, and setting it afterwards would leave
  // the home button dead.
  closing_ = true;
  QPointer<LayerImages> self(this);
  // Takes its values as parameters and captures nothing: parameters are copied into the
  // coroutine's frame, while captures would live in this local lambda, which is gone once
  // requestClose returns.
  auto close = [](QPointer<LayerImages> self, Navigator* nav) -> QCoro::Task<void> {
    QPointer<Navigator> guard(nav);
    auto pop = nav->maybePop();
    co_await std::move(pop);
    // A pop that went through may have destroyed the page. If the page is still there, for
    // instance after a cancelled save, the home button works again from here.
    if (self) self->closing_ = false;
  };
  detach(close(self, nav));
}

// openProject() is called when the factory runs, not at registration, so the page gets the project
// that is open at that moment.
void registerLayerImagesRoute() {
  Navigator::registerRoute(Routes::layerImages, [] { return new LayerImages(openProject()); });
}
