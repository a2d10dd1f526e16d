#pragma once
// The mosaic: the image cut into square cells, each filled with the mean of its premultiplied pixels
// (area downscale, nearest upscale). Cells start at the top-left corner; the last row and column may be cut.
// Pure functions: any thread. The shader object is set up on one thread; render may then run on any thread.

#include <QImage>
#include <array>

// cellCount cells across the longer side of the image (so the mosaic looks the same on a proxy and at full
// size); a count that gives cells under one pixel returns the image unchanged.
QImage pixelateAvg(const QImage& image, double cellCount);

// The cell grid that pixelateAvg uses along one side: cell boundaries from 0 to `length`.
std::vector<int> pixelateCellEdges(int length, double cellSide);

// Stand-in for the mosaic fragment shader: float uniforms 0 and 1 (image width and height), 2 (the cell count
// across the longer side) and the image sampler.
class PixelateAvgShader {
 public:
  void setFloat(int index, double value) { uniforms_.at(static_cast<size_t>(index)) = value; }
  double uniform(int index) const { return uniforms_.at(static_cast<size_t>(index)); }
  void setImage(const QImage& image) { image_ = image; }
  const QImage& image() const { return image_; }

  // The sampler image as a mosaic.
  QImage render() const { return render(image_); }
  // A proxy of the sampler image as a mosaic with the same cells.
  QImage render(const QImage& proxy) const { return pixelateAvg(proxy, uniforms_[2]); }

 private:
  std::array<double, 3> uniforms_{0, 0, 128};
  QImage image_;
};
