#pragma once
// The start-up sequence that brings up the services the pages use. Nobody waits for it.

#include <QCoroTask>
#include <functional>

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
// sequence there with one log line; the pages already shown stay usable.
QCoro::Task<void> initUtils();
QCoro::Task<void> initUtils(StartupSteps steps);

// Waits for the platform's preference store and sets sharedPreferences.
QCoro::Task<void> initSharedPreferences();
