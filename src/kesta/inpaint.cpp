#include "kesta/inpaint.h"

#include "kesta/kesta_utils.h"
#include "kesta/kesta_worker.h"

bool cFuncImgInpaint(InpaintParams& p) {
  kestaBindings().Inpainting(p.image, p.mask, 500000, 100, 16, 500);
  return true;
}

QCoro::Task<QImage> imageInpaint(QImage image, QImage mask) {
  ImgDataGuard img(co_await uiImage2ImgData(image));
  ImgDataGuard m(co_await uiImage2ImgData(mask));
  co_await kestaWorkerRun(InpaintParams{img.get(), m.get()}, &cFuncImgInpaint);
  QImage out = co_await imgData2UiImage(img.get());
  co_return out;
}
