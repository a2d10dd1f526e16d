/*
 * Shows a rectangle's size as a pill and lets the user type a new one in a dialog. A tap on
 * SizeDisplay starts a coroutine that lays a SizeInputDialog over the whole window, with a
 * SizeInput on its card. Edits pass from the text handlers to detectOverRange(), and rebuild()
 * updates message, link icon and save button. Saving calls onSave and then emits finished(), which
 * closes and deletes the dialog; its destruction ends the coroutine.
 */
#include "ui/operation_panels/border_resize/size_display.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <cmath>

#include "plain_text/plain_label.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "threads/detach.h"
#include "ui/common/app_theme.h"
#include "ui/common/item_card.h"
#include "ui/common/round_button.h"
#include "ui/icons/icon_glyph.h"

namespace {

constexpr int kMaxDigits = 4;
constexpr int kFieldWidth = 56;
constexpr int kFieldHeight = 32;
constexpr int kFieldFontPx = 20;
constexpr int kFieldMinFontPx = 12;
// The text room of a field: its width less the focus border and the line edit's own margins and cursor.
constexpr int kFieldRoom = kFieldWidth - 2 * 2 - 2 * 2 - 4;
const QString kWidestText = QStringLiteral("0000");
// The largest number of four digits, so a computed side never needs more digits than a user can
// type.
constexpr double kLinkedMax = 9999;
constexpr int kCardMaxWidth = 400;
constexpr int kCardMaxHeight = 110;
constexpr int kCardRadius = 16;
const QColor kBarrier(0, 0, 0, 0x8A);
const QColor kPill(0, 0, 0, 0x85);
const QColor kMutedText = QColor::fromRgba(0xFF757575);
// The theme's error role is a pale red meant for dark surfaces; on the white card it needs a deeper red.
const QColor kErrorText = QColor::fromRgba(0xFFD32F2F);
const QColor kLabelText(Qt::black);

// Half away from zero, held inside what 64 bits can carry.
long long roundInt(double v) {
  // Infinity and NaN have no integer value and are shown as 0.
  if (!std::isfinite(v)) return 0;
  return std::llround(std::clamp(v, -9.0e18, 9.0e18));
}

QString intText(double v) { return QString::number(roundInt(v)); }

// Drops every character that is not a digit, then keeps the first four.
class DigitsValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the text in place and moves the cursor back by the characters dropped before it:
  // "12a3" with the cursor at 3 becomes "123" with the cursor at 2. The answer is Acceptable even
  // for empty text, so Enter still emits returnPressed there; the range check deals with empty
  // fields.
  State validate(QString& input, int& pos) const override {
    QString kept;
    int keptBeforeCursor = 0;
    for (int i = 0; i < input.size(); ++i) {
      const QChar c = input.at(i);
      // Compares with ASCII digits, as QChar::isDigit() would also accept digits of other scripts.
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) continue;
      if (kept.size() == kMaxDigits) break;
      kept.append(c);
      if (i < pos) ++keptBeforeCursor;
    }
    input = kept;
    pos = keptBeforeCursor;
    return Acceptable;
  }
};

// A dimmed barrier over the host window with the white card in the middle. A click on the barrier or
// Escape closes it; so does the content's finished().
class SizeInputDialog : public QWidget {
 public:
  // Takes over input, which becomes a child of the card and is deleted with the dialog. The host's
  // resizes are watched because a child widget does not follow its parent's size by itself.
  SizeInputDialog(QWidget* host, SizeInput* input) : QWidget(host), host_(host), input_(input) {
    setObjectName(QStringLiteral("SizeInputDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Clicks inside must not pull the focus out of the fields.
    setFocusPolicy(Qt::NoFocus);
    card_ = new RoundedCard(Qt::white, kCardRadius, 0, this);  // holds the dialog's content
    card_->setObjectName(QStringLiteral("SizeInputCard"));
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(0, 0, 0, 0);
    input_->setParent(card_);
    layout->addWidget(input_);
    connect(input_, &SizeInput::finished, this, &QWidget::close);
    host_->installEventFilter(this);
    fitToHost();
  }

  void open() {
    show();
    raise();
    if (QWidget* w = window()) w->activateWindow();
    // Focus comes after show() and the window's activation, so that typing goes straight into the
    // field.
    input_->preferredField()->setFocus(Qt::OtherFocusReason);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == host_ && e->type() == QEvent::Resize) fitToHost();
    return QWidget::eventFilter(watched, e);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kBarrier);
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (!card_->geometry().contains(e->position().toPoint())) close();
    // Accepted in either case, so that a click never passes through to the widgets under the
    // barrier.
    e->accept();
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      close();
      return;
    }
    QWidget::keyPressEvent(e);
  }

  // Tab stays inside the dialog: it moves between the two fields.
  bool focusNextPrevChild(bool) override {
    // Two fields need no direction: Tab and Shift+Tab both go to the other one. Returning true
    // tells Qt that the focus has been moved.
    NumberInput* next = input_->widthField()->hasFocus() ? input_->heightField() : input_->widthField();
    next->setFocus(Qt::TabFocusReason);
    return true;
  }

 private:
  void fitToHost() {
    setGeometry(host_->rect());
    const QSize hint = card_->sizeHint();
    // The upper limit is applied last and wins over the card's minimum width. In a host of 1280 x
    // 820, a card at its full 400 x 110 lands at (440, 355).
    const int w = std::min(std::max(hint.width(), card_->minimumSizeHint().width()), kCardMaxWidth);
    const int h = std::min(hint.height(), kCardMaxHeight);
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }

  QWidget* host_;
  SizeInput* input_;
  QWidget* card_;
};

