/*
 * Tests binary file streams in two layers: a byte stream that owns the file and moves raw bytes in
 * one direction, and a data stream on top that handles scalars, vectors and matrices and reverses
 * their bytes when the file's order differs from the machine's. The round-trip files begin with
 * one byte naming their order, which the reader passes to setByteOrder before it reads anything
 * wider. Failing calls return false and leave the reason in the thread's error record. Further
 * tests cover truncated files, end of file, misuse, a full device and release of the byte stream.
 */
#include "host/core/GxStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/GxSharedPtr.h"
#include "host/core/PlatformTestScope.h"

namespace {

namespace fs = std::filesystem;

class GxStreamTest : public PlatformTestScope {
 protected:
  void SetUp() override {
    PlatformTestScope::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name keep test processes that run at the same time apart.
    _dir =
        fs::temp_directory_path() / ("gxstream-" + std::to_string(::getpid()) + "-" + info->name());
    fs::create_directories(_dir);
  }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(_dir, ec);
    PlatformTestScope::TearDown();
  }
  std::string file(const char* name) const { return (_dir / name).string(); }

  static std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path _dir;
};

// The values of the round trip, and the width of every scalar as written.
struct Sample {
  std::int32_t i = 0x01020304;
  std::int32_t neg = -7;
  std::uint32_t u = 0xDEADBEEF;
  float f = -0.1f;
  double d = 1.0 / 3.0;
  std::uint8_t byte = 0xA5;
  GxVec3f v3f{1.5f, -2.25f, 1e-30f};
  GxVec3i v3i{-1, 65536, 0x7FFFFFFF};
  GxMatrix4f m = GxMatrix4f::fromRowMajor(
      std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13.5f, -14, 1e20f, 16}.data());
};
// Twelve scalars and then the matrix's 16 floats: 28 widths that add up to 113 bytes. A vector
// counts as three scalars, since bytes are reversed within each component and not across the
// vector.
const std::vector<std::size_t> kSampleWidths = [] {
  std::vector<std::size_t> w = {4, 4, 4, 4, 8, 1, 4, 4, 4, 4, 4, 4};
  w.insert(w.end(), 16, 4);
  return w;
}();

// The chain stops at the first failure. readSample has to name the fields in the same order, as
// the file holds no tags.
bool writeSample(GxDataStream& ds, const Sample& s) {
  return ds.write(s.i) && ds.write(s.neg) && ds.write(s.u) && ds.write(s.f) && ds.write(s.d) &&
         ds.write(s.byte) && ds.writeVec3f(s.v3f) && ds.writeVec3i(s.v3i) && ds.writeMatrix4f(s.m);
}
bool readSample(GxDataStream& ds, Sample& s) {
  return ds.read(s.i) && ds.read(s.neg) && ds.read(s.u) && ds.read(s.f) && ds.read(s.d) &&
         ds.read(s.byte) && ds.readVec3f(s.v3f) && ds.readVec3i(s.v3i) && ds.readMatrix4f(s.m);
}

TEST_F(GxStreamTest, RoundTripInBothByteOrders) {
  const std::string native = file("native.bin");
  const Sample written;
  {
    GxDataStream ds(new GxFileByteStream(native, false));
    ASSERT_TRUE(ds.byteStream()->open());
    ASSERT_TRUE(ds.write(GxBaseDataStream::s_systemByteOrder()));
    ASSERT_TRUE(writeSample(ds, written));
    ASSERT_TRUE(ds.byteStream()->close());
  }

  // The same file as a machine of the other byte order writes it: its order
  // code first, then every scalar with its bytes reversed.
  std::vector<std::uint8_t> bytes = readAll(native);
  // Starts at 1 for the order byte, giving 114 in all.
  std::size_t total = 1;
  for (std::size_t w : kSampleWidths) total += w;
  ASSERT_EQ(bytes.size(), total);
  bytes[0] = GxBaseDataStream::s_systemByteOrder() == GxBaseDataStream::kLittleEndian
                 ? GxBaseDataStream::kBigEndian
                 : GxBaseDataStream::kLittleEndian;
  std::size_t at = 1;
  for (std::size_t w : kSampleWidths) {
    std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + w));
    at += w;
  }
  const std::string other = file("other.bin");
  writeAll(other, bytes);

  for (const std::string& path : {native, other}) {
    SCOPED_TRACE(path);
    GxDataStream ds(new GxFileByteStream(path, true));
    ASSERT_TRUE(ds.byteStream()->open());
    ASSERT_TRUE(ds.byteStream()->lock());
    std::uint8_t order = 0xFF;
    // A single byte has no order of its own, so it can be read before the order is known.
    ASSERT_TRUE(ds.readBytes(&order, 1));
    ASSERT_TRUE(ds.setByteOrder(order));
    EXPECT_EQ(ds.swapsBytes(), path == other);
    // Starts zeroed, because a default Sample already holds the expected values and would hide a
    // field that was not read.
    Sample got{0, 0, 0, 0.0f, 0.0, 0, {}, {}, GxMatrix4f::zero()};
    ASSERT_TRUE(readSample(ds, got)) << GxErrorState::describe();
    EXPECT_EQ(got.i, written.i);
    EXPECT_EQ(got.neg, written.neg);
    EXPECT_EQ(got.u, written.u);
    EXPECT_EQ(got.f, written.f);
    EXPECT_EQ(got.d, written.d);
    EXPECT_EQ(got.byte, written.byte);
    EXPECT_EQ(got.v3f, written.v3f);
    EXPECT_EQ(got.v3i, written.v3i);
    EXPECT_EQ(got.m, written.m);
    std::uint8_t extra;
    EXPECT_FALSE(ds.readBytes(&extra, 1)) << "the file ends after the sample";
    ASSERT_TRUE(ds.byteStream()->unlock());
  }
}

