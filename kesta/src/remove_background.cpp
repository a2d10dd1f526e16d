#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "dnnl_net.h"
#include "kesta_internal.h"
#include "onnx_graph.h"
#include "parallel_for.h"

namespace {
constexpr int kNetSide = 1024;
// Two parsed networks at most: each holds the whole model's weights.
constexpr size_t kCachedNets = 2;

// What a cached network was parsed from: a file (its identity and its last change) or bytes (their digest).
struct ModelKey {
  bool isFile = false;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtimeNs = 0;
  XXH64_hash_t digest = 0;
  size_t size = 0;
  kesta::DnnlNet::Precision precision = kesta::DnnlNet::Precision::f32;
  bool operator==(const ModelKey&) const = default;
};

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::string_view(v) != "0";
}

// Bfloat16 where the processor computes in it, floats elsewhere or when TENVO_NET_FP32 asks for them. A bfloat16
// mask that is unsure (see secondLook) is made again in floats, unless TENVO_NET_BF16 asks for bfloat16 alone (to
// measure it).
kesta::DnnlNet::Precision precisionAsked() {
  return envSet("TENVO_NET_FP32") ? kesta::DnnlNet::Precision::f32 : kesta::DnnlNet::fastest();
}
bool secondLooksAllowed() { return !envSet("TENVO_NET_BF16"); }

// Says which precision the network runs in, once, and again only should it change.
void logPrecision(kesta::DnnlNet::Precision p) {
  static std::optional<kesta::DnnlNet::Precision> told;
  if (told == p) return;
  told = p;
  std::fprintf(stderr, "kesta: the removal network runs in %s\n",
               p == kesta::DnnlNet::Precision::bf16 ? "bfloat16" : "float32");
}

struct CachedNet {
  ModelKey key;
  std::unique_ptr<kesta::DnnlNet> planned;  // null: the graph runs on OpenCV dnn
  std::optional<cv::dnn::Net> fallback;     // parsed when planned is null, or when asked for by name
  bool proven = false;                      // planned has run a whole forward
  std::string path;                         // of a model file, read again should the planned forward fail
};

// Never destroyed: a parse may still run on the worker while the process ends.
std::mutex& netMutex = *new std::mutex;  // guards the cache and every forward (neither engine is reentrant)
std::list<CachedNet>& nets = *new std::list<CachedNet>;
std::atomic<int> parses{0};

struct ModelBytes {
  const uint8_t* data;
  size_t size;
};

// A model file mapped read-only: its pages are the file cache's own, not a copy of them.
class MappedModel {
 public:
  explicit MappedModel(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
      if (fd >= 0) ::close(fd);
      throw kesta::Error(std::string("cannot read the model ") + path);
    }
    size_ = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) throw kesta::Error(std::string("cannot read the model ") + path);
    data_ = static_cast<const uint8_t*>(p);
  }
  ~MappedModel() { ::munmap(const_cast<uint8_t*>(data_), size_); }
  MappedModel(const MappedModel&) = delete;
  MappedModel& operator=(const MappedModel&) = delete;
  ModelBytes bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Asked between the steps of the trial forward of a parse: nonzero once a job of the caller waits, which then
// runs the first real forward itself.
using OthersWaiting = int32_t (*)(void);

// What one removal works in besides the network's own input, kept from one removal to the next: fresh memory of this
// size costs more to touch than the work done in it. One set per thread that removes.
struct RemovalBuffers {
  cv::Mat resized, mask, maskResized;
};
RemovalBuffers& removalBuffers() {
  thread_local RemovalBuffers b;
  return b;
}

cv::dnn::Net parseFallback(ModelBytes model) {
  cv::dnn::Net net;
  try {
    net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model.data), model.size);
  } catch (const cv::Exception& e) {
    throw kesta::Error("the model is not a valid network: " + e.err);
  }
  if (net.empty()) throw kesta::Error("the model is not a valid network");
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