QLabel* makeLabel(const QString& text, QWidget* parent) {
  auto* label = new PlainLabel(text, parent);
  label->setFont(AppTheme::font(20, QFont::Bold));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, kLabelText);
  label->setPalette(pal);
  return label;
}

}  // namespace

// Both sides are rounded for display: 1080 by 720.5 reads 1080 × 721.
QString sizeDisplayText(const QRectF& rect) {
  return S::current().Size + QStringLiteral(": ") + intText(rect.width()) + QStringLiteral(" \u00D7 ") +
         intText(rect.height());
}

SizeDisplay::SizeDisplay(Notifier<QRectF>& rectNt, std::function<void(QSizeF)> onSave, QSizeF minSize, QSizeF maxSize,
                         QWidget* parent)
    : QWidget(parent), rect_(rectNt.value()), onSave_(std::move(onSave)), minSize_(minSize), maxSize_(maxSize) {
  setObjectName(QStringLiteral("SizeDisplay"));
  setCursor(Qt::PointingHandCursor);
  setFont(AppTheme::font(14, QFont::Bold));
  // The pill's width depends on its text, so a new rectangle needs a new layout as well as a
  // repaint.
  listener_ = rectNt.addListener([this, &rectNt] {
    rect_ = rectNt.value();
    updateGeometry();
    update();
  });
}

QString SizeDisplay::text() const { return sizeDisplayText(rect_); }

QSize SizeDisplay::sizeHint() const {
  const QFontMetrics fm(font());
  // The least height of 32 is twice the corner radius used in paintEvent(), which gives the pill
  // fully round ends.
  return QSize(fm.horizontalAdvance(text()) + 32, std::max(32, fm.height() + 12));
}

void SizeDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath pill;
  pill.addRoundedRect(QRectF(rect()), 16, 16);
  p.fillPath(pill, kPill);
  p.setPen(Qt::white);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

void SizeDisplay::mousePressEvent(QMouseEvent* e) {
  pressed_ = e->button() == Qt::LeftButton;
  e->accept();
}

void SizeDisplay::mouseReleaseEvent(QMouseEvent* e) {
  // A tap needs both press and release of the left button, with the release still inside the pill;
  // dragging off it cancels.
  const bool tap = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  e->accept();
  // An event handler cannot await, so the coroutine is started here and left to run on its own.
  if (tap) detach(displayTextInputDialog());
}

QCoro::Task<void> SizeDisplay::displayTextInputDialog() {
  QWidget* host = window();
  // The fields start from the rectangle of this moment; later changes of rect_ do not reach an
  // open dialog.
  auto* input = new SizeInput(rect_, onSave_, minSize_, maxSize_);
  auto* dialog = new SizeInputDialog(host, input);
  Completion<bool> closed;
  // Every way of closing ends in the dialog's deletion, so this one signal is enough to resume the
  // coroutine.
  QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(true); });
  // The save action belongs to this view's owner: the dialog goes when the view goes.
  QObject::connect(this, &QObject::destroyed, dialog, &QWidget::close);
  dialog->open();
  // No member is used after this point, since the view may be gone by the time the dialog is.
  co_await closed;
}

