/*
 * Shows one of three pages of cut-out controls and swaps them as the mode changes. Buttons call
 * the owner's callbacks and then setMenuMode, while a listener on the shape notifier switches
 * pages when a shape editor opens or closes elsewhere. Each switch builds a new page from the
 * current state, so nothing is kept in an old page; showPage hands the new one to the slide
 * helper.
 */
#include "ui/operation_panels/cutout/cutout_bottom_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "draw_engine/layer_opt/cutout/shape_opt.h"
#include "plain_text/plain_label.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/slide_transition_x.h"
#include "ui/operation_panels/cutout/shape_tiles.h"

namespace {

IconGlyph icon(const char* name) { return IconGlyph::material(QString::fromLatin1(name)); }

}  // namespace

CutoutBottomWidget::CutoutBottomWidget(std::shared_ptr<Notifier<bool>> eraseNt,
                                       std::shared_ptr<Notifier<bool>> recoverNt, Callbacks callbacks,
                                       std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt, bool isMaskEdit,
                                       bool enhanced, std::function<void()> onShapeChange, QWidget* parent)
    : QWidget(parent),
      eraseNt_(std::move(eraseNt)),
      recoverNt_(std::move(recoverNt)),
      callbacks_(std::move(callbacks)),
      shapeOptNt_(std::move(shapeOptNt)),
      isMaskEdit_(isMaskEdit),
      onShapeChange_(std::move(onShapeChange)) {
  setObjectName(QStringLiteral("CutoutBottomWidget"));
  // A panel made anew (a language change, the mask-edit switch) shows the page the operation is on.
  if (shapeOptNt_->value()) {
    // An open shape takes precedence over a refined image when both hold.
    menuMode_ = MenuMode::shape;
  } else if (enhanced && !isMaskEdit_) {
    // Mask editing does not start here, matching its normal page, which has no entry to the
    // refinement.
    menuMode_ = MenuMode::enhance;
  }
  // The mode checks make this harmless after a button has already switched the page. Closing a
  // shape leads to the normal page only from the shape page, so a null value leaves the refinement
  // page alone.
  shapeListener_ = shapeOptNt_->addListener([this] {
    const bool open = shapeOptNt_->value() != nullptr;
    if (open && menuMode_ != MenuMode::shape) setMenuMode(MenuMode::shape);
    if (!open && menuMode_ == MenuMode::shape) setMenuMode(MenuMode::normal);
  });
  // The first page has nothing to slide away from.
  showPage(false);
}

CutoutBottomWidget::~CutoutBottomWidget() = default;

QString CutoutBottomWidget::pageKey() const {
  return menuMode_ == MenuMode::shape ? QStringLiteral("cutout.bottomWidget.shape")
                                      : QStringLiteral("cutout.bottomWidget.normal");
}

bool CutoutBottomWidget::isSwitching() const { return pages_.running(); }

// The old key must be read before menuMode_ changes, because pageKey() depends on it. Normal to
// shape changes the key and slides; normal to enhance replaces the page at once.
void CutoutBottomWidget::setMenuMode(MenuMode mode) {
  if (mode == menuMode_) return;
  const QString before = pageKey();
  menuMode_ = mode;
  showPage(pageKey() != before);
}

