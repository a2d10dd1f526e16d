#pragma once
// The cut-out's bottom panel: the normal page (Erase, Recover, Reverse, Auto, Shape, Optimize), the refinement
// page (Cancel and its tips) and the shape page (back and the shape tiles), switched with a 200 ms slide.
// UI thread only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/common/slide_transition_x.h"
#include "utils/notifier.h"

class ShapeOpt;
class BottomButtonBar;

class CutoutBottomWidget : public QWidget {
 public:
  enum class MenuMode { normal, enhance, shape };

  struct Callbacks {
    std::function<void()> onErase;
    std::function<void()> onRecover;
    std::function<void()> onReverse;
    std::function<void()> onAuto;
    std::function<void()> onShapeStart;
    std::function<void()> onShapeDone;
    std::function<void(bool)> onEdgeEnhance;
  };

  // The first page follows the operation: the shape page while its editor is open, the refinement page while a
  // refined image is shown, else the normal page.
  CutoutBottomWidget(std::shared_ptr<Notifier<bool>> eraseNt, std::shared_ptr<Notifier<bool>> recoverNt,
                     Callbacks callbacks, std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt,
                     bool isMaskEdit, bool enhanced, std::function<void()> onShapeChange, QWidget* parent = nullptr);
  ~CutoutBottomWidget() override;

  MenuMode menuMode() const { return menuMode_; }
  // The page's switcher key: the normal and the refinement page share one, so that no slide runs between them.
  QString pageKey() const;
  QWidget* page() const { return page_; }
  // The button bar of the normal or the refinement page (none on the shape page).
  BottomButtonBar* bar() const { return bar_; }
  bool isSwitching() const;
  static constexpr int kSwitchMs = 200;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void setMenuMode(MenuMode mode);
  QWidget* makePage();
  void showPage(bool slide);

  std::shared_ptr<Notifier<bool>> eraseNt_;
  std::shared_ptr<Notifier<bool>> recoverNt_;
  Callbacks callbacks_;
  std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt_;
  bool isMaskEdit_;
  std::function<void()> onShapeChange_;
  MenuMode menuMode_ = MenuMode::normal;
  QString key_;
  QWidget* page_ = nullptr;
  BottomButtonBar* bar_ = nullptr;
  PageSlide pages_{this, kSwitchMs};
  ListenerHandle shapeListener_;
};