NumberInput::NumberInput(QWidget* parent) : QLineEdit(parent) {
  setValidator(new DigitsValidator(this));
  setAlignment(Qt::AlignCenter);
  setFixedSize(kFieldWidth, kFieldHeight);
  // Size 20 where four digits fit the field; a wider font is drawn smaller, so no digit scrolls out of view.
  QFont font = AppTheme::font(kFieldFontPx, QFont::Bold);
  // The room is 56 - 4 - 4 - 4 = 44 pixels. Each round measures the current font and takes one a
  // pixel smaller if "0000" is wider than that. Size 12 is the last resort and is kept without
  // being measured.
  for (int px = kFieldFontPx - 1;
       px >= kFieldMinFontPx && QFontMetrics(font).horizontalAdvance(kWidestText) > kFieldRoom; --px)
    font = AppTheme::font(px, QFont::Bold);
  setFont(font);
  setInputMethodHints(Qt::ImhDigitsOnly);
  setDragEnabled(false);
  // Four bold digits need the whole width: no padding from the application's field style.
  const QString primary = AppTheme::colors().primary.name();
  setStyleSheet(QStringLiteral("QLineEdit { padding: 0; border: 1px solid %1; border-radius: 6px; color: %2; "
                               "background: #F3EFFA; }"
                               "QLineEdit:focus { border: 2px solid %2; }")
                    .arg(AppTheme::colors().outline.name(), primary));
  // No selection: whatever a double click or a shift move selects is let go at once.
  connect(this, &QLineEdit::selectionChanged, this, [this] {
    // deselect() emits selectionChanged again; the test ends that second call.
    if (hasSelectedText()) deselect();
  });
}

// Accepting the event without opening a menu suppresses the line edit's own one and keeps a parent
// from showing its menu instead.
void NumberInput::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

