/*
 * Turns short recipes of colour adjustments into a table of named presets, and cuts the small
 * picture that the tiles show them on. Each recipe is multiplied into one matrix, from which
 * FilterInfo derives its filter, so applying a preset is a single pass however many steps it
 * lists. The table is a vector searched from the front: it keeps the order of the add calls, which
 * is also the order of iteration and keys.
 */
#include "draw_engine/layer_opt/filter/filter_info_map.h"

#include <QPainter>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "draw_engine/layer_opt/utils/image_mat.h"

FilterInfo::FilterInfo(QString name, std::optional<Matrix5> colorFilterMatrix)
    : name_(std::move(name)), matrix_(std::move(colorFilterMatrix)) {
  // Built once here, so repeated apply calls don't convert the matrix again. apply tests filter_
  // alone, which is set exactly when matrix_ is.
  if (matrix_) filter_ = matrix_->colorFilter();
}

QImage FilterInfo::apply(const QImage& image) const { return filter_ ? filter_->apply(image) : image; }

void FilterInfo::paint(QPainter& painter, const QImage& image) const {
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QPointF(0, 0), apply(image));
  painter.restore();
}

void FilterInfoMap::add(OptFilterMode mode, FilterInfo info) {
  // Lookup stops at the first match, so a second entry for a mode could never be reached; it is
  // refused instead.
  for (const auto& e : entries_) {
    if (e.first == mode) throw std::logic_error("a filter preset is in the table twice");
  }
  entries_.emplace_back(mode, std::move(info));
}

const FilterInfo& FilterInfoMap::at(OptFilterMode mode) const {
  for (const auto& e : entries_) {
    if (e.first == mode) return e.second;
  }
  throw std::out_of_range("no such filter preset");
}

// Reuses the const lookup; the cast only takes back the const added here, as this object isn't
// const. The reference points into the vector, so a later add may invalidate it.
FilterInfo& FilterInfoMap::at(OptFilterMode mode) {
  return const_cast<FilterInfo&>(static_cast<const FilterInfoMap*>(this)->at(mode));
}

