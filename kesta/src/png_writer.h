#pragma once
// A PNG of 8-bit straight RGBA pixels, compressed in bands of rows at once. Each band is filtered (Sub) and deflated
// (fastest level, run-length strategy, as OpenCV's PNG encoder does by default) on its own and ends on a byte
// boundary, so that the bands' outputs follow one another as one zlib stream; each band is an IDAT chunk of its own.

#include <opencv2/core.hpp>
#include <vector>

namespace kesta {

// rgba: CV_8UC4, straight alpha. Replaces out's content with the file's bytes.
void writePng(const cv::Mat& rgba, std::vector<uchar>& out);

}  // namespace kesta
