#pragma once
// The program's twenty vector icons (tools and service logos), drawn from SVG documents built in memory.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

#include "utils/icon_ids.h"

class QPainter;

// "google" for IconNames::google.
QString iconNameText(IconNames name);
// The icon whose value name equals the text exactly (case-sensitive), or none.
std::optional<IconNames> getIconNames(const QString& name);
inline IconNames getIconNames(IconNames name) { return name; }
// The caller's colour when it is set and not empty, else the built-in one.
QString getColor(const QString& color, const QString& builtIn);

// The SVG document of an icon; a non-empty colour ("#RRGGBB") replaces every built-in colour.
QByteArray iconFontSvg(IconNames name, const QString& color = {});
// Index into the table; an index beyond it draws the last icon (mosaic).
QByteArray iconFontSvg(int index, const QString& color = {});
void paintIconFont(QPainter& painter, const QRectF& rect, IconNames name, const QString& color = {});

// What a view needs to draw an icon: which, in which colour, how large (logical pixels).
struct IconFontData {
  IconNames name = IconNames::mosaic;
  QString color{};
  double size = 24;
};

// A view that draws one icon at size x size.
class IconFont : public QWidget {
 public:
  IconFont(IconNames name, const QString& color, double size, QWidget* parent = nullptr);
  explicit IconFont(const IconFontData& data, QWidget* parent = nullptr);
  // Fails with std::invalid_argument when the text names no icon.
  static IconFont* fromName(const QString& name, const QString& color, double size, QWidget* parent = nullptr);

  IconNames name() const { return data_.name; }
  const QString& color() const { return data_.color; }
  void setColor(const QString& color);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  IconFontData data_;
};
