#pragma once
// Reading and pressing the global dialog, the project-name question, the toast and the URL opener from tests of
// the pages.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QList>
#include <QTest>
#include <QUrl>

#include "platform/url_opener.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/toast.h"
#include "ui/save_confirm.h"
#include "wait_until.h"

inline QAbstractButton* dialogButton(const char* name) {
  QWidget* card = EZDialog::currentCard();
  return card ? card->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}

inline bool pressDialogButton(const char* name) {
  if (!QTest::qWaitFor([name] { return dialogButton(name) != nullptr; }, 30000)) return false;
  QTest::mouseClick(dialogButton(name), Qt::LeftButton);
  return QTest::qWaitFor([] { return !EZDialog::isOpen(); }, 30000);
}

// Waits for the global dialog, presses its Confirm or its Cancel, and waits for it to close.
inline void answerDialog(bool confirm) {
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  QWidget* card = EZDialog::currentCard();
  auto* button = card->findChild<QWidget*>(confirm ? "EZDialogConfirm" : "EZDialogCancel");
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return !EZDialog::isOpen(); }));
}

// The project-name question on screen, or null.
inline GetProjectNameDialog* shownNameDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = dynamic_cast<GetProjectNameDialog*>(w); d && d->isVisible()) return d;
  }
  return nullptr;
}

inline QString toastText() {
  auto* label = dynamic_cast<QLabel*>(Toast::current());
  return label ? label->text() : QString();
}

// Records the addresses handed to the system instead of opening them; answers whether a mail program is set up.
class RecordingUrlOpener {
 public:
  explicit RecordingUrlOpener(bool mailProgram = true) {
    UrlOpener::setBackend([this](const QUrl& u) {
      opened << u;
      return true;
    });
    UrlOpener::setMailHandlerProbe([mailProgram]() -> QCoro::Task<bool> { co_return mailProgram; });
  }
  ~RecordingUrlOpener() {
    UrlOpener::setBackend(nullptr);
    UrlOpener::setMailHandlerProbe(nullptr);
  }
  RecordingUrlOpener(const RecordingUrlOpener&) = delete;
  RecordingUrlOpener& operator=(const RecordingUrlOpener&) = delete;

  QList<QUrl> opened;
};
