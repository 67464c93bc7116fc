#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "host/core/PlatformTestScope.h"
#include "svs/setup/SweepTessellation.h"
#include "sweep/KeyFrameSweepPath.h"
#include "support/ChordCheck.h"
#include "support/RigidMotion.h"
#include "sweep/SweepPath.h"

namespace {

using gxtest::Motion;
using gxtest::worstChordDeviation;
using rigid_motion::Mat4;
using rigid_motion::Vec3;

// A path given by a function of the parameter.
class FnPath : public Gx::SweepPath {
 public:
  explicit FnPath(Motion f) : _f(std::move(f)) {}
  using Gx::SweepPath::evaluate;
  int numPoints() const override { return 2; }
  bool evaluate(double t, Mat4& m) const override {
    m = _f(t);
    return true;
  }

 private:
  Motion _f;
};

Mat4 translate(double x, double y, double z) { return Mat4::translation(x, y, z); }
Mat4 rotateZ(double angle) { return rigid_motion::screw({0, 0, 1}, angle, {}, 0.0, 1.0); }

const GxBox3<float> kUnitBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
// A unit box 10 units from the z axis.
const GxBox3<float> kFarBox({9.5f, -0.5f, -0.5f}, {10.5f, 0.5f, 0.5f});
// Roughly the space the far box sweeps in a quarter turn about z.
const GxBox3<float> kQuarterTurnRaw({-0.5f, -0.5f, -0.5f}, {10.5f, 10.5f, 0.5f});

std::vector<float> poses(const Gx::SweepPath& path, const GxBox3<float>& box, double tol,
                         const GxBox3<float>& raw) {
  GxVec<float> v;
  EXPECT_TRUE(Gx::tessellateSweepPath(path, box, tol, raw, GxBox3<float>::indeterminate(), v))
      << GxErrorState::describe();
  return std::vector<float>(v.begin(), v.end());
}

void expectIncreasingFromZero(const std::vector<float>& p) {
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.front(), 0.0f);
  for (std::size_t k = 1; k < p.size(); ++k) EXPECT_LT(p[k - 1], p[k]) << "pose " << k;
}

class SweepTessellation : public PlatformTestScope {};

TEST_F(SweepTessellation, StraightTranslationNeedsOnlyBothEnds) {
  const FnPath path([](double t) { return translate(10.0 * t, 5.0 * t, 0.0); });
  EXPECT_EQ(poses(path, kUnitBox, 0.01, GxBox3<float>({-1, -1, -1}, {11, 6, 1})),
            (std::vector<float>{0.0f, 1.0f}));
}

TEST_F(SweepTessellation, FixedPathHasOnlyTheFirstPose) {
  const Gx::SweepPath fixed;
  EXPECT_EQ(poses(fixed, kUnitBox, 0.01, kUnitBox), (std::vector<float>{0.0f}));
}

TEST_F(SweepTessellation, QuarterTurnKeepsEveryChordWithinToleranceAndRefinesWithIt) {
  Gx::KeyFrameSweepPath path;
  GxVec<GxSquareMatrix<float, 4>> frames;
  frames.append(GxSquareMatrix<float, 4>());
  frames.append(GxSquareMatrix<float, 4>(rotateZ(M_PI / 2)));
  ASSERT_TRUE(path.setKeyFrames(frames));
  const Motion exact = [](double t) { return rotateZ(t * M_PI / 2); };

  std::size_t nBefore = 0;
  for (double tol : {0.2, 0.1, 0.05, 0.025}) {
    SCOPED_TRACE(tol);
    const std::vector<float> p = poses(path, kFarBox, tol, kQuarterTurnRaw);
    expectIncreasingFromZero(p);
    EXPECT_EQ(p.back(), 1.0f);
    EXPECT_LE(worstChordDeviation(exact, kFarBox, p), tol * (1.0 + 1e-4));
    EXPECT_GT(p.size(), nBefore);
    nBefore = p.size();
  }
}

TEST_F(SweepTessellation, ReversalPlacesAPoseAtTheTurn) {
  const FnPath path([](double t) { return translate(10.0 * (0.5 - std::fabs(t - 0.5)), 0, 0); });
  const std::vector<float> p = poses(path, kUnitBox, 0.01, GxBox3<float>({-1, -1, -1}, {6, 1, 1}));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_NEAR(p[1], 0.5f, 1e-6);
  EXPECT_EQ(p[2], 1.0f);
}

