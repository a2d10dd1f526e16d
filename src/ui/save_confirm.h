#pragma once
// The project-name dialog (asked when a new project is first saved, and for renames) and the name check.
// UI thread only.

#include <QCoroTask>
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>

#include "storage/project_save.h"

class QLabel;
class QLineEdit;
class RoundButton;

// What the name check found.
enum class FileNameState { normal, invaild, repeat };

// The name with the characters no file name may hold removed, reserved device names and names of dots
// emptied, trailing dots and spaces dropped, and at most 255 code units kept. A name is acceptable only
// when cleaning leaves it as it is.
QString sanitizeFilename(const QString& name);

// A modal card over the window: the title, "Title:" with the name field, the check's result, and two
// buttons (the cancel label; Save, or Replace when the name is taken). A press outside the card or Escape
// closes it with the answer none.
class GetProjectNameDialog : public QDialog {
 public:
  static constexpr int kMaxWidth = 350;
  static constexpr int kMaxHeight = 180;
  static constexpr int kFieldWidth = 200;
  static constexpr int kMaxNameLength = 255;

  // Takes the names of the existing projects once, now. Without `ownNameIsFree` the present name is checked like
  // any other (a new project, or one saved as new, has no folder of that name yet, so another one may hold it).
  GetProjectNameDialog(QString projectName, QString title, QString cancelText, QWidget* parent = nullptr,
                       bool ownNameIsFree = true);

  SaveAction saveAction() const { return saveAction_; }
  // The field's text when Save (or Replace) was pressed.
  const QString& saveName() const { return saveName_; }
  // Save was pressed as Replace: the user agreed to replace the project of that name.
  bool replaceChosen() const { return replaceChosen_; }
  FileNameState nameState() const { return nameState_; }

  QLineEdit* nameField() const { return titleTextCtrl_; }
  QLabel* stateLine() const { return stateLine_; }
  RoundButton* cancelButton() const { return cancelButton_; }
  RoundButton* saveButton() const { return saveButton_; }
  QWidget* card() const { return card_; }

  // The state of a typed name: invaild when cleaning changes it (or it is empty or longer than 255 bytes
  // of UTF-8), normal for the present name, repeat for another existing project's name.
  static FileNameState checkName(const QString& text, const QString& projectName, const QSet<QString>& names);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onTextChanged();
  void applyState();
  void placeCard();
  void followHost();

  const QString projectName_;
  // The name that is not taken although a folder holds it: the present one, or none.
  const QString ownName_;
  bool replaceChosen_ = false;
  QSet<QString> fileNameSet_;
  FileNameState nameState_ = FileNameState::normal;
  SaveAction saveAction_ = SaveAction::none;
  QString saveName_;
  bool pressedOutside_ = false;
  // The window the dialog covers, and, where windows can't be see-through, a picture of it to dim.
  QPointer<QWidget> host_;
  bool paintsBackdrop_ = false;
  QPixmap backdrop_;

  QWidget* card_ = nullptr;
  QLineEdit* titleTextCtrl_ = nullptr;
  QLabel* stateLine_ = nullptr;
  RoundButton* cancelButton_ = nullptr;
  RoundButton* saveButton_ = nullptr;
};

// Shows the dialog over the context's window and waits until it has closed. When the answer is save,
// `onName` gets the chosen name first, and `replaceChosen` (when given) whether the user pressed Replace.
QCoro::Task<SaveAction> showGetProjectNameDialog(QWidget* context, std::function<void(QString)> onName,
                                                 QString cancelText, QString projectName, QString title,
                                                 bool ownNameIsFree = true, bool* replaceChosen = nullptr);

// What the user chose after the save on leaving failed: stay in the editor (the question was closed), try the
// save again, save the work as a new project, or leave without saving.
enum class FailedSaveChoice { stay, retry, saveAsNew, leave };
// Shows why the save failed and asks what to do.
QCoro::Task<FailedSaveChoice> askAfterFailedSave(QString reason);

// Saves the project when the editor is left, asking a new project its name in the dialog over the context's
// window. A failed save asks what to do (askAfterFailedSave), again after every failed try; a new project is
// named in the same dialog. True when the editor may be left.
QCoro::Task<bool> saveProjectWithConfirm(ProjectSave& project, QWidget* context);
