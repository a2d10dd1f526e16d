#pragma once
// The start-up sequence that brings up the services the pages use. Only the command line waits, for its folders.

#include <QCoroTask>
#include <functional>

#include "threads/completion.h"

// The steps in their order; an empty step is absent from this build and skipped. Steps that return a task are
// awaited, the others are started and not awaited.
struct StartupSteps {
  std::function<void()> initTranstiledShader{};                // a. checkerboard tile
  std::function<void()> initAccountManager{};                  // b. account manager, recovers the sign-in
  std::function<QCoro::Task<void>()> initSharedPreferences{};  // c. preference store (awaited)
  std::function<void()> initAppPath{};                         // d. application paths
  std::function<QCoro::Task<void>()> initPackageInfo{};        // e. version information (awaited)
  std::function<void()> wechatInit{};                          // f. WeChat, phones only
  std::function<void()> checkVersion{};                        // g. update check, quiet
  std::function<QCoro::Task<void>()> checkingWelcomeAgree{};   // h. first-launch agreement (awaited)
  std::function<void()> initAnalytics{};                       // i. analytics sink
};

// The steps of this build.
StartupSteps defaultStartupSteps();

// Runs the steps in order. Runs until its first wait inside the call. An awaited step that fails ends the
// sequence there; the failure is reported and the pages already shown stay usable.
QCoro::Task<void> initUtils();
QCoro::Task<void> initUtils(StartupSteps steps);

// Waits for the platform's preference store and sets sharedPreferences.
QCoro::Task<void> initSharedPreferences();

// Completed by the first start-up sequence once the application's folders are set up (right after step d);
// failed with the reason when they could not be, or when the sequence stopped before them.
Completion<> appFoldersReady();
