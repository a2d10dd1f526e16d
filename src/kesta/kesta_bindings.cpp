/*
 * Opens the shared library with dlopen and forwards calls to its C functions through pointers
 * found by name. open() or openDefault() builds an instance around a loaded handle. Each wrapper
 * gets its pointer through resolve() and symbol(), which fill a slot at first use, then makes the
 * call and ends with check(), which turns the library's last error message into an exception. The
 * slots are filled without a lock, so an instance must stay on one thread.
 */
#include "kesta/kesta_bindings.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace {
// Gives the folder of the running executable, /opt/app/bin for /opt/app/bin/tool, or an empty
// string when the link cannot be read.
std::string programDir() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  std::string exe(buf, static_cast<size_t>(n));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}
}  // namespace

KestaBindings::KestaBindings(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

// The source loses its cached pointers along with its handle: symbol() would return slots left
// behind and never reach its check for a moved-from instance.
KestaBindings::KestaBindings(KestaBindings&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)), path_(std::move(o.path_)), slots_(std::exchange(o.slots_, {})) {}

KestaBindings& KestaBindings::operator=(KestaBindings&& o) noexcept {
  handle_ = std::exchange(o.handle_, nullptr);
  path_ = std::move(o.path_);
  slots_ = std::exchange(o.slots_, {});
  return *this;
}

KestaBindings::~KestaBindings() = default;

KestaBindings KestaBindings::open(const std::string& path) {
  // RTLD_NOW binds the library's undefined functions at load, so a missing one fails here, where
  // openDefault() can still try the next candidate, and not during a later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw std::runtime_error("cannot open " + path + ": " + (why ? why : "unknown error"));
  }
  return KestaBindings(handle, path);
}

KestaBindings KestaBindings::openDefault() {
#if defined(__linux__) || defined(__ANDROID__)
  const std::string name = "libkesta.so";
  const std::string dir = programDir();
  std::string tried;
  std::vector<std::string> candidates;
  if (!dir.empty()) candidates = {dir + "/../lib/" + name, dir + "/" + name};
  // Without a slash in the name, dlopen searches the loader path.
  candidates.push_back(name);
  for (const auto& path : candidates) {
    try {
      return open(path);
    } catch (const std::runtime_error& e) {
      tried += std::string(tried.empty() ? "" : "; ") + e.what();
    }
  }
  throw std::runtime_error("libkesta not found: " + tried);
#else
  throw std::runtime_error("Unknown platform: unsupported operating system");
#endif
}

// slot refers into slots_, so later calls skip dlsym. It is stored after the null check, so a
// failed lookup throws and is tried again at the next call.
void* KestaBindings::symbol(void*& slot, const char* name) {
  if (!slot) {
    if (!handle_) throw std::logic_error("KestaBindings used after being moved from");
    dlerror();
    void* p = dlsym(handle_, name);
    if (!p) throw std::runtime_error(std::string("symbol ") + name + " not found in " + path_);
    slot = p;
  }
  return slot;
}

// A null or empty message means success. The pointer is resolved by hand because KESTA_CALL itself
// ends in check() and would recurse without end.
void KestaBindings::check() {
  const char* message = resolve<decltype(&::kestaLastError)>(slots_.kestaLastError, "kestaLastError")();
  if (message && *message) throw std::runtime_error(message);
}