// Builds the page for menuMode_ without a parent and points bar_ at its button bar, so menuMode_
// has to be set before the call.
QWidget* CutoutBottomWidget::makePage() {
  const S& s = S::current();
  auto* page = new QWidget;
  // A plain child widget paints no background of its own; filling it keeps one page from showing
  // through another while they overlap in a slide.
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, AppTheme::colors().background);
  page->setPalette(palette);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The shape page sets no bar, so without this reset bar() would still point into the previous
  // page.
  bar_ = nullptr;

  switch (menuMode_) {
    case MenuMode::normal: {
      std::vector<BottomButtonItem> items{
          BottomButtonData{.icon = icon("edit_off"),
                           .label = s.Erase,
                           .onPressed = [this] { callbacks_.onErase(); },
                           .selectedNotifier = eraseNt_.get()},
          BottomButtonData{.icon = icon("mode"),
                           .label = s.Recover,
                           .onPressed = [this] { callbacks_.onRecover(); },
                           .selectedNotifier = recoverNt_.get()},
          BottomButtonData{
              .icon = icon("compare"), .label = s.Reverse, .onPressed = [this] { callbacks_.onReverse(); }},
          BottomButtonData{
              .icon = icon("auto_fix_high"), .label = s.Auto, .onPressed = [this] { callbacks_.onAuto(); }},
          BottomButtonData{.icon = icon("hexagon"),
                           .label = s.Shape,
                           .onPressed =
                               [this] {
                                 // The operation is told first because the shape page reads
                                 // shapeOptNt_ only while it is built. If the notifier has already
                                 // caused the switch, the call below finds the mode unchanged and
                                 // returns.
                                 callbacks_.onShapeStart();
                                 setMenuMode(MenuMode::shape);
                               }},
      };
      // The refinement entry exists only outside mask editing, so there the bar has six buttons
      // instead of five.
      if (!isMaskEdit_) {
        items.push_back(BottomButtonData{
            .icon = icon("switch_access_shortcut_add"), .label = s.edgeOptimzation, .onPressed = [this] {
              callbacks_.onEdgeEnhance(true);
              setMenuMode(MenuMode::enhance);
            }});
      }
      bar_ = new BottomButtonBar(std::move(items));
      bar_->setObjectName(QStringLiteral("CutoutNormalBar"));
      row->addWidget(bar_);
      break;
    }
    case MenuMode::enhance: {
      auto* tips = new PlainLabel(s.edgeOptimzationTips);
      tips->setObjectName(QStringLiteral("CutoutEnhanceTips"));
      tips->setAlignment(Qt::AlignCenter);
      tips->setFont(AppTheme::font(18, QFont::Medium));
      tips->setStyleSheet(QStringLiteral("color: #FF5722; background: transparent;"));
      std::vector<BottomButtonItem> items{
          BottomButtonData{.icon = icon("backspace"),
                           .label = s.Cancel,
                           .onPressed =
                               [this] {
                                 // The same callback that started the refinement with true ends it
                                 // with false, before the normal page comes back.
                                 callbacks_.onEdgeEnhance(false);
                                 setMenuMode(MenuMode::normal);
                               }},
          static_cast<QWidget*>(tips),
      };
      bar_ = new BottomButtonBar(std::move(items));
      bar_->setObjectName(QStringLiteral("CutoutEnhanceBar"));
      row->addWidget(bar_);
      break;
    }
    case MenuMode::shape: {
      auto* back = glyphButton(icon("arrow_back_ios_new"), 32, palette.color(QPalette::Text), [this] {
                     // If closing the shape clears the notifier, the listener has already gone
                     // back to the normal page and the next call does nothing.
                     callbacks_.onShapeDone();
                     setMenuMode(MenuMode::normal);
                   }).release();
      back->setObjectName(QStringLiteral("CutoutShapeBack"));
      // The button was released from its smart pointer above; adding it to the page's layout makes
      // the page its parent and owner.
      row->addWidget(back, 0, Qt::AlignVCenter);
      if (const auto shape = shapeOptNt_->value()) {
        QWidget* tiles = makeShapeTiles(shape, onShapeChange_).release();
        row->addWidget(tiles, 1);
      } else {
        // Without a shape there are no tiles, and the stretch keeps the back button at the left
        // edge.
        row->addStretch(1);
      }
      break;
    }
  }
  return page;
}

// Any slide still running is finished before the next page is built, so quick mode changes do not
// stack transitions. page_ and key_ are updated before the new slide starts.
void CutoutBottomWidget::showPage(bool slide) {
  pages_.finish();
  QWidget* page = makePage();
  page_ = page;
  key_ = pageKey();
  pages_.show(page, slide);
}

// No layout manages the pages, so each direct child gets the full area here, including an outgoing
// page that is still present.
void CutoutBottomWidget::resizeEvent(QResizeEvent*) {
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
}
