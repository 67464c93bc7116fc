#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/RigidMotion.h"
#include "host/core/GxErrorState.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

using namespace rigid_motion;
using Mat4f = GxSquareMatrix<float, 4>;
using Box = GxBox3<float>;

Gx::KeyFrameSweepPath pathOf(std::initializer_list<Mat4> ms) {
  GxVec<Mat4f> v;
  for (const Mat4& m : ms) v.append(Mat4f(m));
  Gx::KeyFrameSweepPath p;
  EXPECT_TRUE(p.setKeyFrames(v));
  return p;
}

Box boxOf(const Vec3& lo, const Vec3& hi) {
  return Box(GxFixedVec<float, 3>(lo), GxFixedVec<float, 3>(hi));
}

void expectError(const std::string& text, int severity) {
  const GxErrorRecord& e = GxErrorState::lastError();
  EXPECT_EQ(e.className, "KeyFrameSweepPath");
  EXPECT_EQ(e.operation, "evaluate");
  EXPECT_EQ(e.text, text);
  EXPECT_EQ(e.severity, severity);
}

// For random rigid key frames, the extents contain the moved box at 10,000
// evenly spaced parameters (within 1e-5 of their diagonal) and are no more
// than 1% of the diagonal larger than the box of those samples.
TEST(KeyFrameSweepPathExtents, ContainTheSampledMotionTightly) {
  struct Case {
    unsigned seed;
    int nFrames;
    double maxDegrees;  // between neighbouring frames
    double range;       // of the translations
    double boxSize;
  } cases[] = {
      {1, 2, 30.0, 1.0, 1.0},  {2, 2, 170.0, 0.5, 2.0}, {3, 3, 90.0, 10.0, 0.1},
      {4, 5, 120.0, 3.0, 5.0}, {5, 10, 60.0, 2.0, 1.0}, {6, 4, 150.0, 100.0, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    Random rnd(c.seed);
    GxVec<Mat4f> frames;
    Mat4 k = rigid(rnd.axis(), rnd.uniform(-M_PI, M_PI), rnd.vec(c.range));
    for (int i = 0; i < c.nFrames; ++i) {
      frames.append(Mat4f(k));
      k = k * rigid(rnd.axis(), radians(rnd.uniform(0.0, c.maxDegrees)), rnd.vec(c.range));
    }
    Gx::KeyFrameSweepPath path;
    ASSERT_TRUE(path.setKeyFrames(frames));
    const Vec3 lo = rnd.vec(c.boxSize);
    const Box in =
        boxOf(lo, lo + Vec3{rnd.uniform(0.1, 1.0), rnd.uniform(0.1, 1.0), rnd.uniform(0.1, 1.0)} *
                           c.boxSize);

    Box ext;
    ASSERT_TRUE(path.getExtents(in, ext));
    const float tol = 1e-5f * ext.diagonal();
    Box sampled = Box::invalid();
    for (int i = 0; i < 10000; ++i) {
      Mat4 m;
      ASSERT_TRUE(path.evaluate(i / 9999.0, m));
      const Box moved = in.transformed(Mat4f(m));
      ASSERT_TRUE(ext.contains(moved, tol)) << "t = " << i / 9999.0;
      _gxBox3fExtendBy(sampled, moved);
    }
    const float slack = 0.01f * sampled.diagonal();
    for (int a = 0; a < 3; ++a) {
      EXPECT_LE(ext.max[a] - sampled.max[a], slack) << "axis " << a;
      EXPECT_LE(sampled.min[a] - ext.min[a], slack) << "axis " << a;
    }
  }
}

TEST(KeyFrameSweepPathExtents, OneFrameMovesTheBox) {
  const Mat4 k0 = rigid(normalized({1, -1, 2}), 0.7, {3, 4, 5});
  const Gx::KeyFrameSweepPath path = pathOf({k0});
  const Box in = boxOf({-1, -2, 0}, {1, 0.5, 3});
  Box ext;
  ASSERT_TRUE(path.getExtents(in, ext));
  EXPECT_EQ(ext, in.transformed(Mat4f(k0)));

  const Gx::KeyFrameSweepPath empty;
  ASSERT_TRUE(empty.getExtents(in, ext));
  EXPECT_EQ(ext, in);
}

TEST(KeyFrameSweepPathExtents, TranslationGivesTheUnionOfBothEnds) {
  const Gx::KeyFrameSweepPath path = pathOf({Mat4::identity(), Mat4::translation(10, -4, 2)});
  Box ext;
  ASSERT_TRUE(path.getExtents(boxOf({0, 0, 0}, {1, 1, 1}), ext));
  const Box expect = boxOf({0, -4, 0}, {11, 1, 3});
  EXPECT_TRUE(ext.contains(expect, 1e-5f * ext.diagonal()));
  EXPECT_TRUE(expect.contains(ext, 1e-5f * ext.diagonal()));
}

TEST(KeyFrameSweepPathExtents, HalfTurnAboutAFarAxis) {
  // A unit box turned by half a turn about the z axis through (20, 0, 0), in
  // two quarter turns; every angle is checked with the test's own rotation.
  const Vec3 z{0, 0, 1}, pivot{20, 0, 0};
  const Gx::KeyFrameSweepPath path = pathOf(
      {Mat4::identity(), screw(z, M_PI / 2, pivot, 0.0, 1.0), screw(z, M_PI, pivot, 0.0, 1.0)});
  const Box in = boxOf({0, 0, 0}, {1, 1, 1});
  Box ext;
  ASSERT_TRUE(path.getExtents(in, ext));
  const float tol = 1e-5f * ext.diagonal();
  for (int i = 0; i <= 3600; ++i) {
    const Mat4 m = screw(z, M_PI * i / 3600.0, pivot, 0.0, 1.0);
    ASSERT_TRUE(ext.contains(in.transformed(Mat4f(m)), tol)) << i / 20.0 << " degrees";
  }
  // Tight where the arc of corner (0, 1, z), at hypot(20, 1) from the
  // pivot, bounds it: just after the start (below x = 0) and at the bottom
  // (y); the end of the turn gives x up to 40.
  const float r = static_cast<float>(std::hypot(20.0, 1.0));
  EXPECT_NEAR(ext.min[0], 20.0f - r, 1e-3f);
  EXPECT_NEAR(ext.min[1], -r, 1e-3f);
  EXPECT_NEAR(ext.max[0], 40.0f, 1e-3f);
}

TEST(KeyFrameSweepPathExtents, RefusedBoxesAndPositions) {
  const Gx::KeyFrameSweepPath path = pathOf({Mat4::identity(), Mat4::translation(1, 0, 0)});
  Box ext;
  GxErrorState::clearError();
  EXPECT_FALSE(path.getExtents(Box::invalid(), ext));
  expectError("iBBox.isValid()", 1);
  EXPECT_FALSE(path.getExtents(boxOf({2, 0, 0}, {1, 1, 1}), ext));
  expectError("iBBox.isValid()", 1);

  // Valid, but with a diagonal beyond the float range.
  EXPECT_FALSE(path.getExtents(boxOf({-3e38, 0, 0}, {3e38, 1, 1}), ext));
  expectError("Gx::Math::isFinite(fTol)", 5);
  EXPECT_EQ(ext, Box::invalid());

  // Key frames at both ends of the float range.
  const Gx::KeyFrameSweepPath far =
      pathOf({Mat4::translation(-3e38, 0, 0), Mat4::translation(3e38, 0, 0)});
  EXPECT_FALSE(far.getExtents(boxOf({0, 0, 0}, {1, 1, 1}), ext));
  expectError("Gx::Math::isFinite(fTol)", 5);
  GxErrorState::clearError();
}

TEST(KeyFrameSweepPathExtents, PointBoxOnAPathThatDoesNotMove) {
  // Zero tolerance and zero excursion: the walk still reaches the end.
  const Mat4 k = rigid(normalized({1, 1, 0}), 1.0, {1, 2, 3});
  const Gx::KeyFrameSweepPath path = pathOf({k, k, k});
  const Box point = boxOf({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5});
  Box ext;
  ASSERT_TRUE(path.getExtents(point, ext));
  EXPECT_EQ(ext, point.transformed(Mat4f(k)));
}

TEST(KeyFrameSweepPathExtents, ExcursionOfTheCornersOutsideTheBaseBox) {
  const Gx::KeyFrameSweepPath path = pathOf({Mat4::identity(), Mat4::translation(3, 4, 0)});
  Gx::KeyFrameSweepPath::BBoxEvalCtx ctx;
  ctx._pPath = &path;
  ctx._xInBox = boxOf({0, 0, 0}, {1, 1, 1});
  ctx._xBaseBox = ctx._xInBox;
  ctx._dLower = 0.25;
  void* p = &ctx;
  EXPECT_EQ(Gx::KeyFrameSweepPath::s_SPathBBoxEval(0.1, p), 1e30) << "below the lower bound";
  EXPECT_EQ(Gx::KeyFrameSweepPath::s_SPathBBoxEval(1.5, p), 1e30);
  EXPECT_NEAR(Gx::KeyFrameSweepPath::s_SPathBBoxEval(0.5, p), -2.5, 1e-6);
  EXPECT_NEAR(ctx._xM[3][0], 1.5, 1e-12);
  EXPECT_NEAR(Gx::KeyFrameSweepPath::s_SPathBBoxEval(1.0, p), -5.0, 1e-6);
  ctx._xBaseBox = boxOf({-1, -1, -1}, {5, 6, 2});
  EXPECT_EQ(Gx::KeyFrameSweepPath::s_SPathBBoxEval(1.0, p), 0.0) << "all corners inside";
  // One axis out: the single excess.
  ctx._xBaseBox = boxOf({0, 0, 0}, {10, 4.5, 1});
  EXPECT_NEAR(Gx::KeyFrameSweepPath::s_SPathBBoxEval(1.0, p), -0.5, 1e-6);
}

}  // namespace
