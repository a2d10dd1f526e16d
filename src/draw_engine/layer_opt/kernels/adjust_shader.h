#pragma once
// The adjust shader on the CPU: a colour matrix on un-premultiplied colour, clamped and premultiplied again,
// plus film grain that is a fixed function of the layer pixel, so a view-sized proxy and the full-resolution
// apply show the same grain at the same place.
// Thread: a shader is set up on one thread; the const render functions may then run on any thread (the apply
// renders off the UI thread) as long as no setter runs meanwhile. applyColorMatrix is pure: any thread.

#include <QCoroTask>
#include <QImage>
#include <QSizeF>
#include <array>
#include <memory>
#include <vector>

// Runs the 4×5 colour matrix m (offsets in 0..255 units) over an image of premultiplied RGBA and adds grain of
// the given strength (0..32; 0 adds none). layerSize is the size in layer pixels of the layer that the image
// shows (empty: the image's own size); grain is taken at the layer pixel under each pixel's centre.
// Transparent pixels stay transparent. With the identity and no grain the image comes back unchanged.
// A matrix with a non-finite entry throws std::logic_error.
QImage applyColorMatrix(const QImage& image, const std::array<float, 20>& m, float grainStrength = 0,
                        QSizeF layerSize = {});

// The grain added to R, G and B at a layer pixel, in channel units, for grain strength 1 (range −1..1).
float grainNoise(int layerX, int layerY);

class AdjustShader {
 public:
  static constexpr int uniformCount = 23;

  // Identity matrix, grain 0, no image.
  AdjustShader();

  // A ready shader (nothing to load on the CPU; kept asynchronous for its callers).
  static QCoro::Task<std::shared_ptr<AdjustShader>> getAdjustShader();

  // Uniforms 0 and 1 = the image size; the image becomes the sampler.
  void setImage(const QImage& image);
  // At least 20 values, a 4×5 matrix in row order; throws std::logic_error otherwise.
  void setColorMatrix(const std::vector<double>& m);
  void setGrainStrength(double x);

  float uniform(int index) const { return uniforms_.at(static_cast<size_t>(index)); }
  const QImage& image() const { return image_; }
  // The 4×5 matrix held by uniforms 2..21, offsets back in 0..255 units.
  std::array<float, 20> colorMatrix() const;

  // The sampler image through the shader, at its own size.
  QImage render() const;
  // A smaller copy of the sampler image (a view-sized proxy of the layer) through the shader; the grain follows
  // the layer pixels of uniforms 0 and 1.
  QImage render(const QImage& proxy) const;

 private:
  std::array<float, uniformCount> uniforms_{};
  QImage image_;
};
