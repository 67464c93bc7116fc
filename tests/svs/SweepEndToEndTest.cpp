// End-to-end runs of the swept-volume simplifier from generators to the
// result node, checked against independent oracles: a cube translated along
// x against the exact box, a bar rotated a quarter turn about an axis through
// one end against the analytic swept solid; every result a closed, outward,
// connected 2-manifold; a stop in each of the phases 3 to 6 ending cleanly;
// a memory budget too small for the grid; and a second run giving the same
// result.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "svs/SvsTestSupport.h"
#include "svs/surface/SurfaceTestSupport.h"

namespace {

using Gx::SweptVolumeSimplifier;
using surftest::Vec3;
constexpr double kPi = 3.14159265358979323846;

class SweepEndToEnd : public svstest::SvsTest {
 protected:
  // Runs s on one generator and returns the result's triangles.
  surftest::Soup run(SweptVolumeSimplifier& x, GxNode* pModel, Gx::SweepPath* pPath, float fTol) {
    EXPECT_TRUE(x.setMaxChordalError(fTol));
    EXPECT_TRUE(x.addGenerator(pModel, pPath));
    Gx::SharedPtr<GxNode> spResult;
    EXPECT_TRUE(x.apply(*pModel, spResult)) << GxErrorState::describe();
    return surftest::soupOfNode(spResult.get());
  }
  static void expectClosedShell(const surftest::ManifoldReport& r) {
    EXPECT_GT(r.nTris, 0);
    EXPECT_EQ(r.nBadEdges, 0) << "every edge used by exactly two triangles, in opposite directions";
    EXPECT_EQ(r.nShells, 1) << "one connected shell for one connected motion";
    EXPECT_GT(r.volume, 0.0) << "outward normals";
  }
};

TEST_F(SweepEndToEnd, ACubeTranslatedAlongXIsTheBoxItSweeps) {
  auto spCube = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spPath = svstest::translationPath(3, 0, 0);
  SweptVolumeSimplifier s;
  const surftest::Soup soup = run(s, spCube.get(), spPath.get(), 0.02f);
  const double tol = s._fChordalTol;
  ASSERT_GT(tol, 0.0);
  const Vec3 lo{-0.5, -0.5, -0.5}, hi{3.5, 0.5, 0.5};
  const auto r = surftest::checkManifold(soup);
  expectClosedShell(r);
  Vec3 mn{1e9, 1e9, 1e9}, mx{-1e9, -1e9, -1e9};
  for (const Vec3& p : soup.pts) {
    EXPECT_LE(surftest::distToBoxSurface(p, lo, hi), tol);
    for (int a = 0; a < 3; ++a) {
      mn[a] = std::min(mn[a], p[a]);
      mx[a] = std::max(mx[a], p[a]);
    }
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(mn[a], lo[a], tol);
    EXPECT_NEAR(mx[a], hi[a], tol);
  }
  // A surface within tol of the box's encloses a volume within tol times
  // the box's area of it.
  const double area = 2 * (4 * 1 + 4 * 1 + 1 * 1);
  EXPECT_NEAR(r.volume, 4.0, area * tol);
}

// The solid a bar [0, L] x [-w/2, w/2] x [-h/2, h/2] sweeps turning about
// the z axis by 0 .. pi/2: in the plane, the points of polar angle phi and
// radius r whose angle phi - theta lies in the bar's angular set A(r) for
// some theta in [0, pi/2].
struct QuarterTurnBar {
  double L, w, h;
  // A(r) as up to two intervals.
  int angles(double r, double iv[2][2]) const {
    if (r > std::hypot(L, w / 2)) return 0;
    if (r <= w / 2) {
      iv[0][0] = -kPi / 2;
      iv[0][1] = kPi / 2;
      return 1;
    }
    const double a1 = std::asin(w / (2 * r));
    if (r <= L) {
      iv[0][0] = -a1;
      iv[0][1] = a1;
      return 1;
    }
    const double a0 = std::acos(L / r);
    iv[0][0] = -a1;
    iv[0][1] = -a0;
    iv[1][0] = a0;
    iv[1][1] = a1;
    return 2;
  }
  bool inside(const Vec3& p) const {
    if (std::abs(p[2]) > h / 2) return false;
    const double r = std::hypot(p[0], p[1]), phi = std::atan2(p[1], p[0]);
    double iv[2][2];
    const int n = angles(r, iv);
    for (int i = 0; i < n; ++i)
      for (double k : {-2 * kPi, 0.0, 2 * kPi}) {
        // [phi - pi/2, phi] meets [lo, hi] + k.
        if (phi >= iv[i][0] + k && phi - kPi / 2 <= iv[i][1] + k) return true;
      }
    return false;
  }
  // The area in the plane: the integral over r of r times the measure of
  // the angles phi reached, A(r) widened by pi/2.
  double area() const {
    const int n = 200000;
    const double R = std::hypot(L, w / 2);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      const double r = (i + 0.5) * R / n;
      double iv[2][2];
      const int m = angles(r, iv);
      double meas = 0;
      if (m == 1) meas = iv[0][1] - iv[0][0] + kPi / 2;
      if (m == 2) {
        const double a = iv[0][1] - iv[0][0] + kPi / 2, b = iv[1][1] - iv[1][0] + kPi / 2;
        const double gap = iv[1][0] - iv[0][1];  // between the widened intervals
        meas = gap >= kPi / 2 ? a + b : iv[1][1] - iv[0][0] + kPi / 2;
      }
      sum += r * meas * (R / n);
    }
    return sum;
  }
};

