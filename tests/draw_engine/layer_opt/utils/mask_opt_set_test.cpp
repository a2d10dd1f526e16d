/*
 * Covers a list of mask steps that is painted in order, together with its undo history. Steps
 * enter through addMaskopt, or as a stroke built in curOpt by the move calls and committed by
 * saveCurOpt. With a manager each added step is recorded under the name of its type; without one
 * it is just appended. The tests paint the set into a small image and read single pixels to see
 * which steps took part.
 */
#include "draw_engine/layer_opt/utils/mask_opt_set.h"

#include <gtest/gtest.h>

#include "draw_engine/unredo_manager.h"
#include "test_support.h"

namespace {

// A filled rectangle step of one colour.
std::shared_ptr<MaskOpt> rectStep(MaskOptType type, QRectF r, QColor color) {
  // The path is empty until emplace creates it, so that call has to come before addRect.
  auto opt = std::make_shared<MaskOpt>();
  opt->type = type;
  opt->paint.color = color;
  opt->path.emplace();
  opt->path->addRect(r);
  return opt;
}

// An automatic step carries a picture instead of a path. The 4 x 4 image is stretched over r when
// painted.
std::shared_ptr<MaskOpt> imageStep(QRectF r, QColor color) {
  QImage img(4, 4, QImage::Format_RGBA8888_Premultiplied);
  img.fill(color);
  auto opt = std::make_shared<MaskOpt>();
  opt->type = MaskOptType::auto_;
  opt->image = img;
  opt->rect = r;
  return opt;
}

// The default size holds three blocks of 10 x 10 side by side, so pixels at x = 5, 15 and 25 each
// read a different block.
QImage render(const MaskOptSet& set, QSize size = QSize(30, 10)) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  set.paint(p);
  return img;
}

struct MaskHistory {
  std::shared_ptr<Notifier<bool>> undoAble = std::make_shared<Notifier<bool>>(false);
  std::shared_ptr<Notifier<bool>> redoAble = std::make_shared<Notifier<bool>>(false);
  std::shared_ptr<UnredoManager> manager = std::make_shared<UnredoManager>(undoAble, redoAble);
  QStringList names() const {
    QStringList out;
    for (const OptRecord& r : manager->records()) out << r.name;
    return out;
  }
};

}  // namespace

TEST(MaskOptSetTest, EmptySetDrawsNothing) {
  MaskOptSet set;
  const QImage img = render(set);
  for (int x = 0; x < img.width(); ++x) EXPECT_EQ(qAlpha(img.pixel(x, 5)), 0);
  EXPECT_FALSE(set.isNotEmpty());
  // Asking an empty set for its last step is an error, not a null result.
  EXPECT_THROW(set.last(), std::out_of_range);
}

// The starting point moves with each new automatic step: the first drawing begins at the second
// step, the next one at the fourth, which hides the blue recover step too.
TEST(MaskOptSetTest, PaintingStartsAtTheMostRecentAutomaticMask) {
  MaskOptSet set;
  set.addMaskopt(rectStep(MaskOptType::erase, QRectF(0, 0, 10, 10), Qt::red));
  set.addMaskopt(imageStep(QRectF(10, 0, 10, 10), Qt::green));
  set.addMaskopt(rectStep(MaskOptType::recover, QRectF(20, 0, 10, 10), Qt::blue));
  QImage img = render(set);
  EXPECT_EQ(qAlpha(img.pixel(5, 5)), 0);  // before the auto step: not painted
  EXPECT_EQ(img.pixel(15, 5), QColor(Qt::green).rgba());
  EXPECT_EQ(img.pixel(25, 5), QColor(Qt::blue).rgba());

  set.addMaskopt(imageStep(QRectF(0, 0, 5, 10), Qt::yellow));
  img = render(set);
  EXPECT_EQ(qAlpha(img.pixel(15, 5)), 0);  // the first auto step is now hidden too
  EXPECT_EQ(qAlpha(img.pixel(25, 5)), 0);
  EXPECT_EQ(img.pixel(2, 5), QColor(Qt::yellow).rgba());
}