TEST_F(GxStreamTest, TruncatedFileFailsAtTheFirstShortReadAndLeavesItsTargetAlone) {
  const std::string full = file("full.bin");
  {
    // No close is called here: the end of the block releases the byte stream, and the 73 bytes
    // read back below show that the file is complete by then.
    GxDataStream ds(new GxFileByteStream(full, false));
    ASSERT_TRUE(ds.byteStream()->open());
    ASSERT_TRUE(ds.write(std::uint8_t(GxBaseDataStream::s_systemByteOrder())));
    ASSERT_TRUE(ds.write(std::int32_t(42)));
    ASSERT_TRUE(ds.write(2.5f));
    ASSERT_TRUE(ds.writeMatrix4f(GxMatrix4f::translation(1, 2, 3)));
  }
  const std::vector<std::uint8_t> bytes = readAll(full);
  ASSERT_EQ(bytes.size(), 1u + 4 + 4 + 64);

  struct Cut {
    std::size_t length;
    int nReads;  // reads that succeed before the first failure
  };
  // The order byte is at 0, the integer at 1 to 4, the float at 5 to 8 and the matrix at 9 to 72.
  // A cut at 7 leaves two bytes of the float, so two reads succeed; a cut at 9 falls between
  // values, and one at 72 lacks just the last byte of the matrix.
  for (Cut cut : {Cut{0, 0}, Cut{3, 1}, Cut{7, 2}, Cut{9, 3}, Cut{40, 3}, Cut{72, 3}}) {
    SCOPED_TRACE("cut at " + std::to_string(cut.length));
    const std::string path = file("cut.bin");
    writeAll(path, std::vector<std::uint8_t>(
                       bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut.length)));
    GxErrorState::clearError();
    GxDataStream ds(new GxFileByteStream(path, true));
    ASSERT_TRUE(ds.byteStream()->open());
    std::uint8_t order = 0x77;
    std::int32_t i = -1;
    float f = -1.0f;
    const GxMatrix4f sentinel = GxMatrix4f::scaling(9, 9, 9);
    GxMatrix4f m = sentinel;
    int nReads = 0;
    // Each read runs only if the one before it succeeded, so nReads ends as the number of whole
    // values before the cut.
    if (ds.read(order)) ++nReads;
    if (nReads == 1 && ds.read(i)) ++nReads;
    if (nReads == 2 && ds.read(f)) ++nReads;
    if (nReads == 3 && ds.readMatrix4f(m)) ++nReads;
    EXPECT_EQ(nReads, cut.nReads);
    expectError("GxFileByteStream", "read", ("Unexpected end of file in " + path).c_str(), 5);
    EXPECT_EQ(order, nReads >= 1 ? bytes[0] : 0x77);
    EXPECT_EQ(i, nReads >= 2 ? 42 : -1);
    EXPECT_EQ(f, nReads >= 3 ? 2.5f : -1.0f);
    // For cuts at 40 and 72 part of the matrix was in the file, and still none of it may arrive.
    EXPECT_EQ(m, sentinel);
    // The failed read has used up the leftover bytes: after a cut at 3, the two bytes of the
    // integer are gone as well.
    std::uint8_t b;
    EXPECT_FALSE(ds.readBytes(&b, 1)) << "nothing is left behind the end";
  }
}

