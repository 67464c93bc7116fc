#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/core/PlatformTestScope.h"
#include "host/render/GxRenderContext.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxGroup.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/setup/SweepTessellation.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"
#include "support/ChordCheck.h"
#include "support/RigidMotion.h"

namespace {

using rigid_motion::Mat4;
using rigid_motion::Vec3;
using MatF = GxSquareMatrix<float, 4>;

Mat4 rotateZ(double angle) { return rigid_motion::screw({0, 0, 1}, angle, {}, 0.0, 1.0); }

Gx::SharedPtr<Gx::SweepPath> keyFramePath(std::initializer_list<Mat4> frames) {
  auto* p = new Gx::KeyFrameSweepPath;
  GxVec<MatF> v;
  for (const Mat4& m : frames) v.append(MatF(m));
  EXPECT_TRUE(p->setKeyFrames(v));
  return Gx::SharedPtr<Gx::SweepPath>(p);
}

class SetupStage : public PlatformTestScope {
 protected:
  Gx::SweptVolumeSimplifier svs;
  GxBox3<float> generatorBox;  // the shape placed by its active transform

  // One generator as the first stage leaves it: a box shape with its active
  // transform T, its path, the raw bounds and a chordal tolerance of 1% of
  // the largest raw extent; phase 0 running.
  void oneGenerator(const Gx::SharedPtr<Gx::SweepPath>& path, const Mat4& T) {
    Gx::SharedPtr<GxBoxShape> box(new GxBoxShape({0, 0, 0}, {1, 2, 3}));
    GxBox3<float> b;
    box->bBox(b);
    generatorBox = b.transformed(MatF(T));
    svs._nGen = 1;
    svs._vspSweepPath.append(path);
    Gx::SharedPtrVec<GxShape> shapes;
    shapes.append(box.get());
    svs._vvspActShapes.append(shapes);
    GxVec<Mat4> xforms;
    xforms.append(T);
    svs._vvActXforms.append(xforms);
    ASSERT_TRUE(path->getExtents(generatorBox, svs._xRawBbox));
    const GxFixedVec<float, 3> e = svs._xRawBbox.size();
    svs._fChordalTol = 0.01f * std::max({e[0], e[1], e[2]});
    svs._iCurPhase = 0;
    g_pInstanceGxPlatform->setNProcOverride(3);
  }
  std::vector<float> poses() const {
    return std::vector<float>(svs._vvfTessParams[0].begin(), svs._vvfTessParams[0].end());
  }
};

TEST_F(SetupStage, MovingGeneratorGetsPosesGridCameraNodeAndContext) {
  // A quarter turn about z of a box held 10 units from the axis by its
  // active transform.
  oneGenerator(keyFramePath({Mat4(), rotateZ(M_PI / 2)}), Mat4::translation(10, 0, 0));
  ASSERT_TRUE(svs._setupAndTessSweepPaths()) << GxErrorState::describe();

  const std::vector<float> p = poses();
  ASSERT_GT(p.size(), 2u);
  EXPECT_EQ(p.front(), 0.0f);
  EXPECT_EQ(p.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  EXPECT_EQ(svs._numTessPoints(0), int(p.size()));
  EXPECT_EQ(svs._xPerfCounters.nTessPoints, p.size());

  EXPECT_FLOAT_EQ(svs._fGridTol, 0.75f * svs._fChordalTol);
  EXPECT_FLOAT_EQ(svs._fPathTol, 0.25f * svs._fChordalTol);
  // A right-angled crease, cut by up to spacing / sqrt(2), stays within the grid's share.
  EXPECT_FLOAT_EQ(svs._fGridGauge, svs._fGridTol * std::sqrt(2.0f));

  // The chords follow the shape where its transform puts it, far from the axis.
  const double worst =
      gxtest::worstChordDeviation([](double t) { return rotateZ(t * M_PI / 2); }, generatorBox, p);
  EXPECT_LE(worst, svs._fPathTol * (1.0 + 1e-3));

  // The grid covers the raw box with a spacing of margin.
  const GxBox3<float> grid = svs.gridBox();
  for (int a = 0; a < 3; ++a) {
    EXPECT_FLOAT_EQ(grid.min[a], svs._xRawBbox.min[a] - svs._fGridGauge);
    EXPECT_GE(grid.max[a], svs._xRawBbox.max[a] + svs._fGridGauge * 0.999f);
    EXPECT_NEAR(grid.max[a] - grid.min[a], (svs.gridSize()[a] - 1) * svs._fGridGauge, 1e-3);
  }

  ASSERT_TRUE(svs._pNode);
  EXPECT_TRUE(svs._pNode->isA(GxGroup::classTypeID()));
  EXPECT_EQ(svs._pNode->numChildren(), 0u);
  EXPECT_TRUE(svs._pCamera);
  EXPECT_EQ(svs._xThreadPool.numPoolThreads(), 3u);
  EXPECT_FALSE(svs._vvPreTessTbls.isEmpty());

  ASSERT_NE(svs._RC(), nullptr);
  const int fMax = std::max({svs.gridSize()[0], svs.gridSize()[1], svs.gridSize()[2]});
  EXPECT_EQ(svs._w, svs._cxBlk * fMax);
  EXPECT_EQ(svs._xPerfCounters.uRendWidth, svs._w);
  EXPECT_EQ(svs._iCurPhase, 1);
  EXPECT_GT(svs._xPerfCounters.dSetupAndTessSweepPaths, 0.0);
}

TEST_F(SetupStage, FixedGeneratorGivesTheWholeToleranceToTheGrid) {
  oneGenerator(Gx::SharedPtr<Gx::SweepPath>(new Gx::SweepPath), Mat4());
  ASSERT_TRUE(svs._setupAndTessSweepPaths()) << GxErrorState::describe();
  EXPECT_EQ(poses(), (std::vector<float>{0.0f}));
  EXPECT_EQ(svs._fGridTol, svs._fChordalTol);
  EXPECT_EQ(svs._fPathTol, 0.0f);
  EXPECT_FLOAT_EQ(svs._fGridGauge, svs._fChordalTol * std::sqrt(2.0f));
}

TEST_F(SetupStage, RefusesMismatchedGeneratorsAndStopsWhenTheClientAsks) {
  oneGenerator(Gx::SharedPtr<Gx::SweepPath>(new Gx::SweepPath), Mat4());
  svs._vvspActShapes.append(Gx::SharedPtrVec<GxShape>());
  EXPECT_FALSE(svs._setupAndTessSweepPaths());
  expectError("SweptVolumeSimplifier", "_setupAndTessSweepPaths", "nGen == _vvspActShapes.length()",
              5);

  Gx::SweptVolumeSimplifier stopped;
  stopped.setProgressCB([](int, int, double, double, const char*, int, void*) { return false; },
                        nullptr);
  stopped._iCurPhase = 0;
  EXPECT_FALSE(stopped._setupAndTessSweepPaths());
  EXPECT_EQ(GxErrorState::lastError().severity, 103);
  EXPECT_FALSE(stopped._pNode);
  EXPECT_EQ(stopped._RC(), nullptr);
}

}  // namespace
