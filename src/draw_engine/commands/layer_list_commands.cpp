/*
 * Carries out and reverts the steps that add, remove, copy, move, merge and replace layers. The
 * steps hold shared pointers to their layers, so a layer taken off the list lives on until it is
 * put back. They look layers up by pointer at the time of the change, and use stored indices
 * mainly to choose where to insert. When the list is not in the state a step expects, the step
 * leaves it alone.
 */
#include "draw_engine/commands/layer_list_commands.h"

#include <algorithm>

#include "draw_engine/commands/layer_edit.h"
#include "draw_engine/layer/layer.h"
#include "draw_engine/project/project.h"

namespace {

// Where the layer stands above the board, or -1.
int indexOf(const Project& project, const std::shared_ptr<Layer>& layer) {
  const auto& layers = project.layers();
  // The search starts at 1, so the board at index 0 is not found and the steps here cannot take it
  // out.
  for (size_t i = 1; i < layers.size(); ++i) {
    if (layers[i] == layer) return int(i);
  }
  return -1;
}

// A place to insert at: above the board, at most just above the top layer.
int insertionPoint(const Project& project, int index) { return std::clamp(index, 1, project.lastIndex() + 1); }

}  // namespace

AddLayerCommand::AddLayerCommand(Project& project, std::shared_ptr<Layer> layer)
    : project_(project), layer_(std::move(layer)) {}

QString AddLayerCommand::name() const { return enumName(ProjectOpt::addLayer); }

void AddLayerCommand::redoNow() {
  // The lookup keeps a repeated redo from inserting the same layer twice.
  if (indexOf(project_, layer_) < 0) LayerEdit::insert(project_, project_.lastIndex() + 1, layer_);
}

void AddLayerCommand::undoNow() {
  if (const int i = indexOf(project_, layer_); i > 0) LayerEdit::take(project_, i);
}

RemoveLayerCommand::RemoveLayerCommand(Project& project, int index, std::shared_ptr<Layer> removed)
    : project_(project), index_(index), removed_(std::move(removed)) {}

QString RemoveLayerCommand::name() const { return enumName(ProjectOpt::removeLayer); }

void RemoveLayerCommand::redoNow() {
  const int i = indexOf(project_, removed_);
  if (i < 0) return;
  // The index is refreshed at each redo, so undo puts the layer back where it stood this time.
  index_ = i;
  LayerEdit::take(project_, i);
  const int c = project_.curLayerIndexNt().value();
  // Taking out a layer below the current one shifts the current one down: with 3 current and 1
  // removed, it now stands at 2. If the current layer was on top, its index is past the end and
  // moves down too. Otherwise the index stays and names the layer that slid into the gap.
  if (i < c || (i == c && i > project_.lastIndex())) LayerEdit::setCurrentIndex(project_, c - 1);
}

void RemoveLayerCommand::undoNow() {
  if (indexOf(project_, removed_) < 0) LayerEdit::insert(project_, insertionPoint(project_, index_), removed_);
}

// The clone is made once, so each redo inserts the same object and a lookup by pointer still finds
// it. copy_ is built from source_, which therefore has to be declared before it. An invalid index
// leaves both null, and redo then does nothing.
CopyLayerCommand::CopyLayerCommand(Project& project, int index)
    : project_(project),
      index_(index),
      source_(LayerEdit::valid(project, index) ? project.layers()[size_t(index)] : nullptr),
      copy_(source_ ? source_->clone() : nullptr) {}

QString CopyLayerCommand::name() const { return enumName(ProjectOpt::copyLayer); }

void CopyLayerCommand::redoNow() {
  if (!copy_ || indexOf(project_, copy_) > 0) return;
  const int source = indexOf(project_, source_);
  // The copy goes just above its source, wherever that stands now; if the source has left the
  // list, the stored index serves instead.
  LayerEdit::insert(project_, insertionPoint(project_, (source > 0 ? source : index_) + 1), copy_);
}