SizeInput::SizeInput(const QRectF& rect, std::function<void(QSizeF)> onSave, QSizeF minSize, QSizeF maxSize,
                     QWidget* parent)
    : QWidget(parent),
      onSave_(std::move(onSave)),
      minSize_(minSize),
      maxSize_(maxSize),
      ration_(rect.width() / rect.height()) {
  setObjectName(QStringLiteral("SizeInput"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(10);

  message_ = new PlainLabel(this);
  message_->setObjectName(QStringLiteral("SizeInputMessage"));
  message_->setFont(AppTheme::font(16, QFont::Bold));
  message_->setAlignment(Qt::AlignCenter);
  column->addWidget(message_);

  auto* row = new QHBoxLayout();
  row->setSpacing(4);
  row->addStretch(1);
  row->addWidget(makeLabel(QStringLiteral("W:"), this));
  wField_ = new NumberInput(this);
  wField_->setObjectName(QStringLiteral("SizeInputWidth"));
  wField_->setText(intText(rect.width()));
  row->addWidget(wField_);
  linkButton_ = new QToolButton(this);
  linkButton_->setObjectName(QStringLiteral("SizeInputLink"));
  linkButton_->setAutoRaise(true);
  linkButton_->setFocusPolicy(Qt::NoFocus);
  linkButton_->setIconSize(QSize(32, 32));
  linkButton_->setCursor(Qt::PointingHandCursor);
  row->addWidget(linkButton_);
  row->addWidget(makeLabel(QStringLiteral("H:"), this));
  hField_ = new NumberInput(this);
  hField_->setObjectName(QStringLiteral("SizeInputHeight"));
  hField_->setText(intText(rect.height()));
  row->addWidget(hField_);
  row->addWidget(makeLabel(QStringLiteral("PX"), this));
  row->addSpacing(12);
  saveButton_ = new RoundButton({}, this);
  saveButton_->setObjectName(QStringLiteral("SizeInputSave"));
  saveButton_->setFont(AppTheme::font(20, QFont::Bold));
  saveButton_->setFocusPolicy(Qt::NoFocus);
  row->addWidget(saveButton_);
  row->addStretch(1);
  column->addLayout(row);

  // Connected after the first texts, so that opening runs no range check.
  connect(wField_, &QLineEdit::textChanged, this, [this] { onWTextChange(); });
  connect(hField_, &QLineEdit::textChanged, this, [this] { onHTextChange(); });
  connect(wField_, &QLineEdit::returnPressed, this, [this] { onEditingComplete(); });
  connect(hField_, &QLineEdit::returnPressed, this, [this] { onEditingComplete(); });
  connect(linkButton_, &QToolButton::clicked, this, [this] { onLinkPressed(); });
  // Message, link icon and save button have no content until this first call.
  rebuild();
}

void SizeInput::onWTextChange() {
  // Only the field being typed in drives the other. At a ratio of 1.5, typing 100 as the width
  // sets the height to 67; if that change were answered too, 67 * 1.5 = 100.5 would turn the typed
  // 100 into 101.
  if (!wField_->hasFocus()) return;
  if (isLink_ && ration_ != 0 && !wField_->text().isEmpty()) {
    bool ok = false;
    const double w = wField_->text().toDouble(&ok);
    const double h = w / ration_;
    // At a ratio of 0.5, a width of 8000 would ask for a height of 16000; it is held at 9999.
    if (ok && std::isfinite(h)) hField_->setText(intText(std::min(h, kLinkedMax)));
  }
  detectOverRange();
}

void SizeInput::onHTextChange() {
  // The mirror of onWTextChange(), with the ratio multiplied: at 1.5, a height of 400 gives a
  // width of 600.
  if (!hField_->hasFocus()) return;
  if (isLink_ && ration_ != 0 && !hField_->text().isEmpty()) {
    bool ok = false;
    const double h = hField_->text().toDouble(&ok);
    const double w = h * ration_;
    if (ok && std::isfinite(w)) wField_->setText(intText(std::min(w, kLinkedMax)));
  }
  detectOverRange();
}

void SizeInput::detectOverRange() {
  const bool wasOver = isOverMax_, wasBelow = isBelowMin_;
  bool okW = false, okH = false;
  const double w = wField_->text().toDouble(&okW);
  const double h = hField_->text().toDouble(&okH);
  // An empty field counts as below the minimum, which keeps saving off until both sides are
  // filled.
  if (wField_->text().isEmpty() || hField_->text().isEmpty() || !okW || !okH) {
    isBelowMin_ = true;
  } else {
    // The limits themselves are allowed. Both flags can be set at once, when one side is too large
    // and the other too small.
    isOverMax_ = w > maxSize_.width() || h > maxSize_.height();
    isBelowMin_ = w < minSize_.width() || h < minSize_.height();
  }
  // Most keystrokes leave the flags as they were and need no rebuild.
  if (wasOver != isOverMax_ || wasBelow != isBelowMin_) rebuild();
}

void SizeInput::onEditingComplete() {
  // Enter does not save: it flips focusW_ and then moves the focus to the preferred field.
  focusW_ = !focusW_;
  preferredField()->setFocus(Qt::OtherFocusReason);
}

void SizeInput::onLinkPressed() {
  // Linking is refused while a field is empty; unlinking is possible at any time. The numbers stay
  // as they are until the next edit.
  if (!isLink_ && (wField_->text().isEmpty() || hField_->text().isEmpty())) return;
  isLink_ = !isLink_;
  rebuild();
}

void SizeInput::onSavePressed() {
  const QString w = wField_->text(), h = hField_->text();
  // There is no range check here: rebuild() installs this handler only while both sides are in
  // range. onSave_ runs before finished(), which closes the dialog.
  if (!w.isEmpty() && !h.isEmpty() && onSave_) onSave_(QSizeF(w.toDouble(), h.toDouble()));
  emit finished();
}

void SizeInput::rebuild() {
  const S& s = S::current();
  QString text;
  // When both limits are broken, the message names the maximum.
  if (isOverMax_)
    text = s.Cannot_exceed + QStringLiteral(" (") + intText(maxSize_.width()) + QStringLiteral(", ") +
           intText(maxSize_.height()) + QStringLiteral(")!");
  else if (isBelowMin_)
    text = s.Cannot_be_less_than + QStringLiteral(" (") + intText(minSize_.width()) + QStringLiteral(", ") +
           intText(minSize_.height()) + QStringLiteral(")!");
  else
    text = s.Please_enter_custom_size;
  message_->setText(text);
  QPalette pal = message_->palette();
  pal.setColor(QPalette::WindowText, (isOverMax_ || isBelowMin_) ? kErrorText : kMutedText);
  message_->setPalette(pal);

  linkButton_->setIcon(
      QIcon(iconGlyphPixmap(IconGlyph::material(isLink_ ? QStringLiteral("link") : QStringLiteral("link_off")), 32,
                            AppTheme::colors().primary, devicePixelRatioF())));

  RoundButtonData save;
  save.text = s.Save;
  save.radius = 8;
  save.padding = QMargins(14, 4, 14, 4);
  // Out of range, the button gets no handler, so a press cannot save.
  if (!isOverMax_ && !isBelowMin_) save.onPressed = [this] { onSavePressed(); };
  saveButton_->setData(std::move(save));
  // The button draws its label inside a 1-pixel inset that its size hint leaves out.
  saveButton_->setMinimumWidth(saveButton_->sizeHint().width() + 4);
}
