/*
 * Exercises the agreement row, its shake, the agreement text and the question asked at start-up,
 * with real widgets and simulated mouse and key input. The fixture loads English before each of
 * its tests, so literal texts and en_US links can be compared. Row tests get a shown box paired
 * with the list of values its callback received, and check the two against each other. Start-up
 * tests pass a chosen build environment and a store in a temporary folder to checkingWelcomeAgree,
 * then look at the dialog, the store and the exit codes.
 */
#include <QCheckBox>
#include <QEvent>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <vector>

#include "dialog_driver.h"
#include "editor_env.h"
#include "platform/preference_store.h"
#include "texts/s.h"
#include "ui/agreement/agreement_checkbox.h"
#include "ui/agreement/agreement_state.h"
#include "ui/agreement/welcome_agree.h"
#include "ui/startup.h"
#include "utils/env.h"

namespace {

class AgreementTest : public EditorEnv {
 protected:
  void SetUp() override {
    EditorEnv::SetUp();
    S::load(QStringLiteral("en"));
  }
  void TearDown() override {
    // Drops the exit handler a test may have set: the one in DomesticAndroidAsksUntilAgreed
    // captures a local vector that is gone by now.
    setWelcomeAgreeExit(nullptr);
    EditorEnv::TearDown();
  }

  struct Shown {
    std::unique_ptr<AgreementCheckbox> box;
    std::vector<bool> changes;
  };
  // A box shown in a window of its own, recording every onChanged.
  std::unique_ptr<Shown> showBox(bool value) {
    // The struct is made before the box because the callback keeps a raw pointer to it. Returning
    // the unique_ptr moves only the pointer, so that address stays good.
    auto shown = std::make_unique<Shown>();
    shown->box = std::make_unique<AgreementCheckbox>(value, [s = shown.get()](bool v) { s->changes.push_back(v); });
    shown->box->resize(560, 40);
    shown->box->show();
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function that returns a pointer.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(shown->box.get()));
    return shown;
  }
  // Matches the whole text, so the caller must pass it in the language loaded when the box was
  // built.
  static LinkTextSpan* link(const AgreementCheckbox& box, const QString& text) {
    for (auto* l : box.links()) {
      if (l->text() == text) return l;
    }
    return nullptr;
  }
  // Edition and platform together decide the channel: "internal" on android gives internalAndroid,
  // while "oversea" on android or "internal" on windows does not.
  static BuildEnvironment env(const char* edition, HostPlatform platform) {
    BuildEnvironment e(QString::fromLatin1(edition), QStringLiteral("cn"), platform);
    e.init();
    return e;
  }
  std::unique_ptr<PreferenceStore> freshStore() { return runTask(PreferenceStore::open(dir_.filePath("prefs.ini"))); }

  // Each test has its own fixture object and so its own folder, which is why a fresh store starts
  // without an earlier answer.
  QTemporaryDir dir_;
};

}  // namespace

TEST(AgreementShake, OffsetPassesThroughItsStopsLinearly) {
  // The stops lie 80 ms apart: 0, 10, -10, 5, -5, 0. Halfway from 80 to 160 ms the offset is (10 -
  // 10) / 2 = 0, and at 200 ms it is (-10 + 5) / 2 = -2.5. Times before 0 or after 400 ms give 0.
  const std::pair<int, double> cases[] = {{0, 0},   {40, 5},   {80, 10},    {120, 0}, {160, -10}, {200, -2.5}, {240, 5},
                                          {280, 0}, {320, -5}, {360, -2.5}, {400, 0}, {-5, 0},    {1000, 0}};
  for (const auto& [ms, offset] : cases) EXPECT_NEAR(agreementShakeOffset(ms), offset, 1e-9) << ms << " ms";
}

// Every place the row takes, as it is moved.
class MoveRecorder : public QObject {
 public:
  explicit MoveRecorder(QWidget* watched) { watched->installEventFilter(this); }
  std::vector<QPoint> places;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Qt sends the move event after the position has changed, so pos() is already the new place.
    // Returning false below lets the row handle the event as usual.
    if (e->type() == QEvent::Move) places.push_back(static_cast<QWidget*>(o)->pos());
    return false;
  }
};