void CopyLayerCommand::undoNow() {
  if (const int i = indexOf(project_, copy_); i > 0) LayerEdit::take(project_, i);
}

MoveLayerCommand::MoveLayerCommand(Project& project, int from, int to)
    : project_(project),
      from_(from),
      to_(to),
      layer_(LayerEdit::valid(project, from) ? project.layers()[size_t(from)] : nullptr) {}

QString MoveLayerCommand::name() const { return enumName(ProjectOpt::switchLayer); }

// The history's moves keep the layer that was current current wherever it lands; the first move leaves
// the index to the list.
void MoveLayerCommand::moveTo(int to) {
  const int from = indexOf(project_, layer_);
  if (from < 0 || !LayerEdit::valid(project_, to)) return;
  const int c = project_.curLayerIndexNt().value();
  // The current layer must be noted before the list changes, since its index may mean another
  // layer afterwards.
  const std::shared_ptr<Layer> current =
      moved_ && LayerEdit::valid(project_, c) ? project_.layers()[size_t(c)] : nullptr;
  // take runs before insert, so `to` is the final position. Moving index 1 to 3 in a list of four
  // takes the layer out, leaving three, and appends it at 3; undo takes it from there and inserts
  // it at 1.
  LayerEdit::insert(project_, to, LayerEdit::take(project_, from));
  moved_ = true;
  if (const int i = current ? indexOf(project_, current) : -1; i > 0) LayerEdit::setCurrentIndex(project_, i);
}

void MoveLayerCommand::redoNow() { moveTo(to_); }

void MoveLayerCommand::undoNow() { moveTo(from_); }

// Both indices must be in range and must differ: they are used unchecked, and redo needs second_
// still on the list after first_ is taken. Removing a first layer that lies lower shifts the
// second down by one, so 1 and 2 merge into index 1.
MergeLayersCommand::MergeLayersCommand(Project& project, int first, int second, std::shared_ptr<Layer> merged)
    : project_(project),
      firstIndex_(first),
      mergedIndex_(first < second ? second - 1 : second),
      first_(project.layers()[size_t(first)]),
      second_(project.layers()[size_t(second)]),
      merged_(std::move(merged)) {}

QString MergeLayersCommand::name() const { return enumName(ProjectOpt::mergerLayer); }

void MergeLayersCommand::redoNow() {
  const int a = indexOf(project_, first_);
  // These checks come before the first change, so the merge is not left half done.
  if (a < 0 || indexOf(project_, second_) < 0 || indexOf(project_, merged_) > 0) return;
  firstIndex_ = a;
  LayerEdit::take(project_, a);
  // The lookup has to follow the take, which may have shifted second_.
  mergedIndex_ = indexOf(project_, second_);
  LayerEdit::put(project_, mergedIndex_, merged_);
}

void MergeLayersCommand::undoNow() {
  const int m = indexOf(project_, merged_);
  if (m < 0) return;
  // Undo runs backwards: second_ returns to its place first, then first_ goes in at firstIndex_,
  // which counts positions in the list with both layers present.
  LayerEdit::put(project_, m, second_);
  LayerEdit::insert(project_, insertionPoint(project_, firstIndex_), first_);
}

// The index must be in range; it serves just to pick the old layer. opt supplies the step's name,
// so one class can stand for different operations.
ReplaceLayerCommand::ReplaceLayerCommand(Project& project, ProjectOpt opt, int index, std::shared_ptr<Layer> layer)
    : project_(project), opt_(opt), old_(project.layers()[size_t(index)]), layer_(std::move(layer)) {}

QString ReplaceLayerCommand::name() const { return enumName(opt_); }

void ReplaceLayerCommand::redoNow() {
  // Redo and undo swap the two layers in place, at whatever index the outgoing one has now, so the
  // order of the list is kept.
  if (const int i = indexOf(project_, old_); i > 0) LayerEdit::put(project_, i, layer_);
}

void ReplaceLayerCommand::undoNow() {
  if (const int i = indexOf(project_, layer_); i > 0) LayerEdit::put(project_, i, old_);
}
