// The first stage: raw bounds, tolerances and budget, envelopes, merged and
// active shapes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "host/core/PlatformTestScope.h"
#include "host/scene/GxSceneTestFixtures.h"
#include "host/scene/GxVertexShape.h"
#include "svs/SvsTestSupport.h"

namespace {

using Gx::GxSweepPerfCounters;
using Gx::SweptVolumeSimplifier;
using svstest::Box;
using svstest::Mat4;
using svstest::ProgressLog;
using svstest::SvsTest;

// Compares two boxes corner by corner with an absolute slack of 1e-4. The checks do not stop at
// the first mismatch, so one failure prints each axis that is off.
void expectNear(const Box& a, const Box& b) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a.min[i], b.min[i], 1e-4) << "min " << i;
    EXPECT_NEAR(a.max[i], b.max[i], 1e-4) << "max " << i;
  }
}

// The box of a shape's mesh vertices placed by M.
Box placedMeshBox(const GxShape& shape, const Mat4& M) {
  // The box grows only over vertices that a triangle uses, so a record in the pool without a
  // triangle cannot widen it. A shape without a mesh fails the expectation and yields the invalid
  // box instead of dereferencing null.
  GxTopoMesh* pTM = nullptr;
  EXPECT_TRUE(shape.getTopoMesh(pTM));
  Box b = Box::invalid();
  if (!pTM) return b;
  GxVec<int> corners;
  pTM->getTriangles(corners);
  const float* xyz = pTM->vtxRecPool()->vtxCoords();
  const GxSquareMatrix<float, 4> Mf(M);
  for (int c : corners) b.extendBy(Mf.multVecLeft({xyz[3 * c], xyz[3 * c + 1], xyz[3 * c + 2]}));
  return b;
}

