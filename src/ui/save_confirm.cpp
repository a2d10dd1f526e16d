/*
 * Asks for a project name before saving and guides the user when a save fails.
 * saveProjectWithConfirm hands the project a question that opens the name dialog; if saving
 * throws, it offers the ways out again until the user stays, leaves or an attempt returns without
 * throwing. The dialog checks the field's text against the naming rules and the existing names,
 * and the resulting state sets the message and the save button. Buttons store the answer in fields
 * before calling done, and the waiting coroutine reads them afterwards.
 */
#include "ui/save_confirm.h"

#include <QApplication>
#include <QCoroSignal>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include "draw_engine/project/project.h"
#include "plain_text/plain_label.h"
#include "platform/analytics.h"
#include "platform/window_translucency.h"
#include "storage/path_utils.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/item_card.h"
#include "ui/common/report.h"
#include "ui/common/round_button.h"
#include "utils/log.h"

namespace {

// Black with alpha 0x8A, that is 138 of 255 or about 54 percent.
const QColor kBarrier(0, 0, 0, 0x8A);
const QMargins kButtonPadding(12, 6, 12, 6);
constexpr int kButtonHeight = 40;

}  // namespace

// The order matters: forbidden characters go first, so that what remains is tested as a name.
// "<con>" becomes "con" and is then cleared, and "a/b?." becomes "ab." and then "ab". The result
// can be empty.
QString sanitizeFilename(const QString& name) {
  static const QRegularExpression illegal(R"([/?<>\\:*|"])");
  static const QRegularExpression control("[\\x{0000}-\\x{001f}\\x{0080}-\\x{009f}]");
  static const QRegularExpression dots("^\\.+$");
  static const QRegularExpression reserved("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$",
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression trailing("[\\. ]+$");
  QString s = name;
  s.remove(illegal);
  s.remove(control);
  if (dots.match(s).hasMatch()) s.clear();
  // A reserved device name counts with an extension too: "con.txt" is cleared, "console" stays.
  if (reserved.match(s).hasMatch()) s.clear();
  s.remove(trailing);
  // Lengths of 256 and more are cut to 255 UTF-16 units; 255 itself is left as it is.
  if (s.size() >= 256) s.truncate(255);
  return s;
}

// The checks run from strict to lenient. With existing names A and B and projectName A, typing A
// gives normal and B gives repeat. An illegal name is refused even when it equals projectName.
FileNameState GetProjectNameDialog::checkName(const QString& text, const QString& projectName,
                                              const QSet<QString>& names) {
  // A name is legal only if sanitizing would leave it unchanged, so the user sees an error instead
  // of a silently altered name.
  if (sanitizeFilename(text) != text || !isProjectName(text)) return FileNameState::invaild;
  if (text == projectName) return FileNameState::normal;
  if (names.contains(text)) return FileNameState::repeat;
  return FileNameState::normal;
}

