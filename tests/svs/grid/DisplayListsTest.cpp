/*
 * Checks how the simplifier turns the generators' end poses and the ruled shapes into display
 * lists, and when it falls back to direct drawing. The fixture fills the simplifier's generator
 * arrays by hand; each test then gives it a current context, runs the preparation and inspects
 * handles, recorded calls or the error. Two tests use an OpenGL context and two a recording one,
 * which needs no device. List handles live in a global manager, so the fixture compares their
 * number before and after every test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/PlatformTestScope.h"
#include "host/render/GxGAPIObjMgr.h"
#include "host/render/RenderTestSupport.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxTriStripSet.h"
#include "svs/grid/RecordingRenderContext.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/SweepPath.h"

namespace {

using Mat4 = GxSquareMatrix<double, 4>;

// Moves along x by 10 t.
class SlidePath : public Gx::SweepPath {
 public:
  using Gx::SweepPath::evaluate;
  int numPoints() const override { return 2; }
  // Gives each parameter its own x offset: t = 0.4 lands at x = 4 and t = 1 at x = 10, so a
  // recorded matrix tells which pose it came from.
  bool evaluate(double t, Mat4& m) const override {
    m = Mat4::translation(10.0 * t, 0, 0);
    return true;
  }
};

class DisplayLists : public PlatformTestScope {
 protected:
  Gx::SweptVolumeSimplifier svs;
  // Declared after svs and so initialised after it; handles are then counted relative to this
  // number, not to zero.
  std::size_t nHandlesBefore = Gx::g_pInstanceGAPIObjMgr->numZRDlistHdls();

  // Generators with the given poses, each with `nShapes` shapes placed by
  // translations along y (shape k by k + 1): boxes, or, for a context without
  // a device, empty strip sets, which draw nothing.
  void addGenerators(const std::vector<std::vector<float>>& poses, int nShapes,
                     bool bBoxes = true) {
    // The arrays filled below run in parallel: entry g of each belongs to generator g, so each
    // pass must append exactly one entry to every array, and _nGen must match their length.
    svs._nGen = int(poses.size());
    for (const auto& p : poses) {
      svs._vspSweepPath.append(new SlidePath);
      Gx::SharedPtrVec<GxShape> shapes;
      GxVec<Mat4> xforms;
      for (int k = 0; k < nShapes; ++k) {
        if (bBoxes)
          shapes.append(new GxBoxShape());
        else
          shapes.append(new GxTriStripSet());
        xforms.append(Mat4::translation(0, k + 1.0, 0));
      }
      svs._vvspActShapes.append(shapes);
      svs._vvActXforms.append(xforms);
      GxVec<float> v;
      for (float t : p) v.append(t);
      svs._vvfTessParams.append(v);
    }
  }
  void TearDown() override {
    // Frees the lists before the base class tears down the platform, so the count that follows
    // catches a handle leaked by any test.
    svs._cleanUpDispLists();
    EXPECT_EQ(Gx::g_pInstanceGAPIObjMgr->numZRDlistHdls(), nHandlesBefore);
    PlatformTestScope::TearDown();
  }
};

TEST_F(DisplayLists, OneListPerGeneratorAndOneForTheRuledShapes) {
  Gx::SharedPtr<GxOGLRenderContext> rc = rendertest::makeContext(64, 64);
  ASSERT_TRUE(rc);
  ASSERT_TRUE(rc->makeCurrent());
  svs._setRC(rc.get());
  addGenerators({{0.0f, 0.5f, 1.0f}, {0.0f}}, 2);
  svs._vspRuledShapes.append(new GxBoxShape());

  ASSERT_TRUE(svs._prepareRenderableGeom());
  EXPECT_TRUE(svs._bUseDspLists) << GxErrorState::describe();
  // Two generators give three slots. The last one stays 0, because the list of the ruled shapes is
  // held in _hDynZRDspList instead.
  ASSERT_EQ(svs._vhZRDspList.length(), 3u);
  for (int g = 0; g < 2; ++g) {
    EXPECT_NE(svs._vhZRDspList[g], 0u);
    EXPECT_TRUE(rc->isDspListDefined(svs._vhZRDspList[g])) << g;
  }
  EXPECT_EQ(svs._vhZRDspList[2], 0u);
  EXPECT_TRUE(rc->isDspListDefined(svs._hDynZRDspList));
  EXPECT_EQ(rc->modelMatrixDepth(), 0);
  EXPECT_GE(svs._xPerfCounters.dPrepareRenderableGeom, 0.0);

  // Preparing again replaces the lists; cleaning up frees every handle.
  const unsigned hOld = svs._vhZRDspList[0];
  ASSERT_TRUE(svs._prepareRenderableGeom());
  EXPECT_FALSE(Gx::g_pInstanceGAPIObjMgr->isZRDlistHdl(hOld));
  EXPECT_FALSE(rc->isDspListDefined(hOld));
  // Two generator lists and the ruled one. A count of 6 would mean the first set was never freed.
  EXPECT_EQ(Gx::g_pInstanceGAPIObjMgr->numZRDlistHdls(), nHandlesBefore + 3);
  ASSERT_TRUE(svs._cleanUpDispLists());
  EXPECT_TRUE(svs._vhZRDspList.isEmpty());
  EXPECT_EQ(svs._hDynZRDspList, 0u);
  EXPECT_EQ(Gx::g_pInstanceGAPIObjMgr->numZRDlistHdls(), nHandlesBefore);

  // Without the end poses only the ruled shapes get a list.
  svs._bDrawEndPoses = false;
  ASSERT_TRUE(svs._prepareRenderableGeom());
  EXPECT_TRUE(svs._bUseDspLists);
  EXPECT_EQ(svs._vhZRDspList[0], 0u);
  EXPECT_EQ(svs._vhZRDspList[1], 0u);
  EXPECT_TRUE(rc->isDspListDefined(svs._hDynZRDspList));
}

TEST_F(DisplayLists, BatchIsDrawnDirectlyWhenListsAreOffOrCannotBeMade) {
  Gx::SharedPtr<GxOGLRenderContext> rc = rendertest::makeContext(64, 64);
  ASSERT_TRUE(rc);
  ASSERT_TRUE(rc->makeCurrent());
  svs._setRC(rc.get());
  addGenerators({{0.0f, 1.0f}}, 1);

  ASSERT_TRUE(rc->setGeomCacheMode(GxRenderContext::eGeomDirect));
  ASSERT_TRUE(svs._prepareRenderableGeom());
  EXPECT_FALSE(svs._bUseDspLists);
  EXPECT_TRUE(svs._vhZRDspList.isEmpty());

  // Nothing to draw: the setting is left alone.
  ASSERT_TRUE(rc->setGeomCacheMode(GxRenderContext::eGeomDisplayLists));
  svs._bDrawEndPoses = false;
  // The direct mode above switched this off, so it is set again; otherwise the check couldn't tell
  // "left alone" from "still off".
  svs._bUseDspLists = true;
  ASSERT_TRUE(svs._prepareRenderableGeom());
  EXPECT_TRUE(svs._bUseDspLists);
  EXPECT_TRUE(svs._vhZRDspList.isEmpty());

  // A context not current here cannot compile: still true, drawn directly.
  svs._bDrawEndPoses = true;
  // From here the context is no longer current. _bUseDspLists is still true at this point, so
  // finding it false afterwards proves that the failed compile caused the fallback.
  ASSERT_TRUE(rc->release());
  EXPECT_TRUE(svs._prepareRenderableGeom());
  EXPECT_FALSE(svs._bUseDspLists);
}

TEST_F(DisplayLists, EndPosesPlaceEachShapeByItsTransformThenThePath) {
  Gx::SharedPtr<RecordingRenderContext> rc(new RecordingRenderContext(64, 64));
  ASSERT_TRUE(rc->makeCurrent());
  svs._setRC(rc.get());
  addGenerators({{0.0f, 0.4f, 1.0f}, {0.0f}}, 2, false);
  ASSERT_TRUE(svs._prepareDispLists()) << GxErrorState::describe();

  // P0 and P1 are the path at t = 0 and t = 1. The middle parameter 0.4 would give x = 4, which
  // must not appear among the matrices.
  const Mat4 P0 = Mat4::translation(0, 0, 0), P1 = Mat4::translation(10, 0, 0);
  const Mat4 T1 = Mat4::translation(0, 1, 0), T2 = Mat4::translation(0, 2, 0);
  // Generator 0 at its first and last pose, generator 1 (one pose) once.
  const std::vector<Mat4> expected = {P0, T1, T2, P1, T1, T2, P0, T1, T2};
  ASSERT_EQ(rc->vMult.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rc->vMult[i], expected[i]) << i;

  // The outer push holds the path's matrix for the whole pose. Each shape pushes again inside it,
  // so the first shape's translation is popped before the second is applied.
  const std::vector<std::string> onePose = {"push", "mult", "push", "mult", "pop",
                                            "push", "mult", "pop",  "pop"};
  std::vector<std::string> calls = {"begin"};
  calls.insert(calls.end(), onePose.begin(), onePose.end());
  calls.insert(calls.end(), onePose.begin(), onePose.end());
  calls.push_back("end");
  calls.push_back("begin");
  calls.insert(calls.end(), onePose.begin(), onePose.end());
  // The last begin and end belong to the ruled shapes: their list is compiled even though there
  // are none, and stays empty.
  calls.insert(calls.end(), {"end", "begin", "end"});
  EXPECT_EQ(rc->vCalls, calls);
  EXPECT_EQ(rc->modelMatrixDepth(), 0);
}

TEST_F(DisplayLists, ListsDefinedBeforeOrUndefinedAfterCompilingAreRefused) {
  struct Case {
    bool bEndPoses;
    int iDefinedAnswer;
    const char* text;
  };
  // iDefinedAnswer fixes what the context replies. With 1 a new handle already counts as defined,
  // so the check before compiling fails; with 0 that check passes and the one after compiling
  // fails. The generators' lists come first, so end poses must be off for the last two cases to
  // reach the ruled list.
  const Case cases[] = {
      {true, 1, "!_pRC->isDspListDefined(phZRDspList[i])"},
      {true, 0, "_pRC->isDspListDefined(phZRDspList[i])"},
      {false, 1, "!_pRC->isDspListDefined(_hDynZRDspList)"},
      {false, 0, "_pRC->isDspListDefined(_hDynZRDspList)"},
  };
  Gx::SharedPtr<RecordingRenderContext> rc(new RecordingRenderContext(64, 64));
  ASSERT_TRUE(rc->makeCurrent());
  svs._setRC(rc.get());
  addGenerators({{0.0f, 1.0f}}, 1, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    svs._bDrawEndPoses = c.bEndPoses;
    rc->iDefinedAnswer = c.iDefinedAnswer;
    // Calls the inner step directly, since _prepareRenderableGeom answers a failed compile with
    // true and direct drawing.
    EXPECT_FALSE(svs._prepareDispLists());
    expectError("SweptVolumeSimplifier", "_prepareDispLists", c.text, 5);
  }
}

}  // namespace
