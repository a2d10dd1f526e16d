/*
 * Checks how the native library is opened, called and reported on when it fails. Some tests open
 * their own bindings to provoke load and symbol errors, while the rest go through kestaBindings(),
 * whose object belongs to the calling thread. Error tests run a callable through errorOf and
 * search the text it returns.
 */
#include "kesta/kesta_bindings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "error_text.h"
#include "kesta/kesta_utils.h"

TEST(KestaBindings, MissingLibraryNamesTheFile) {
  const std::string msg = errorOf([] { KestaBindings::open("/nonexistent/dir/libkesta.so"); });
  EXPECT_NE(msg.find("/nonexistent/dir/libkesta.so"), std::string::npos) << msg;
}

TEST(KestaBindings, MissingSymbolNamesTheSymbolAtItsFirstCall) {
  // A real shared library that exports none of our functions: opening works, calls fail by name.
  KestaBindings other = KestaBindings::open("libzstd.so.1");
  const std::string msg = errorOf([&] { other.genImgData(1, 1, 4, nullptr); });
  EXPECT_NE(msg.find("genImgData"), std::string::npos) << msg;
  EXPECT_NE(msg.find("libzstd.so.1"), std::string::npos) << msg;
}

TEST(KestaBindings, DefaultLibraryComesFromTheProgramsLibFolder) {
  EXPECT_NE(kestaBindings().path().find("/../lib/libkesta.so"), std::string::npos) << kestaBindings().path();
}

TEST(KestaBindings, GenRecordsKeepTheirValues) {
  uint8_t* p = copyTypeListToPoint(QByteArray("abcdefgh"));
  // 1 × 2 pixels of 4 channels take exactly the 8 bytes copied above.
  const ImgData img = kestaBindings().genImgData(1, 2, 4, p);
  EXPECT_EQ(img.width, 1);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.channels, 4);
  EXPECT_EQ(img.data, p);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(img.data), 8), "abcdefgh");
  const BuffData buf = kestaBindings().genBuffData(8, p);
  EXPECT_EQ(buf.size, 8u);
  EXPECT_EQ(buf.data, p);
  // Both records hold the same p, so it is released once, through buf.
  releaseBuffData(buf);
}

TEST(KestaBindings, NativeFailureIsThrownAndClearedByTheNextCall) {
  const std::string msg = errorOf([] { kestaBindings().genBuffData(-1, nullptr); });
  EXPECT_NE(msg.find("negative size"), std::string::npos) << msg;
  // Size 0 with a null pointer is valid, so a throw here could only be the previous error
  // lingering.
  EXPECT_NO_THROW(kestaBindings().genBuffData(0, nullptr));
}

TEST(KestaBindings, EachThreadOpensItsOwnBindings) {
  KestaBindings* mine = &kestaBindings();
  KestaBindings* theirs = nullptr;
  std::string path;
  std::thread t([&] {
    theirs = &kestaBindings();
    // The path is copied while the thread still runs; after the join, theirs is only compared as
    // an address, never dereferenced.
    path = theirs->path();
  });
  t.join();
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(path, mine->path());
}
