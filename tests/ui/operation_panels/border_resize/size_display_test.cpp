/*
 * Drives the size pill and its input dialog with simulated mouse and key events and checks the
 * texts, flags and sizes that come out. A test first calls open(), which builds a window around
 * one pill and waits for it to become active, then reaches the dialog by a click or by holding the
 * task of displayTextInputDialog(). Saved sizes arrive through a callback in one shared vector, so
 * an empty vector proves that nothing was handed over. After a close, dialogGone() has to run the
 * deferred deletion before the dialog can be looked up again.
 */
#include "ui/operation_panels/border_resize/size_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "test_support.h"
#include "texts/s.h"
#include "ui/common/round_button.h"

namespace {

// A window holding the size pill, as an operation's bottom bar does.
class SizeDisplayTest : public ::testing::Test {
 protected:
  // The tests compare whole English messages, so the language must be loaded before a widget
  // builds its texts.
  void SetUp() override { S::load(QStringLiteral("en")); }

  // The rectangle is set before the pill is built, so the pill starts with it. A second call in
  // one test replaces the window and, with it, the old pill and any dialog under it.
  void open(QRectF rect, QSizeF minSize = {16, 16}, QSizeF maxSize = {4000, 3000}) {
    rectNt.force(rect);
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    auto* layout = new QVBoxLayout(window.get());
    display = new SizeDisplay(
        rectNt, [this](QSizeF s) { saved.push_back(s); }, minSize, maxSize, window.get());
    layout->addWidget(display, 0, Qt::AlignBottom | Qt::AlignHCenter);
    window->show();
    window->activateWindow();
    // Focus checks and key input need an active window. A failed ASSERT here returns from open()
    // alone; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // Taps the pill as a user does and returns the dialog's content.
  SizeInput* tapPill() {
    QTest::mouseClick(display, Qt::LeftButton);
    return window->findChild<SizeInput*>();
  }

  // Works by key presses, so the field's own input handling runs for each removed digit. End drops
  // any selection and puts the cursor behind the last digit, without which Backspace could not
  // empty the field.
  static void clearField(QLineEdit* field) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    while (!field->text().isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
  }
  // The checks run after each key, so a field passes through intermediate values: typing 4000 goes
  // through 4, 40 and 400. Only the state after the last key is what the tests compare.
  static void typeInto(QLineEdit* field, const QString& text) {
    clearField(field);
    QTest::keyClicks(field, text);
  }
  static bool saveEnabled(SizeInput* in) { return in->saveButton()->isEnabled(); }
  static void pressSave(SizeInput* in) { QTest::mouseClick(in->saveButton(), Qt::LeftButton); }
  // processEvents() alone does not have to deliver deferred deletions, so they are sent
  // explicitly. Pointers into a closed dialog must not be used after this call.
  bool dialogGone() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window->findChild<SizeInput*>() == nullptr;
  }

  // Declared before the window, so it is destroyed after the window and the pill that was built
  // from it.
  Notifier<QRectF> rectNt{QRectF()};
  std::unique_ptr<QWidget> window;
  // Not owned here: the layout makes it a child of the window, which deletes it. A test that
  // deletes the pill itself must reset this pointer.
  SizeDisplay* display = nullptr;
  // One entry for each call of the save callback, in order.
  std::vector<QSizeF> saved;
};

}  // namespace

// Halves round away from zero: 10.5 gives 11 and -2.5 gives -3, while 2.49 gives 2. The position
// of the rectangle plays no part, and the text is already new when set() returns.
TEST_F(SizeDisplayTest, PillShowsTheRoundedSizeAndFollowsTheRectangle) {
  open(QRectF(0, 0, 4000, 3000));
  EXPECT_EQ(display->text(), QString::fromUtf8("Size: 4000 \u00D7 3000"));
  rectNt.set(QRectF(3, 4, 10.5, 2.49));
  EXPECT_EQ(display->text(), QString::fromUtf8("Size: 11 \u00D7 2"));
  rectNt.set(QRectF(-476, 24, 3000, 2000));
  EXPECT_EQ(display->text(), QString::fromUtf8("Size: 3000 \u00D7 2000"));
  EXPECT_EQ(sizeDisplayText(QRectF(0, 0, -2.5, 0)), QString::fromUtf8("Size: -3 \u00D7 0"));
}

