#include <xxhash.h>

#include <atomic>
#include <list>
#include <mutex>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "kesta_internal.h"

namespace {
constexpr int kNetSide = 1024;
// Two parsed networks at most: each holds the whole model's weights.
constexpr size_t kCachedNets = 2;

struct CachedNet {
  XXH64_hash_t digest;
  size_t size;
  cv::dnn::Net net;
};

// Never destroyed: a parse may still run on the worker while the process ends.
std::mutex& netMutex = *new std::mutex;  // guards the cache and every forward (a Net is not reentrant)
std::list<CachedNet>& nets = *new std::list<CachedNet>;
std::atomic<int> parses{0};

// Parsing the model costs seconds; it is done once per distinct model, keyed by an XXH3 digest.
cv::dnn::Net& netFor(const BuffData& model) {
  const XXH64_hash_t digest = XXH3_64bits(model.data, model.size);
  for (auto it = nets.begin(); it != nets.end(); ++it) {
    if (it->digest == digest && it->size == model.size) {
      nets.splice(nets.begin(), nets, it);
      return nets.front().net;
    }
  }
  cv::dnn::Net net;
  ++parses;
  try {
    net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model.data), model.size);
  } catch (const cv::Exception& e) {
    throw kesta::Error("the model is not a valid network: " + e.err);
  }
  if (net.empty()) throw kesta::Error("the model is not a valid network");
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  nets.push_front({digest, model.size, std::move(net)});
  if (nets.size() > kCachedNets) nets.pop_back();
  return nets.front().net;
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
}  // namespace

extern "C" void PrepareRemoval(BuffData model) {
  kesta::guarded("PrepareRemoval", [&] {
    if (!model.data || model.size == 0) throw kesta::Error("no model");
    std::lock_guard lock(netMutex);
    netFor(model);
  });
}

extern "C" int RemovalNetParses(void) {
  return kesta::guarded("RemovalNetParses", [] { return parses.load(); });
}

extern "C" void RemoveBackground(ImgData img, BuffData model, int reverse) {
  kesta::guarded("RemoveBackground", [&] {
    kesta::checkImage(img, "image");
    if (!model.data || model.size == 0) throw kesta::Error("no model");
    if (reverse != 0 && reverse != 1) throw kesta::Error("reverse must be 0 or 1");
    cv::Mat pixels = kesta::matView(img);
    const cv::Mat blob = inputBlob(pixels);

    cv::Mat resized;
    {
      std::lock_guard lock(netMutex);
      cv::dnn::Net& net = netFor(model);
      net.setInput(blob);
      cv::Mat out;
      try {
        out = net.forward();
      } catch (const cv::Exception& e) {
        throw kesta::Error("the model cannot run on this input: " + e.err);
      }
      if (out.dims != 4 || out.size[0] != 1 || out.size[1] != 1 || out.type() != CV_32F)
        throw kesta::Error("the model's output is not a one-channel mask");
      // The output lives in the network's own memory, which the next forward overwrites: read it here.
      const cv::Mat mask(out.size[2], out.size[3], CV_32F, out.ptr<float>());
      cv::resize(mask, resized, pixels.size(), 0, 0, cv::INTER_LINEAR);
    }
    // The mask as premultiplied white: every channel holds the alpha.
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
  });
}