// A positive setting is a share of the largest swept extent, a negative one is the tolerance
// itself with its sign dropped. The box measures 100 by 50 by 20, so 0.01 gives 1 and 0.2 gives
// 20, while -0.5 gives 0.5 whatever the size.
TEST_F(SvsTest, ToleranceIsRelativeToTheLargestExtentOrAbsolute) {
  struct Case {
    float fMaxChordalError, fChordalTol;
  } cases[] = {{0.01f, 1.0f}, {-0.5f, 0.5f}, {0.2f, 20.0f}};
  for (const Case& c : cases) {
    SweptVolumeSimplifier s;
    auto spBox = svstest::box({0, 10, 0}, {100, 50, 20});
    auto spPath = svstest::fixedPath();
    ASSERT_TRUE(s.addGenerator(spBox.get(), spPath.get()));
    ASSERT_TRUE(s.setMaxChordalError(c.fMaxChordalError));
    // Set before the run, so that the indeterminate box found afterwards proves that the stage
    // cleared it.
    s._setGridBbox(Box({0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(s._simplifyInitialModel()) << GxErrorState::describe();
    EXPECT_FLOAT_EQ(s._fChordalTol, c.fChordalTol) << c.fMaxChordalError;
    expectNear(s._xRawBbox, Box({-50, -15, -10}, {50, 35, 10}));
    EXPECT_TRUE(s.gridBox().isIndeterminate()) << "a client's grid box is dropped";
    EXPECT_EQ(s._xPerfCounters.nSimplified, 0u);
  }
}

// The budget falls as the tolerance grows: halving 0.01 to 0.005 raises it from 7545 to 31901, a
// bit more than fourfold. The ends must stay defined: a tolerance of zero saturates at INT_MAX,
// and NaN gives 0 rather than an undefined conversion to int.
TEST(SweptVolumeSimplifier, PolygonBudgetOfARelativeTolerance) {
  struct Case {
    float r;
    int nTarget;
  } cases[] = {{0.01f, 7545}, {0.005f, 31901}, {0.3f, 6},
               {1.0f, 0},     {0.0f, INT_MAX}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases)
    EXPECT_EQ(SweptVolumeSimplifier::_polygonBudget(c.r), c.nTarget) << c.r;
}

TEST_F(SvsTest, MovingComplexGeneratorsQualifyForAnEnvelope) {
  // A unit cube: area 6, box area 6, 12 polygons.
  auto spCube = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spMoving = svstest::translationPath(5, 0, 0);
  auto spFixed = svstest::fixedPath();
  // Either criterion is enough, so the rows switch one off to test the other. A budget of INT_MAX
  // / 2 can still be doubled without overflow and is never exceeded by 12 polygons; an area factor
  // of 1e6 is out of reach for the cube.
  struct Case {
    const char* what;
    bool bEnvelope, bMoving;
    // Scales the area of the box before the comparison: 0.99 * 6 = 5.94 lies below the cube's area
    // of 6 and qualifies, 1.01 * 6 = 6.06 does not.
    float fEnvTol;
    // The comparison with twice the budget is strict: 12 polygons exceed 2 * 5 = 10 but not 2 * 6
    // = 12. In the last two rows a budget and a factor of 0 would both let the cube pass, so only
    // the fixed path or the switch can refuse it.
    int nTarget;
    bool bQualifies;
  } cases[] = {
      {"area above the box's share", true, true, 0.99f, INT_MAX / 2, true},
      {"area below the box's share", true, true, 1.01f, INT_MAX / 2, false},
      {"more than twice the budget", true, true, 1e6f, 5, true},
      {"exactly twice the budget", true, true, 1e6f, 6, false},
      {"a fixed path never", true, false, 0.0f, 0, false},
      {"envelopes switched off", false, true, 0.0f, 0, false},
  };
  for (const Case& c : cases) {
    SweptVolumeSimplifier s;
    ASSERT_TRUE(s.addGenerator(spCube.get(), c.bMoving ? spMoving.get() : spFixed.get()));
    s._setGenEnvelope(c.bEnvelope);
    s._setEnvTol(c.fEnvTol);
    EXPECT_EQ(s._qualifiesForEnvelope(0, c.nTarget), c.bQualifies) << c.what;
  }
}

// Follows a qualifying generator through the nested run when that run succeeds but yields nothing
// usable. This is no error: the stage goes on with the user's shape as if no envelope had been
// tried.
TEST_F(SvsTest, AnEnvelopeRunForwardsItsProgressAndAResultWithoutShapeIsNotUsed) {
  auto spCube = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spPath = svstest::translationPath(5, 0, 0);
  SweptVolumeSimplifier s;
  ASSERT_TRUE(s.addGenerator(spCube.get(), spPath.get()));
  s._setEnvTol(0.0f);  // any area qualifies
  ProgressLog log;
  ASSERT_TRUE(s.setProgressCB(&ProgressLog::cb, &log));
  ASSERT_TRUE(s._simplifyInitialModel()) << GxErrorState::describe();

  // The envelope run's 100 percent arrived in this run's phase 0.
  EXPECT_EQ(s._vnCountCurPhase[0], 100);
  // Expected and done counts agree at 100, so the phase can be left without a mismatch being
  // reported.
  EXPECT_EQ(s._viCountCurPhase[0], 100);
  ASSERT_GE(log.reports.size(), 2u);
  for (const auto& r : log.reports) EXPECT_EQ(r.iPhase, 0);
  EXPECT_EQ(log.reports.front().iPercent, 0);
  // Phase 0 covers 0 to 10 percent of the whole run, so the nested run's 100 percent shows up as
  // 10 here.
  EXPECT_EQ(log.reports.back().iPercent, 10);
  // The run gave no vertex shape: the generator keeps its own shape, and the
  // tolerance is not halved.
  EXPECT_EQ(s._xPerfCounters.nSimplified, 0u);
  EXPECT_TRUE(s._vvspMrgShapes[0].isEmpty());
  ASSERT_EQ(s._vvspActShapes[0].length(), 1u);
  EXPECT_EQ(s._vvspActShapes[0][0].get(), spCube.get());
  // The unit cube moves 5 along x and so sweeps from -0.5 to 5.5, an extent of 6. A used envelope
  // would have left half of this value, 0.03.
  EXPECT_FLOAT_EQ(s._fChordalTol, 0.06f) << "0.01 of the swept extent 6";
  EXPECT_EQ(spCube->refCount(), 3) << "test, user, active shape; the envelope run let go";
}

// The envelope must have at most half the generator's polygons, with equality accepted: 2 * 5000 =
// 10000 passes, 2 * 6000 = 12000 does not. An unusable result is turned down in the same way,
// without an error.
TEST_F(SvsTest, AnEnvelopeIsUsedOnlyWhenItHalvesThePolygons) {
  struct Case {
    const char* what;
    int nEnvelopeTris;  // 0: the result's first child is a group
    bool bNullResult, bUsed;
  } cases[] = {
      {"10 000 to 6 000", 6000, false, false},
      {"10 000 to 5 000", 5000, false, true},
      {"first child not a vertex shape", 0, false, false},
      {"no result", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SweptVolumeSimplifier s;
    // The generator is set up by hand with just the count, the polygon number and the merged list
    // that the decision needs, so no geometry of 10000 polygons has to be built.
    s._nGen = 1;
    ASSERT_TRUE(s._vnGenPolys.append(10000));
    ASSERT_TRUE(s._vvspMrgShapes.setLength(1));
    Gx::SharedPtr<GxGroup> spResult(new GxGroup());
    Gx::SharedPtr<GxNode> spFirst;
    if (c.nEnvelopeTris)
      spFirst = svstest::stripShape(c.nEnvelopeTris).get();
    else
      spFirst = new GxGroup();
    ASSERT_TRUE(spResult->addChild(spFirst.get()));
    // Starts as true, so that the rows expecting false show that the call writes the flag itself.
    bool bUsed = true;
    ASSERT_TRUE(s._useEnvelope(0, c.bNullResult ? nullptr : spResult.get(), bUsed));
    EXPECT_EQ(bUsed, c.bUsed);
    EXPECT_EQ(s._xPerfCounters.nSimplified, c.bUsed ? 1u : 0u);
    ASSERT_EQ(s._vvspMrgShapes[0].length(), c.bUsed ? 1u : 0u);
    if (c.bUsed) {
      // The merged list refers to the very node in the result; the shape is not copied.
      EXPECT_EQ(s._vvspMrgShapes[0][0].get(), spFirst.get());
    }
    // The user's count stays, so that a second run decides alike.
    EXPECT_EQ(s._vnGenPolys[0], 10000);
  }
}

// Merging applies to mesh shapes only and moves their placement into the vertices. An area factor
// of 0 would let the generator qualify for an envelope if it moved, so the fixed path alone keeps
// it out.
TEST_F(SvsTest, AFixedGeneratorIsMergedNeverEnveloped) {
  // Two placed boxes and a placed polyline in one generator.
  const Mat4 mA = Mat4::translation(10, 0, 0), mL = Mat4::translation(0, 0, 3);
  auto spA = svstest::box({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(spA->appendAttribute(new GxXform(mA)));
  auto spB = svstest::box({0, 0, 0}, {2, 2, 2});
  auto spLine = svstest::polyline({0, 0, 0, 1, 1, 1});
  ASSERT_TRUE(spLine->appendAttribute(new GxXform(mL)));
  auto spNode = svstest::group({spA.get(), spB.get(), spLine.get()});
  auto spPath = svstest::fixedPath();
  SweptVolumeSimplifier s;
  // The user transform acts after the shape's own, as in mA * U. Box A thus ends up centred on
  // (10, 5, 0), box B on (0, 5, 0).
  const Mat4 U = Mat4::translation(0, 5, 0);
  ASSERT_TRUE(s.addGenerator(spNode.get(), spPath.get(), U));
  s._setEnvTol(0.0f);
  ASSERT_TRUE(s._simplifyInitialModel()) << GxErrorState::describe();

  EXPECT_EQ(s._xPerfCounters.nSimplified, 0u);
  EXPECT_EQ(s._xPerfCounters.nMerged, 1u);
  // The polyline stays as it is, then the merge set of both boxes.
  const auto& vAct = s._vvspActShapes[0];
  const auto& vXf = s._vvActXforms[0];
  ASSERT_EQ(vAct.length(), 2u);
  ASSERT_EQ(vXf.length(), 2u);
  EXPECT_EQ(vAct[0].get(), spLine.get());
  EXPECT_EQ(vXf[0], mL * U) << "an unmerged shape keeps its own transform";
  ASSERT_TRUE(vAct[1]->isA(GxTriStripSet::classTypeID()));
  // The vertices already contain mA * U and U. Any other transform here would place the boxes
  // twice.
  EXPECT_TRUE(vXf[1].isIdentity());
  GxTopoMesh* pSet = nullptr;
  ASSERT_TRUE(vAct[1]->getTopoMesh(pSet));
  // Two boxes of 12 triangles each.
  EXPECT_EQ(pSet->numAtoms(), 24);
  EXPECT_EQ(pSet->numVtxRecs(), 16) << "the boxes' corners, each taken once";
  // The set's vertices are where the boxes are in the generator's frame.
  expectNear(placedMeshBox(*vAct[1], vXf[1]), Box({-1, 4, -1}, {10.5f, 6, 1}));
  // Without merging, the user's shapes are the active ones.
  SweptVolumeSimplifier t;
  ASSERT_TRUE(t.addGenerator(spNode.get(), spPath.get(), U));
  // With merging off the list keeps the order of the group, so entry 0 is box A with its own
  // transform followed by the user's.
  t._bMergeShapes = false;
  ASSERT_TRUE(t._simplifyInitialModel());
  EXPECT_EQ(t._vvspActShapes[0].length(), 3u);
  EXPECT_EQ(t._vvActXforms[0][0], mA * U);
}

// With a single shape there is nothing to merge: the merged list stays empty and the active entry
// is the user's own object. The group's transform is not lost, it goes into the active transform.
TEST_F(SvsTest, AGeneratorWithOneShapeKeepsItsUserShape) {
  const Mat4 mA = Mat4::translation(1, 2, 3);
  auto spA = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spNode = svstest::group({spA.get()}, &mA);
  auto spPath = svstest::fixedPath();
  SweptVolumeSimplifier s;
  ASSERT_TRUE(s.addGenerator(spNode.get(), spPath.get()));
  ASSERT_TRUE(s._simplifyInitialModel());
  EXPECT_TRUE(s._vvspMrgShapes[0].isEmpty());
  ASSERT_EQ(s._vvspActShapes[0].length(), 1u);
  EXPECT_EQ(s._vvspActShapes[0][0].get(), spA.get());
  EXPECT_EQ(s._vvActXforms[0][0], mA);
}

TEST_F(SvsTest, LargeMeshesStayUnmergedAndMergeSetsCloseAtTheLimit) {
  // Two meshes of about 9 MB fill one set past 16 MiB; a mesh above 16 MiB
  // stays as it is; a small box opens the next set.
  auto gridShape = [](int n, const Mat4& M) {
    Gx::SharedPtr<GxTriStripSet> sp(new GxTriStripSet());
    GxTopoMesh* pTM = nullptr;
    EXPECT_TRUE(sp->getTopoMesh(pTM));
    // One strip per row of quads.
    std::vector<float> xyz;
    // Holds n + 1 offsets for n strips: strip y runs from starts[y] up to starts[y + 1], so the
    // leading 0 and the final end offset are both needed.
    std::vector<int> starts{0};
    for (int y = 0; y < n; ++y) {
      // Each column gives a vertex on the lower and one on the upper edge of the row, so a strip
      // has 2 * (n + 1) vertices and 2 * n triangles.
      for (int x = 0; x <= n; ++x)
        for (int k = 0; k < 2; ++k) xyz.insert(xyz.end(), {float(x), float(y + k), 0.0f});
      starts.push_back(int(xyz.size() / 3));
    }
    EXPECT_TRUE(pTM->addPrimitives(0, n, starts.data(), xyz.data()));
    EXPECT_TRUE(sp->appendAttribute(new GxXform(M)));
    return sp;
  };
  const int n = 530;
  const Mat4 mBig = Mat4::translation(0, 0, 100);
  auto spA = gridShape(n, Mat4());
  auto spB = gridShape(n, Mat4::translation(0, 0, 1));
  auto spBig = gridShape(760, mBig);
  auto spSmall = svstest::box({0, 0, 0}, {1, 1, 1});
  GxTopoMesh* pTM = nullptr;
  spA->getTopoMesh(pTM);
  // The limit is 16 MiB plus one byte. These two checks make sure that the chosen grid sizes
  // really lie on either side of it; otherwise the test would pass or fail for the wrong reason.
  ASSERT_LT(pTM->_memSize(), 0x1000001u);
  spBig->getTopoMesh(pTM);
  ASSERT_GE(pTM->_memSize(), 0x1000001u);

  auto spNode = svstest::group({spA.get(), spB.get(), spBig.get(), spSmall.get()});
  auto spPath = svstest::fixedPath();
  SweptVolumeSimplifier s;
  ASSERT_TRUE(s.addGenerator(spNode.get(), spPath.get()));
  ASSERT_TRUE(s._simplifyInitialModel()) << GxErrorState::describe();
  const auto& vAct = s._vvspActShapes[0];
  // A set enters the list when it closes. The first two meshes fill theirs before the big mesh is
  // reached, so it comes first; the set with the small box is closed last.
  ASSERT_EQ(vAct.length(), 3u);
  EXPECT_NE(vAct[0].get(), spA.get());
  EXPECT_EQ(vAct[1].get(), spBig.get());
  EXPECT_EQ(s._vvActXforms[0][1], mBig);
  GxInt64 nVtx = 0, nPolys0 = 0, nPolys2 = 0;
  vAct[0]->numVertices(nVtx, nPolys0);
  vAct[2]->numVertices(nVtx, nPolys2);
  // Each grid has 530 rows of 2 * 530 triangles, 561800 in all, and the set holds both grids,
  // 1123600.
  EXPECT_EQ(nPolys0, 2 * 2 * n * n);
  EXPECT_EQ(nPolys2, 12);
  for (int i : {0, 2}) {
    GxTopoMesh* pSet = nullptr;
    ASSERT_TRUE(vAct[i]->getTopoMesh(pSet));
    // Taking the write lock succeeds only if the merge has given it back; it is released again at
    // once.
    ASSERT_TRUE(pSet->lockWrite(true)) << "closed sets are unlocked";
    pSet->lockWrite(false);
  }
}

TEST_F(SvsTest, SweptBoxCoversEveryGeneratorAlongItsPath) {
  SweptVolumeSimplifier s;
  Box box;
  // Without generators there are no bounds to give: the call fails and leaves the caller's box
  // indeterminate.
  EXPECT_FALSE(s.getSweptBBox(box));
  expectError("SweptVolumeSimplifier", "_ensureRawSweepBbox", "pBBox", 5);
  EXPECT_TRUE(box.isIndeterminate());

  auto spA = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spB = svstest::box({0, 0, 0}, {2, 2, 2});
  Gx::SharedPtr<GxGroup> spEmpty(new GxGroup());
  auto spFixed = svstest::fixedPath();
  auto spMoving = svstest::translationPath(10, 0, 0);
  ASSERT_TRUE(s.addGenerator(spA.get(), spFixed.get()));
  ASSERT_TRUE(s.addGenerator(spB.get(), spMoving.get()));
  ASSERT_TRUE(s.addGenerator(spEmpty.get(), spMoving.get()));  // sweeps nothing
  ASSERT_TRUE(s.getSweptBBox(box)) << GxErrorState::describe();
  // The fixed cube covers -0.5 to 0.5. The moving one spans -1 to 1 and travels 10 along x, which
  // alone sets the union to -1 to 11.
  expectNear(box, Box({-1, -1, -1}, {11, 1, 1}));
  EXPECT_EQ(s._xRawBbox, box);

  // Known bounds are not recomputed; getSweptBBox always recomputes.
  s._xRawBbox = Box({0, 0, 0}, {1, 1, 1});
  EXPECT_TRUE(s._ensureRawSweepBbox());
  EXPECT_EQ(s._xRawBbox, Box({0, 0, 0}, {1, 1, 1}));
  ASSERT_TRUE(s.getSweptBBox(box));
  expectNear(box, Box({-1, -1, -1}, {11, 1, 1}));
}

// The bounds are checked before the tolerance, so an empty group fails on its box. A single point
// has a valid box of extent 0, and 0.01 * 0 is not above 0; NaN fails the same comparison.
TEST_F(SvsTest, NoUsableToleranceStopsTheStage) {
  struct Case {
    const char* what;
    float fMaxChordalError;
    bool bEmptyNode, bPointNode;
    const char* text;
  } cases[] = {
      {"NaN setting", std::numeric_limits<float>::quiet_NaN(), false, false, "_fChordalTol > 0"},
      {"relative to a box of no extent", 0.01f, false, true, "_fChordalTol > 0"},
      {"nothing to sweep", 0.01f, true, false, "_xRawBbox.isValid()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gx::SharedPtr<GxNode> spNode;
    if (c.bEmptyNode)
      spNode = new GxGroup();
    else if (c.bPointNode)
      spNode = svstest::pointSet({1, 2, 3}).get();
    else
      spNode = svstest::box({0, 0, 0}, {1, 1, 1}).get();
    auto spPath = svstest::fixedPath();
    SweptVolumeSimplifier s;
    ASSERT_TRUE(s.addGenerator(spNode.get(), spPath.get()));
    ASSERT_TRUE(s.setMaxChordalError(c.fMaxChordalError));
    // Cleared so that the error checked below can only come from the stage.
    GxErrorState::clearError();
    EXPECT_FALSE(s._simplifyInitialModel());
    expectError("SweptVolumeSimplifier", "_simplifyInitialModel", c.text, 5);
  }
}

// The nested simplifier is allocated even though the fixed path rules out an envelope, so running
// out of memory there fails the whole run. The failure must leave no result, no memory and no
// extra reference behind.
TEST_F(SvsTest, NoMemoryForTheEnvelopeSimplifierFailsTheRun) {
  auto spCube = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spPath = svstest::fixedPath();
  SweptVolumeSimplifier s;
  ASSERT_TRUE(s.addGenerator(spCube.get(), spPath.get()));
  // Taken once the generator is in place, so that the comparison at the end covers the failed run
  // alone.
  const std::int64_t before = accountedSinceStart();
  allowOnly(256);  // the merged-shape list fits, a simplifier does not
  GxNode* pResult = nullptr;
  EXPECT_FALSE(s._apply(*spCube, pResult));
  // The limit is lifted before the checks, which may need memory themselves.
  g_pInstanceGxPlatform->setAllocationLimit(0);
  expectError("SweptVolumeSimplifier", "_simplifyInitialModel",
              "Allocation failed: pSimp = new SweptVolumeSimplifier()", 20);
  EXPECT_EQ(pResult, nullptr);
  EXPECT_EQ(accountedSinceStart(), before);
  // The test and the generator list hold the cube; a third reference would mean that the active
  // list was not emptied.
  EXPECT_EQ(spCube->refCount(), 2);
}

}  // namespace
