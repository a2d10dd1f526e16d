#pragma once
// The one global dialog: progress, error, message and question forms. At most one is on screen; a request
// made while it is open re-renders it. Every answer arrives after the dialog has left the screen.
// UI thread only.

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "threads/detach.h"

class QWidget;
class NavigatorKey;

enum class SelectResult { cancel, confirm };

struct EZDialogParams {
  QString message{};
  std::optional<QString> title{};
  std::optional<QString> cancelText{};  // none: "Cancel" in the current language
  std::optional<QColor> cancelBackground{};
  std::optional<QColor> cancelForeground{};
  std::optional<QColor> confirmBackground{};
  std::optional<QColor> confirmForeground{};
  std::optional<std::chrono::milliseconds> duration{};  // closes by itself this long after the request
  // Makes the view shown between the title and the message; called at every render.
  std::function<QWidget*()> content{};
  bool showCancel = true;
  bool showConfirm = true;
  bool allowBack = true;                 // Escape and a click outside the card close it
  std::function<void()> onCancel{};      // run after the dialog closed through its cancel button
  std::function<void()> onConfirm{};     // run after the dialog closed through its confirm button
  std::optional<QString> confirmText{};  // none: "Confirm" in the current language
};
using EZDialogParamsPtr = std::shared_ptr<EZDialogParams>;

class EZDialog {
 public:
  // The card's width at the most, and what its content may take of it inside the margins.
  static constexpr int kCardMaxWidth = 320;
  static constexpr int kContentMaxWidth = kCardMaxWidth - 32;

  // Shows the request, or re-renders the open dialog with it.
  static QCoro::Task<SelectResult> rawDialog(EZDialogParamsPtr params);
  // A spinner and a message, no buttons, not closable by the user. Usually not awaited: end it with
  // dismiss() or replace it with another request.
  static QCoro::Task<SelectResult> loading(const QString& message);
  // The red error icon, the message and a Confirm button.
  static QCoro::Task<SelectResult> error(const QString& message,
                                         std::optional<std::chrono::milliseconds> duration = std::nullopt);
  // One button. With params, that request (the message argument is then not used); its showCancel is cleared.
  static QCoro::Task<SelectResult> confirmOnly(const QString& message, EZDialogParamsPtr params = nullptr);
  static QCoro::Task<SelectResult> confirmOrCancel(EZDialogParamsPtr params);
  static QCoro::Task<SelectResult> confirmOrCancel(EZDialogParams params);
  // Closes the open dialog at once; answers when it has faded out (cancel at once when none was open).
  static QCoro::Task<SelectResult> dismiss();

  // Given by the root view; without it the dialog shows over the active or any top-level window,
  // or as a window of its own.
  static void setNavigatorKey(NavigatorKey* key);

  // The dialog's card while one is on screen (buttons are named "EZDialogCancel" and "EZDialogConfirm").
  static QWidget* currentCard();
  static bool isOpen();
  // The request the open dialog renders.
  static EZDialogParamsPtr currentParams();
};
