/*
 * Checks the keyed byte store and its value codecs against bytes laid out by hand, so a layout
 * change shows even when writer and reader change together. A record is an 8-byte big-endian key
 * length, the UTF-8 key, an 8-byte big-endian value length and the value, and records follow each
 * other with nothing between. A write-only store puts its file in place at release(), while a
 * read-only store needs loadFromFile() before its keys can be looked up. The key prefixes in force
 * are joined with dots in front of the key of a call, so tests must set and clear them around each
 * group.
 */
#include "storage/byte_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "file_size_limit.h"
#include "test_support.h"

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the literals
// below merely group the bytes.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Turns an exception into its text so that a test can search it. When nothing is thrown, the fixed
// answer contains none of the expected words, so the search fails and prints it.
std::string errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// A file that can't be opened gives the same empty result as an empty one, so tests expecting an
// empty file look at its size and the folder's entries instead.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void putFile(const QString& path, const QByteArray& bytes) {
  // The file is flushed and closed when f goes out of scope, before the caller opens a store on
  // it. A failed ASSERT returns from this helper alone; the calling test runs on, already marked
  // as failed.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Hidden entries are included so that a leftover temporary file with a dot name is seen, and
// System ones so that a fifo is. Sorting by name lets the result be compared with a fixed list.
QStringList entriesOf(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A 2×1 premultiplied image: one opaque pixel, one half-transparent one.
QImage twoByOne() {
  QImage image(2, 1, QImage::Format_RGBA8888_Premultiplied);
  // Each colour byte of the second pixel stays at or below its alpha of 0x80, as premultiplied
  // pixels need. A row is 2 × 4 = 8 bytes, already a multiple of four, so one memcpy fills the
  // image without meeting row padding.
  const uchar px[8] = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x20, 0x00, 0x80};
  std::memcpy(image.bits(), px, 8);
  return image;
}

// The store that the layout tests write, as the bytes of each record laid out by hand.
QByteArray handBuiltFile() {
  // Each key length counts the full key with its prefixes and dots: "layerCount" is 10 bytes, 0a,
  // and "layer_0.visibility" is 18, 12 in hex. The records stand in the order in which
  // writeSampleStore writes them.
  QByteArray b;
  // "ver" = integer 1
  b += hex("00 00 00 00 00 00 00 03") + "ver" + hex("00 00 00 00 00 00 00 08") + hex("00 00 00 00 00 00 00 01");
  // "layerCount" = integer -1
  b += hex("00 00 00 00 00 00 00 0a") + "layerCount" + hex("00 00 00 00 00 00 00 08") + hex("ff ff ff ff ff ff ff ff");
  // under layer_0: visibility true, lockNf false, type "board", size 3 × 4
  b += hex("00 00 00 00 00 00 00 12") + "layer_0.visibility" + hex("00 00 00 00 00 00 00 01") + hex("01");
  b += hex("00 00 00 00 00 00 00 0e") + "layer_0.lockNf" + hex("00 00 00 00 00 00 00 01") + hex("00");
  b += hex("00 00 00 00 00 00 00 0c") + "layer_0.type" + hex("00 00 00 00 00 00 00 05") + "board";
  // The doubles are little-endian, unlike the lengths and integers: 3.0 is 0x4008000000000000, so
  // its bytes end in 08 40, and 4.0 ends in 10 40.
  b += hex("00 00 00 00 00 00 00 0c") + "layer_0.size" + hex("00 00 00 00 00 00 00 10") +
       hex("00 00 00 00 00 00 08 40") + hex("00 00 00 00 00 00 10 40");
  // under layer_1.colorLayer: color 0xFF112233
  b += hex("00 00 00 00 00 00 00 18") + "layer_1.colorLayer.color" + hex("00 00 00 00 00 00 00 08") +
       hex("00 00 00 00 ff 11 22 33");
  // under layer_2.imageLayer: filePath "é" (UTF-8 c3 a9), the empty text, a 2×1 image
  b += hex("00 00 00 00 00 00 00 1b") + "layer_2.imageLayer.filePath" + hex("00 00 00 00 00 00 00 02") + hex("c3 a9");
  // An empty value still has its record: length 0, after which the next key length follows at
  // once.
  b += hex("00 00 00 00 00 00 00 17") + "layer_2.imageLayer.note" + hex("00 00 00 00 00 00 00 00");
  // The value is 20 bytes, 14 in hex: a 12-byte header and 2 × 1 × 4 bytes of pixels. The header
  // is four zero bytes, then width and height as little-endian 32-bit numbers.
  b += hex("00 00 00 00 00 00 00 18") + "layer_2.imageLayer.image" + hex("00 00 00 00 00 00 00 14") +
       hex("00 00 00 00  02 00 00 00  01 00 00 00") + hex("10 20 30 ff  40 20 00 80");
  return b;
}

