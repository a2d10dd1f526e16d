#pragma once
// The functions of libkesta, opened with dlopen. Each symbol is looked up at its first call and kept.
// After every call the library's last error is read; a failure is thrown as std::runtime_error.
// One instance per thread (see kestaBindings()); an instance is not shared between threads.

#include <string>

#include "kesta.h"

class KestaBindings {
 public:
  // Opens the library file; throws std::runtime_error naming the file when it cannot be opened.
  static KestaBindings open(const std::string& path);
  // Opens libkesta.so from the program's own library folder, then beside the program, then through
  // the loader path; throws naming every place tried.
  static KestaBindings openDefault();

  KestaBindings(KestaBindings&&) noexcept;
  KestaBindings& operator=(KestaBindings&&) noexcept;
  KestaBindings(const KestaBindings&) = delete;
  KestaBindings& operator=(const KestaBindings&) = delete;
  ~KestaBindings();  // the library stays loaded for the life of the process

  const std::string& path() const { return path_; }

  KestaMat imageDataToMat(ImgData img);
  void matToImgData(KestaMat mat, ImgData dst);
  ImgData genImgData(intptr_t width, intptr_t height, intptr_t channels, uint8_t* data);
  BuffData genBuffData(intptr_t size, uint8_t* data);
  void freeMat(KestaMat mat);
  Matrix3x3 getPerspectiveTransformBy4Point(Point4 src, Point4 dst);
  void RemoveBackground(ImgData img, BuffData model, int reverse);
  void PrepareRemoval(BuffData model);
  void RemoveBackgroundFile(ImgData img, const char* modelPath, int reverse);
  void PrepareRemovalFile(const char* modelPath);
  void PrepareRemovalFileYielding(const char* modelPath, int32_t (*othersWaiting)(void));
  void RemoveBackgroundOnOpenCv(ImgData img, BuffData model, int reverse);
  int RemovalEngine(BuffData model);
  int RemovalNetParses();
  ImgRoi DetectImageValidRoi(ImgData img);
  KestaMat EnhancedImageColorTransfer(KestaMat src, KestaMat ref, int mode);
  void EstimateForegroundML(ImgData image, ImgData alpha, ImgData output, float regularization, int nSmallIterations,
                            int nBigIterations, int smallSize, float gradientWeight);
  size_t calcFrameContentSize(BuffData frame);
  size_t decompress(BuffData dst, BuffData src);
  void Inpainting(ImgData img, ImgData mask, int maxPixels, int margin, int radius, int coarseSide);
  BuffData ImageEncode(ImgData img, int32_t format, int quality);
  int32_t ImageEncodeInPlace(ImgData img, int32_t format, int quality, EncodedSink sink, void* context);

 private:
  KestaBindings(void* handle, std::string path);
  void* symbol(void*& slot, const char* name);
  template <typename Fn>
  Fn resolve(void*& slot, const char* name) {
    return reinterpret_cast<Fn>(symbol(slot, name));
  }
  // Throws when the last call left an error message.
  void check();

  void* handle_ = nullptr;
  std::string path_;
  struct Slots {
    void* imageDataToMat = nullptr;
    void* matToImgData = nullptr;
    void* genImgData = nullptr;
    void* genBuffData = nullptr;
    void* freeMat = nullptr;
    void* getPerspectiveTransformBy4Point = nullptr;
    void* RemoveBackground = nullptr;
    void* PrepareRemoval = nullptr;
    void* RemoveBackgroundFile = nullptr;
    void* PrepareRemovalFile = nullptr;
    void* PrepareRemovalFileYielding = nullptr;
    void* RemoveBackgroundOnOpenCv = nullptr;
    void* RemovalEngine = nullptr;
    void* RemovalNetParses = nullptr;
    void* DetectImageValidRoi = nullptr;
    void* EnhancedImageColorTransfer = nullptr;
    void* EstimateForegroundML = nullptr;
    void* calcFrameContentSize = nullptr;
    void* decompress = nullptr;
    void* Inpainting = nullptr;
    void* ImageEncode = nullptr;
    void* ImageEncodeInPlace = nullptr;
    void* kestaLastError = nullptr;
  } slots_;
};