TEST_F(SizeDisplayTest, TapOpensTheDialogWithTheCurrentSize) {
  open(QRectF(10, 20, 1999.6, 1500.2));
  SizeInput* in = tapPill();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->widthField()->text(), "2000");
  EXPECT_EQ(in->heightField()->text(), "1500");
  EXPECT_EQ(in->messageLabel()->text(), "Please enter custom size");
  EXPECT_TRUE(in->isLink());
  EXPECT_DOUBLE_EQ(in->ration(), 1999.6 / 1500.2);  // unrounded
  EXPECT_TRUE(in->widthField()->hasFocus());
  EXPECT_TRUE(saveEnabled(in));
  EXPECT_TRUE(saved.empty());
}

// Either field can drive the other: width 2000 gives 2000 × 3 / 4 = 1500, then height 999 sets the
// width. What is saved is the pair of the last edit.
TEST_F(SizeDisplayTest, TypedWidthDrivesTheLinkedHeightAndSaveHandsBothOver) {
  open(QRectF(0, 0, 4000, 3000));
  auto task = display->displayTextInputDialog();
  SizeInput* in = window->findChild<SizeInput*>();
  ASSERT_NE(in, nullptr);
  typeInto(in->widthField(), "2000");
  EXPECT_EQ(in->heightField()->text(), "1500");
  typeInto(in->heightField(), "999");
  EXPECT_EQ(in->widthField()->text(), "1332");  // round(999 × 4 / 3)
  EXPECT_EQ(in->messageLabel()->text(), "Please enter custom size");
  // Save has to be pressed before runTask(), which waits for a task that ends with the dialog.
  pressSave(in);
  runTask(std::move(task));  // completes once the dialog has closed
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], QSizeF(1332, 999));
  EXPECT_TRUE(dialogGone());
}

