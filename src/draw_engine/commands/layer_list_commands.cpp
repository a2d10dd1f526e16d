#include "draw_engine/commands/layer_list_commands.h"

#include "draw_engine/commands/layer_edit.h"
#include "draw_engine/layer/layer.h"
#include "draw_engine/project/project.h"

AddLayerCommand::AddLayerCommand(Project& project, std::shared_ptr<Layer> layer)
    : project_(project), layer_(std::move(layer)) {}

QString AddLayerCommand::name() const { return projectOptName(ProjectOpt::addLayer); }

void AddLayerCommand::redoNow() { LayerEdit::insert(project_, project_.lastIndex() + 1, layer_); }

void AddLayerCommand::undoNow() {
  const auto& layers = project_.layers();
  for (size_t i = 1; i < layers.size(); ++i) {
    if (layers[i] == layer_) {
      LayerEdit::take(project_, int(i));
      return;
    }
  }
}

RemoveLayerCommand::RemoveLayerCommand(Project& project, int index, std::shared_ptr<Layer> removed)
    : project_(project), index_(index), removed_(std::move(removed)) {}

QString RemoveLayerCommand::name() const { return projectOptName(ProjectOpt::removeLayer); }

void RemoveLayerCommand::redoNow() {
  if (!LayerEdit::valid(project_, index_)) return;
  LayerEdit::take(project_, index_);
  const int c = project_.curLayerIndexNt.value();
  if (index_ < c || (index_ == c && index_ > project_.lastIndex())) project_.curLayerIndexNt.set(c - 1);
}

void RemoveLayerCommand::undoNow() { LayerEdit::insert(project_, index_, removed_); }

CopyLayerCommand::CopyLayerCommand(Project& project, int index) : project_(project), index_(index) {}

QString CopyLayerCommand::name() const { return projectOptName(ProjectOpt::copyLayer); }

void CopyLayerCommand::redoNow() {
  if (LayerEdit::valid(project_, index_))
    LayerEdit::insert(project_, index_ + 1, project_.layers()[size_t(index_)]->clone());
}

void CopyLayerCommand::undoNow() {
  if (LayerEdit::valid(project_, index_ + 1)) LayerEdit::take(project_, index_ + 1);
}

MoveLayerCommand::MoveLayerCommand(Project& project, int from, int to) : project_(project), from_(from), to_(to) {}

QString MoveLayerCommand::name() const { return projectOptName(ProjectOpt::switchLayer); }

// The history's moves keep the layer that was current current wherever it lands; the first move leaves
// the index to the list.
void MoveLayerCommand::move(int from, int to) {
  if (!LayerEdit::valid(project_, from) || !LayerEdit::valid(project_, to)) return;
  const int c = project_.curLayerIndexNt.value();
  const std::shared_ptr<Layer> current =
      moved_ && LayerEdit::valid(project_, c) ? project_.layers()[size_t(c)] : nullptr;
  LayerEdit::insert(project_, to, LayerEdit::take(project_, from));
  moved_ = true;
  const auto& layers = project_.layers();
  for (size_t i = 0; current && i < layers.size(); ++i) {
    if (layers[i] == current) project_.curLayerIndexNt.set(int(i));
  }
}

void MoveLayerCommand::redoNow() { move(from_, to_); }

void MoveLayerCommand::undoNow() { move(to_, from_); }

MergeLayersCommand::MergeLayersCommand(Project& project, int first, int second, std::shared_ptr<Layer> merged)
    : project_(project),
      firstIndex_(first),
      mergedIndex_(first < second ? second - 1 : second),
      first_(project.layers()[size_t(first)]),
      second_(project.layers()[size_t(second)]),
      merged_(std::move(merged)) {}

QString MergeLayersCommand::name() const { return projectOptName(ProjectOpt::mergerLayer); }

void MergeLayersCommand::redoNow() {
  LayerEdit::take(project_, firstIndex_);
  LayerEdit::take(project_, mergedIndex_);
  LayerEdit::insert(project_, mergedIndex_, merged_);
}

void MergeLayersCommand::undoNow() {
  LayerEdit::take(project_, mergedIndex_);
  LayerEdit::insert(project_, mergedIndex_, second_);
  LayerEdit::insert(project_, firstIndex_, first_);
}

ReplaceLayerCommand::ReplaceLayerCommand(Project& project, ProjectOpt opt, int index, std::shared_ptr<Layer> layer)
    : project_(project), opt_(opt), index_(index), old_(project.layers()[size_t(index)]), layer_(std::move(layer)) {}

QString ReplaceLayerCommand::name() const { return projectOptName(opt_); }

void ReplaceLayerCommand::redoNow() {
  if (LayerEdit::valid(project_, index_)) LayerEdit::put(project_, index_, layer_);
}

void ReplaceLayerCommand::undoNow() {
  if (LayerEdit::valid(project_, index_)) LayerEdit::put(project_, index_, old_);
}