TEST_F(AgreementTest, ShakeMovesTheTickedRowAndKeepsTheTick) {
  auto shown = showBox(true);
  AgreementCheckbox& box = *shown->box;
  QWidget* row = box.findChild<QWidget*>(QStringLiteral("AgreementRow"));
  ASSERT_NE(row, nullptr);
  auto* shake = box.findChild<QVariantAnimation*>();
  ASSERT_NE(shake, nullptr);
  const int y = row->y();
  MoveRecorder moves(row);
  box.shake();
  // Waits until the row is visibly off its place, so that the next call interrupts a running
  // shake.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(box.offset()) > 3; }, 30000));
  box.shake();  // again while it runs: from the start
  // Marks where the second run begins; a move made inside shake() itself falls before the mark.
  const size_t restartedAt = moves.places.size();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shake->state() == QAbstractAnimation::Stopped; }, 30000));
  ASSERT_GT(moves.places.size(), restartedAt);
  int maxAbs = 0;
  for (const QPoint& p : moves.places) {
    // 10 is the largest stop of the shake, and it bounds both runs, the restart included.
    EXPECT_LE(std::abs(p.x()), 10);
    EXPECT_EQ(p.y(), y);
  }
  for (size_t i = restartedAt; i < moves.places.size(); ++i) maxAbs = std::max(maxAbs, std::abs(moves.places[i].x()));
  EXPECT_GT(maxAbs, 3);  // the second shake ran its course too
  EXPECT_EQ(box.offset(), 0);
  EXPECT_EQ(row->x(), 0);
  EXPECT_TRUE(box.ticked());
  EXPECT_TRUE(box.box()->isChecked());
  EXPECT_TRUE(shown->changes.empty());
}

TEST_F(AgreementTest, SetValueTicksWithoutCallingBack) {
  auto shown = showBox(false);
  shown->box->setValue(true);
  EXPECT_TRUE(shown->box->ticked());
  EXPECT_TRUE(shown->box->box()->isChecked());
  EXPECT_TRUE(shown->changes.empty());
}

