/*
 * Takes key-frame paths through JSON text and files and back, and checks that a refused document
 * leaves its target path as it was. The tests build input from literal frames or seeded random
 * paths, hand it to KeyFrameJson, then compare the stored frames bit for bit or search the error
 * record for expected phrases. That record is reached through static calls on GxErrorState, so it
 * is read right after the failing call, and the tests that provoke errors clear it at their end.
 * Files go to the temporary directory under names that carry the process id.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/core/GxErrorState.h"
#include "KeyFrameJson.h"

namespace {

using Mat4f = GxSquareMatrix<float, 4>;
namespace fs = std::filesystem;

const char* const kIdentity = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]";
// A quarter turn about z, then a move by (1, 2, 3).
const char* const kTurn = "[0,1,0,0, -1,0,0,0, 0,0,1,0, 1,2,3,1]";

// Takes frames already joined by commas, each with its own brackets. The text is not checked, so
// that cases can pass in malformed frames.
std::string doc(const std::string& frames) { return "{\"keyframes\": [" + frames + "]}"; }

// The frame counts must match before the loop, since the second path is read with the first one's
// indices. A failed ASSERT here leaves this helper but not the test that called it.
void expectSameFrames(const Gx::KeyFrameSweepPath& a, const Gx::KeyFrameSweepPath& b) {
  ASSERT_EQ(a._numFrames(), b._numFrames());
  for (unsigned i = 0; i < a._numFrames(); ++i) {
    Mat4f ma, mb;
    ASSERT_TRUE(a._getFrame(static_cast<int>(i), ma));
    ASSERT_TRUE(b._getFrame(static_cast<int>(i), mb));
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as numbers but
    // differ here, so a lost sign is noticed.
    EXPECT_EQ(0, std::memcmp(&ma, &mb, sizeof ma)) << "frame " << i;
  }
}

// The seed fixes the sequence, so a failure can be repeated. The frames are rigid transforms, as
// setKeyFrames has to accept them.
Gx::KeyFrameSweepPath randomPath(unsigned seed, int n) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  GxVec<Mat4f> frames;
  for (int i = 0; i < n; ++i) {
    // Adding 2 keeps the z component between 1 and 3, so the axis cannot have zero length and the
    // division below is defined.
    GxFixedVec<double, 3> axis{u(gen), u(gen), u(gen) + 2.0};
    axis = axis * (1.0 / axis.norm());
    auto m = GxSquareMatrix<double, 4>::rotation(axis, 3.0 * u(gen));
    // The three translations differ widely in size, up to 100, 0.001 and 1, so the written text
    // has to keep full float precision across different exponents.
    m[3][0] = 100.0 * u(gen);
    m[3][1] = 1e-3 * u(gen);
    m[3][2] = u(gen);
    // Rounding to float happens before the path gets the frame, so a round trip is compared with
    // float values and not with the doubles computed here.
    frames.append(Mat4f(m));
  }
  Gx::KeyFrameSweepPath p;
  EXPECT_TRUE(p.setKeyFrames(frames));
  return p;
}

TEST(KeyFrameJson, ReadsRowMajorFramesForRowVectors) {
  Gx::KeyFrameSweepPath path;
  // The nested "keyframes" inside "meta" is a number and must not be taken for the top-level
  // array. The other members, before and after the array, have to be skipped whatever their type.
  const std::string text =
      "{\"name\": \"arm\", \"meta\": {\"keyframes\": 1, \"list\": [[1], {\"a\": []}]},"
      " \"keyframes\": [" +
      std::string(kIdentity) + ", " + kTurn + "], \"more\": null}";
  ASSERT_TRUE(Gx::KeyFrameJson::readString(text, path)) << GxErrorState::describe();
  ASSERT_EQ(path.numPoints(), 2);
  Mat4f m;
  ASSERT_TRUE(path._getFrame(1, m));
  EXPECT_EQ(m, Mat4f::fromRowMajor(
                   std::vector<float>{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}.data()));
  // The point (1, 0, 0) ends at (0, 1, 0) + (1, 2, 3).
  GxSquareMatrix<double, 4> end;
  ASSERT_TRUE(path.evaluate(1.0, end));
  const GxFixedVec<double, 3> p = end.multVecLeft({1.0, 0.0, 0.0});
  EXPECT_NEAR(p[0], 1.0, 1e-12);
  EXPECT_NEAR(p[1], 3.0, 1e-12);
  EXPECT_NEAR(p[2], 3.0, 1e-12);
}

TEST(KeyFrameJson, WrittenFramesReadBackExactly) {
  const Gx::KeyFrameSweepPath path = randomPath(7, 5);
  std::string text;
  // The text form and the file form are checked separately, each against the original path, so an
  // error in one is not hidden by the other.
  ASSERT_TRUE(Gx::KeyFrameJson::writeString(path, text));
  Gx::KeyFrameSweepPath back;
  ASSERT_TRUE(Gx::KeyFrameJson::readString(text, back)) << GxErrorState::describe();
  expectSameFrames(path, back);

  const fs::path file =
      fs::temp_directory_path() / ("gxsimp_kfjson_" + std::to_string(getpid()) + ".json");
  ASSERT_TRUE(Gx::KeyFrameJson::writeFile(file.string().c_str(), path));
  Gx::KeyFrameSweepPath fromFile;
  ASSERT_TRUE(Gx::KeyFrameJson::readFile(file.string().c_str(), fromFile))
      << GxErrorState::describe();
  expectSameFrames(path, fromFile);
  fs::remove(file);

  // At this point back still holds five frames, so the count of 0 below shows that reading an
  // empty array replaces the old frames.
  ASSERT_TRUE(Gx::KeyFrameJson::writeString(Gx::KeyFrameSweepPath(), text));
  EXPECT_EQ(text, "{\n  \"keyframes\": []\n}\n");
  ASSERT_TRUE(Gx::KeyFrameJson::readString(text, back));
  EXPECT_EQ(back.numPoints(), 0);
}

TEST(KeyFrameJson, BadDocumentsNameTheKeyFrameAndTheProblem) {
  const std::string id = kIdentity;
  // Every phrase must occur somewhere in the error text. Frame and element numbers count from 0:
  // in the overflow case 1e400 follows 13 numbers of the second frame, hence "Key frame 1, element
  // 13".
  struct Case {
    const char* name;
    std::string text;
    std::vector<const char*> phrases;
  } cases[] = {
      {"not JSON", "hello", {"Invalid JSON", "line 1"}},
      {"trailing text", doc(id) + " x", {"Invalid JSON"}},
      {"cut short in a frame",
       "{\"keyframes\": [" + id + ", [1, 0,",
       {"Key frame 1, element 2:", "parse error"}},
      {"NaN is no JSON literal",
       doc(id + ", [NaN, 0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]"),
       {"Key frame 1, element 0:", "parse error"}},
      {"infinite value",
       doc(id + ", [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,1e400,0,1]"),
       {"Key frame 1, element 13:", "overflow", "1e400"}},
      {"beyond the float range",
       doc("[1,0,0,0, 0,1,0,0, 0,0,1,0, 1e39,0,0,1]"),
       {"Key frame 0, element 12: 1e39 is outside the single-precision range"}},
      {"top level is an array", "[" + id + "]", {"The document is an array"}},
      {"no key frames", "{\"frames\": []}", {"no \"keyframes\" array"}},
      {"key frames not an array",
       "{\"keyframes\": 3}",
       {"\"keyframes\" is a number, not an array"}},
      {"key frames twice",
       "{\"keyframes\": [], \"keyframes\": []}",
       {"\"keyframes\" appears twice"}},
      {"frame not an array",
       doc(id + ", {\"m\": 1}"),
       {"Key frame 1 is an object, not an array of 16 numbers"}},
      {"15 numbers",
       doc(id + ", [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0]"),
       {"Key frame 1 has 15 numbers instead of 16"}},
      {"17 numbers",
       doc("[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1, 0]"),
       {"Key frame 0 has more than 16 numbers"}},
      {"a string",
       doc("[1,0,0,0, \"0\",1,0,0, 0,0,1,0, 0,0,0,1]"),
       {"Key frame 0, element 4 is a string, not a number"}},
      {"nested array",
       doc("[1,0,0,0, 0,[1],0,0, 0,0,1,0, 0,0,0,1]"),
       {"Key frame 0, element 5 is an array"}},
      {"scaled", doc(id + ", [1,0,0,0, 0,1.01,0,0, 0,0,1,0, 0,0,0,1]"), {"Key frame 1 is scaled"}},
      {"mirrored", doc("[1,0,0,0, 0,1,0,0, 0,0,-1,0, 0,0,0,1]"), {"Key frame 0 is mirrored"}},
      {"translation in the last column",
       doc("[1,0,0,5, 0,1,0,0, 0,0,1,0, 0,0,0,1]"),
       {"Key frame 0 is not a rigid transform", "element 15 must be 1"}},
      {"half turn between frames",
       doc(id + ", [-1,0,0,0, 0,-1,0,0, 0,0,1,0, 0,0,0,1]"),
       {"Key frame 1: Invalid matrix"}},
  };
  // One path serves as the target of all cases. It starts with two valid frames, so clearing it or
  // storing part of a document would show against the copy.
  Gx::KeyFrameSweepPath path = randomPath(3, 2);
  const Gx::KeyFrameSweepPath before = path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case that failed silently could pass on the record left by the case before
    // it.
    GxErrorState::clearError();
    EXPECT_FALSE(Gx::KeyFrameJson::readString(c.text, path));
    const GxErrorRecord& e = GxErrorState::lastError();
    EXPECT_EQ(e.className, "KeyFrameJson");
    EXPECT_EQ(e.operation, "readString");
    EXPECT_EQ(e.severity, 1);
    for (const char* phrase : c.phrases)
      EXPECT_NE(e.text.find(phrase), std::string::npos) << e.text;
    expectSameFrames(path, before);
  }
  GxErrorState::clearError();
}

TEST(KeyFrameJson, ProblemsInAFileNameTheFile) {
  const std::string file =
      (fs::temp_directory_path() / ("gxsimp_kfjson_bad_" + std::to_string(getpid()) + ".json"))
          .string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before readFile opens it.
  std::ofstream(file) << "{\"keyframes\": [\n  [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0]\n]}\n";
  Gx::KeyFrameSweepPath path;
  EXPECT_FALSE(Gx::KeyFrameJson::readFile(file.c_str(), path));
  // The whole text is compared here, which fixes the file name and colon as the prefix to the
  // message that readString would give.
  EXPECT_EQ(GxErrorState::lastError().text, file + ": Key frame 0 has 15 numbers instead of 16");
  EXPECT_EQ(GxErrorState::lastError().operation, "readFile");
  fs::remove(file);
  GxErrorState::clearError();
}

TEST(KeyFrameJson, FilesThatCannotBeOpened) {
  Gx::KeyFrameSweepPath path = randomPath(4, 1);
  // The parent directory does not exist, so the same name fails for reading and for writing; a
  // missing file alone would simply be created by the writer.
  const std::string missing =
      (fs::temp_directory_path() / "gxsimp_no_such_dir" / "x.json").string();
  EXPECT_FALSE(Gx::KeyFrameJson::readFile(missing.c_str(), path));
  EXPECT_EQ(GxErrorState::lastError().operation, "readFile");
  EXPECT_NE(GxErrorState::lastError().text.find("Cannot open"), std::string::npos);
  // A file that cannot be opened is reported with severity 5, against 1 for bad contents.
  EXPECT_EQ(GxErrorState::lastError().severity, 5);
  EXPECT_EQ(path.numPoints(), 1);
  EXPECT_FALSE(Gx::KeyFrameJson::writeFile(missing.c_str(), path));
  EXPECT_EQ(GxErrorState::lastError().operation, "writeFile");
  GxErrorState::clearError();
}

}  // namespace