std::vector<OptFilterMode> FilterInfoMap::keys() const {
  std::vector<OptFilterMode> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

Matrix5 genColorFilterMatrixFromList(const std::vector<std::vector<double>>& list) {
  // Starting from identity makes an empty list a matrix that changes nothing. The order of a
  // recipe matters: {brightness, contrast, saturation} becomes B × C × S, so a pixel gets
  // saturation first and brightness last.
  Matrix5 m = Matrix5::identity();
  for (const auto& entry : list) m.multiplyMatrix(Matrix5(entry));
  return m;
}

FilterInfoMap genFilterInfoMap() {
  using A = ColorFilterAddons;
  using M = OptFilterMode;
  FilterInfoMap map;
  auto preset = [&map](M mode, const char* name, std::vector<std::vector<double>> recipe) {
    map.add(mode, FilterInfo(QString::fromUtf8(name), genColorFilterMatrixFromList(recipe)));
  };
  // Added without a matrix rather than with identity, so apply returns the image without running a
  // filter over it.
  map.add(M::none, FilterInfo(QStringLiteral("Original")));
  preset(M::clarendon, "Clarendon", {A::brightness(0.1), A::contrast(0.1), A::saturation(0.15)});
  preset(M::addictiveRed, "Red", {A::addictiveColor(50, 0)});
  preset(M::addictiveBlue, "Blue", {A::addictiveColor(0, 50)});
  preset(M::gingham, "Gingham", {A::sepia(0.04), A::contrast(-0.15)});
  // Grayscale is listed first here and so acts last, after brightness and contrast. In Lark it
  // stands in the middle: contrast acts before it and brightness after it.
  preset(M::moon, "Moon", {A::grayscale(), A::contrast(-0.04), A::brightness(0.1)});
  preset(M::lark, "Lark", {A::brightness(0.08), A::grayscale(), A::contrast(-0.04)});
  preset(M::reyes, "Reyes", {A::sepia(0.4), A::brightness(0.13), A::contrast(-0.05)});
  preset(M::juno, "Juno", {A::rgbScale(1.01, 1.04, 1), A::saturation(0.3)});
  preset(M::slumber, "Slumber", {A::brightness(0.1), A::saturation(-0.5)});
  preset(M::crema, "Crema", {A::rgbScale(1.04, 1, 1.02), A::saturation(-0.05)});
  preset(M::ludwig, "Ludwig", {A::brightness(0.05), A::saturation(-0.03)});
  preset(M::aden, "Aden", {A::colorOverlay(228, 130, 225, 0.13), A::saturation(-0.2)});
  preset(M::perpetua, "Perpetua", {A::rgbScale(1.05, 1.1, 1)});
  preset(M::amaro, "Amaro", {A::saturation(0.3), A::brightness(0.15)});
  preset(M::mayfair, "Mayfair", {A::colorOverlay(230, 115, 108, 0.05), A::saturation(0.15)});
  preset(M::rise, "Rise", {A::colorOverlay(255, 170, 0, 0.1), A::brightness(0.09), A::saturation(0.1)});
  preset(M::hudson, "Hudson", {A::rgbScale(1, 1, 1.25), A::contrast(0.1), A::brightness(0.15)});
  preset(M::valencia, "Valencia", {A::colorOverlay(255, 225, 80, 0.08), A::saturation(0.1), A::contrast(0.05)});
  preset(M::xProII, "X-Pro II", {A::colorOverlay(255, 255, 0, 0.07), A::saturation(0.2), A::contrast(0.15)});
  preset(M::sierra, "Sierra", {A::contrast(-0.15), A::saturation(0.1)});
  preset(M::willow, "Willow", {A::grayscale(), A::colorOverlay(100, 28, 210, 0.03), A::brightness(0.1)});
  preset(M::loFi, "Lo-Fi", {A::contrast(0.15), A::saturation(0.2)});
  preset(M::inkwell, "Inkwell", {A::grayscale()});
  preset(M::hefe, "Hefe", {A::contrast(0.1), A::saturation(0.15)});
  preset(M::nashville, "Nashville", {A::colorOverlay(220, 115, 188, 0.12), A::contrast(-0.05)});
  preset(M::stinson, "Stinson", {A::brightness(0.1), A::sepia(0.3)});
  preset(M::vesper, "Vesper", {A::colorOverlay(255, 225, 0, 0.05), A::brightness(0.06), A::contrast(0.06)});
  preset(M::earlybird, "Earlybird", {A::colorOverlay(255, 165, 40, 0.2), A::saturation(0.15)});
  preset(M::brannan, "Brannan", {A::contrast(0.2), A::colorOverlay(140, 10, 185, 0.1)});
  preset(M::sutro, "Sutro", {A::brightness(-0.1), A::saturation(-0.1)});
  preset(M::toaster, "Toaster", {A::sepia(0.1), A::colorOverlay(255, 145, 0, 0.2)});
  preset(M::walden, "Walden", {A::brightness(0.1), A::colorOverlay(255, 255, 0, 0.2)});
  preset(M::f1977, "1977", {A::colorOverlay(255, 25, 0, 0.15), A::brightness(0.1)});
  preset(M::kelvin, "Kelvin", {A::colorOverlay(255, 140, 0, 0.1), A::rgbScale(1.15, 1.05, 1), A::saturation(0.35)});
  preset(M::maven, "Maven", {A::colorOverlay(225, 240, 0, 0.1), A::saturation(0.25), A::contrast(0.05)});
  preset(M::ginza, "Ginza", {A::sepia(0.06), A::brightness(0.1)});
  preset(M::skyline, "Skyline", {A::saturation(0.35), A::brightness(0.1)});
  preset(M::dogpatch, "Dogpatch", {A::contrast(0.15), A::brightness(0.1)});
  preset(M::brooklyn, "Brooklyn", {A::colorOverlay(25, 240, 252, 0.05), A::sepia(0.3)});
  preset(M::helena, "Helena", {A::colorOverlay(208, 208, 86, 0.2), A::contrast(0.15)});
  preset(M::ashby, "Ashby", {A::colorOverlay(255, 160, 25, 0.1), A::brightness(0.1)});
  preset(M::charmes, "Charmes", {A::colorOverlay(255, 50, 80, 0.12), A::contrast(0.05)});
  return map;
}

QImage genFilterThumbnail(const QImage& layerImage, QSize tileSize) {
  const QImage src = toPremultipliedRgba(layerImage);
  // Past this point all four dimensions are at least 1, so the divisions below are never by zero.
  if (src.isNull() || tileSize.isEmpty()) return {};
  // The larger ratio makes the scaled layer cover the tile on both axes; the smaller would leave
  // bands. A 400 by 200 layer on a 100 by 100 tile gives max(0.25, 0.5) = 0.5, so the crop is 200
  // by 200 layer pixels, starting at x 100, y 0.
  const double s = std::max(double(tileSize.width()) / src.width(), double(tileSize.height()) / src.height());
  // The part of the layer that covers the tile, centred.
  const double cw = std::min<double>(src.width(), tileSize.width() / s);
  const double ch = std::min<double>(src.height(), tileSize.height() / s);
  const int x0 = static_cast<int>(std::floor((src.width() - cw) / 2));
  const int y0 = static_cast<int>(std::floor((src.height() - ch) / 2));
  // Keeps at least one pixel and stops the crop at the layer's edge, since cv::Rect must lie
  // within the image. For a 1000 by 1 layer on a 10 by 100 tile, cw is 0.1 and rounds to 0; the
  // clamp makes it 1.
  const int w = std::clamp(static_cast<int>(std::lround(cw)), 1, src.width() - x0);
  const int h = std::clamp(static_cast<int>(std::lround(ch)), 1, src.height() - y0);
  const cv::Mat part = constMatOf(src)(cv::Rect(x0, y0, w, h));
  QImage tile = newPremultipliedRgba(tileSize.width(), tileSize.height());
  cv::Mat dst = matOf(tile);
  // Area averaging takes in all the source pixels when shrinking, where linear sampling would skip
  // some and alias. If either side has to grow, linear is used to blend between pixels.
  const bool shrink = w >= tileSize.width() && h >= tileSize.height();
  // The destination already has the requested size, so the result lands in the tile's own pixels
  // rather than in a new buffer.
  cv::resize(part, dst, dst.size(), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
  return tile;
}