// The one name supplies the pointer type (from the declaration in kesta.h), the slot and the
// symbol string, so the three cannot drift apart. The result is held in a variable because check()
// must run between the call and the return; when it throws, the result is dropped.
#define KESTA_CALL(name, ...)                               \
  auto fn = resolve<decltype(&::name)>(slots_.name, #name); \
  auto result = fn(__VA_ARGS__);                            \
  check();                                                  \
  return result

// A separate form, since a void result cannot be held in a variable.
#define KESTA_CALL_VOID(name, ...)                          \
  auto fn = resolve<decltype(&::name)>(slots_.name, #name); \
  fn(__VA_ARGS__);                                          \
  check()

KestaMat KestaBindings::imageDataToMat(ImgData img) { KESTA_CALL(imageDataToMat, img); }
void KestaBindings::matToImgData(KestaMat mat, ImgData dst) { KESTA_CALL_VOID(matToImgData, mat, dst); }
ImgData KestaBindings::genImgData(intptr_t width, intptr_t height, intptr_t channels, uint8_t* data) {
  KESTA_CALL(genImgData, width, height, channels, data);
}
BuffData KestaBindings::genBuffData(intptr_t size, uint8_t* data) { KESTA_CALL(genBuffData, size, data); }
void KestaBindings::freeMat(KestaMat mat) { KESTA_CALL_VOID(freeMat, mat); }
Matrix3x3 KestaBindings::getPerspectiveTransformBy4Point(Point4 src, Point4 dst) {
  KESTA_CALL(getPerspectiveTransformBy4Point, src, dst);
}
void KestaBindings::RemoveBackground(ImgData img, BuffData model, int reverse) {
  KESTA_CALL_VOID(RemoveBackground, img, model, reverse);
}
void KestaBindings::PrepareRemoval(BuffData model) { KESTA_CALL_VOID(PrepareRemoval, model); }
void KestaBindings::RemoveBackgroundFile(ImgData img, const char* modelPath, int reverse) {
  KESTA_CALL_VOID(RemoveBackgroundFile, img, modelPath, reverse);
}
void KestaBindings::PrepareRemovalFile(const char* modelPath) { KESTA_CALL_VOID(PrepareRemovalFile, modelPath); }
void KestaBindings::PrepareRemovalFileYielding(const char* modelPath, int32_t (*othersWaiting)(void)) {
  KESTA_CALL_VOID(PrepareRemovalFileYielding, modelPath, othersWaiting);
}
void KestaBindings::RemoveBackgroundOnOpenCv(ImgData img, BuffData model, int reverse) {
  KESTA_CALL_VOID(RemoveBackgroundOnOpenCv, img, model, reverse);
}
int KestaBindings::RemovalEngine(BuffData model) { KESTA_CALL(RemovalEngine, model); }
int KestaBindings::RemovalNetParses() { KESTA_CALL(RemovalNetParses); }
ImgRoi KestaBindings::DetectImageValidRoi(ImgData img) { KESTA_CALL(DetectImageValidRoi, img); }
KestaMat KestaBindings::EnhancedImageColorTransfer(KestaMat src, KestaMat ref, int mode) {
  KESTA_CALL(EnhancedImageColorTransfer, src, ref, mode);
}
void KestaBindings::EstimateForegroundML(ImgData image, ImgData alpha, ImgData output, float regularization,
                                         int nSmallIterations, int nBigIterations, int smallSize,
                                         float gradientWeight) {
  KESTA_CALL_VOID(EstimateForegroundML, image, alpha, output, regularization, nSmallIterations, nBigIterations,
                  smallSize, gradientWeight);
}
size_t KestaBindings::calcFrameContentSize(BuffData frame) { KESTA_CALL(calcFrameContentSize, frame); }
size_t KestaBindings::decompress(BuffData dst, BuffData src) { KESTA_CALL(decompress, dst, src); }
void KestaBindings::Inpainting(ImgData img, ImgData mask, int maxPixels, int margin, int radius, int coarseSide) {
  KESTA_CALL_VOID(Inpainting, img, mask, maxPixels, margin, radius, coarseSide);
}
// The caller owns the returned buffer and frees it with releaseBuffData().
BuffData KestaBindings::ImageEncode(ImgData img, int32_t format, int quality) {
  KESTA_CALL(ImageEncode, img, format, quality);
}
int32_t KestaBindings::ImageEncodeInPlace(ImgData img, int32_t format, int quality, EncodedSink sink, void* context) {
  KESTA_CALL(ImageEncodeInPlace, img, format, quality, sink, context);
}