TEST_F(GxStreamTest, AtEndTellsWhetherBytesAreLeftWithoutReadingOne) {
  const std::string path = file("two.bin");
  writeAll(path, {0x11, 0x22});
  GxFileByteStream in(path, true);
  // False does not promise a byte to read; a stream that is not open answers the same.
  EXPECT_FALSE(in.atEnd()) << "not open";
  ASSERT_TRUE(in.open());
  std::uint8_t b = 0;
  EXPECT_FALSE(in.atEnd());
  ASSERT_TRUE(in.read(&b, 1));
  EXPECT_EQ(b, 0x11);
  EXPECT_FALSE(in.atEnd());
  EXPECT_FALSE(in.atEnd()) << "asking twice reads nothing";
  ASSERT_TRUE(in.read(&b, 1));
  EXPECT_EQ(b, 0x22);
  // True straight after the last byte, with no failed read needed first, unlike feof.
  EXPECT_TRUE(in.atEnd());
  EXPECT_FALSE(GxErrorState::hasError());

  GxFileByteStream out(file("out.bin"), false);
  ASSERT_TRUE(out.open());
  EXPECT_FALSE(out.atEnd()) << "a stream for writing has no end to reach";
}

TEST_F(GxStreamTest, MissingFileAndWrongDirectionAreRefused) {
  const std::string missing = file("no-such-file.bin");
  GxDataStream ds(new GxFileByteStream(missing, true));
  std::int32_t v = 5;
  // The stream has not been opened, so the read is refused by its precondition; lock is refused as
  // well.
  EXPECT_FALSE(ds.read(v));
  expectError("GxFileByteStream", "read", "isOpen() && bRead", 5);
  EXPECT_FALSE(ds.byteStream()->lock());
  EXPECT_FALSE(ds.byteStream()->open());
  const GxErrorRecord& e = GxErrorState::lastError();
  EXPECT_EQ(e.operation, "open");
  EXPECT_EQ(e.text, "Cannot open " + missing + " for reading: No such file or directory");
  EXPECT_FALSE(fs::exists(missing)) << "opening for reading creates nothing";
  EXPECT_EQ(v, 5);

  const std::string out = file("out.bin");
  GxDataStream writer(new GxFileByteStream(out, false));
  ASSERT_TRUE(writer.byteStream()->open());
  EXPECT_FALSE(writer.read(v));
  expectError("GxFileByteStream", "read", "isOpen() && bRead", 5);

  GxDataStream none(nullptr);
  EXPECT_FALSE(none.write(v));
  expectError("GxDataStream", "write", "_pStream", 5);
  // A refused order leaves the machine's own in place.
  EXPECT_FALSE(none.setByteOrder(2));
  EXPECT_EQ(none.byteOrder(), GxBaseDataStream::s_systemByteOrder());
}

TEST_F(GxStreamTest, FailedWriteIsReportedByWriteOrByClose) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  // A large write fails at once; a small one is buffered and fails when the
  // file is closed.
  for (std::size_t n : {std::size_t(1) << 20, std::size_t(16)}) {
    SCOPED_TRACE(n);
    GxErrorState::clearError();
    GxFileByteStream* s = new GxFileByteStream("/dev/full", false);
    Gx::SharedPtr<GxFileByteStream> hold(s);
    ASSERT_TRUE(s->open());
    std::vector<std::uint8_t> data(n, 1);
    const bool wrote = s->write(data.data(), data.size());
    const bool closed = s->close();
    EXPECT_FALSE(wrote && closed);
    EXPECT_EQ(GxErrorState::lastError().className, "GxFileByteStream");
    // After a failed write, close must not replace the record, so the first cause stays readable.
    EXPECT_EQ(GxErrorState::lastError().operation, wrote ? "close" : "write");
    EXPECT_NE(GxErrorState::lastError().text.find("No space left on device"), std::string::npos);
  }
}

TEST_F(GxStreamTest, DataStreamReleasesItsByteStream) {
  {
    GxDataStream ds(new GxFileByteStream(file("x.bin"), false));
    // The data stream holds the one reference, so its end deletes the byte stream.
    EXPECT_EQ(ds.byteStream()->refCount(), 1);
    EXPECT_GT(accountedSinceStart(), 0) << "the byte stream is a platform allocation";
  }
  EXPECT_EQ(accountedSinceStart(), 0);
}

}  // namespace