TEST_F(SweepTessellation, StandstillHoldsNoMoreThanTheChordEndThatRunsIntoIt) {
  // A quarter turn about z that pauses over [0.2, 0.3]. A chord begun before
  // the pause may end inside it (where the generator stands as at 0.2); the
  // rest of the pause then adds nothing. A chord begun shortly before the
  // pause deviates less and less inside it without reaching the tolerance:
  // its end must still be found beyond the pause.
  const double rate = (M_PI / 2) / 0.9;
  const Motion f = [rate](double t) {
    return rotateZ(rate * (t < 0.2 ? t : t < 0.3 ? 0.2 : t - 0.1));
  };
  const FnPath path(f);
  for (double tol : {0.1, 0.03, 0.01, 0.003}) {
    SCOPED_TRACE(tol);
    const std::vector<float> p = poses(path, kFarBox, tol, kQuarterTurnRaw);
    expectIncreasingFromZero(p);
    EXPECT_LE(std::count_if(p.begin(), p.end(), [](float t) { return t > 0.2f && t < 0.3f; }), 1);
    EXPECT_LE(worstChordDeviation(f, kFarBox, p), tol * (1.0 + 1e-4));
  }
}

TEST_F(SweepTessellation, PauseAtAReversalIsATurn) {
  // Out to x = 2 by t = 0.2, still until 0.3, back to 0 at 1, as key frames.
  // Every position lies on one line, so only the turn keeps the far end.
  GxVec<GxSquareMatrix<float, 4>> frames;
  for (double x : {0.0, 1.0, 2.0, 2.0, 12.0 / 7, 10.0 / 7, 8.0 / 7, 6.0 / 7, 4.0 / 7, 2.0 / 7, 0.0})
    frames.append(GxSquareMatrix<float, 4>(translate(x, 0, 0)));
  Gx::KeyFrameSweepPath path;
  ASSERT_TRUE(path.setKeyFrames(frames));
  const std::vector<float> p = poses(path, kUnitBox, 0.01, GxBox3<float>({-1, -1, -1}, {3, 1, 1}));
  expectIncreasingFromZero(p);
  EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](float t) { return t >= 0.2f && t <= 0.3f; }))
      << "no pose at the far end";
  EXPECT_EQ(p.back(), 1.0f);
}

// A path that counts its evaluations at each parameter and refuses t > 0.9.
class CountingPath : public Gx::SweepPath {
 public:
  using Gx::SweepPath::evaluate;
  int numPoints() const override { return 2; }
  bool evaluate(double t, Mat4& m) const override {
    ++calls[t];
    if (t > 0.9)
      return GxErrorState::throwStdError("CountingPath", "evaluate", "t <= 0.9", GX_SEV_ARGUMENT);
    m = translate(10.0 * t, 0, 0);
    return true;
  }
  mutable std::map<double, int> calls;
};

// The sampling asks the path once for a parameter it has just evaluated
// (the end of a chord that then starts the next one), with the same
// transform; a parameter whose evaluation failed is asked again, and fails
// again.
TEST_F(SweepTessellation, RecentTransformsAreKeptAndFailuresAreNot) {
  CountingPath path;
  Gx::SweepSamplingCtx ctx(path, kUnitBox, 0.01);
  ASSERT_TRUE(ctx.setSamplePts(0.0));
  const double w = ctx.movement(0.5);
  EXPECT_DOUBLE_EQ(w, 5.0);
  ASSERT_TRUE(ctx.setSamplePts(0.5));
  EXPECT_EQ(ctx.movement(0.5), 0.0);   // the chord starts where it is measured
  EXPECT_EQ(ctx.movement(0.25), 0.0);  // below the chord start: not evaluated
  EXPECT_EQ(path.calls[0.5], 1);
  EXPECT_EQ(path.calls.count(0.25), 0u);

  // More parameters than are kept, twice over: every answer is its own.
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 1; k <= 12; ++k)
      EXPECT_NEAR(ctx.movement(0.5 + 0.03 * k), 0.3 * k, 1e-12) << pass << "/" << k;

  EXPECT_FALSE(ctx.evaluationFailed());
  ctx.movement(0.95);
  ctx.movement(0.95);
  EXPECT_EQ(path.calls[0.95], 2);
  EXPECT_TRUE(ctx.evaluationFailed());
  GxErrorState::clearError();
}

TEST_F(SweepTessellation, InvalidBoxGivesNoPosesAndRefusesSampling) {
  const Gx::SweepPath fixed;
  GxVec<float> v;
  v.append(0.5f);
  ASSERT_TRUE(Gx::tessellateSweepPath(fixed, GxBox3<float>::invalid(), 0.1, kUnitBox,
                                      GxBox3<float>::indeterminate(), v));
  EXPECT_TRUE(v.isEmpty());

  Gx::SweepSamplingCtx ctx(fixed, GxBox3<float>::invalid(), 0.1);
  EXPECT_FALSE(ctx.setSamplePts(0.0));
  expectError("SweptVolumeSimplifier", "setSamplePts", "_bbox.isValid()", 5);
}

}  // namespace