// projectName fills the field in either case. ownNameIsFree decides whether that name is exempt
// from the repeat check; if not, an existing project of the same name turns Save into Replace.
GetProjectNameDialog::GetProjectNameDialog(QString projectName, QString title, QString cancelText, QWidget* parent,
                                           bool ownNameIsFree)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      projectName_(std::move(projectName)),
      ownName_(ownNameIsFree ? projectName_ : QString()) {
  setObjectName("GetProjectNameDialog");
  if (parent) host_ = parent->window();
  // Where see-through windows come out black, the dialog dims a picture of the window it covers instead.
  paintsBackdrop_ = host_ && !windowsCanBeTranslucent();
  if (!paintsBackdrop_) setAttribute(Qt::WA_TranslucentBackground);
  setModal(true);
  try {
    // A failed read is logged and the dialog still opens, so the user can go on to name the work.
    fileNameSet_ = getExistProjectNames();
  } catch (const std::exception& e) {
    tenvo::log("project names not read: " + tenvo::exceptionText(e));
  }

  const S& texts = S::current();
  const QColor text = AppTheme::colors().onSurfaceVariant;
  card_ = new RoundedCard(AppTheme::colors().background, 16, 1, this);
  card_->setMaximumSize(kMaxWidth, kMaxHeight);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(4);

  auto* heading = new PlainLabel(title, card_);
  heading->setObjectName("GetProjectNameTitle");
  heading->setFont(AppTheme::font(18, QFont::Bold));
  heading->setStyleSheet(QString("color: %1;").arg(text.name()));
  heading->setAlignment(Qt::AlignHCenter);
  column->addWidget(heading);

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* label = new PlainLabel(texts.TitleColon, card_);
  label->setFont(AppTheme::font(16));
  label->setStyleSheet(QString("color: %1;").arg(text.name()));
  titleTextCtrl_ = new QLineEdit(projectName_, card_);
  titleTextCtrl_->setObjectName("GetProjectNameField");
  titleTextCtrl_->setFixedWidth(kFieldWidth);
  titleTextCtrl_->setMaxLength(kMaxNameLength);
  titleTextCtrl_->setAlignment(Qt::AlignCenter);
  titleTextCtrl_->setFont(AppTheme::font(16, QFont::Bold));
  titleTextCtrl_->setContextMenuPolicy(Qt::NoContextMenu);
  row->addStretch(1);
  row->addWidget(label);
  row->addWidget(titleTextCtrl_);
  row->addStretch(1);
  column->addLayout(row);

  stateLine_ = new PlainLabel(card_);
  stateLine_->setObjectName("GetProjectNameState");
  stateLine_->setFont(AppTheme::font(14));
  stateLine_->setFixedHeight(20);
  stateLine_->setAlignment(Qt::AlignHCenter);
  // The theme's error colour is pale: the message is written in its on-colour so that it can be read on white.
  stateLine_->setStyleSheet(QString("color: %1;").arg(AppTheme::colors().onError.name()));
  column->addWidget(stateLine_);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  cancelButton_ = new RoundButton({.text = cancelText,
                                   .onPressed =
                                       [this] {
                                         // This button answers discard whatever its label says,
                                         // while a click outside the card answers none. Callers
                                         // rely on the difference.
                                         saveAction_ = SaveAction::discard;
                                         done(QDialog::Rejected);
                                       },
                                   .padding = kButtonPadding},
                                  card_);
  cancelButton_->setObjectName("GetProjectNameCancel");
  // Made without an action; applyState supplies it once the name has been checked.
  saveButton_ = new RoundButton({.text = texts.Save, .padding = kButtonPadding}, card_);
  saveButton_->setObjectName("GetProjectNameSave");
  for (RoundButton* b : {cancelButton_, saveButton_}) {
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setFixedHeight(kButtonHeight);
    buttons->addWidget(b, 1);
  }
  column->addLayout(buttons);

  connect(titleTextCtrl_, &QLineEdit::textChanged, this, [this] { onTextChanged(); });
  titleTextCtrl_->installEventFilter(this);

  // With a parent the dialog covers its whole window and follows it through the event filter.
  // Without one it is 96 px larger each way than the largest card, 48 px on each side, and centred
  // on the primary screen.
  if (host_) {
    followHost();
    host_->installEventFilter(this);
  } else {
    QSize size(kMaxWidth + 96, kMaxHeight + 96);
    resize(size);
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
  }
  // The field was filled before textChanged was connected, so the first state is worked out here.
  // It is read from the field because setMaxLength may have shortened the proposed name.
  nameState_ = checkName(titleTextCtrl_->text(), ownName_, fileNameSet_);
  applyState();
  // A hidden widget gets its resize event only just before it is shown, so the card is placed once
  // by hand.
  placeCard();
  // the proposal is selected: typing replaces it
  titleTextCtrl_->selectAll();
  titleTextCtrl_->setFocus();
}

void GetProjectNameDialog::onTextChanged() {
  const FileNameState state = checkName(titleTextCtrl_->text(), ownName_, fileNameSet_);
  // Nothing on screen depends on the text beyond its state, and the save button reads the text
  // when it is pressed.
  if (state == nameState_) return;
  nameState_ = state;
  applyState();
}

void GetProjectNameDialog::applyState() {
  const S& texts = S::current();
  switch (nameState_) {
    case FileNameState::invaild:
      stateLine_->setText(texts.Illegal_file_name);
      break;
    case FileNameState::repeat:
      stateLine_->setText(texts.Project_already_exists);
      break;
    case FileNameState::normal:
      stateLine_->setText(QString());
      break;
  }
  // The button's data is built afresh for each state, so the error colours of Replace do not
  // linger when the name becomes free again.
  RoundButtonData data{.text = nameState_ == FileNameState::repeat ? texts.Replace : texts.Save,
                       .padding = kButtonPadding};
  if (nameState_ == FileNameState::repeat) {
    data.backgroundColor = AppTheme::colors().error;
    data.foregroundColor = AppTheme::colors().onError;
  }
  // An illegal name leaves the button without an action.
  if (nameState_ != FileNameState::invaild) {
    data.onPressed = [this] {
      saveAction_ = SaveAction::save;
      // State and text are read at the press, not when the action is created, so later typing
      // within the same state is included. They must be stored before done, which emits the signal
      // the caller waits for.
      replaceChosen_ = nameState_ == FileNameState::repeat;
      saveName_ = titleTextCtrl_->text();
      done(QDialog::Accepted);
    };
  }
  saveButton_->setData(std::move(data));
}