// Records land in the file in call order, so this sequence must stay in step with handBuiltFile.
void writeSampleStore(ByteStore& store) {
  store.write("ver", IntToBuff::toBuffer(1));
  store.write("layerCount", IntToBuff::toBuffer(-1));
  store.keyPrefixes.append("layer_0");
  store.write("visibility", BoolToBuff::toBuffer(true));
  store.write("lockNf", BoolToBuff::toBuffer(false));
  store.write("type", StringToBuff::toBuffer("board"));
  store.write("size", SizeToBuff::toBuffer({3, 4}));
  store.keyPrefixes.removeLast();
  // Assigning the list replaces whatever prefixes were in force, where append and removeLast
  // change one level.
  store.keyPrefixes = {"layer_1", "colorLayer"};
  store.write("color", ColorToBuff::toBuffer(QColor::fromRgba(0xFF112233)));
  store.keyPrefixes = {"layer_2", "imageLayer"};
  store.write("filePath", StringToBuff::toBuffer(QStringLiteral("é")));
  // A null string is written as zero bytes, so on reading it can't be told from an empty one.
  store.write("note", StringToBuff::toBuffer(QString()));
  store.write("image", runTask(ImageToBuff::toBuffer(twoByOne())));
  store.keyPrefixes.clear();
}

class ByteStoreTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works in a folder that
  // was never made.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString file(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

}  // namespace

TEST_F(ByteStoreTest, WritesTheHandBuiltLayout) {
  {
    ByteStore store(file("main"), ByteStoreMode::writeOnly);
    writeSampleStore(store);
    // Without this call the destructor would drop the new file and the comparison below would find
    // nothing.
    store.release();
  }
  // Compared as spaced hex text so that a mismatch prints readable bytes.
  EXPECT_EQ(fileBytes(file("main")).toHex(' ').toStdString(), handBuiltFile().toHex(' ').toStdString());
}

TEST_F(ByteStoreTest, ReadsTheHandBuiltLayout) {
  putFile(file("main"), handBuiltFile());
  ByteStore store(file("main"), ByteStoreMode::readOnly);
  // The scan finds where the records are, so it has to finish before the first lookup.
  runTask(store.loadFromFile());

  EXPECT_EQ(store.readInt("ver"), 1);
  EXPECT_EQ(store.readInt("layerCount"), -1);
  store.keyPrefixes.append("layer_0");
  EXPECT_TRUE(store.readBool("visibility"));
  EXPECT_FALSE(store.readBool("lockNf"));
  EXPECT_EQ(store.readString("type"), "board");
  EXPECT_EQ(store.readSize("size"), QSizeF(3, 4));
  store.keyPrefixes = {"layer_1", "colorLayer"};
  EXPECT_EQ(store.readColor("color").rgba(), 0xFF112233u);
  store.keyPrefixes = {"layer_2", "imageLayer"};
  EXPECT_EQ(store.readString("filePath"), QStringLiteral("é"));
  // Presence is checked apart from the text, because an empty value must still count as a key.
  EXPECT_TRUE(store.containsKey("note"));
  EXPECT_TRUE(store.readString("note").isEmpty());
  const QImage image = runTask(store.readImage("image"));
  EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(image, twoByOne());
  store.keyPrefixes.clear();
  // With the prefixes cleared the full dotted key is needed, and the operator gives the stored
  // bytes undecoded.
  EXPECT_EQ(store["layer_2.imageLayer.filePath"], hex("c3 a9"));
}