TEST_F(AgreementTest, RowAndBoxFlipTheTickAndLinksOpenTheirPages) {
  RecordingUrlOpener urls;
  auto shown = showBox(false);
  AgreementCheckbox& box = *shown->box;
  auto* text = box.findChild<QLabel*>(QStringLiteral("AgreementText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "I have read and agree to ");
  // The click goes to the box itself, not to the label, so the label's centre is translated into
  // the box's coordinates by way of the screen.
  QTest::mouseClick(&box, Qt::LeftButton, {}, box.mapFromGlobal(text->mapToGlobal(text->rect().center())));
  QTest::mouseClick(box.box(), Qt::LeftButton);
  QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 4, box.height() / 2));
  // From unticked, the text click gives true, the box click false and the click near the right end
  // true. The link clicks below must leave the count at 3.
  EXPECT_EQ(shown->changes, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(box.ticked());

  QTest::mouseClick(link(box, "Terms of Use"), Qt::LeftButton);
  QTest::mouseClick(link(box, "Privacy Policy"), Qt::LeftButton);
  EXPECT_EQ(shown->changes.size(), 3u);
  ASSERT_EQ(urls.opened.size(), 2);
  EXPECT_EQ(urls.opened[0].toString(), "https://www.tenvoapp.com/#/policy/tos_en_US");
  EXPECT_EQ(urls.opened[1].toString(), "https://www.tenvoapp.com/#/policy/privacy_en_US");
}

TEST_F(AgreementTest, ChineseRunsThePiecesTogether) {
  S::load(QStringLiteral("zh_CN"));
  auto shown = showBox(false);
  QString sentence;
  // The labels are joined with nothing in between, so a piece out of order or a stray space fails
  // the comparison too.
  for (auto* l : shown->box->findChildren<QLabel*>()) sentence += l->text();
  EXPECT_EQ(sentence, "我已阅读并同意服务条款和隐私政策");
  EXPECT_EQ(link(*shown->box, "隐私政策")->url(), "https://www.tenvoapp.com/#/policy/privacy_zh_CN");
}

TEST_F(AgreementTest, AgreementTextOffersBothPoliciesOrOnlyPrivacy) {
  AgreementState plain(false);
  EXPECT_TRUE(plain.text().contains("<b>Please read and agree</b><br><br>"));
  EXPECT_TRUE(plain.text().contains("tos_en_US"));
  EXPECT_TRUE(plain.text().contains("privacy_en_US"));
  AgreementState welcome(true, S::current().welcomeAgree);
  EXPECT_TRUE(welcome.text().contains(S::current().welcomeAgree));
  EXPECT_FALSE(welcome.text().contains("tos_en_US"));
  EXPECT_TRUE(welcome.text().contains("privacy_en_US"));

  RecordingUrlOpener urls;
  emit welcome.linkActivated("https://www.tenvoapp.com/#/policy/privacy_en_US");
  // Two links are activated but one opening is expected: the file address must not be passed on.
  emit welcome.linkActivated("file:///etc/passwd");
  ASSERT_EQ(urls.opened.size(), 1);
}

TEST_F(AgreementTest, OtherChannelsNeverAsk) {
  auto store = freshStore();
  const BuildEnvironment envs[] = {env("oversea", HostPlatform::linuxDesktop), env("internal", HostPlatform::windows),
                                   env("oversea", HostPlatform::android), env("internal", HostPlatform::iOS)};
  for (const BuildEnvironment& e : envs) {
    ASSERT_NE(e.distChannel(), DistChannel::internalAndroid);
    auto task = checkingWelcomeAgree(e, *store);
    // Ready as soon as the call returns, without the event loop running: the task ended without
    // waiting for anything.
    EXPECT_TRUE(task.isReady()) << qPrintable(enumName(e.distChannel()));
    EXPECT_FALSE(EZDialog::isOpen());
  }
  EXPECT_FALSE(store->contains("welcomeAgree"));
  // this build's own step of the start-up
  auto step = defaultStartupSteps().checkingWelcomeAgree;
  ASSERT_TRUE(step);
  EXPECT_TRUE(step().isReady());
}

TEST_F(AgreementTest, DomesticAndroidAsksUntilAgreed) {
  const BuildEnvironment android = env("internal", HostPlatform::android);
  ASSERT_EQ(android.distChannel(), DistChannel::internalAndroid);
  auto store = freshStore();
  std::vector<int> exits;
  // Recording the code instead of ending the process lets the test go on after "exit" is pressed.
  setWelcomeAgreeExit([&](int code) { exits.push_back(code); });

  // exit ends the program with 0 and stores nothing
  auto first = checkingWelcomeAgree(android, *store);
  ASSERT_TRUE(QTest::qWaitFor([] { return EZDialog::currentCard() != nullptr; }, 30000));
  EXPECT_FALSE(EZDialog::currentParams()->allowBack);
  EXPECT_EQ(dialogButton("EZDialogCancel")->text(), "exit");
  EXPECT_EQ(dialogButton("EZDialogConfirm")->text(), "Agree");
  auto* text = findTyped<AgreementState>(EZDialog::currentCard());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->text().contains(S::current().welcomeAgree));
  QTest::keyClick(EZDialog::currentCard(), Qt::Key_Escape);
  // Gives a wrongly accepted Escape the time to close the dialog before the check.
  drainEvents();
  EXPECT_TRUE(EZDialog::isOpen());
  ASSERT_TRUE(pressDialogButton("EZDialogCancel"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isReady(); }, 30000));
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(store->contains("welcomeAgree"));

  // the next start asks again; Agree stores the answer
  auto second = checkingWelcomeAgree(android, *store);
  ASSERT_TRUE(pressDialogButton("EZDialogConfirm"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.isReady(); }, 30000));
  EXPECT_EQ(store->getBool("welcomeAgree"), true);
  // Still the single exit from the first round: agreeing does not end the program.
  EXPECT_EQ(exits.size(), 1u);

  // and then it is never asked again
  auto third = checkingWelcomeAgree(android, *store);
  EXPECT_TRUE(third.isReady());
  EXPECT_FALSE(EZDialog::isOpen());
}