void GetProjectNameDialog::placeCard() {
  const QSize hint = card_->sizeHint().boundedTo(QSize(kMaxWidth, kMaxHeight));
  // The width aims at the dialog's width less 16 px on each side, but never less than the hint nor
  // more than kMaxWidth. In a 300 px wide dialog that is 268 px, if both limits allow it. The
  // height follows the content up to kMaxHeight.
  const QSize size(std::min(kMaxWidth, std::max(hint.width(), width() - 32)), std::min(kMaxHeight, hint.height()));
  card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void GetProjectNameDialog::followHost() {
  if (!host_) return;
  // Maps the window's inner corner to the screen, so the dialog covers the content and not the
  // title bar.
  setGeometry(QRect(host_->mapToGlobal(QPoint(0, 0)), host_->size()));
  if (paintsBackdrop_) {
    // Taken again at each move or resize of the host, so the picture fits the new size. The dialog
    // is a window of its own and does not appear in it.
    backdrop_ = host_->grab();
    update();
  }
}

void GetProjectNameDialog::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  placeCard();
}

void GetProjectNameDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (paintsBackdrop_) {
    p.drawPixmap(rect(), backdrop_);
  }
  // The dimming goes over the picture or, with a translucent window, straight over what lies
  // behind it.
  p.fillRect(rect(), kBarrier);
}

void GetProjectNameDialog::mousePressEvent(QMouseEvent* e) {
  // A click closes the dialog only if it is pressed and released outside the card, so a drag that
  // begins on the card and ends beside it does not.
  pressedOutside_ = !card_->geometry().contains(e->position().toPoint());
  e->accept();
}

void GetProjectNameDialog::mouseReleaseEvent(QMouseEvent* e) {
  if (pressedOutside_ && !card_->geometry().contains(e->position().toPoint())) {
    saveAction_ = SaveAction::none;
    done(QDialog::Rejected);
  }
  pressedOutside_ = false;
  e->accept();
}

