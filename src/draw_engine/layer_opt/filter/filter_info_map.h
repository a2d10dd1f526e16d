#pragma once
// The colour presets of the filter operation and the tile pictures of its panel. No widgets; the name of the
// first preset is replaced by the operation's translated text.
// Plain data and pure functions: any thread (a table is owned by one thread at a time).

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "draw_engine/layer_opt/adjust/color_filter_matrix.h"

class QPainter;

// Declaration order; the panel follows the order of the preset table instead.
enum class OptFilterMode {
  none,
  clarendon,
  addictiveRed,
  addictiveBlue,
  gingham,
  aden,
  amaro,
  ashby,
  brannan,
  brooklyn,
  charmes,
  crema,
  dogpatch,
  earlybird,
  f1977,
  ginza,
  hefe,
  helena,
  hudson,
  inkwell,
  juno,
  kelvin,
  lark,
  loFi,
  ludwig,
  maven,
  mayfair,
  moon,
  nashville,
  perpetua,
  reyes,
  rise,
  sierra,
  skyline,
  slumber,
  stinson,
  sutro,
  toaster,
  valencia,
  vesper,
  walden,
  willow,
  xProII,
};

class FilterInfo {
 public:
  explicit FilterInfo(QString name, std::optional<Matrix5> colorFilterMatrix = std::nullopt);

  const QString& name() const { return name_; }
  void setName(QString name) { name_ = std::move(name); }
  // None for the preset that leaves the image unchanged.
  const std::optional<Matrix5>& colorFilterMatrix() const { return matrix_; }

  // The image through the preset; without a matrix the image itself (same pixels, no copy).
  QImage apply(const QImage& image) const;
  // Draws the image through the preset at the painter's origin.
  void paint(QPainter& painter, const QImage& image) const;

 private:
  QString name_;
  std::optional<Matrix5> matrix_;
  std::optional<ColorFilter> filter_;
};

// The presets in table order (the order of the tiles), looked up by mode.
class FilterInfoMap {
 public:
  using Entry = std::pair<OptFilterMode, FilterInfo>;

  void add(OptFilterMode mode, FilterInfo info);
  // Throws std::out_of_range for a mode that is not in the table.
  const FilterInfo& at(OptFilterMode mode) const;
  FilterInfo& at(OptFilterMode mode);
  std::vector<OptFilterMode> keys() const;
  size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// The composition of a list of 4×5 builder matrices: M1 × M2 × … × Mn, so on a pixel the last acts first.
Matrix5 genColorFilterMatrixFromList(const std::vector<std::vector<double>>& list);

// The 43 presets; the first, "Original", has no matrix.
FilterInfoMap genFilterInfoMap();

// The picture a preset tile of the given size starts from: the layer image scaled to cover the tile, centred,
// cropped to the tile. The presets are then applied to this small image.
QImage genFilterThumbnail(const QImage& layerImage, QSize tileSize);