// Other characters are dropped and the digits 1 2 3 4 5 6 are cut after the fourth, leaving 1234.
// The square rectangle makes the linked height repeat the width, and the wide limits keep range
// checks out of the way.
TEST_F(SizeDisplayTest, FieldsKeepOnlyFourDigits) {
  open(QRectF(0, 0, 100, 100), {1, 1}, {9999, 9999});
  SizeInput* in = tapPill();
  ASSERT_NE(in, nullptr);
  typeInto(in->widthField(), "12a3-b45.6");
  EXPECT_EQ(in->widthField()->text(), "1234");
  EXPECT_EQ(in->heightField()->text(), "1234");
  QTest::keyClicks(in->widthField(), "7");
  EXPECT_EQ(in->widthField()->text(), "1234");
  // A paste keeps the digits of what was pasted.
  clearField(in->widthField());
  QApplication::clipboard()->setText("x9y8 7");
  QTest::keyClick(in->widthField(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(in->widthField()->text(), "987");
}

// 8000 × 8000 puts four digits, the longest text a field accepts, into both fields at once.
TEST_F(SizeDisplayTest, FourDigitsShowWholeInAField) {
  open(QRectF(0, 0, 8000, 8000), {1, 1}, {9999, 9999});
  SizeInput* in = tapPill();
  ASSERT_NE(in, nullptr);
  for (NumberInput* field : {in->widthField(), in->heightField()}) {
    EXPECT_EQ(field->size(), QSize(56, 32));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    // The line edit scrolls its text once the text and the cursor no longer fit beside its margins.
    const int room = field->contentsRect().width() - 2 * 2 - 1;
    EXPECT_LE(QFontMetrics(field->font()).horizontalAdvance(field->text()), room);
    // Keeps the width check above from being met by shrinking the font until it is unreadable.
    EXPECT_GE(field->font().pixelSize(), 12);
  }
}

// The limits themselves are allowed, one step beyond is not. In the last case only the linked
// height breaks the limit: 20 × 3 / 4 = 15, below 16.
TEST_F(SizeDisplayTest, RangeMessagesAndSaveFollowTheLimits) {
  struct Case {
    const char* what;
    bool link;
    QString width, height;
    QString message;
    bool enabled;
  };
  const QString please = "Please enter custom size";
  const QString over = "Cannot exceed (4000, 3000)!";
  const QString below = "Cannot be less than (16, 16)!";
  // An empty width or height means that the field is not typed into and keeps its opening or
  // linked value.
  const Case cases[] = {
      {"exactly the maximum", true, "4000", "", please, true},
      {"one above the maximum width", true, "4001", "", over, false},
      {"maximum height, unlinked", false, "", "3000", please, true},
      {"one above the maximum height", false, "", "3001", over, false},
      {"exactly the minimum, unlinked", false, "16", "16", please, true},
      {"one below the minimum width", false, "15", "16", below, false},
      {"linked width makes the height too small", true, "20", "", below, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(QRectF(0, 0, 4000, 3000));
    SizeInput* in = tapPill();
    ASSERT_NE(in, nullptr);
    // The dialog opens linked, so a single click unlinks it.
    if (!c.link) QTest::mouseClick(in->linkButton(), Qt::LeftButton);
    EXPECT_EQ(in->isLink(), c.link);
    if (!c.width.isEmpty()) typeInto(in->widthField(), c.width);
    if (!c.height.isEmpty()) typeInto(in->heightField(), c.height);
    EXPECT_EQ(in->messageLabel()->text(), c.message);
    EXPECT_EQ(saveEnabled(in), c.enabled);
    const QColor shown = in->messageLabel()->palette().color(QPalette::WindowText);
    // Loose bounds accept any clearly red shade, so the test does not depend on the exact colour
    // of the theme.
    const bool red = shown.red() > 150 && shown.green() < 100 && shown.blue() < 100;
    EXPECT_EQ(red, c.message != please);
    QTest::keyClick(in->widthField(), Qt::Key_Escape);
    EXPECT_TRUE(dialogGone());
  }
  EXPECT_TRUE(saved.empty());
}

// Covers the order of the two messages: when one field is empty and the other too large, the
// over-maximum text wins although the below-minimum flag is set as well.
TEST_F(SizeDisplayTest, EmptyFieldShowsBelowMinimumUnlessOverMaximumIsStillSet) {
  open(QRectF(0, 0, 4000, 3000));
  SizeInput* in = tapPill();
  ASSERT_NE(in, nullptr);
  clearField(in->widthField());
  EXPECT_EQ(in->messageLabel()->text(), "Cannot be less than (16, 16)!");
  EXPECT_FALSE(saveEnabled(in));
  QTest::keyClick(in->widthField(), Qt::Key_Escape);
  // The old dialog must be gone, or the next tapPill() could find its content instead of the new
  // one.
  ASSERT_TRUE(dialogGone());

  in = tapPill();
  ASSERT_NE(in, nullptr);
  // Without the link, clearing the width leaves the 3001 in the height field.
  QTest::mouseClick(in->linkButton(), Qt::LeftButton);
  typeInto(in->heightField(), "3001");
  EXPECT_EQ(in->messageLabel()->text(), "Cannot exceed (4000, 3000)!");
  clearField(in->widthField());
  EXPECT_TRUE(in->isBelowMin());
  EXPECT_EQ(in->messageLabel()->text(), "Cannot exceed (4000, 3000)!");
  // Back in range but with the width still empty: the over-maximum flag is not read again.
  in->heightField()->setFocus();
  // Takes the last digit off 3001. The height is valid now, but the empty width keeps the flags
  // from being worked out afresh.
  QTest::keyClick(in->heightField(), Qt::Key_Backspace);
  EXPECT_EQ(in->heightField()->text(), "300");
  EXPECT_TRUE(in->isOverMax());
  EXPECT_EQ(in->messageLabel()->text(), "Cannot exceed (4000, 3000)!");
  EXPECT_FALSE(saveEnabled(in));
  // Both fields read as numbers again.
  typeInto(in->widthField(), "400");
  EXPECT_FALSE(in->isOverMax());
  EXPECT_FALSE(in->isBelowMin());
  EXPECT_EQ(in->messageLabel()->text(), "Please enter custom size");
  EXPECT_TRUE(saveEnabled(in));
}

// Twice 9000 would be 18000, which is capped at 9999. The cap does not alter the stored ratio:
// height 30 then gives 30 / 2 = 15, not the 27 that 9000 : 9999 would give.
TEST_F(SizeDisplayTest, LinkedValueNeverExceeds9999) {
  open(QRectF(0, 0, 1000, 2000), {16, 16}, {99999, 99999});
  SizeInput* in = tapPill();
  ASSERT_NE(in, nullptr);
  typeInto(in->widthField(), "9000");
  EXPECT_EQ(in->heightField()->text(), "9999");
  typeInto(in->heightField(), "30");
  EXPECT_EQ(in->widthField()->text(), "15");
}

TEST_F(SizeDisplayTest, RelinkingKeepsTheAspectOfTheOpening) {
  open(QRectF(0, 0, 400, 300));
  SizeInput* in = tapPill();
  ASSERT_NE(in, nullptr);
  QTest::mouseClick(in->linkButton(), Qt::LeftButton);
  EXPECT_FALSE(in->isLink());
  typeInto(in->widthField(), "100");
  EXPECT_EQ(in->heightField()->text(), "300");  // unlinked: the height stays
  QTest::mouseClick(in->linkButton(), Qt::LeftButton);
  EXPECT_TRUE(in->isLink());
  EXPECT_EQ(in->heightField()->text(), "300");  // relinking recomputes nothing
  EXPECT_TRUE(in->widthField()->hasFocus());    // a click on the link button leaves the focus in its field
  // The cursor still stands behind 100, so this key makes it 1000 and triggers the linked height:
  // 1000 × 3 / 4 = 750.
  QTest::keyClicks(in->widthField(), "0");
  EXPECT_EQ(in->widthField()->text(), "1000");
  EXPECT_EQ(in->heightField()->text(), "750");  // 4:3 of the opening, not 1:3 of the texts
  // With a field empty the link cannot be turned back on.
  QTest::mouseClick(in->linkButton(), Qt::LeftButton);
  clearField(in->widthField());
  QTest::mouseClick(in->linkButton(), Qt::LeftButton);
  EXPECT_FALSE(in->isLink());
}

// Return moves between the two fields and leaves the dialog open, and Tab from the height wraps
// back to the width.
TEST_F(SizeDisplayTest, EditingCompletionAlternatesTheFocus) {
  open(QRectF(0, 0, 400, 300));
  SizeInput* in = tapPill();
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(in->widthField()->hasFocus());
  QTest::keyClick(in->widthField(), Qt::Key_Return);
  EXPECT_TRUE(in->heightField()->hasFocus());
  QTest::keyClick(in->heightField(), Qt::Key_Return);
  EXPECT_TRUE(in->widthField()->hasFocus());
  // Completion in the width field while the height was due still flips the focus.
  QTest::keyClick(in->widthField(), Qt::Key_Return);
  EXPECT_TRUE(in->heightField()->hasFocus());
  QTest::keyClick(in->heightField(), Qt::Key_Tab);
  EXPECT_TRUE(in->widthField()->hasFocus());  // Tab stays inside the dialog
}

// Escape after an edit and a click on the barrier must both end the task, or runTask() would not
// return, and neither may reach the save callback.
TEST_F(SizeDisplayTest, ClosingWithoutSaveCallsNothing) {
  open(QRectF(0, 0, 400, 300));
  {
    auto task = display->displayTextInputDialog();
    SizeInput* in = window->findChild<SizeInput*>();
    ASSERT_NE(in, nullptr);
    typeInto(in->widthField(), "200");
    QTest::keyClick(in->widthField(), Qt::Key_Escape);
    runTask(std::move(task));
    EXPECT_TRUE(dialogGone());
  }
  {
    auto task = display->displayTextInputDialog();
    QWidget* barrier = window->findChild<QWidget*>(QStringLiteral("SizeInputDialog"));
    ASSERT_NE(barrier, nullptr);
    // The click goes straight to the barrier widget, close to its top-left corner.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    runTask(std::move(task));
    EXPECT_TRUE(dialogGone());
  }
  EXPECT_TRUE(saved.empty());
}

// Opening applies no limits: 5000 is above 4000 and 9 is below 16, yet Save is enabled and passes
// both on. The range check starts with the first edit.
TEST_F(SizeDisplayTest, SaveWithoutTypingPassesTheRoundedSizeEvenOutOfRange) {
  open(QRectF(0, 0, 5000.4, 8.6));
  SizeInput* in = tapPill();
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(saveEnabled(in));
  pressSave(in);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], QSizeF(5000, 9));
  EXPECT_TRUE(dialogGone());
}

TEST_F(SizeDisplayTest, DialogClosesWhenThePillGoes) {
  open(QRectF(0, 0, 400, 300));
  auto task = display->displayTextInputDialog();
  SizeInput* in = window->findChild<SizeInput*>();
  ASSERT_NE(in, nullptr);
  typeInto(in->widthField(), "200");
  // The dialog is looked up under the window, not under the pill, so its closing here is a
  // reaction to the pill's end.
  delete display;  // the operation ended while the dialog was open
  display = nullptr;
  const bool gone = dialogGone();
  EXPECT_TRUE(gone);
  // If the dialog had stayed open, runTask() below would wait for it, so it is closed by hand and
  // the test fails instead of hanging.
  if (!gone) window->findChild<QWidget*>(QStringLiteral("SizeInputDialog"))->close();
  runTask(std::move(task));
  EXPECT_TRUE(saved.empty());
}
