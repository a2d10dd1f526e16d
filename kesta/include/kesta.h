#ifndef KESTA_H
#define KESTA_H
/* C ABI of libkesta. Plain records passed by value; nothing is thrown across this boundary.
   After every call, kestaLastError() is empty on success and holds the message of a failure. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KESTA_BUILDING)
#define KESTA_API __attribute__((visibility("default")))
#else
#define KESTA_API
#endif

typedef struct ImgData {
  intptr_t width;
  intptr_t height;
  intptr_t channels;
  uint8_t* data;
} ImgData;

typedef struct BuffData {
  size_t size;
  uint8_t* data;
} BuffData;

typedef struct ImgRoi {
  int64_t x0;
  int64_t y0;
  int64_t x1;
  int64_t y1;
} ImgRoi;

typedef struct Point4 {
  float x1, y1, x2, y2, x3, y3, x4, y4;
} Point4;

typedef struct Matrix3x3 {
  double m[9];
} Matrix3x3;

typedef void* KestaMat;

KESTA_API KestaMat imageDataToMat(ImgData img);
KESTA_API void matToImgData(KestaMat mat, ImgData dst);
KESTA_API ImgData genImgData(intptr_t width, intptr_t height, intptr_t channels, uint8_t* data);
KESTA_API BuffData genBuffData(intptr_t size, uint8_t* data);
KESTA_API void freeMat(KestaMat mat);
KESTA_API Matrix3x3 getPerspectiveTransformBy4Point(Point4 src, Point4 dst);
KESTA_API void RemoveBackground(ImgData img, BuffData model, int reverse);
KESTA_API ImgRoi DetectImageValidRoi(ImgData img);
KESTA_API KestaMat EnhancedImageColorTransfer(KestaMat src, KestaMat ref, int mode);
KESTA_API void EstimateForegroundML(ImgData image, ImgData alpha, ImgData output, float regularization,
                                    int nSmallIterations, int nBigIterations, int smallSize, float gradientWeight);
KESTA_API size_t calcFrameContentSize(BuffData frame);
KESTA_API size_t decompress(BuffData dst, BuffData src);
KESTA_API void Inpainting(ImgData img, ImgData mask, int maxPixels, int margin, int patchRadius, int iterations);
KESTA_API BuffData ImageEncode(ImgData img, int32_t format, int quality);
/* Message of the last failed call on this thread; "" after a call that succeeded. */
KESTA_API const char* kestaLastError(void);

#ifdef __cplusplus
}
#endif

#endif
