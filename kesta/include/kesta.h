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

/* Pixel buffers: RGBA, 8 bits a channel, premultiplied alpha, rows of width * 4 bytes, channels 4.
   Buffers passed in are owned by the caller; results written in place go into the caller's buffers. */

/* A new matrix holding a copy of the pixels; free it with freeMat. */
KESTA_API KestaMat imageDataToMat(ImgData img);
/* Copies the matrix's pixels into dst, which must have the matrix's size. */
KESTA_API void matToImgData(KestaMat mat, ImgData dst);
KESTA_API ImgData genImgData(intptr_t width, intptr_t height, intptr_t channels, uint8_t* data);
KESTA_API BuffData genBuffData(intptr_t size, uint8_t* data);
KESTA_API void freeMat(KestaMat mat);
/* The 3x3 homography (row order, m[8] = 1) that takes the four src points onto the dst points.
   Fails when three points of either set lie on one line. */
KESTA_API Matrix3x3 getPerspectiveTransformBy4Point(Point4 src, Point4 dst);
/* Overwrites img with the foreground mask as premultiplied white (every channel = alpha); reverse 1
   inverts it. model holds the network's ONNX bytes; it is parsed once per distinct content. */
KESTA_API void RemoveBackground(ImgData img, BuffData model, int reverse);
/* Parses model into the cache that RemoveBackground uses, so that the next removal with the same
   content runs the network at once; nothing is done when it is cached already. */
KESTA_API void PrepareRemoval(BuffData model);
/* RemoveBackground with the model file at modelPath, which is read and parsed only when no network is cached
   for the file's identity, size and modification time. */
KESTA_API void RemoveBackgroundFile(ImgData img, const char* modelPath, int reverse);
/* PrepareRemoval for the model file at modelPath, cached as RemoveBackgroundFile caches it. */
KESTA_API void PrepareRemovalFile(const char* modelPath);
/* PrepareRemovalFile whose trial forward on a blank input gives up between its layers once othersWaiting (may be
   null) returns nonzero: the caller has a job waiting, and the next removal's forward proves the network instead. */
KESTA_API void PrepareRemovalFileYielding(const char* modelPath, int32_t (*othersWaiting)(void));
/* RemoveBackground always on OpenCV dnn (the reference engine), whatever the model's network is planned on. */
KESTA_API void RemoveBackgroundOnOpenCv(ImgData img, BuffData model, int reverse);
/* The engine model's network runs on: 1 oneDNN, 2 OpenCV dnn (a graph the planner does not take). */
KESTA_API int RemovalEngine(BuffData model);
/* How many times this process has started parsing a removal network (cache misses). */
KESTA_API int RemovalNetParses(void);
/* Inclusive bounding box of the pixels with alpha > 0; (0, 0, -1, -1) when there is none. */
KESTA_API ImgRoi DetectImageValidRoi(ImgData img);
/* A new matrix: src's colours moved towards ref's (mode 1: Lab mean and deviation of opaque pixels). */
KESTA_API KestaMat EnhancedImageColorTransfer(KestaMat src, KestaMat ref, int mode);
/* Writes into output (which may be image) the foreground colours of image under the alpha channel
   of alpha, by multi-level estimation; output keeps image's own alpha. */
KESTA_API void EstimateForegroundML(ImgData image, ImgData alpha, ImgData output, float regularization,
                                    int nSmallIterations, int nBigIterations, int smallSize, float gradientWeight);
/* Content size declared by the zstd frame; fails when the frame declares none or is damaged. */
KESTA_API size_t calcFrameContentSize(BuffData frame);
/* Decompresses src into dst and returns the bytes written. */
KESTA_API size_t decompress(BuffData dst, BuffData src);
/* Fills the pixels that mask marks (alpha > 0, blended by alpha) from their surroundings. See
   inpaint.cpp for what the four integers control. */
KESTA_API void Inpainting(ImgData img, ImgData mask, int maxPixels, int margin, int radius, int coarseSide);
/* Encodes as JPEG (0, flattened onto white), PNG (1) or WEBP (2) with quality 0..100 (JPEG, WEBP).
   The result is malloc'ed; the caller frees it with free(). */
KESTA_API BuffData ImageEncode(ImgData img, int32_t format, int quality);
/* Receives encoded bytes, which last until it returns; its result is handed back to the caller. */
typedef int32_t (*EncodedSink)(void* context, const uint8_t* data, size_t size);
/* The same bytes as ImageEncode, made without a copy of the pixels and handed to sink (with context) instead of a
   buffer of their own: img is rewritten in the encoder's layout, and is no image of this API afterwards. Returns what
   sink returned (0 after a failure before it was called). */
KESTA_API int32_t ImageEncodeInPlace(ImgData img, int32_t format, int quality, EncodedSink sink, void* context);
/* Message of the last failed call on this thread; "" after a call that succeeded. */
KESTA_API const char* kestaLastError(void);

#ifdef __cplusplus
}
#endif

#endif