TEST_F(SweepEndToEnd, ABarTurnedAQuarterAboutItsEndIsTheAnnularSector) {
  const QuarterTurnBar bar{4.0, 0.5, 0.5};
  auto spBar = svstest::box({2, 0, 0}, {4, 0.5, 0.5});
  Gx::SharedPtr<Gx::KeyFrameSweepPath> spPath(new Gx::KeyFrameSweepPath());
  GxVec<GxSquareMatrix<float, 4>> frames;
  for (int k = 0; k <= 8; ++k) {
    const float a = float(k * kPi / 16), c = std::cos(a), sn = std::sin(a);
    GxSquareMatrix<float, 4> m;
    m[0][0] = c;
    m[0][1] = sn;
    m[1][0] = -sn;
    m[1][1] = c;
    frames.append(m);
  }
  ASSERT_TRUE(spPath->setKeyFrames(frames));
  SweptVolumeSimplifier s;
  const surftest::Soup soup = run(s, spBar.get(), spPath.get(), 0.02f);
  const double tol = s._fChordalTol;
  const auto r = surftest::checkManifold(soup);
  expectClosedShell(r);
  // Every vertex lies within tol of the solid's surface: not farther out
  // (the solid is within tol, sampled on a sphere), not deeper in (a sphere
  // of radius tol around it leaves the solid).
  auto near = [&](const Vec3& p) {
    bool bIn = false, bOut = false;
    for (int i = 0; i < 64 && !(bIn && bOut); ++i) {
      const double u = (i + 0.5) / 64, th = std::acos(1 - 2 * u),
                   ph = i * kPi * (3 - std::sqrt(5.0));
      const Vec3 q{p[0] + tol * std::sin(th) * std::cos(ph),
                   p[1] + tol * std::sin(th) * std::sin(ph), p[2] + tol * std::cos(th)};
      (bar.inside(q) ? bIn : bOut) = true;
    }
    return bIn && bOut;
  };
  int nFar = 0;
  for (const Vec3& p : soup.pts) nFar += !near(p);
  EXPECT_EQ(nFar, 0);
  const double area = bar.area();
  const double exact = area * bar.h;
  const double surface =
      2 * area + bar.h * (2 * bar.L + kPi / 2 * std::hypot(bar.L, bar.w / 2) + 2 * bar.w);
  EXPECT_NEAR(r.volume, exact, surface * tol);
}

// Answers false from the first report of phase iStop on.
struct StopIn {
  int iStop;
  bool bStopped = false;
  static bool cb(int iPhase, int, double, double, const char*, int, void* pData) {
    auto& st = *static_cast<StopIn*>(pData);
    if (iPhase == st.iStop) st.bStopped = true;
    return !(st.bStopped && iPhase <= SweptVolumeSimplifier::kPhaseFinalModel);
  }
};