// Prefixes are applied at the moment of each call and stored keys are flat strings, so one record
// can be reached by several splits of prefix and key.
TEST_F(ByteStoreTest, ContainsKeyFollowsThePrefixesInForce) {
  ByteStore store(file("main"), ByteStoreMode::writeOnly);
  store.keyPrefixes = {"layer_0", "colorLayer"};
  EXPECT_EQ(store.getPathFormKey("color"), "layer_0.colorLayer.color");
  store.write("color", ColorToBuff::toBuffer(Qt::red));
  EXPECT_TRUE(store.containsKey("color"));
  store.keyPrefixes.removeLast();
  // This now asks for "layer_0.color", which was never written, while the next line spells out the
  // missing level and meets the stored key again.
  EXPECT_FALSE(store.containsKey("color"));
  EXPECT_TRUE(store.containsKey("colorLayer.color"));
  store.keyPrefixes.clear();
  EXPECT_EQ(store.getPathFormKey("ver"), "ver");
  EXPECT_TRUE(store.containsKey("layer_0.colorLayer.color"));
}

TEST_F(ByteStoreTest, SecondWriteOfAKeyIsRefusedAndKeepsOneRecord) {
  ByteStore store(file("main"), ByteStoreMode::writeOnly);
  store.write("ver", IntToBuff::toBuffer(1));
  try {
    store.write("ver", IntToBuff::toBuffer(2));
    // FAIL returns from the test without throwing, so it can't be mistaken for the expected error.
    // An exception of another type would escape the handler and fail the test too.
    FAIL() << "second write accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Can't change val in map file Mode");
  }
  store.keyPrefixes.append("layer_0");
  store.write("ver", IntToBuff::toBuffer(3));  // another full key
  store.keyPrefixes.clear();
  EXPECT_EQ(store.readInt("ver"), 1);
  store.release();
  // Exactly two records: a refused write that had already put bytes in the file would show up
  // between them. "layer_0.ver" is 11 bytes, 0b.
  const QByteArray expected = hex("00 00 00 00 00 00 00 03") + "ver" + hex("00 00 00 00 00 00 00 08") +
                              hex("00 00 00 00 00 00 00 01") + hex("00 00 00 00 00 00 00 0b") + "layer_0.ver" +
                              hex("00 00 00 00 00 00 00 08") + hex("00 00 00 00 00 00 00 03");
  EXPECT_EQ(fileBytes(file("main")), expected);
}

// A write-only store can read its own records before release, so reads move about in a file that
// is still growing.
TEST_F(ByteStoreTest, ReadsBackWhatItWroteBetweenWrites) {
  ByteStore store(file("main"), ByteStoreMode::writeOnly);
  store.write("a", StringToBuff::toBuffer("first"));
  EXPECT_EQ(store.readString("a"), "first");
  store.write("b", StringToBuff::toBuffer("second"));  // after a read the next record still goes at the end
  EXPECT_EQ(store.readString("a"), "first");
  EXPECT_EQ(store.readString("b"), "second");
  store.release();

  // A second store finds the records by scanning the file, which checks that the bytes agree with
  // what the first one kept track of while writing.
  ByteStore again(file("main"), ByteStoreMode::readOnly);
  runTask(again.loadFromFile());
  EXPECT_EQ(again.readString("a"), "first");
  EXPECT_EQ(again.readString("b"), "second");
}

TEST_F(ByteStoreTest, EmptyFileHasNoKeys) {
  // A file of zero bytes is a valid store without records, unlike a missing file, which fails on
  // opening.
  putFile(file("main"), {});
  ByteStore store(file("main"), ByteStoreMode::readOnly);
  runTask(store.loadFromFile());
  EXPECT_FALSE(store.containsKey("ver"));
  const std::string msg = errorOf([&] { store.read("layerCount"); });
  EXPECT_NE(msg.find("no key \"layerCount\""), std::string::npos) << msg;
}

TEST_F(ByteStoreTest, RepeatedKeyInAFileKeepsTheLastRecord) {
  // The store refuses to write a key twice, so the file is built by hand: "k" is "1", then "2".
  // The scan accepts it and the later record wins.
  putFile(file("main"), hex("00 00 00 00 00 00 00 01") + "k" + hex("00 00 00 00 00 00 00 01") + "1" +
                            hex("00 00 00 00 00 00 00 01") + "k" + hex("00 00 00 00 00 00 00 01") + "2");
  ByteStore store(file("main"), ByteStoreMode::readOnly);
  runTask(store.loadFromFile());
  EXPECT_EQ(store.read("k"), "2");
}

