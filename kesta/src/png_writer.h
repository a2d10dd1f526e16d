#pragma once
// A PNG of 8-bit straight RGBA pixels, compressed in bands of rows at once. Each band is filtered (Sub) and deflated
// on its own and ends on a byte boundary, so that the bands' outputs follow one another as one zlib stream; each band
// is an IDAT chunk of its own. The deflate is our own and finds what zlib's run-length strategy finds (runs of a byte
// as matches one byte back, the rest literals), at several times its speed: blocks of 64 KiB with Huffman codes of
// their own, or stored where that is smaller.

#include <opencv2/core.hpp>
#include <vector>

namespace kesta {

// rgba: CV_8UC4, straight alpha. Replaces out's content with the file's bytes.
void writePng(const cv::Mat& rgba, std::vector<uchar>& out);

}  // namespace kesta
