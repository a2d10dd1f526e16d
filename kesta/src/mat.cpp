/*
 * C entry points that copy pixels between caller-owned images and heap-allocated OpenCV matrices,
 * and find the box around an image's non-transparent pixels.
 */
#include <opencv2/imgproc.hpp>

#include "kesta_internal.h"

extern "C" {
KestaMat imageDataToMat(ImgData img) {
  return kesta::guarded("imageDataToMat", [&]() -> KestaMat {
    kesta::checkImage(img, "image");
    // The clone owns its pixels, so the matrix doesn't depend on the caller's image; it lives
    // until freeMat deletes it.
    auto* mat = new cv::Mat(kesta::matView(img).clone());
    return mat;
  });
}

void matToImgData(KestaMat mat, ImgData dst) {
  kesta::guarded("matToImgData", [&] {
    if (!mat) throw kesta::Error("no matrix");
    kesta::checkImage(dst, "destination");
    const cv::Mat& m = *static_cast<const cv::Mat*>(mat);
    if (m.type() != CV_8UC4) throw kesta::Error("matrix is not 8-bit RGBA");
    if (m.cols != dst.width || m.rows != dst.height)
      throw kesta::Error("matrix (" + std::to_string(m.cols) + "x" + std::to_string(m.rows) + ") and destination (" +
                         std::to_string(dst.width) + "x" + std::to_string(dst.height) + ") differ in size");
    // copyTo reallocates a target of another size or type, so the checks above keep the write in
    // the caller's memory.
    m.copyTo(kesta::matView(dst));
  });
}

void freeMat(KestaMat mat) {
  kesta::guarded("freeMat", [&] { delete static_cast<cv::Mat*>(mat); });
}

ImgRoi DetectImageValidRoi(ImgData img) {
  return kesta::guarded("DetectImageValidRoi", [&] {
    kesta::checkImage(img, "image");
    cv::Mat alpha;
    cv::extractChannel(kesta::matView(img), alpha, 3);
    // boundingRect of a one-channel image bounds its non-zero pixels.
    const cv::Rect r = cv::boundingRect(alpha);
    if (r.empty()) return ImgRoi{0, 0, -1, -1};
    // Right and bottom are inclusive: x 2 with width 3 gives 4.
    return ImgRoi{r.x, r.y, r.x + r.width - 1, r.y + r.height - 1};
  });
}
}