// Plans the graph on oneDNN; a graph the planner cannot take, or bytes it cannot read, go to OpenCV dnn, which
// also gives the error for a damaged model.
// With trial, one forward on a blank input follows the plan (a warm-up ahead of any removal); a removal's own
// forward follows a parse that it asked for, and proves the network itself.
CachedNet parse(const ModelKey& key, ModelBytes model, bool trial, OthersWaiting othersWaiting = nullptr) {
  CachedNet c{key, nullptr, std::nullopt, false, {}};
  std::string whyNot;
  try {
    const kesta::onnx::Graph graph = kesta::onnx::parseModel(model.data, model.size);
    c.planned = kesta::DnnlNet::plan(graph, whyNot, key.precision);
    if (c.planned) logPrecision(c.planned->precision());
    // One forward on a blank input: a primitive that cannot run shows here, not in the user's removal. It gives way
    // between its steps to a job that waits: that job's own forward proves the network as well.
    if (c.planned && trial) {
      kesta::DnnlNet& net = *c.planned;
      std::fill_n(net.input(), size_t(net.inputChannels()) * net.inputHeight() * net.inputWidth(), 0.0f);
      // The thread's mask buffer, which is then touched already.
      cv::Mat& mask = removalBuffers().mask;
      mask.create(net.outputHeight(), net.outputWidth(), CV_32F);
      std::function<bool()> stop;
      if (othersWaiting) stop = [othersWaiting] { return othersWaiting() != 0; };
      c.proven = net.forward(nullptr, mask.ptr<float>(), nullptr, stop);
    }
  } catch (const kesta::Error& e) {
    c.planned.reset();
    whyNot = e.msg;
  }
  if (!c.planned) {
    c.fallback = parseFallback(model);
    std::fprintf(stderr, "kesta: the removal network runs on OpenCV dnn: %s\n", whyNot.c_str());
  }
  return c;
}

CachedNet* cached(const ModelKey& key) {
  for (auto it = nets.begin(); it != nets.end(); ++it) {
    if (it->key == key) {
      nets.splice(nets.begin(), nets, it);
      return &nets.front();
    }
  }
  return nullptr;
}

CachedNet& insert(CachedNet c) {
  nets.push_front(std::move(c));
  if (nets.size() > kCachedNets) nets.pop_back();
  return nets.front();
}

// Parsing the model costs seconds; it is done once per distinct model, keyed by an XXH3 digest of its bytes.
ModelKey keyOf(const BuffData& model) {
  return {false, 0, 0, 0, XXH3_64bits(model.data, model.size), model.size, precisionAsked()};
}

CachedNet& netFor(const ModelKey& key, const BuffData& model, bool trial) {
  if (CachedNet* c = cached(key)) return *c;
  ++parses;
  return insert(parse(key, {model.data, model.size}, trial));
}

CachedNet& netFor(const BuffData& model, bool trial) { return netFor(keyOf(model), model, trial); }

// A model file is read and parsed only when it is not cached under its identity, its last change and the
// precision.
CachedNet& netFor(const char* path, bool trial, OthersWaiting othersWaiting = nullptr,
                  kesta::DnnlNet::Precision precision = precisionAsked()) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    throw kesta::Error(std::string("cannot read the model ") + (path ? path : "(none)"));
  const ModelKey key{true,      st.st_dev,
                     st.st_ino, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                     0,         static_cast<size_t>(st.st_size),
                     precision};
  if (CachedNet* c = cached(key)) return *c;
  if (key.size == 0) throw kesta::Error("no model");
  const MappedModel model(path);
  ++parses;
  CachedNet c = parse(key, model.bytes(), trial, othersWaiting);
  c.path = path;
  return insert(std::move(c));
}

// The network's input: RGB in [0, 1] minus 0.5, 1×3×1024×1024, written into three planes straight from the resized
// pixels; the alpha plane is dropped.
void fillInput(const cv::Mat& rgbaPremul, float* planes) {
  cv::Mat& resized = removalBuffers().resized;
  cv::resize(rgbaPremul, resized, cv::Size(kNetSide, kNetSide), 0, 0, cv::INTER_LINEAR);
  constexpr size_t plane = size_t(kNetSide) * kNetSide;
  tenvo::parallelFor(cv::Range(0, kNetSide), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* s = resized.ptr<uchar>(y);
      float* r = planes + static_cast<size_t>(y) * kNetSide;
      float* g = r + plane;
      float* b = g + plane;
      for (int x = 0; x < kNetSide; ++x) {
        r[x] = static_cast<float>(s[4 * x] * (1.0 / 255.0) - 0.5);
        g[x] = static_cast<float>(s[4 * x + 1] * (1.0 / 255.0) - 0.5);
        b[x] = static_cast<float>(s[4 * x + 2] * (1.0 / 255.0) - 0.5);
      }
    }
  });
}