TEST(MaskOptSetTest, StrokeInProgressIsPaintedLastAndCommittedAsOneNamedStep) {
  MaskHistory h;
  MaskOptSet set(h.manager);
  set.addMaskopt(rectStep(MaskOptType::select, QRectF(0, 0, 30, 10), Qt::red));
  set.curOpt = std::make_shared<MaskOpt>();
  set.curOpt->type = MaskOptType::erase;
  // A stroke 4 wide along y = 5 covers about y = 3 to 7, so the pixel at y = 0 below still shows
  // the red step. The pixel at x = 20 lies between two of the given points and shows that they are
  // joined.
  set.curOpt->paint = {.color = Qt::blue, .strokeWidth = 4};
  set.onMoveStart(QPointF(2, 5));
  set.onMoveUpdate(QPointF(15, 5));
  set.onMoveUpdate(QPointF(28, 5));
  QImage img = render(set);
  EXPECT_EQ(img.pixel(20, 5), QColor(Qt::blue).rgba());  // over the committed step
  EXPECT_EQ(img.pixel(20, 0), QColor(Qt::red).rgba());
  // The unfinished stroke is painted but not yet part of the history.
  EXPECT_EQ(h.names(), QStringList({"select"}));

  set.saveCurOpt();
  EXPECT_EQ(set.curOpt, nullptr);
  EXPECT_EQ(set.opts().size(), 2u);
  EXPECT_EQ(h.names(), QStringList({"select", "erase"}));
  set.saveCurOpt();  // nothing in progress: records nothing
  EXPECT_EQ(h.names().size(), 2);
}

TEST(MaskOptSetTest, UndoRemovesTheStepAndRedoBringsBackTheSameObject) {
  MaskHistory h;
  MaskOptSet set(h.manager);
  set.addMaskopt(rectStep(MaskOptType::erase, QRectF(0, 0, 10, 10), Qt::red));
  auto second = rectStep(MaskOptType::shape, QRectF(10, 0, 10, 10), Qt::blue);
  set.addMaskopt(second);
  const QImage before = render(set);

  EXPECT_TRUE(runTask(h.manager->undo()));
  EXPECT_EQ(set.opts().size(), 1u);
  EXPECT_EQ(qAlpha(render(set).pixel(15, 5)), 0);
  EXPECT_TRUE(runTask(h.manager->redo()));
  ASSERT_EQ(set.opts().size(), 2u);
  // Compares pointers: redo puts back the very same step, not an equal copy.
  EXPECT_EQ(set.last(), second);
  EXPECT_EQ(render(set), before);
}

// A cleared set (the heal's removal consumes its strokes) keeps its history: undoing the strokes recorded before
// the clear brings none of them back, and redoing them adds nothing.
TEST(MaskOptSetTest, StepsClearedAwayStayAwayThroughUndoAndRedo) {
  MaskHistory h;
  MaskOptSet set(h.manager);
  auto a = rectStep(MaskOptType::select, QRectF(0, 0, 10, 10), Qt::red);
  auto b = rectStep(MaskOptType::select, QRectF(10, 0, 10, 10), Qt::red);
  auto c = rectStep(MaskOptType::select, QRectF(20, 0, 10, 10), Qt::red);
  set.addMaskopt(a);
  set.addMaskopt(b);
  set.clear();
  set.addMaskopt(c);
  using Opts = std::vector<std::shared_ptr<MaskOpt>>;
  struct Move {
    bool undo;
    Opts expected;
  };
  // The history holds a, b and c, since the clear leaves no record. The first undo removes c, and
  // the next two find a and b already gone. Redoing a and b adds nothing, the third redo brings c
  // back, and the last pair removes and restores it once more.
  const std::vector<Move> moves = {
      {true, {}}, {true, {}}, {true, {}}, {false, {}}, {false, {}}, {false, {c}}, {true, {}}, {false, {c}},
  };
  for (size_t i = 0; i < moves.size(); ++i) {
    const quint64 version = set.version();
    // Undo and redo report success even when the step they pass over was cleared away.
    EXPECT_TRUE(runTask(moves[i].undo ? h.manager->undo() : h.manager->redo())) << i;
    EXPECT_EQ(set.opts(), moves[i].expected) << i;
    if (set.opts() != moves[i].expected) break;
    // Moves 0 and 5 change the list, taking c out and putting it back, so the version must grow
    // for anyone who compares it to notice a change.
    if (i == 0 || i == 5) {
      EXPECT_GT(set.version(), version) << i;
    }
  }
  EXPECT_EQ(qAlpha(render(set).pixel(5, 5)), 0);
  EXPECT_EQ(qAlpha(render(set).pixel(15, 5)), 0);
}