TEST_F(ByteStoreTest, OpenFailuresAndMisuse) {
  // Opening fails in the constructor, so a store that exists has its file. For writing, missing
  // parent folders are an error and are not created.
  EXPECT_THROW(ByteStore(file("missing"), ByteStoreMode::readOnly), std::runtime_error);
  EXPECT_THROW(ByteStore(file("no/such/folder/main"), ByteStoreMode::writeOnly), std::runtime_error);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  EXPECT_THROW(ByteStore(file("folder"), ByteStoreMode::readOnly), std::runtime_error);

  putFile(file("main"), {});
  ByteStore reader(file("main"), ByteStoreMode::readOnly);
  runTask(reader.loadFromFile());
  // Writing to a reader is a runtime_error, while using a store after release is a logic_error;
  // callers can tell the two apart by type.
  EXPECT_THROW(reader.write("ver", IntToBuff::toBuffer(1)), std::runtime_error);
  reader.release();
  EXPECT_THROW(reader.read("ver"), std::logic_error);
}

TEST_F(ByteStoreTest, WriteOnlyReplacesTheOldFileOnlyOnRelease) {
  const QByteArray old = handBuiltFile();
  putFile(file("main"), old);
  {
    ByteStore store(file("main"), ByteStoreMode::writeOnly);
    store.write("ver", IntToBuff::toBuffer(2));
    // New records are kept away from the target until release, so the old file stays whole for the
    // entire life of the store.
    EXPECT_EQ(fileBytes(file("main")), old);
    // destroyed without release, as when a save fails part-way
  }
  EXPECT_EQ(fileBytes(file("main")), old);
  // The listing includes hidden entries, so this also shows that the abandoned temporary file was
  // removed.
  EXPECT_EQ(entriesOf(dir.path()), QStringList{"main"});

  ByteStore store(file("main"), ByteStoreMode::writeOnly);
  store.write("ver", IntToBuff::toBuffer(2));
  store.release();
  EXPECT_EQ(fileBytes(file("main")),
            hex("00 00 00 00 00 00 00 03") + "ver" + hex("00 00 00 00 00 00 00 08") + hex("00 00 00 00 00 00 00 02"));
  EXPECT_EQ(entriesOf(dir.path()), QStringList{"main"});
}

TEST_F(ByteStoreTest, FailedWriteKeepsTheCompleteRecords) {
  // 4 MiB against the 1 MiB limit below, so the write fails after part of the record may already
  // be in the file.
  const QByteArray big(4 << 20, 'x');
  {
    ByteStore store(file("main"), ByteStoreMode::writeOnly);
    store.write("ver", IntToBuff::toBuffer(1));
    {
      FileSizeLimit full(1 << 20);
      store.keyPrefixes.append("layer_1");
      const std::string msg = errorOf([&] { store.write("image", big); });
      EXPECT_NE(msg.find("\"layer_1.image\""), std::string::npos) << msg;
      // The key must not be registered for a record that was not completed.
      EXPECT_FALSE(store.containsKey("image"));
      store.keyPrefixes.clear();
    }
    // This record has to follow "ver" directly. If bytes of the failed image stayed in between,
    // the scan below would take them for a record and fail or lose "layerCount".
    store.write("layerCount", IntToBuff::toBuffer(1));
    store.release();
  }
  ByteStore store(file("main"), ByteStoreMode::readOnly);
  runTask(store.loadFromFile());
  EXPECT_EQ(store.readInt("ver"), 1);
  EXPECT_EQ(store.readInt("layerCount"), 1);
  EXPECT_FALSE(store.containsKey("layer_1.image"));
}

