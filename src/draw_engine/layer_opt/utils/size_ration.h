#pragma once
// Named width-to-height ratio presets of the crop and the board resize, and the painting of a preset's
// tile. UI thread only (the lists and the texts are not guarded).

#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

// Two presets are the same only when they are the same object: compare the pointers.
struct SizeRation {
  QString name;
  double w = 1;
  double h = 1;

  double ratio() const { return w / h; }
  // The free preset holds no shape; it is recognised by its name being the current text of "Free".
  bool isFree() const;
};
using SizeRationPtr = std::shared_ptr<const SizeRation>;
using SizeRationList = std::vector<SizeRationPtr>;

// "1:1", "16:9", "4:3", "3.5:1": the same four objects in every list.
const SizeRationList& constantSizeRations();

// The preset lists of the crop and of the board resize, made at their first use and kept for the life of
// the process: "Original" (a placeholder), "Free", then the four constants.
SizeRationList& corpRationList();
SizeRationList& boardRationList();

// Puts a new "Original" preset of w:h in place of the list's first entry and returns it (every start of
// the owning operation does this).
SizeRationPtr replaceOriginalRation(SizeRationList& list, double w, double h);

// The tile picture of a preset in a painted area of `size`: the preset's shape fitted into the inner 70 %,
// filled translucent, with corner marks.
void paintCorpRationIcon(QPainter& canvas, QSizeF size, const SizeRation& ration);