bool GetProjectNameDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) followHost();
  // Enter in the name field presses Save (or Replace); with an illegal name it does nothing.
  if (watched == titleTextCtrl_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (saveButton_->isEnabled()) saveButton_->click();
      // The key is consumed even when nothing was pressed; otherwise the line edit would pass it
      // on and QDialog could react to it as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The strings and onName are taken by value, so they live on in the coroutine while it waits.
// replaceChosen is a plain pointer, and its target must outlive the task.
QCoro::Task<SaveAction> showGetProjectNameDialog(QWidget* context, std::function<void(QString)> onName,
                                                 QString cancelText, QString projectName, QString title,
                                                 bool ownNameIsFree, bool* replaceChosen) {
  QPointer<GetProjectNameDialog> dialog =
      new GetProjectNameDialog(projectName, title, cancelText, context ? context->window() : nullptr, ownNameIsFree);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // The dialog can be destroyed with its parent window during the wait. The answer is then none,
  // with onName not called and replaceChosen not written.
  if (!dialog) co_return SaveAction::none;
  const SaveAction action = dialog->saveAction();
  const QString name = dialog->saveName();
  // Written for a discarded or closed dialog too, so an earlier true does not survive.
  if (replaceChosen) *replaceChosen = action == SaveAction::save && dialog->replaceChosen();
  // The wait can end inside the dialog's own finished signal, so deletion is put off to the event
  // loop; the answers are copied before that.
  dialog->deleteLater();
  if (action == SaveAction::save && onName) onName(name);
  co_return action;
}

QCoro::Task<FailedSaveChoice> askAfterFailedSave(QString reason) {
  // Starts as stay, so closing the card without a button needs no handling of its own. It is
  // shared because the content builder and the button callbacks hold it as well.
  auto chosen = std::make_shared<FailedSaveChoice>(FailedSaveChoice::stay);
  auto params = std::make_shared<EZDialogParams>();
  params->title = S::current().workNotSaved;
  // the three ways out are the card's own buttons; Escape or a click outside stays in the editor
  params->showCancel = false;
  params->showConfirm = false;
  params->content = [chosen, reason] {
    const S& texts = S::current();
    const AppColorScheme& colors = AppTheme::colors();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* why = new PlainLabel(reason, box);
    why->setObjectName("SaveFailedReason");
    why->setFont(AppTheme::font(14));
    why->setStyleSheet(QString("color: %1;").arg(colors.onSurfaceVariant.name()));
    why->setWordWrap(true);
    // a wrapped label's own width hint is a guess that the card's layout may narrow afterwards, cutting lines
    // off: a set width gives its height for every line
    why->setFixedWidth(EZDialog::kContentMaxWidth);
    why->setAlignment(Qt::AlignHCenter);
    why->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(why);
    struct Way {
      const char* name;
      QString text;
      FailedSaveChoice choice;
      std::optional<QColor> background, foreground;
    };
    const Way ways[] = {
        {"SaveFailedRetry", texts.tryAgain, FailedSaveChoice::retry, std::nullopt, std::nullopt},
        {"SaveFailedSaveAsNew", texts.saveAsNewProject, FailedSaveChoice::saveAsNew, std::nullopt, std::nullopt},
        {"SaveFailedLeave", texts.leaveWithoutSaving, FailedSaveChoice::leave, colors.error, colors.onError},
    };
    for (const Way& way : ways) {
      RoundButtonData data{.text = way.text,
                           .onPressed =
                               [chosen, choice = way.choice] {
                                 *chosen = choice;
                                 // The choice is stored before the dismissal, since it is read
                                 // once the awaited dialog ends.
                                 detach(EZDialog::dismiss());
                               },
                           .padding = kButtonPadding};
      data.backgroundColor = way.background;
      data.foregroundColor = way.foreground;
      auto* button = new RoundButton(std::move(data), box);
      button->setObjectName(way.name);
      button->setFixedHeight(kButtonHeight);
      column->addWidget(button);
    }
    return box;
  };
  co_await EZDialog::rawDialog(params);
  co_return *chosen;
}

// Leaving without saving returns true and staying returns false. A save through the project
// returns the project's own result, and a finished save under a new name returns true.
QCoro::Task<bool> saveProjectWithConfirm(ProjectSave& project, QWidget* context) {
  // The widget may be destroyed during one of the waits; the pointer is then null and a later
  // dialog opens without a parent.
  const QPointer<QWidget> where(context);
  // A lambda coroutine reads its captures from the lambda object, not from its own frame. This
  // named local stays alive across the awaited saves and is used again for a retry.
  auto ask = [where](QString projectName) -> QCoro::Task<SaveAnswer> {
    SaveAnswer answer;
    const S& texts = S::current();
    answer.action = co_await showGetProjectNameDialog(
        where, [&answer](QString name) { answer.name = std::move(name); }, texts.Discard, projectName,
        texts.Whether_to_save_the_work, false, &answer.replace);
    co_return answer;
  };
  std::exception_ptr failure;
  try {
    co_return co_await project.saveToProjectFileWithConfrim(ask);
  } catch (...) {
    // C++ does not allow co_await inside a catch block, so the exception is kept and the question
    // is asked after it.
    failure = std::current_exception();
  }
  // Leaving never retries by itself: the user chooses, as often as a way out fails.
  for (;;) {
    // After a cancelled name dialog the failure is unchanged and the same reason is shown again;
    // after another failed attempt it is the newer one.
    const FailedSaveChoice choice = co_await askAfterFailedSave(tenvo::userText(failure));
    if (choice == FailedSaveChoice::stay) co_return false;
    if (choice == FailedSaveChoice::leave) co_return true;
    try {
      if (choice == FailedSaveChoice::retry) co_return co_await project.saveToProjectFileWithConfrim(ask);
      QString name;
      bool replace = false;
      const S& texts = S::current();
      // its own name is another project's now, or its own folder's, which a plain save would replace too
      const SaveAction action = co_await showGetProjectNameDialog(
          where, [&name](QString chosen) { name = std::move(chosen); }, texts.Cancel, project.projectInfo.projectName,
          texts.saveAsNewProject, false, &replace);
      // the name dialog closed or cancelled: back to the choice
      if (action != SaveAction::save) continue;
      // The new project is announced only after this has finished; if it throws, the loop shows
      // the new reason and nothing is announced.
      co_await project.saveAsNewProject(name, replace);
      ProjectInfo::createdNotifiy(project.projectInfo);
      co_return true;
    } catch (...) {
      tenvo::log("save on leaving failed again: " + tenvo::exceptionText(std::current_exception()));
      failure = std::current_exception();
    }
  }
}
