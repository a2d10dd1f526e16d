#pragma once
// The steps that change the project's layer list. Each holds its project by reference (the history that keeps
// a step belongs to that project) and the layers it adds, removes, moves or replaces: undo and redo find those
// layers wherever they stand and put back the very same objects, so that the steps recorded after one still
// act on the layers they were made for. A position is kept only as the place to put a layer back. UI thread
// only.

#include <memory>

#include "draw_engine/commands/undo_command.h"
#include "draw_engine/project/project_unredo.h"

class Project;

// A new layer on top.
class AddLayerCommand : public ImmediateCommand {
 public:
  AddLayerCommand(Project& project, std::shared_ptr<Layer> layer);
  QString name() const override;
  std::vector<std::shared_ptr<Layer>> boundLayers() const override {
    return layer_ ? std::vector<std::shared_ptr<Layer>>{layer_} : std::vector<std::shared_ptr<Layer>>{};
  }

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  Project& project_;
  std::shared_ptr<Layer> layer_;
};

// `removed`, the layer at `index`, deleted; the current index follows the layers above it.
class RemoveLayerCommand : public ImmediateCommand {
 public:
  RemoveLayerCommand(Project& project, int index, std::shared_ptr<Layer> removed);
  QString name() const override;
  std::vector<std::shared_ptr<Layer>> boundLayers() const override { return {removed_}; }

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  Project& project_;
  int index_;
  std::shared_ptr<Layer> removed_;
};

// A copy of the layer at `index`, made once, put above it.
class CopyLayerCommand : public ImmediateCommand {
 public:
  CopyLayerCommand(Project& project, int index);
  QString name() const override;
  std::vector<std::shared_ptr<Layer>> boundLayers() const override { return {copy_}; }
  const std::shared_ptr<Layer>& copy() const { return copy_; }

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  Project& project_;
  int index_;
  std::shared_ptr<Layer> source_;
  std::shared_ptr<Layer> copy_;
};

// The layer at `from` moved to `to`.
class MoveLayerCommand : public ImmediateCommand {
 public:
  MoveLayerCommand(Project& project, int from, int to);
  QString name() const override;
  std::vector<std::shared_ptr<Layer>> boundLayers() const override { return {layer_}; }

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  void moveTo(int to);

  Project& project_;
  int from_;
  int to_;
  std::shared_ptr<Layer> layer_;
  bool moved_ = false;
};

// The layers at `first` and `second` replaced by `merged`, which stands where the upper one's neighbour
// below was: at `second`, less one when `first` lay below it.
class MergeLayersCommand : public ImmediateCommand {
 public:
  MergeLayersCommand(Project& project, int first, int second, std::shared_ptr<Layer> merged);
  QString name() const override;
  std::vector<std::shared_ptr<Layer>> boundLayers() const override { return {second_, first_, merged_}; }
  // Where the merged layer stands.
  int mergedIndex() const { return mergedIndex_; }

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  Project& project_;
  int firstIndex_;
  int mergedIndex_;
  std::shared_ptr<Layer> first_;
  std::shared_ptr<Layer> second_;
  std::shared_ptr<Layer> merged_;
};

// `layer` in place of the one at `index` (a recolouring or an operation's result).
class ReplaceLayerCommand : public ImmediateCommand {
 public:
  ReplaceLayerCommand(Project& project, ProjectOpt opt, int index, std::shared_ptr<Layer> layer);
  QString name() const override;
  std::vector<std::shared_ptr<Layer>> boundLayers() const override { return {old_, layer_}; }

 protected:
  void redoNow() override;
  void undoNow() override;

 private:
  Project& project_;
  ProjectOpt opt_;
  std::shared_ptr<Layer> old_;
  std::shared_ptr<Layer> layer_;
};
