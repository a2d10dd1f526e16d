#pragma once
// The batch page (route "batch"): pictures to cut out, the save folder and format, and the two lists of the
// batch job, waiting and done. Leaving while the job runs asks first; the job finishes the file in work
// after the page has gone. UI thread only.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "batch/batch_project.h"
#include "ui/navigator.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class RoundButton;
class BottomBarIconButton;
class BubbleTips;
class MaxExtentGridLayout;

enum class BatchListType { pending, processed };

// One 120 × 120 cell: the picture, and over it its state (remove button, spinner, failure).
class ImageItem : public QWidget {
 public:
  ImageItem(ImageProcessFilePtr file, std::function<void()> onRemove, QWidget* parent = nullptr);
  const ImageProcessFilePtr& file() const { return file_; }
  // The remove button of a waiting entry (hidden otherwise).
  QWidget* removeButton() const { return remove_; }
  QWidget* spinner() const { return spinner_; }
  bool showsFailure() const { return file_->failed(); }
  // The reason's lines as the cell shows them: whole words, the last ending in an ellipsis when the reason is
  // longer than the cell (its tooltip has it whole).
  QStringList failureLines() const;
  bool hasThumbnail() const { return !thumb_.isNull(); }
  // The thumbnail was looked for (found or not).
  bool thumbnailLooked() const { return thumbDone_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void applyState();
  QCoro::Task<void> loadThumbnail();

  ImageProcessFilePtr file_;
  QImage thumb_;
  bool thumbDone_ = false;
  QWidget* remove_;
  QWidget* spinner_;
  ListenerHandle stateListener_;
};

class BatchPage : public QWidget, public PopGuard {
 public:
  explicit BatchPage(QWidget* parent = nullptr);
  ~BatchPage() override;

  const std::shared_ptr<BatchProject>& job() const { return job_; }
  BatchListType tab() const { return tab_; }
  RoundButton* actionButton() const { return action_; }
  RoundButton* directoryButton() const { return dirButton_; }
  RoundButton* settingButton() const { return settingButton_; }
  QLabel* directoryLabel() const { return dirLabel_; }
  QLabel* formatLabel() const { return formatLabel_; }
  BottomBarIconButton* tabButton(BatchListType type) const;
  BubbleTips* tabBubble(BatchListType type) const;
  // The cells of the tab shown, in list order.
  std::vector<ImageItem*> cells() const;
  // The settings sheet while open.
  QWidget* settingSheet() const { return sheet_; }
  QWidget* backButton() const;

  QCoro::Task<bool> willPop() override;

  QCoro::Task<void> onAddImages();
  QCoro::Task<void> onSelectDirectory();
  void onSetting();

 private:
  void setTab(BatchListType tab);
  void buildTabs();
  void rebuildGrid();
  void refreshAction();
  void refreshDirectory();
  void refreshFormat();
  void refreshCounters();

  std::shared_ptr<BatchProject> job_;
  BatchListType tab_ = BatchListType::pending;
  QScrollArea* scroll_;
  QWidget* gridHost_;
  MaxExtentGridLayout* grid_;
  RoundButton* action_;
  QLabel* dirLabel_;
  RoundButton* dirButton_;
  QLabel* formatLabel_;
  RoundButton* settingButton_;
  QHBoxLayout* barRow_;
  BottomBarIconButton* tabs_[2] = {nullptr, nullptr};
  BubbleTips* bubbles_[2] = {nullptr, nullptr};
  QPointer<QWidget> sheet_;
  QWidget* topBar_;
  ListenerHandle pendingListener_;
  ListenerHandle processedListener_;
};

void registerBatchRoute();
