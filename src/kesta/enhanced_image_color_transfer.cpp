/*
 * Turns both images into library matrices, runs the colour transfer on them and writes the result
 * back into the first image's buffer, as one worker job.
 */
#include "kesta/enhanced_image_color_transfer.h"

#include "kesta/kesta_utils.h"

namespace {
// Frees a library matrix exactly once.
struct MatHandle {
  KestaMat m = nullptr;
  ~MatHandle() {
    if (m) {
      // An exception leaving a destructor would end the program.
      try {
        kestaBindings().freeMat(m);
      } catch (...) {
      }
    }
  }
};
}  // namespace

bool cFuncImgEnhance(EnhanceParams& p) {
  KestaBindings& k = kestaBindings();
  MatHandle m1{k.imageDataToMat(p.image)};
  MatHandle m2{k.imageDataToMat(p.reference)};
  MatHandle m3{k.EnhancedImageColorTransfer(m1.m, m2.m, 1)};
  k.matToImgData(m3.m, p.image);
  return true;
}

QCoro::Task<QImage> enhancedImageColorTransfer(QImage image, QImage reference) {
  return runImagePairJob(image, reference, &cFuncImgEnhance);
}
