/*
 * Asks for a colour in a modal dialog and gives the answer to an awaiting coroutine. pickColor
 * opens the dialog over the caller's window and waits on a completion that the dialog's end
 * fulfils. The dialog covers that window with a dark barrier and centres a card on it; changes in
 * the chooser update the chosen colour, but it becomes the result only through the confirm button.
 */
#include "ui/common/color_picker.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "plain_text/plain_label.h"
#include "platform/window_translucency.h"
#include "threads/completion.h"
#include "ui/common/color_chooser.h"

namespace {

std::unique_ptr<ColorPicker>& sharedPicker() {
  static std::unique_ptr<ColorPicker> picker;
  return picker;
}

// The pointer clears itself when the dialog is deleted, so current() then returns null without any
// clean-up here.
QPointer<ColorPickerDialog>& shownDialog() {
  static QPointer<ColorPickerDialog> dialog;
  return dialog;
}

const QColor kBarrier(0, 0, 0, 0x8A);

// The white rounded card in the middle of the barrier.
class Card : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
  }
};

}  // namespace

ColorPicker& ColorPicker::instance() {
  auto& picker = sharedPicker();
  // Built on first use, and again on the first call after a null was set.
  if (!picker) picker = std::make_unique<DialogColorPicker>();
  return *picker;
}

// Destroys the picker it replaces, so a reference from an earlier instance() call must not be kept
// across this.
void ColorPicker::setInstance(std::unique_ptr<ColorPicker> picker) { sharedPicker() = std::move(picker); }

ColorPickerDialog::ColorPickerDialog(const ColorPickerRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), chosen_(request.startColor) {
  setObjectName(QStringLiteral("ColorPickerDialog"));
  QWidget* host = parent ? parent->window() : nullptr;
  if (windowsCanBeTranslucent()) {
    setAttribute(Qt::WA_TranslucentBackground);
  } else if (host) {
    // Without translucency, a still picture of the host stands in for the view through the window.
    // It is taken once, so later changes in the host do not show.
    backdrop_ = host->grab();
  }
  setModal(true);

  auto* card = new Card(this);
  card_ = card;
  card->setObjectName(QStringLiteral("ColorPickerCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);

  auto* title = new PlainLabel(request.title, card);
  title->setObjectName(QStringLiteral("ColorPickerTitle"));
  QFont titleFont = title->font();
  titleFont.setPixelSize(22);
  title->setFont(titleFont);
  title->setStyleSheet(QStringLiteral("color: #1d1d1d;"));
  column->addWidget(title);

  chooser_ = new ColorChooser(request.startColor);
  chooser_->setObjectName(QStringLiteral("ColorPickerChooser"));
  // The chosen colour starts as the start colour, so confirming without a change returns that one.
  chooser_->onChanged = [this](const QColor& c) { chosen_ = c; };

  // The content scrolls when the window is too small for it.
  auto* scroll = new QScrollArea(card);
  scroll->setObjectName(QStringLiteral("ColorPickerScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(chooser_);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // As the scroll area's minimum, this makes the card's size hint count the chooser in full; it is
  // reduced below if the window is too short.
  const QSize chooserSize = chooser_->sizeHint().expandedTo(chooser_->minimumSizeHint());
  scroll->setMinimumSize(chooserSize);
  column->addWidget(scroll, 1);

  confirm_ = new QPushButton(request.confirmText, card);
  confirm_->setObjectName(QStringLiteral("ColorPickerConfirm"));
  confirm_->setDefault(true);
  confirm_->setCursor(Qt::PointingHandCursor);
  connect(confirm_, &QPushButton::clicked, this, [this] {
    confirmed_ = true;
    accept();
  });
  column->addWidget(confirm_, 0, Qt::AlignRight);

  QRect area = host ? QRect(host->mapToGlobal(QPoint(0, 0)), host->size()) : QRect();
  // With no host, or an empty one, the dialog takes the card's size plus 48 px on each side,
  // centred on the primary screen.
  if (area.isEmpty()) {
    const QSize size = card->sizeHint() + QSize(96, 96);
    area = QRect(QPoint(0, 0), size);
    if (QScreen* screen = QGuiApplication::primaryScreen()) area.moveCenter(screen->availableGeometry().center());
  }
  setGeometry(area);
  // the chooser shows whole where the window has room; only a window too short for it scrolls it
  const int spare = area.height() - 16 - card->sizeHint().height();
  // The scroll area gives up just the missing height, down to 120 px. In a window 500 high a card
  // of 560 leaves 500 - 16 - 560 = -76, so a chooser of 470 gets 394. The width grows by the
  // vertical bar, as sideways scrolling is off.
  if (spare < 0) {
    const int scrollBar = scroll->verticalScrollBar()->sizeHint().width();
    scroll->setMinimumSize(chooserSize.width() + scrollBar, std::max(120, chooserSize.height() + spare));
  }
  // Asked again, since the minimum may just have changed. The 16 keeps at least 8 px free on each
  // side.
  const QSize hint = card->sizeHint();
  const QSize size(std::min(hint.width(), area.width() - 16), std::min(hint.height(), area.height() - 16));
  card->setGeometry(QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size));
}

bool ColorPickerDialog::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Paint: {
      QPainter p(this);
      if (!backdrop_.isNull()) p.drawPixmap(rect(), backdrop_);
      p.fillRect(rect(), kBarrier);
      // The base class is skipped, so no style background is painted over the barrier.
      return true;
    }
    case QEvent::MouseButtonPress: {
      // a press on the barrier, outside the card, closes without a result
      const auto* m = static_cast<QMouseEvent*>(e);
      const QWidget* card = findChild<QWidget*>(QStringLiteral("ColorPickerCard"));
      // Presses the card leaves unhandled arrive here too, in the dialog's coordinates; without
      // this test they would close the dialog.
      if (card && !card->geometry().contains(m->position().toPoint())) {
        reject();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QDialog::event(e);
}

ColorPickerDialog* DialogColorPicker::current() { return shownDialog(); }

QCoro::Task<std::optional<QColor>> DialogColorPicker::pickColor(QWidget* context, ColorPickerRequest request) {
  // The context is used before the first suspension and not after it, so it may be destroyed while
  // the dialog is open.
  QWidget* parent = context ? context->window() : QApplication::activeWindow();
  QPointer<ColorPickerDialog> dialog = new ColorPickerDialog(request, parent);
  shownDialog() = dialog;
  Completion<std::optional<QColor>> done;
  // Runs for confirming and for closing alike; confirmed() tells them apart. The colour is read
  // before the deletion is scheduled.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done]() mutable {
    done.complete(dialog->confirmed() ? std::optional<QColor>(dialog->chosenColor()) : std::nullopt);
    dialog->deleteLater();
  });
  // Covers a dialog deleted together with its parent, which would otherwise leave the caller
  // waiting. It also runs after a normal close, so the first completion has to be the one that
  // counts.
  QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete(std::nullopt); });
  // open() returns at once and runs no nested event loop; both connections must exist before it.
  dialog->open();
  co_return co_await done;
}