TEST(MaskOptSetTest, WithoutMaskHistoryStepsAreOnlyAppendedAndClearRecordsNothing) {
  MaskHistory h;
  MaskOptSet set;
  set.addMaskopt(rectStep(MaskOptType::erase, QRectF(0, 0, 10, 10), Qt::red));
  EXPECT_TRUE(set.isNotEmpty());
  MaskOptSet recorded(h.manager);
  recorded.addMaskopt(rectStep(MaskOptType::erase, QRectF(0, 0, 10, 10), Qt::red));
  // An unfinished stroke is set up so that the clear has to drop it along with the committed
  // steps.
  recorded.curOpt = std::make_shared<MaskOpt>();
  recorded.clear();
  EXPECT_FALSE(recorded.isNotEmpty());
  EXPECT_EQ(recorded.curOpt, nullptr);
  // The single record comes from the one step added to the set with a manager. Neither the clear
  // nor the set without a manager left anything here.
  EXPECT_EQ(h.names(), QStringList({"erase"}));
}

TEST(MaskOptSetTest, GivenBlendModeIsUsedForOneDrawingOnly) {
  auto opt = rectStep(MaskOptType::erase, QRectF(0, 0, 10, 10), Qt::black);
  QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::red);
  QPainter p(&img);
  // Destination-out with opaque black wipes the red completely. The mode passed in overrides the
  // step's own for this call, and the step still holds its default afterwards.
  opt->paintTo(p, QPainter::CompositionMode_DestinationOut);
  p.end();
  EXPECT_EQ(qAlpha(img.pixel(5, 5)), 0);
  EXPECT_EQ(opt->paint.blendMode, QPainter::CompositionMode_SourceOver);
}

TEST(MaskOptSetTest, SoftEdgeFadesAcrossTheBorder) {
  auto hard = rectStep(MaskOptType::erase, QRectF(10, 0, 20, 20), Qt::black);
  auto soft = rectStep(MaskOptType::erase, QRectF(10, 0, 20, 20), Qt::black);
  soft->paint.blurSigma = 3;
  auto alphaAt = [](const MaskOpt& opt, int x) {
    QImage img(40, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(1, 1);
    opt.paintTo(p);
    p.end();
    return qAlpha(img.pixel(x, 10));
  };
  // The rectangle's left edge is at x = 10. Pixel 8 lies just outside and gets colour only through
  // the blur, pixel 11 just inside loses some, and pixel 20 is about 10 px from every edge, over
  // three sigmas, so it stays nearly opaque.
  EXPECT_EQ(alphaAt(*hard, 8), 0);
  EXPECT_GT(alphaAt(*soft, 8), 0);
  EXPECT_LT(alphaAt(*soft, 11), 255);
  EXPECT_GT(alphaAt(*soft, 20), 250);
}

TEST(MaskOptSetTest, BlendModesAndNamesOfTheTypes) {
  EXPECT_EQ(maskOptToBlendMode(MaskOptType::select), QPainter::CompositionMode_SourceOver);
  EXPECT_EQ(maskOptToBlendMode(MaskOptType::unSelect), QPainter::CompositionMode_DestinationOut);
  EXPECT_EQ(maskOptToBlendMode(MaskOptType::restore), QPainter::CompositionMode_DestinationOut);
  // Caught by hand because the wording of the message is checked too, not just the exception type.
  try {
    maskOptToBlendMode(MaskOptType::erase);
    ADD_FAILURE() << "erase has no blend mode";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unsupport MaskOptType.erase");
  }
  // The order must match the numeric values of the enum, since the loop casts the index to a type.
  // A new type put in the middle shifts every name after it.
  const char* names[] = {"erase", "recover", "reverse", "auto",     "shape",
                         "lock",  "unlock",  "select",  "unSelect", "restore"};
  for (int i = 0; i < 10; ++i) {
    const auto type = static_cast<MaskOptType>(i);
    EXPECT_EQ(maskOptTypeName(type), names[i]);
    EXPECT_EQ(toMaskOptType(names[i]), type);
  }
  // The enumerator has a trailing underscore because auto is a C++ keyword, but the name in text
  // does not.
  EXPECT_EQ(toString(MaskOptType::auto_), "MaskOptType.auto");
  try {
    toMaskOptType("none");
    ADD_FAILURE() << "no type is named none";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "No element");
  }
}
