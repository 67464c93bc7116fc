/*
 * Writes key frames to files, reads them back, and feeds damaged files to the reader. The fixture
 * gives each test its own directory and a path of three random rigid frames, while fileBytes
 * builds the expected layout independently of the class: one byte for the order, a four-byte
 * count, then sixteen floats per frame. A read that fails must record its error and leave the path
 * with the frames it had. Some tests cap the platform's allocations around the one call being
 * tested.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/RigidMotion.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/core/GxStream.h"
#include "host/core/PlatformTestScope.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

using namespace rigid_motion;
using Mat4f = GxSquareMatrix<float, 4>;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

class KeyFrameSweepPathFile : public PlatformTestScope {
 protected:
  void SetUp() override {
    PlatformTestScope::SetUp();
    // The process id and the test name keep runs that overlap out of each other's directories.
    _dir =
        fs::temp_directory_path() / ("gxsimp_kf_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(_dir);
    // The fixed seed gives the same three frames in every test and every run.
    Random rnd(21);
    for (int i = 0; i < 3; ++i)
      _frames.append(Mat4f(rigid(rnd.axis(), rnd.uniform(0, 2), rnd.vec(10))));
    ASSERT_TRUE(_path.setKeyFrames(_frames));
    GxErrorState::clearError();
  }
  void TearDown() override {
    fs::remove_all(_dir);
    PlatformTestScope::TearDown();
  }

  std::string file(const char* name) const { return (_dir / name).string(); }
  void writeBytes(const std::string& name, const Bytes& b) const {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  Bytes readBytes(const std::string& name) const {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void expectFrames(const Gx::KeyFrameSweepPath& path, const GxVec<Mat4f>& frames) const {
    ASSERT_EQ(path._numFrames(), frames.length());
    for (unsigned i = 0; i < frames.length(); ++i) {
      Mat4f m;
      ASSERT_TRUE(path._getFrame(static_cast<int>(i), m));
      // Bytes are compared, not values, so -0 in place of 0 would fail although the two compare
      // equal.
      EXPECT_EQ(0, std::memcmp(&m, &frames[i], sizeof m)) << "frame " << i;
    }
  }

  // A file as a writer of the given byte order would make it.
  static Bytes fileBytes(std::uint8_t order, std::int32_t count, const GxVec<Mat4f>& frames) {
    // Values are reversed only when the wanted order differs from this machine's, so a file of
    // either order can be made on either kind of machine. The order byte itself is a single byte
    // and needs no swap.
    const bool swap = order != GxBaseDataStream::s_systemByteOrder();
    Bytes b;
    b.push_back(order);
    auto put = [&](const void* p) {
      std::uint8_t v[4];
      std::memcpy(v, p, 4);
      for (int i = 0; i < 4; ++i) b.push_back(v[swap ? 3 - i : i]);
    };
    put(&count);
    // Elements go out row by row. Three frames make 1 + 4 + 3 * 64 = 197 bytes.
    for (const Mat4f& m : frames)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) put(&m.m[r][c]);
    return b;
  }

  fs::path _dir;
  GxVec<Mat4f> _frames;
  Gx::KeyFrameSweepPath _path;
};

TEST_F(KeyFrameSweepPathFile, WrittenFramesReadBackExactly) {
  const std::string name = file("path.kf");
  ASSERT_TRUE(_path._serialize(name.c_str()));
  const Bytes b = readBytes(name);
  EXPECT_EQ(b, fileBytes(GxBaseDataStream::s_systemByteOrder(), 3, _frames));

  Gx::KeyFrameSweepPath other;
  // The target already holds a frame of its own, so a read that appended instead of replacing
  // would give four frames and fail.
  ASSERT_TRUE(other.setKeyFrames(GxVec<Mat4f>{Mat4f::translation(1, 2, 3)}));
  ASSERT_TRUE(other._deserialize(name.c_str()));
  expectFrames(other, _frames);
  Mat4 a, c;
  ASSERT_TRUE(_path.evaluate(0.3, a));
  ASSERT_TRUE(other.evaluate(0.3, c));
  EXPECT_EQ(a, c) << "the logarithms are recomputed";
}

TEST_F(KeyFrameSweepPathFile, EmptyPathWritesFiveBytes) {
  const std::string name = file("empty.kf");
  ASSERT_TRUE(Gx::KeyFrameSweepPath()._serialize(name.c_str()));
  EXPECT_EQ(readBytes(name), (Bytes{GxBaseDataStream::s_systemByteOrder(), 0, 0, 0, 0}));
  // A count of zero is valid: the read succeeds and must drop the three frames that SetUp gave the
  // path.
  ASSERT_TRUE(_path._deserialize(name.c_str()));
  EXPECT_EQ(_path.numPoints(), 0);
}

TEST_F(KeyFrameSweepPathFile, FileOfTheOtherByteOrderReadsTheSame) {
  // Taking the opposite of the machine's order makes the reader swap bytes wherever the test runs.
  const std::uint8_t other =
      GxBaseDataStream::s_systemByteOrder() == GxBaseDataStream::kLittleEndian
          ? GxBaseDataStream::kBigEndian
          : GxBaseDataStream::kLittleEndian;
  const std::string name = file("swapped.kf");
  writeBytes(name, fileBytes(other, 3, _frames));
  Gx::KeyFrameSweepPath path;
  ASSERT_TRUE(path._deserialize(name.c_str()));
  expectFrames(path, _frames);
}

TEST_F(KeyFrameSweepPathFile, BadFilesFailAndThePathKeepsItsFrames) {
  const std::uint8_t order = GxBaseDataStream::s_systemByteOrder();
  GxVec<Mat4f> scaled = _frames;
  // 1.01 squared is 1.0201, so this row is longer than 1 whatever its other elements are. The bad
  // frame is the middle one, after a frame that is valid.
  scaled[1].m[2][2] = 1.01f;
  const Bytes whole = fileBytes(order, 3, _frames);
  // The class name says which layer has to refuse: the path for a bad count or frame, the byte
  // stream when the bytes run out, the data stream for an unknown order byte. Cutting the file to
  // 3 bytes leaves the order byte and two of the count's four.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* className;
    const char* text;  // "" for the stream's own text
  } cases[] = {
      {"scaled key frame", fileBytes(order, 3, scaled), "KeyFrameSweepPath", "!vMat[i].isScaled()"},
      {"cut inside the last frame", Bytes(whole.begin(), whole.end() - 10), "GxFileByteStream", ""},
      {"count beyond the frames", fileBytes(order, 4, _frames), "GxFileByteStream", ""},
      {"huge count", fileBytes(order, 0x7FFFFFFF, _frames), "GxFileByteStream", ""},
      {"negative count", fileBytes(order, -3, _frames), "KeyFrameSweepPath", "nFrames >= 0"},
      {"cut inside the count", Bytes(whole.begin(), whole.begin() + 3), "GxFileByteStream", ""},
      {"empty file", Bytes(), "GxFileByteStream", ""},
      {"unknown byte order",
       [&] {
         Bytes b = whole;
         b[0] = 7;
         return b;
       }(),
       "GxBaseDataStream", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = file("bad.kf");
    writeBytes(name, c.bytes);
    // Room for the frames in the file, far from room for the frames counted.
    allowOnly(1u << 20);
    GxErrorState::clearError();
    EXPECT_FALSE(_path._deserialize(name.c_str()));
    // The limit is put back straight after the read, so that it affects nothing but the call being
    // tested.
    g_pInstanceGxPlatform->setAllocationLimit(0);
    const GxErrorRecord& e = GxErrorState::lastError();
    EXPECT_EQ(e.className, c.className) << e.text;
    if (*c.text) {
      EXPECT_EQ(e.text, c.text);
    }
    // One path serves all the cases, so each refusal has to leave it whole for the next.
    expectFrames(_path, _frames);
  }
}

TEST_F(KeyFrameSweepPathFile, FilesThatCannotBeOpened) {
  EXPECT_FALSE(_path._deserialize(file("missing.kf").c_str()));
  EXPECT_EQ(GxErrorState::lastError().className, "GxFileByteStream");
  expectFrames(_path, _frames);
  EXPECT_FALSE(_path._serialize(file("no/such/dir/path.kf").c_str()));
  EXPECT_EQ(GxErrorState::lastError().className, "GxFileByteStream");
}

TEST_F(KeyFrameSweepPathFile, StreamsThatCannotBeMade) {
  const std::string name = file("path.kf");
  // A good file exists before the loop, so the reading cases cannot fail for lack of one.
  ASSERT_TRUE(_path._serialize(name.c_str()));
  struct Case {
    bool bRead;
    std::size_t room;  // bytes the platform still grants
    const char* text;
  } cases[] = {
      {false, 0, "pFileStream = new GxFileByteStream( GxString(pChar), false )"},
      {true, 0, "pFileStream = new GxFileByteStream( GxString(pChar), true )"},
      {false, sizeof(GxFileByteStream), "pFile = new GxDataStream( pFileStream )"},
      {true, sizeof(GxFileByteStream), "pFile = new GxDataStream( pFileStream )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GxErrorState::clearError();
    // With no room the first object, the file stream, cannot be made. With room for exactly one
    // GxFileByteStream that one succeeds and the data stream on top of it fails; the expected text
    // tells the two apart.
    allowOnly(c.room);
    const bool ok = c.bRead ? _path._deserialize(name.c_str()) : _path._serialize(name.c_str());
    g_pInstanceGxPlatform->setAllocationLimit(0);
    EXPECT_FALSE(ok);
    expectError("KeyFrameSweepPath", c.bRead ? "_deserialize" : "_serialize", c.text, 5);
  }
  expectFrames(_path, _frames);
}

}  // namespace
