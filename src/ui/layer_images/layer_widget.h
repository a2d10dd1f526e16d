#pragma once
// The layers panel: the add button, the layer list and the board's button. UI thread only.

#include <QWidget>
#include <functional>
#include <memory>

#include "ui/layer_images/layer_button.h"
#include "ui/layer_images/layer_list.h"
#include "utils/notifier.h"

class Project;

// The panel: the add button, the layer list, a divider and the board's button, from the top down.
class LayerWidget : public QWidget {
 public:
  static constexpr int kSpacing = 5;

  explicit LayerWidget(std::shared_ptr<Project> project, QWidget* parent = nullptr);
  ~LayerWidget() override;

  LayerList* list() const { return list_; }
  LayerButton* boardButton() const { return board_; }
  QWidget* addButton() const { return add_; }
  // Rebuilds the list from the project (the project calls it after each change of its layer list).
  void rebuild();
  // Told after every rebuild, so that the owner can place the panel again.
  std::function<void()> onContentChanged;

 private:
  std::shared_ptr<Project> project_;
  QWidget* add_;
  LayerList* list_;
  LayerButton* board_;
  ListenerHandle layerListListener_;
};
