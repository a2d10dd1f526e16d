#pragma once

#include <QColor>
#include <QFont>
#include <optional>

// Size, weight and optional colour of a text.
struct TextStyle {
  int pixelSize = 14;
  QFont::Weight weight = QFont::Normal;
  std::optional<QColor> color{};
  bool underline = false;

  QFont font() const;
};