// Whether a bfloat16 mask is unsure enough to be made again in floats. Its values part from the floats' by a few
// hundredths, so the pixels within kUnsureBand of the threshold may fall on its other side; on a small foreground
// each weighs much in the thresholded mask. The bound lies between the most unsure mask of the test photos that
// bfloat16 keeps (0.09) and the least unsure one it does not (0.17); a mask with no foreground but pixels near the
// threshold is unsure, as one of them could make the whole foreground.
constexpr float kUnsureBand = 0.05f;
constexpr double kUnsureShare = 0.12;
bool secondLook(const cv::Mat& mask) {
  size_t foreground = 0, near = 0;
  for (int y = 0; y < mask.rows; ++y) {
    const float* m = mask.ptr<float>(y);
    for (int x = 0; x < mask.cols; ++x) {
      foreground += m[x] > 0.5f;
      near += std::abs(m[x] - 0.5f) < kUnsureBand;
    }
  }
  return static_cast<double>(near) > kUnsureShare * static_cast<double>(foreground);
}

// A network of the same model in floats, for a second look; planned at its first call.
using InFloats = std::function<CachedNet&()>;

// The mask of one forward of the pixels at the network's side (in the thread's buffer); OpenCV dnn runs when asked
// for or when the graph is not planned. A planned network that fails its first whole forward gives way to OpenCV dnn.
// A bfloat16 mask that is unsure is made again by inFloats' network.
const cv::Mat& forward(CachedNet& c, const cv::Mat& pixels, bool onOpenCv, ModelBytes bytesForFallback,
                       const InFloats& inFloats = {}) {
  cv::Mat& mask = removalBuffers().mask;
  if (c.planned && !onOpenCv) {
    kesta::DnnlNet& net = *c.planned;
    if (net.inputChannels() != 3 || net.inputHeight() != kNetSide || net.inputWidth() != kNetSide)
      throw kesta::Error("the model cannot run on this input: it takes " + std::to_string(net.inputChannels()) + "×" +
                         std::to_string(net.inputHeight()) + "×" + std::to_string(net.inputWidth()));
    mask.create(net.outputHeight(), net.outputWidth(), CV_32F);
    try {
      fillInput(pixels, net.input());
      net.forward(nullptr, mask.ptr<float>());
      c.proven = true;
      if (!inFloats || net.precision() != kesta::DnnlNet::Precision::bf16 || !secondLooksAllowed() || !secondLook(mask))
        return mask;
      std::fprintf(stderr, "kesta: the mask in bfloat16 is unsure, the network runs again in float32\n");
      CachedNet& floats = inFloats();
      return forward(floats, pixels, false, bytesForFallback);
    } catch (const kesta::Error& e) {
      if (c.proven) throw;
      std::fprintf(stderr, "kesta: the removal network runs on OpenCV dnn: %s\n", e.msg.c_str());
      c.planned.reset();
    }
  }
  if (!c.fallback) {
    std::optional<MappedModel> file;
    if (!bytesForFallback.data && !c.path.empty()) {
      file.emplace(c.path.c_str());
      bytesForFallback = file->bytes();
    }
    if (!bytesForFallback.data) throw kesta::Error("the model's bytes are gone");
    c.fallback = parseFallback(bytesForFallback);
  }
  const int shape[] = {1, 3, kNetSide, kNetSide};
  cv::Mat blob(4, shape, CV_32F);
  fillInput(pixels, blob.ptr<float>());
  cv::dnn::Net& net = *c.fallback;
  net.setInput(blob);
  cv::Mat out;
  try {
    out = net.forward();
  } catch (const cv::Exception& e) {
    throw kesta::Error("the model cannot run on this input: " + e.err);
  }
  if (out.dims != 4 || out.size[0] != 1 || out.size[1] != 1 || out.type() != CV_32F)
    throw kesta::Error("the model's output is not a one-channel mask");
  // The output lives in the network's own memory, which the next forward overwrites: copy it.
  cv::Mat(out.size[2], out.size[3], CV_32F, out.ptr<float>()).copyTo(mask);
  return mask;
}