TEST_F(SweepEndToEnd, AStopInPhasesThreeToSixEndsCleanlyAndTheSimplifierRunsAgain) {
  auto spCube = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spPath = svstest::translationPath(2, 0, 0);
  SweptVolumeSimplifier ref;
  const surftest::Soup expected = run(ref, spCube.get(), spPath.get(), 0.05f);
  for (int iPhase = 3; iPhase <= 6; ++iPhase) {
    SCOPED_TRACE(iPhase);
    SweptVolumeSimplifier s;
    ASSERT_TRUE(s.setMaxChordalError(0.05f));
    ASSERT_TRUE(s.addGenerator(spCube.get(), spPath.get()));
    StopIn stop{iPhase};
    ASSERT_TRUE(s.setProgressCB(&StopIn::cb, &stop));
    Gx::SharedPtr<GxNode> spResult;
    GxErrorState::clearError();
    EXPECT_FALSE(s.apply(*spCube, spResult));
    EXPECT_FALSE(spResult);
    EXPECT_TRUE(stop.bStopped);
    EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_ABORTED);
    // Nothing of the run is left.
    EXPECT_EQ(s._vGrid.capacity(), 0u);
    EXPECT_EQ(s._vLowResGrid.capacity(), 0u);
    EXPECT_EQ(s._vClassifyStack.capacity(), 0u);
    EXPECT_FALSE(s._pOutPTM);
    EXPECT_FALSE(s._pRC);
    EXPECT_EQ(s._iCurPhase, -1);
    // And it runs again, to the result a fresh simplifier gives.
    ASSERT_TRUE(s.setProgressCB(nullptr, nullptr));
    ASSERT_TRUE(s.apply(*spCube, spResult)) << GxErrorState::describe();
    const surftest::Soup again = surftest::soupOfNode(spResult.get());
    EXPECT_EQ(again.pts, expected.pts);
    EXPECT_EQ(again.tris, expected.tris);
  }
}

TEST_F(SweepEndToEnd, ASecondRunGivesTheSameResultAndLeavesNoGridBehind) {
  auto spCube = svstest::box({0, 0, 0}, {1, 2, 1});
  auto spPath = svstest::translationPath(0, 0, 2);
  SweptVolumeSimplifier s;
  const surftest::Soup first = run(s, spCube.get(), spPath.get(), 0.05f);
  EXPECT_EQ(s._vGrid.capacity(), 0u);
  EXPECT_FALSE(s._pOutPTM);
  Gx::SharedPtr<GxNode> spResult;
  ASSERT_TRUE(s.apply(*spCube, spResult)) << GxErrorState::describe();
  const surftest::Soup second = surftest::soupOfNode(spResult.get());
  EXPECT_EQ(first.pts, second.pts);
  EXPECT_EQ(first.tris, second.tris);
  expectClosedShell(surftest::checkManifold(second));
}

TEST_F(SweepEndToEnd, AMemoryBudgetTooSmallForTheGridGivesItsErrorAndNoResult) {
  // A short move at a fine tolerance needs a grid of about 1 GB. The budget
  // is set once the set-up is done (by the stage hook, right before the
  // grid is allocated) to 64 MB more than the process then commits, so the
  // grid alone is what it refuses, whatever the set-up committed.
  auto spCube = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spPath = svstest::translationPath(0.2, 0, 0);
  SweptVolumeSimplifier s;
  ASSERT_TRUE(s.addGenerator(spCube.get(), spPath.get()));
  ASSERT_TRUE(s.setMaxChordalError(0.001f));
  s.setStageHook(
      [](int iPhase, SweptVolumeSimplifier&, void*) {
        if (iPhase == SweptVolumeSimplifier::kPhaseSetupSweepPaths)
          g_pInstanceGxPlatform->setMemoryBudget(g_pInstanceGxPlatform->processCommittedMem() +
                                                 (64u << 20));
        return true;
      },
      nullptr);
  Gx::SharedPtr<GxNode> spResult;
  EXPECT_FALSE(s.apply(*spCube, spResult));
  g_pInstanceGxPlatform->setMemoryBudget(0);
  EXPECT_FALSE(spResult);
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_MEMORY) << GxErrorState::describe();
  EXPECT_EQ(s._vGrid.capacity(), 0u);
}

}  // namespace
