#include <sys/stat.h>
#include <xxhash.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#include "dnnl_net.h"
#include "kesta_internal.h"
#include "onnx_graph.h"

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
  bool operator==(const ModelKey&) const = default;
};

struct CachedNet {
  ModelKey key;
  std::unique_ptr<kesta::DnnlNet> planned;  // null: the graph runs on OpenCV dnn
  std::optional<cv::dnn::Net> fallback;     // parsed when planned is null, or when asked for by name
};

// Never destroyed: a parse may still run on the worker while the process ends.
std::mutex& netMutex = *new std::mutex;  // guards the cache and every forward (neither engine is reentrant)
std::list<CachedNet>& nets = *new std::list<CachedNet>;
std::atomic<int> parses{0};

struct ModelBytes {
  const uint8_t* data;
  size_t size;
};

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
CachedNet parse(const ModelKey& key, ModelBytes model) {
  CachedNet c{key, nullptr, std::nullopt};
  std::string whyNot;
  try {
    const kesta::onnx::Graph graph = kesta::onnx::parseModel(model.data, model.size);
    c.planned = kesta::DnnlNet::plan(graph, whyNot);
    // One forward on a blank input: a primitive that cannot run shows here, not in the user's removal, and the
    // first real forward finds its memory touched already.
    if (c.planned) {
      const cv::Mat blank(c.planned->inputChannels() * c.planned->inputHeight(), c.planned->inputWidth(), CV_32F,
                          cv::Scalar(0));
      cv::Mat out(c.planned->outputHeight(), c.planned->outputWidth(), CV_32F);
      c.planned->forward(blank.ptr<float>(), out.ptr<float>());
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
CachedNet& netFor(const BuffData& model) {
  const ModelKey key{false, 0, 0, 0, XXH3_64bits(model.data, model.size), model.size};
  if (CachedNet* c = cached(key)) return *c;
  ++parses;
  return insert(parse(key, {model.data, model.size}));
}

// A model file is read and parsed only when it is not cached under its identity and last change.
CachedNet& netFor(const char* path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    throw kesta::Error(std::string("cannot read the model ") + (path ? path : "(none)"));
  const ModelKey key{true,      st.st_dev,
                     st.st_ino, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                     0,         static_cast<size_t>(st.st_size)};
  if (CachedNet* c = cached(key)) return *c;
  std::vector<uint8_t> bytes(key.size);
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    throw kesta::Error(std::string("cannot read the model ") + path);
  if (bytes.empty()) throw kesta::Error("no model");
  ++parses;
  return insert(parse(key, {bytes.data(), bytes.size()}));
}

// The network's input: RGB in [0, 1] minus 0.5, 1×3×1024×1024. One split of the resized pixels fills
// the blob's three planes (faster than blobFromImage's own conversion); the alpha plane is dropped.
cv::Mat inputBlob(const cv::Mat& rgbaPremul) {
  const cv::Size side(kNetSide, kNetSide);
  cv::Mat resized, scaled;
  cv::resize(rgbaPremul, resized, side, 0, 0, cv::INTER_LINEAR);
  resized.convertTo(scaled, CV_32FC4, 1.0 / 255.0, -0.5);
  const int shape[] = {1, 3, kNetSide, kNetSide};
  cv::Mat blob(4, shape, CV_32F);
  std::vector<cv::Mat> planes{cv::Mat(side, CV_32F, blob.ptr<float>(0, 0)),
                              cv::Mat(side, CV_32F, blob.ptr<float>(0, 1)),
                              cv::Mat(side, CV_32F, blob.ptr<float>(0, 2)), cv::Mat()};
  cv::split(scaled, planes);
  CV_Assert(planes[0].data == blob.ptr<uchar>(0, 0));  // split wrote into the blob, not into new planes
  return blob;
}

// The mask of one forward at the network's side; OpenCV dnn runs when asked for or when the graph is not planned.
cv::Mat forward(CachedNet& c, const cv::Mat& blob, bool onOpenCv, ModelBytes bytesForFallback) {
  if (c.planned && !onOpenCv) {
    kesta::DnnlNet& net = *c.planned;
    if (net.inputChannels() != 3 || net.inputHeight() != kNetSide || net.inputWidth() != kNetSide)
      throw kesta::Error("the model cannot run on this input: it takes " + std::to_string(net.inputChannels()) + "×" +
                         std::to_string(net.inputHeight()) + "×" + std::to_string(net.inputWidth()));
    cv::Mat mask(net.outputHeight(), net.outputWidth(), CV_32F);
    net.forward(blob.ptr<float>(), mask.ptr<float>());
    return mask;
  }
  if (!c.fallback) {
    if (!bytesForFallback.data) throw kesta::Error("the model's bytes are gone");
    c.fallback = parseFallback(bytesForFallback);
  }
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
  return cv::Mat(out.size[2], out.size[3], CV_32F, out.ptr<float>()).clone();
}

void checkRemoval(const ImgData& img, int reverse) {
  kesta::checkImage(img, "image");
  if (reverse != 0 && reverse != 1) throw kesta::Error("reverse must be 0 or 1");
}

// The mask as premultiplied white: every channel holds the alpha.
void writeMask(cv::Mat& pixels, const cv::Mat& mask, int reverse) {
  cv::Mat resized;
  cv::resize(mask, resized, pixels.size(), 0, 0, cv::INTER_LINEAR);
  for (int y = 0; y < pixels.rows; ++y) {
    const float* m = resized.ptr<float>(y);
    uchar* d = pixels.ptr<uchar>(y);
    for (int x = 0; x < pixels.cols; ++x) {
      float a = std::clamp(m[x], 0.0f, 1.0f);
      if (reverse) a = 1.0f - a;
      const auto v = static_cast<uchar>(std::lround(a * 255.0f));
      d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = d[4 * x + 3] = v;
    }
  }
}

void removeWith(ImgData img, const BuffData& model, int reverse, bool onOpenCv) {
  checkRemoval(img, reverse);
  if (!model.data || model.size == 0) throw kesta::Error("no model");
  cv::Mat pixels = kesta::matView(img);
  const cv::Mat blob = inputBlob(pixels);
  cv::Mat mask;
  {
    std::lock_guard lock(netMutex);
    mask = forward(netFor(model), blob, onOpenCv, {model.data, model.size});
  }
  writeMask(pixels, mask, reverse);
}
}  // namespace

extern "C" void PrepareRemoval(BuffData model) {
  kesta::guarded("PrepareRemoval", [&] {
    if (!model.data || model.size == 0) throw kesta::Error("no model");
    std::lock_guard lock(netMutex);
    netFor(model);
  });
}

extern "C" void PrepareRemovalFile(const char* modelPath) {
  kesta::guarded("PrepareRemoval", [&] {
    std::lock_guard lock(netMutex);
    netFor(modelPath);
  });
}

extern "C" int RemovalNetParses(void) {
  return kesta::guarded("RemovalNetParses", [] { return parses.load(); });
}

extern "C" int RemovalEngine(BuffData model) {
  return kesta::guarded("RemovalEngine", [&] {
    if (!model.data || model.size == 0) throw kesta::Error("no model");
    std::lock_guard lock(netMutex);
    return netFor(model).planned ? 1 : 2;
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
    const cv::Mat blob = inputBlob(pixels);
    cv::Mat mask;
    {
      std::lock_guard lock(netMutex);
      CachedNet& c = netFor(modelPath);
      if (!c.planned && !c.fallback) throw kesta::Error("the model is not a valid network");
      mask = forward(c, blob, false, {nullptr, 0});
    }
    writeMask(pixels, mask, reverse);
  });
}