TEST_F(ByteStoreTest, DamagedFilesFailTheScanWithAClearError) {
  // A sound record placed before the damage shows that the scan gets past it and fails at the
  // right one.
  const QByteArray goodRecord =
      hex("00 00 00 00 00 00 00 03") + "ver" + hex("00 00 00 00 00 00 00 08") + hex("00 00 00 00 00 00 00 01");
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* message;
  };
  // Lengths are signed and checked against the bytes left: "layer_" leaves 6 where the key claims
  // 12, and ff … fe reads as -2. The largest lengths, 9223372036854775807, would overflow if added
  // to a file position. The 8192-byte key has more than enough bytes behind it, so it is refused
  // for its length alone. In c3 28 the first byte opens a two-byte UTF-8 sequence that the second
  // doesn't continue.
  const Case cases[] = {
      {"inside a key length", goodRecord + hex("00 00 00"), "inside a key length"},
      {"inside a key", hex("00 00 00 00 00 00 00 0c") + "layer_", "bad key length 12"},
      {"inside a value length", hex("00 00 00 00 00 00 00 0c") + "layer_1.size" + hex("00 00 00 00"),
       "value length of \"layer_1.size\""},
      {"inside a value",
       goodRecord + hex("00 00 00 00 00 00 00 0c") + "layer_1.size" + hex("00 00 00 00 00 00 00 10") +
           hex("00 00 00 00 00 00 08 40"),
       "\"layer_1.size\" has length 16 but 8 bytes are left"},
      {"negative key length", hex("ff ff ff ff ff ff ff ff") + "ver", "bad key length -1"},
      {"negative value length", hex("00 00 00 00 00 00 00 03") + "ver" + hex("ff ff ff ff ff ff ff fe"),
       "\"ver\" has length -2"},
      {"hostile key length", hex("7f ff ff ff ff ff ff ff") + "ver", "bad key length 9223372036854775807"},
      {"hostile value length", hex("00 00 00 00 00 00 00 03") + "ver" + hex("7f ff ff ff ff ff ff ff") + "x",
       "\"ver\" has length 9223372036854775807"},
      {"key longer than any real key", hex("00 00 00 00 00 00 20 00") + QByteArray(0x2000 + 16, 'k'),
       "bad key length 8192"},
      {"key not UTF-8", hex("00 00 00 00 00 00 00 02") + hex("c3 28") + hex("00 00 00 00 00 00 00 00"),
       "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    putFile(file("main"), c.bytes);
    // Opened outside errorOf, because a damaged file opens normally and the fault must come from
    // the scan.
    ByteStore store(file("main"), ByteStoreMode::readOnly);
    const std::string msg = errorOf([&] { runTask(store.loadFromFile()); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    EXPECT_NE(msg.find(file("main").toStdString()), std::string::npos) << msg;
  }
}

// Neither write nor the scan looks inside a value, so these malformed ones are stored and indexed
// normally; the typed read is what has to refuse them.
TEST_F(ByteStoreTest, MalformedValuesFailNamingTheFullKey) {
  {
    ByteStore store(file("main"), ByteStoreMode::writeOnly);
    store.keyPrefixes.append("layer_3");
    store.write("int", hex("00 00 00 00 00 00 01"));
    store.write("flag", {});
    store.write("size", QByteArray(15, '\0'));
    store.write("color", hex("ff 11 22 33"));
    // The bytes ff and fe never occur in UTF-8; the leading 66 is a plain "f".
    store.write("text", hex("66 ff fe"));
    store.write("imgHeader", QByteArray(11, '\0'));
    store.write("imgZero", hex("00 00 00 00 00 00 00 00 01 00 00 00"));
    // 71 11 01 00 is 0x00011171, or 70001, read little-endian. The pixel bytes match that width,
    // so the size itself is what gets refused.
    store.write("imgWide", hex("00 00 00 00 71 11 01 00 01 00 00 00") + QByteArray(70001 * 4, '\0'));
    // 12 + 7 = 19 bytes where a 2×1 image needs 12 + 8 = 20; the next case is one byte too long
    // instead, so the length must match exactly.
    store.write("imgShort", hex("00 00 00 00 02 00 00 00 01 00 00 00") + QByteArray(7, '\0'));
    store.write("imgLong", hex("00 00 00 00 02 00 00 00 01 00 00 00") + QByteArray(9, '\0'));
    // Each side of 65535 is accepted, so this one gets as far as the length check: 65535 × 65535 ×
    // 4 + 12 = 17179344912, which doesn't fit in 32 bits. The product has to be formed in 64 bits,
    // or it would wrap to a small number.
    store.write("imgHuge", hex("00 00 00 00 ff ff 00 00 ff ff 00 00") + QByteArray(16, '\0'));
    store.release();
  }
  ByteStore store(file("main"), ByteStoreMode::readOnly);
  runTask(store.loadFromFile());
  store.keyPrefixes.append("layer_3");
  struct Case {
    const char* key;
    std::function<void()> read;
    const char* message;
  };
  // The reads pass the short key with "layer_3" in force, while the loop looks for the full key in
  // the message.
  const Case cases[] = {
      {"int", [&] { store.readInt("int"); }, "is 7 bytes, an integer needs 8"},
      {"flag", [&] { store.readBool("flag"); }, "is empty"},
      {"size", [&] { store.readSize("size"); }, "is 15 bytes, a size needs 16"},
      {"color", [&] { store.readColor("color"); }, "is 4 bytes, a colour needs 8"},
      {"text", [&] { store.readString("text"); }, "not valid UTF-8"},
      {"imgHeader", [&] { runTask(store.readImage("imgHeader")); }, "12-byte header"},
      {"imgZero", [&] { runTask(store.readImage("imgZero")); }, "bad image size 0×1"},
      {"imgWide", [&] { runTask(store.readImage("imgWide")); }, "bad image size 70001×1"},
      {"imgShort", [&] { runTask(store.readImage("imgShort")); }, "is 19 bytes, a 2×1 image needs 20"},
      {"imgLong", [&] { runTask(store.readImage("imgLong")); }, "is 21 bytes, a 2×1 image needs 20"},
      {"imgHuge", [&] { runTask(store.readImage("imgHuge")); }, "a 65535×65535 image needs 17179344912"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string msg = errorOf(c.read);
    EXPECT_NE(msg.find(std::string("\"layer_3.") + c.key + "\""), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
  }
}

TEST(ByteStoreCodecs, ScalarValuesRoundTrip) {
  for (qint64 v : {qint64(0), qint64(1), qint64(-1), qint64(0x0102030405060708), std::numeric_limits<qint64>::min(),
                   std::numeric_limits<qint64>::max()}) {
    EXPECT_EQ(BuffToType::toInt(IntToBuff::toBuffer(v)), v);
  }
  // A round trip passes with any byte order as long as both sides share it, so this pins the
  // integer as big-endian.
  EXPECT_EQ(IntToBuff::toBuffer(0x0102030405060708), hex("01 02 03 04 05 06 07 08"));
  // the reader uses the first 8 bytes of a longer value
  EXPECT_EQ(BuffToType::toInt(hex("00 00 00 00 00 00 00 05 ff")), 5);

  EXPECT_EQ(BoolToBuff::toBuffer(true), hex("01"));
  EXPECT_EQ(BoolToBuff::toBuffer(false), hex("00"));
  // Just 01 in the first byte means true; other nonzero bytes are false, and bytes after the first
  // are ignored.
  for (const char* byte : {"00", "02", "ff"}) EXPECT_FALSE(BuffToType::toBool(hex(byte))) << byte;
  EXPECT_TRUE(BuffToType::toBool(hex("01 00")));

  // Covers zero, a fraction with no exact binary form, a huge negative value and a subnormal one.
  for (QSizeF s : {QSizeF(0, 0), QSizeF(2048, 2048), QSizeF(0.1, -1e300), QSizeF(1e-320, 12.75)}) {
    EXPECT_EQ(BuffToType::toSize(SizeToBuff::toBuffer(s)), s);
  }

  // 0x01020304 has four different channels, so any swap between them shows, and the first value
  // keeps its zero alpha.
  for (QRgb argb : {0x00000000u, 0xFFFFFFFFu, 0x80FF0000u, 0x01020304u}) {
    const QByteArray b = ColorToBuff::toBuffer(QColor::fromRgba(argb));
    EXPECT_EQ(b.left(4), hex("00 00 00 00"));
    EXPECT_EQ(BuffToType::toColor(b).rgba(), argb);
  }
  // only the low 32 bits are the colour
  EXPECT_EQ(BuffToType::toColor(hex("ab cd ef 01 80 11 22 33")).rgba(), 0x80112233u);

  // The last text holds a NUL in the middle; QStringLiteral keeps all three characters, so a codec
  // that stopped at the NUL would return "a".
  for (const QString& s : {QString(), QStringLiteral("board"), QStringLiteral("图层 ✓ 🎨"), QStringLiteral("a\0b")}) {
    EXPECT_EQ(BuffToType::toUtf8Str(StringToBuff::toBuffer(s)), s);
  }
}

TEST(ByteStoreCodecs, ImagesRoundTripAsPremultipliedRgba) {
  // Converted first because QImage comparison also needs equal formats, and the decoded image
  // comes back in this one.
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  ASSERT_FALSE(photo.isNull());
  const QByteArray b = runTask(ImageToBuff::toBuffer(photo));
  ASSERT_EQ(b.size(), 12 + 600 * 400 * 4);
  // 58 02 is 0x0258 = 600 and 90 01 is 0x0190 = 400, low byte first.
  EXPECT_EQ(b.left(12), hex("00 00 00 00 58 02 00 00 90 01 00 00"));
  EXPECT_EQ(runTask(BuffToType::toImage(b)), photo);

  // Straight alpha comes out premultiplied: 50% red is stored as 80 00 00 80.
  QImage straight(1, 1, QImage::Format_ARGB32);
  straight.fill(QColor::fromRgba(0x80FF0000));
  EXPECT_EQ(ImageToBuff::toBufferSync(straight).mid(12), hex("80 00 00 80"));

  // Rows of an image with padding at line ends are stored packed.
  const uchar padded[2 * 12] = {1, 1, 1, 1, 2, 2, 2, 2, 0xEE, 0xEE, 0xEE, 0xEE,
                                3, 3, 3, 3, 4, 4, 4, 4, 0xEE, 0xEE, 0xEE, 0xEE};
  // The image only refers to padded, which must outlive it. A stride of 12 is 8 bytes of pixels
  // and 4 of 0xEE filler per row, so a plain copy of the memory would carry the filler into the
  // result.
  const QImage view(padded, 2, 2, 12, QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(ImageToBuff::toBufferSync(view).mid(12), hex("01010101 02020202 03030303 04040404"));

  EXPECT_THROW(ImageToBuff::toBufferSync(QImage()), std::logic_error);
}

TEST_F(ByteStoreTest, WholeFileWriteReplacesAtomically) {
  const QString target = file("thumb");
  runTask(writeBuffToFile(hex("01 02 03"), target));
  EXPECT_EQ(runTask(readBuffFormFile(target)), hex("01 02 03"));
  runTask(writeBuffToFile(hex("04"), target));
  EXPECT_EQ(fileBytes(target), hex("04"));
  // Writing no bytes is valid and leaves an empty file in place of the old one.
  runTask(writeBuffToFile({}, target));
  EXPECT_EQ(QFileInfo(target).size(), 0);
  EXPECT_EQ(entriesOf(dir.path()), QStringList{"thumb"});

  // A full disk part-way through leaves the old file and no temporary file.
  runTask(writeBuffToFile(hex("aa bb"), target));
  {
    FileSizeLimit full(1 << 20);
    // The error has to name the file the caller asked for, even when the write fails on a
    // temporary one.
    const std::string msg = errorOf([&] { runTask(writeBuffToFile(QByteArray(4 << 20, 'x'), target)); });
    EXPECT_NE(msg.find(target.toStdString()), std::string::npos) << msg;
  }
  EXPECT_EQ(fileBytes(target), hex("aa bb"));
  EXPECT_EQ(entriesOf(dir.path()), QStringList{"thumb"});
}

TEST_F(ByteStoreTest, WholeFileFailures) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  // A blocking open of a fifo that has no writer waits for one, so a reader that took it for an
  // ordinary file would hang here.
  ASSERT_EQ(::mkfifo(QFile::encodeName(file("fifo")).constData(), 0600), 0);
  struct Case {
    const char* name;
    std::function<void()> run;
    QString path;
  };
  const Case cases[] = {
      {"write into a missing folder", [&] { runTask(writeBuffToFile("x", file("none/main"))); }, file("none/main")},
      {"write over a folder", [&] { runTask(writeBuffToFile("x", file("folder"))); }, file("folder")},
      {"read a missing file", [&] { runTask(readBuffFormFile(file("none"))); }, file("none")},
      {"read a folder", [&] { runTask(readBuffFormFile(file("folder"))); }, file("folder")},
      {"read a fifo", [&] { runTask(readBuffFormFile(file("fifo"))); }, file("fifo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string msg = errorOf(c.run);
    // A case that wrongly succeeds gives "(no error)", which holds no path and so fails here as
    // well.
    EXPECT_NE(msg.find(c.path.toStdString()), std::string::npos) << msg;
  }
  EXPECT_TRUE(QFileInfo(file("folder")).isDir());
  // Failed writes leave no temporary file, and the missing folder "none" was not created on the
  // way.
  EXPECT_EQ(entriesOf(dir.path()), (QStringList{"fifo", "folder"}));
}