void checkRemoval(const ImgData& img, int reverse) {
  kesta::checkImage(img, "image");
  if (reverse != 0 && reverse != 1) throw kesta::Error("reverse must be 0 or 1");
}

// The mask as premultiplied white: every channel holds the alpha.
void writeMask(cv::Mat& pixels, const cv::Mat& mask, int reverse) {
  cv::Mat& resized = removalBuffers().maskResized;
  cv::resize(mask, resized, pixels.size(), 0, 0, cv::INTER_LINEAR);
  tenvo::parallelFor(cv::Range(0, pixels.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const float* m = resized.ptr<float>(y);
      uchar* d = pixels.ptr<uchar>(y);
      for (int x = 0; x < pixels.cols; ++x) {
        float a = std::clamp(m[x], 0.0f, 1.0f);
        if (reverse) a = 1.0f - a;
        const auto v = static_cast<uchar>(std::lround(a * 255.0f));
        d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = d[4 * x + 3] = v;
      }
    }
  });
}

void removeWith(ImgData img, const BuffData& model, int reverse, bool onOpenCv) {
  checkRemoval(img, reverse);
  if (!model.data || model.size == 0) throw kesta::Error("no model");
  cv::Mat pixels = kesta::matView(img);
  const cv::Mat* mask = nullptr;
  {
    std::lock_guard lock(netMutex);
    const ModelKey key = keyOf(model);
    ModelKey floats = key;
    floats.precision = kesta::DnnlNet::Precision::f32;
    mask = &forward(netFor(key, model, false), pixels, onOpenCv, {model.data, model.size},
                    [&]() -> CachedNet& { return netFor(floats, model, false); });
  }
  writeMask(pixels, *mask, reverse);
}
}  // namespace

extern "C" void PrepareRemoval(BuffData model) {
  kesta::guarded("PrepareRemoval", [&] {
    if (!model.data || model.size == 0) throw kesta::Error("no model");
    std::lock_guard lock(netMutex);
    netFor(model, true);
  });
}

extern "C" void PrepareRemovalFile(const char* modelPath) {
  kesta::guarded("PrepareRemoval", [&] {
    std::lock_guard lock(netMutex);
    netFor(modelPath, true);
  });
}

extern "C" void PrepareRemovalFileYielding(const char* modelPath, int32_t (*othersWaiting)(void)) {
  kesta::guarded("PrepareRemoval", [&] {
    std::lock_guard lock(netMutex);
    netFor(modelPath, true, othersWaiting);
  });
}

extern "C" int RemovalNetParses(void) {
  return kesta::guarded("RemovalNetParses", [] { return parses.load(); });
}

extern "C" int RemovalEngine(BuffData model) {
  return kesta::guarded("RemovalEngine", [&] {
    if (!model.data || model.size == 0) throw kesta::Error("no model");
    std::lock_guard lock(netMutex);
    return netFor(model, true).planned ? 1 : 2;
  });
}

extern "C" void RemoveBackground(ImgData img, BuffData model, int reverse) {
  kesta::guarded("RemoveBackground", [&] { removeWith(img, model, reverse, false); });
}

extern "C" void RemoveBackgroundOnOpenCv(ImgData img, BuffData model, int reverse) {
  kesta::guarded("RemoveBackground", [&] { removeWith(img, model, reverse, true); });
}

extern "C" void RemoveBackgroundFile(ImgData img, const char* modelPath, int reverse) {
  kesta::guarded("RemoveBackground", [&] {
    checkRemoval(img, reverse);
    cv::Mat pixels = kesta::matView(img);
    const cv::Mat* mask = nullptr;
    {
      std::lock_guard lock(netMutex);
      CachedNet& c = netFor(modelPath, false);
      if (!c.planned && !c.fallback) throw kesta::Error("the model is not a valid network");
      mask = &forward(c, pixels, false, {nullptr, 0}, [&]() -> CachedNet& {
        return netFor(modelPath, false, nullptr, kesta::DnnlNet::Precision::f32);
      });
    }
    writeMask(pixels, *mask, reverse);
  });
}
