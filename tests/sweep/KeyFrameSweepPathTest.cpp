/*
 * Checks how key frames are interpolated, which frames are refused, and that copies are
 * independent. Expected motions are built from the screw and rigid helpers, so they do not rest on
 * the path's own results. The parameter runs from 0 to 1 over the whole path and is divided evenly
 * among the segments between neighbouring frames. Frames are held as floats but evaluated in
 * double, so the tests compare with the float frame widened again, not with the matrix it was
 * rounded from. Refusals are read from the last recorded error, and the path must then behave as
 * before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/RigidMotion.h"
#include "host/core/GxErrorState.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

using namespace rigid_motion;
using Mat4f = GxSquareMatrix<float, 4>;
using Frames = GxVec<Mat4f>;

// Compared as a whole string with the recorded text, so it has to match the condition character
// for character.
const char* const kAffineText =
    "vMat[i][0][3] == 0.0f && vMat[i][1][3] == 0.0f && vMat[i][2][3] == 0.0f && "
    "vMat[i][3][3] == 1.0f";

Mat4f toFloat(const Mat4& m) { return Mat4f(m); }
Mat4 toDouble(const Mat4f& m) { return Mat4(m); }

Frames framesOf(std::initializer_list<Mat4> ms) {
  Frames v;
  for (const Mat4& m : ms) v.append(toFloat(m));
  return v;
}

// A failed ASSERT leaves only this helper; the calling test carries on.
void expectFrames(const Gx::KeyFrameSweepPath& path, const Frames& frames) {
  ASSERT_EQ(path._numFrames(), frames.length());
  for (unsigned i = 0; i < frames.length(); ++i) {
    Mat4f m;
    ASSERT_TRUE(path._getFrame(static_cast<int>(i), m));
    EXPECT_EQ(m, frames[i]) << "frame " << i;
  }
}

void expectError(const char* op, const std::string& text, int severity) {
  const GxErrorRecord& e = GxErrorState::lastError();
  EXPECT_EQ(e.className, "KeyFrameSweepPath");
  EXPECT_EQ(e.operation, op);
  EXPECT_EQ(e.text, text);
  EXPECT_EQ(e.severity, severity);
}

// A screw motion whose end transform is exact in float: its rotation is a
// signed permutation of the axes and its translation a multiple of 1/1024.
struct ExactScrew {
  Vec3 axis;
  double degrees;
  Vec3 point;  // on the axis
  // Travel along the axis over the whole segment: 5 along (0.6, 0.8, 0) gives (3, 4, 0), and 2 *
  // sqrt(3) along the diagonal gives 2 on each axis.
  double pitch;

  // Takes the whole screw and rounds away the noise of the trigonometry, for instance a cosine of
  // 90 degrees near 6e-17 that becomes 0. The comparison with the unrounded matrix catches a case
  // whose end is not really exact, which rounding would otherwise turn into a different motion.
  Mat4 end() const {
    Mat4 d = screw(axis, radians(degrees), point, pitch, 1.0);
    const Mat4 raw = d;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) d[i][j] = std::round(d[i][j]);
    for (int j = 0; j < 3; ++j) d[3][j] = std::round(d[3][j] * 1024.0) / 1024.0;
    EXPECT_LT(maxAbsDiff(d, raw), 1e-12) << "not an exact screw";
    return d;
  }
};

// K0 rotated by 37 degrees about a skew axis (its float rounding is kept:
// both the path and the expected motion start from the same float frame),
// translated by a multiple of 1/8.
Mat4f startFrame() {
  return toFloat(rigid(normalized({1.0, 2.0, 3.0}), radians(37.0), {1.25, -3.5, 0.625}));
}

// The interpolated motion agrees, to 1e-9 at 1000 parameters, with the screw
// motion of each segment at constant speed about and along its axis.
TEST(KeyFrameSweepPath, MotionFollowsTheScrewOfEachSegment) {
  const Vec3 x{1, 0, 0}, z{0, 0, 1};
  const Vec3 diag = normalized({1, 1, 1});
  struct Case {
    const char* name;
    std::vector<ExactScrew> screws;
  } cases[] = {
      {"straight line at constant speed", {{normalized({0.6, 0.8, 0.0}), 0.0, {}, 5.0}}},
      {"constant angular speed about an axis through the origin", {{z, 90.0, {}, 0.0}}},
      {"quarter-turn screw about a far axis", {{x, 90.0, {0.0, 20.0, -8.0}, 3.0}}},
      {"third of a turn about the diagonal",
       {{diag, 120.0, {2.0, -1.0, 0.5}, 2.0 * std::sqrt(3.0)}}},
      {"two segments",
       {{diag, 120.0, {2.0, -1.0, 0.5}, std::sqrt(3.0)}, {z, -90.0, {4.0, 4.0, 0.0}, -1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames frames;
    frames.append(startFrame());
    for (const ExactScrew& s : c.screws) {
      // Vectors are rows, so the screw acts after the frame. Its rotation only reorders and
      // negates the frame's columns, and translations such as 1.25 + 3 stay multiples of 1/1024,
      // so the product fits a float exactly. Any rounding here would be far larger than the 1e-9
      // allowed below.
      const Mat4 next = toDouble(frames.last()) * s.end();
      ASSERT_EQ(toDouble(toFloat(next)), next) << "key frame not exact in float";
      frames.append(toFloat(next));
    }
    Gx::KeyFrameSweepPath kf;
    ASSERT_TRUE(kf.setKeyFrames(frames));
    const Gx::SweepPath& path = kf;
    ASSERT_EQ(path.numPoints(), static_cast<int>(frames.length()));

    const int nSeg = static_cast<int>(c.screws.size());
    for (int k = 0; k <= 1000; ++k) {
      const double fT = k / 1000.0;
      // With two segments, fT = 0.75 gives 1.5: segment 1 at u = 0.5. At fT = 1 the index would be
      // 2, so it is held at 1 and u becomes 1, the end of the last segment.
      const int seg = std::min(static_cast<int>(fT * nSeg), nSeg - 1);
      const double u = fT * nSeg - seg;
      const ExactScrew& s = c.screws[seg];
      const Mat4 expect =
          toDouble(frames[seg]) * screw(s.axis, radians(s.degrees), s.point, s.pitch, u);
      Mat4 m;
      ASSERT_TRUE(path.evaluate(fT, m));
      // The tolerance grows with the largest expected element but does not drop below 1e-9.
      ASSERT_LE(maxAbsDiff(m, expect), 1e-9 * std::fmax(1.0, maxAbs(expect))) << "fT = " << fT;
    }
  }
}

TEST(KeyFrameSweepPath, KeyFramesAreReachedAtTheirParameters) {
  Random rnd(4);
  const Frames frames =
      framesOf({rigid(rnd.axis(), 0.3, rnd.vec(5)), rigid(rnd.axis(), 2.0, rnd.vec(5)),
                rigid(rnd.axis(), -1.0, rnd.vec(5))});
  Gx::KeyFrameSweepPath path;
  ASSERT_TRUE(path.setKeyFrames(frames));
  Mat4 m;
  ASSERT_TRUE(path.evaluate(0.0, m));
  EXPECT_EQ(m, toDouble(frames[0]));
  ASSERT_TRUE(path.evaluate(0.5, m));
  EXPECT_EQ(m, toDouble(frames[1])) << "the middle frame exactly";
  ASSERT_TRUE(path.evaluate(1.0, m));
  // Only the last frame is allowed a rounding error; the first and middle frames must compare
  // equal.
  EXPECT_LT(maxAbsDiff(m, toDouble(frames[2])), 1e-12 * maxAbs(m)) << "the last frame";
}

TEST(KeyFrameSweepPath, ParametersOutsideZeroToOneAreRefused) {
  Gx::KeyFrameSweepPath path;
  ASSERT_TRUE(path.setKeyFrames(framesOf({Mat4::identity(), Mat4::translation(1, 0, 0)})));
  // NaN is refused because the condition requires fT >= 0.0 to hold, which is false for NaN.
  // Rewriting it as a test for fT < 0.0 would let NaN through.
  for (double t : {1.0000001, -1e-12, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    GxErrorState::clearError();
    // A recognisable value, to show that a refused call leaves the output alone.
    Mat4 m = Mat4::translation(7, 7, 7);
    EXPECT_FALSE(path.evaluate(t, m)) << t;
    expectError("evaluate", "fT >= 0.0 && fT <= 1.0", 1);
    EXPECT_EQ(m, Mat4::translation(7, 7, 7));
  }
  GxErrorState::clearError();
}

TEST(KeyFrameSweepPath, NoFramesAndOneFrame) {
  Gx::KeyFrameSweepPath path;
  // Not the identity beforehand, so the call itself must write it: a path without frames succeeds
  // and yields no motion.
  Mat4 m = Mat4::translation(1, 1, 1);
  ASSERT_TRUE(path.evaluate(0.3, m));
  EXPECT_TRUE(m.isIdentity());
  EXPECT_EQ(path.numPoints(), 0);

  const Mat4f k0 = startFrame();
  Frames one;
  one.append(k0);
  ASSERT_TRUE(path.setKeyFrames(one));
  // One frame has no segment to interpolate, so each parameter gives that frame.
  for (double t : {0.0, 0.7, 1.0}) {
    ASSERT_TRUE(path.evaluate(t, m));
    EXPECT_EQ(m, toDouble(k0));
  }
  ASSERT_TRUE(path.setKeyFrames(Frames()));
  EXPECT_EQ(path.numPoints(), 0);

  // Index 0 is already past the end of a path without frames.
  Mat4f f;
  EXPECT_FALSE(path._getFrame(0, f));
  EXPECT_FALSE(path._getFrame(-1, f));
  GxErrorState::clearError();
}

TEST(KeyFrameSweepPath, RefusedKeyFramesLeaveThePathUnchanged) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Changes single elements of an identity matrix, numbered row by row: index 7 is [1][3], and
  // index 13 is [3][1], part of the translation.
  auto with = [](std::initializer_list<std::pair<int, float>> changes) {
    Mat4f m;
    for (auto [index, value] : changes) m[index / 4][index % 4] = value;
    return m;
  };
  // The text names the check that must catch the frame. Negating [2][2] keeps each row at unit
  // length, so only the mirror check can see it; the frame that is both scaled and mirrored fixes
  // the order of the two checks.
  struct Case {
    const char* name;
    Mat4f frame;
    const char* text;
  } cases[] = {
      {"row of squared length 1 + 2e-6", with({{5, std::sqrt(1.0f + 2e-6f)}}),
       "!vMat[i].isScaled()"},
      {"row of squared length 1 - 2e-6", with({{10, std::sqrt(1.0f - 2e-6f)}}),
       "!vMat[i].isScaled()"},
      {"NaN in the rotation", with({{1, nan}}), "!vMat[i].isScaled()"},
      {"scaled and mirrored: scaled first", with({{0, 2.0f}, {10, -1.0f}}), "!vMat[i].isScaled()"},
      {"determinant -1", with({{10, -1.0f}}), "!vMat[i].isMirrored()"},
      {"[3][3] = 2", with({{15, 2.0f}}), kAffineText},
      {"[1][3] not zero", with({{7, 1e-30f}}), kAffineText},
      {"NaN at [3][3]", with({{15, nan}}), kAffineText},
      {"NaN translation", with({{12, nan}}), "Invalid matrix"},
      {"infinite translation", with({{13, std::numeric_limits<float>::infinity()}}),
       "Invalid matrix"},
  };
  Random rnd(1);
  const Frames before =
      framesOf({rigid(rnd.axis(), 1.0, rnd.vec(3)), rigid(rnd.axis(), 2.0, rnd.vec(3))});
  Gx::KeyFrameSweepPath path;
  ASSERT_TRUE(path.setKeyFrames(before));
  // With two frames, 0.5 lies inside the segment, so this value depends on the interpolation data
  // as well as on the frames.
  Mat4 atHalf;
  ASSERT_TRUE(path.evaluate(0.5, atHalf));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad frame sits between two good ones, so the reported index must be 1, and a path that
    // took over frames one at a time would already have lost its first.
    Frames bad = framesOf({Mat4::identity(), Mat4::translation(1, 2, 3), Mat4::identity()});
    bad[1] = c.frame;
    GxErrorState::clearError();
    int iRefused = -5;
    EXPECT_FALSE(path.setKeyFrames(bad, iRefused));
    EXPECT_EQ(iRefused, 1);
    expectError("setKeyFrames", c.text, 1);
    expectFrames(path, before);
    Mat4 m;
    ASSERT_TRUE(path.evaluate(0.5, m));
    EXPECT_EQ(m, atHalf) << "the logarithms are kept too";
  }
  GxErrorState::clearError();

  // Within the tolerance: accepted.
  Frames nearlyUnit;
  // A squared length 5e-7 off is accepted while 2e-6 off is refused above, so the limit lies
  // between them.
  nearlyUnit.append(with({{0, std::sqrt(1.0f + 5e-7f)}}));
  EXPECT_TRUE(path.setKeyFrames(nearlyUnit));
}

TEST(KeyFrameSweepPath, HalfTurnBetweenFramesDoesNotBreakThePath) {
  // A half turn has no unique logarithm: either some motion between the two
  // frames or "Invalid matrix", with the path left intact.
  const Frames before = framesOf({Mat4::translation(1, 0, 0)});
  Gx::KeyFrameSweepPath path;
  ASSERT_TRUE(path.setKeyFrames(before));
  const Frames halfTurn = framesOf({Mat4::identity(), rigid({0, 0, 1}, M_PI, {0, 0, 0})});
  if (path.setKeyFrames(halfTurn)) {
    Mat4 m;
    ASSERT_TRUE(path.evaluate(1.0, m));
    EXPECT_LT(maxAbsDiff(m, toDouble(halfTurn[1])), 1e-6);
  } else {
    expectError("setKeyFrames", "Invalid matrix", 1);
    expectFrames(path, before);
  }
  GxErrorState::clearError();
}

TEST(KeyFrameSweepPath, FramesFarFromTheOrigin) {
  // A part placed millions of units away still moves (the logarithm of the
  // first frame is taken as well, though evaluation does not use it).
  const Mat4 k0 = rigid(normalized({0, 1, 1}), 0.5, {3e6, -2e6, 1e6});
  // Rounded to float as the path will hold it. Near 3e6 neighbouring floats are 0.25 apart, so
  // comparing with the unrounded product could be off by up to 0.125.
  const Mat4 k1 = toDouble(toFloat(k0 * rigid({1, 0, 0}, radians(30.0), {10, 0, 0})));
  Gx::KeyFrameSweepPath path;
  ASSERT_TRUE(path.setKeyFrames(framesOf({k0, k1})));
  Mat4 m;
  ASSERT_TRUE(path.evaluate(1.0, m));
  // For an element near 3e6 this allows about 0.003.
  EXPECT_LT(maxAbsDiff(m, k1), 1e-9 * maxAbs(k1));
}

TEST(KeyFrameSweepPath, CopiesAreIndependent) {
  Random rnd(6);
  const Frames frames =
      framesOf({rigid(rnd.axis(), 0.4, rnd.vec(2)), rigid(rnd.axis(), 1.4, rnd.vec(2))});
  Gx::KeyFrameSweepPath a;
  ASSERT_TRUE(a.setKeyFrames(frames));
  Gx::KeyFrameSweepPath b(a);
  // The reference count belongs to each object, so a copy starts from zero.
  EXPECT_EQ(b.refCount(), 0);
  Mat4 ma, mb;
  ASSERT_TRUE(a.evaluate(0.3, ma));
  ASSERT_TRUE(b.evaluate(0.3, mb));
  EXPECT_EQ(ma, mb);

  Gx::KeyFrameSweepPath c;
  c = a;
  // Self-assignment must keep the frames; the evaluation that follows would show a loss.
  c = c;
  ASSERT_TRUE(c.evaluate(0.3, mb));
  EXPECT_EQ(ma, mb);
  // Emptying the source shows that both copies hold frames of their own.
  ASSERT_TRUE(a.setKeyFrames(Frames()));
  expectFrames(b, frames);
  expectFrames(c, frames);

  GxFixedVec<double, 3> v[5];
  // Non-zero values, so that an overload which cleared its outputs would be noticed. The call
  // reports success and writes none of the five vectors.
  for (auto& x : v) x = {4.0, 5.0, 6.0};
  EXPECT_TRUE(c.evaluate(0.5, v[0], v[1], v[2], v[3], v[4]));
  for (auto& x : v) EXPECT_EQ(x, (GxFixedVec<double, 3>{4.0, 5.0, 6.0})) << "left unchanged";
}

}  // namespace
