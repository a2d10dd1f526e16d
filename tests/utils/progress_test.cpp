#include "utils/progress.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

#include "run_task.h"
#include "threads/completion.h"

namespace {

QCoro::Task<int> valueAfter(Completion<int> gate) { co_return co_await gate; }

QCoro::Task<void> nothingAfter(Completion<int> gate) { co_await gate; }

QString whatOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
  }
  return {};
}

// Records what the forms are asked to do, in order.
class Progress : public testing::Test {
 protected:
  void SetUp() override {
    setProgressForms({
        .show = [this](ProgressForm form, const QString& status) { trace << name(form) + " up: " + status; },
        .dismiss = [this](ProgressForm form) -> QCoro::Task<void> {
          trace << name(form) + " gone";
          co_return;
        },
        .fail =
            [this](ProgressForm form, std::exception_ptr error, const FailureWording& wording) {
              trace << name(form) + " failed: " + (wording ? wording(error) : whatOf(error));
            },
    });
  }
  void TearDown() override { setProgressForms({}); }
  static QString name(ProgressForm form) { return form == ProgressForm::overlay ? "overlay" : "dialog"; }

  QStringList trace;
};

}  // namespace

// The form is up while the work runs and goes when it ends; a failure is told once, in its wording, and the
// caller gets none instead of a value.
TEST_F(Progress, TheFormGoesOnEveryExitAndAFailureIsToldOnce) {
  struct Case {
    ProgressForm form;
    bool withValue;
    bool fails;
    bool worded;
    QStringList after;
  };
  const QList<Case> cases = {
      {ProgressForm::overlay, true, false, false, {"overlay up: Loading", "overlay gone"}},
      {ProgressForm::dialog, false, false, false, {"dialog up: Loading", "dialog gone"}},
      {ProgressForm::overlay, true, true, false, {"overlay up: Loading", "overlay failed: disk full"}},
      {ProgressForm::dialog, false, true, false, {"dialog up: Loading", "dialog failed: disk full"}},
      {ProgressForm::dialog, true, true, true, {"dialog up: Loading", "dialog failed: Not copied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.join(" / ").toStdString());
    trace.clear();
    Completion<int> gate;
    const FailureWording wording =
        c.worded ? FailureWording([](std::exception_ptr) { return QString("Not copied"); }) : FailureWording();
    const auto finish = [&] {
      EXPECT_EQ(trace, QStringList{name(c.form) + " up: Loading"});
      if (c.fails) {
        gate.fail(std::make_exception_ptr(std::runtime_error("disk full")));
      } else {
        gate.complete(4);
      }
    };
    if (c.withValue) {
      auto task = withProgress(c.form, "Loading", valueAfter(gate), wording);
      finish();
      const std::optional<int> value = runTask(std::move(task));
      EXPECT_EQ(value, c.fails ? std::nullopt : std::optional<int>(4));
    } else {
      auto task = withProgress(c.form, "Loading", nothingAfter(gate), wording);
      finish();
      EXPECT_EQ(runTask(std::move(task)), !c.fails);
    }
    EXPECT_EQ(trace, c.after);
  }
}

// A new status reaches the form while a run shows it, and neither the other form nor a form that has gone.
TEST_F(Progress, ANewStatusReachesOnlyTheFormARunShows) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing" : "finishing");
    trace.clear();
    Completion<int> gate;
    setProgressStatus(ProgressForm::overlay, "before");
    auto task = withProgress(ProgressForm::overlay, "Loading", valueAfter(gate));
    setProgressStatus(ProgressForm::overlay, "1 of 2");
    setProgressStatus(ProgressForm::dialog, "not up");
    if (fails) {
      gate.fail(std::make_exception_ptr(std::runtime_error("disk full")));
    } else {
      gate.complete(1);
    }
    runTask(std::move(task));
    setProgressStatus(ProgressForm::overlay, "after");
    EXPECT_EQ(trace, (QStringList{"overlay up: Loading", "overlay up: 1 of 2",
                                  fails ? "overlay failed: disk full" : "overlay gone"}));
  }
}

// Without views the work still runs and a failure still ends it, with none to show it to.
TEST(ProgressWithoutViews, AFailureEndsTheWorkAndAnswersNone) {
  Completion<int> gate;
  auto task = withProgress(ProgressForm::overlay, "Loading", valueAfter(gate));
  gate.fail(std::make_exception_ptr(std::runtime_error("disk full")));
  EXPECT_EQ(runTask(std::move(task)), std::nullopt);
}
