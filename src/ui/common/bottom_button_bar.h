#pragma once

#include <QScrollArea>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "ui/common/text_style.h"
#include "ui/icons/icon_font.h"
#include "ui/icons/icon_glyph.h"
#include "utils/notifier.h"

// One entry of a BottomButtonBar.
struct BottomButtonData {
  std::optional<IconGlyph> icon{};
  std::optional<IconNames> iconName{};
  std::optional<QString> label{};
  std::function<void()> onPressed{};
  Notifier<bool>* selectedNotifier{};  // when set, greying follows it
  std::optional<bool> selected{};      // only false greys
  bool divider = false;                // a vertical divider follows the entry
  std::optional<TextStyle> labelStyle{};
};

// An entry is a button's data or a ready view (owned by the bar from then on).
using BottomButtonItem = std::variant<BottomButtonData, QWidget*>;

// The horizontally scrolling row of buttons of the operation panels; drags with mouse or finger.
class BottomButtonBar : public QScrollArea {
 public:
  // An entry that is a null view fails with std::runtime_error("unsupport type").
  explicit BottomButtonBar(std::vector<BottomButtonItem> items, QWidget* parent = nullptr);
  // The views made for the entries, in order (dividers excluded).
  const std::vector<QWidget*>& entryViews() const { return views_; }
  QSize sizeHint() const override;

 private:
  std::vector<QWidget*> views_;
};
