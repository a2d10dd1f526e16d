#include "kesta/inpaint.h"

#include "kesta/kesta_utils.h"

bool cFuncImgInpaint(InpaintParams& p) {
  kestaBindings().Inpainting(p.image, p.mask, 500000, kInpaintMargin, 16, 500);
  return true;
}

QRect inpaintReach(const QRect& marked, QSize imageSize) {
  // marked areas are grouped on cells of 4 pixels, so an area's bounds can pass its marks by 3
  constexpr int reach = kInpaintMargin + 4;
  return marked.adjusted(-reach, -reach, reach, reach) & QRect(QPoint(0, 0), imageSize);
}

QCoro::Task<QImage> imageInpaint(QImage image, QImage mask) { return runImagePairJob(image, mask, &cFuncImgInpaint); }
