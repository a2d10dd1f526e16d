#include "kesta/inpaint.h"

#include "kesta/kesta_utils.h"

bool cFuncImgInpaint(InpaintParams& p) {
  kestaBindings().Inpainting(p.image, p.mask, 500000, 100, 16, 500);
  return true;
}

QCoro::Task<QImage> imageInpaint(QImage image, QImage mask) { return runImagePairJob(image, mask, &cFuncImgInpaint); }
