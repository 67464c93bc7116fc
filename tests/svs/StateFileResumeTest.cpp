// Resuming from the state file: a grid saved after post-processing, loaded
// into a new simplifier and taken through classification, triangulation and
// the final model gives the surface of a run that was never interrupted.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxVertexRecordPool.h"
#include "svs/SvsTestSupport.h"

namespace {

using Gx::SweptVolumeSimplifier;
namespace fs = std::filesystem;

// The strips of a result: vertex indices, primitive starts and coordinates.
struct Surface {
  std::vector<int> indices, starts;
  std::vector<float> coords;
  bool operator==(const Surface&) const = default;
};

Surface surfaceOf(const GxNode* pNode) {
  Surface s;
  EXPECT_TRUE(pNode);
  if (!pNode) return s;
  const GxGroup* pGroup = static_cast<const GxGroup*>(pNode);
  EXPECT_EQ(pGroup->numChildren(), 1u);
  if (pGroup->numChildren() != 1) return s;
  const GxNode* pChild = pGroup->child(0);
  EXPECT_TRUE(pChild->isA(GxTriStripSet::classTypeID()));
  GxTopoMesh* pTM = nullptr;
  EXPECT_TRUE(static_cast<const GxTriStripSet*>(pChild)->getTopoMesh(pTM));
  if (!pTM) return s;
  s.indices.assign(pTM->vtxIndices(), pTM->vtxIndices() + pTM->numVtxIndices());
  s.starts.assign(pTM->primStarts(), pTM->primStarts() + pTM->numPrims() + 1);
  const GxVertexRecordPool* pPool = pTM->vtxRecPool();
  EXPECT_TRUE(pPool);
  if (pPool) s.coords.assign(pPool->vtxCoords(), pPool->vtxCoords() + 3 * pPool->numVtxRecs());
  return s;
}

class StateFileResume : public svstest::SvsTest {
 protected:
  void SetUp() override {
    SvsTest::SetUp();
    _dir = fs::temp_directory_path() / ("gxsimp_resume_" + std::to_string(getpid()));
    fs::create_directories(_dir);
  }
  void TearDown() override {
    fs::remove_all(_dir);
    SvsTest::TearDown();
  }
  // A box swept along a translation, sized for a grid of some 20 points a side.
  void configure(SweptVolumeSimplifier& s, int iLowResLevel) const {
    ASSERT_TRUE(s.addGenerator(spBox.get(), spPath.get())) << GxErrorState::describe();
    ASSERT_TRUE(s.setMaxChordalError(-0.15f));
    ASSERT_TRUE(s.setLowResolutionLevel(iLowResLevel));
  }
  // Runs the stages up to post-processing and saves the grid.
  void saveAfterPostProcessing(const std::string& name, int iLowResLevel) const {
    SweptVolumeSimplifier first;
    configure(first, iLowResLevel);
    ASSERT_TRUE(first._beginNewProgressPhase(SweptVolumeSimplifier::kPhaseNone, {0, 0, 0, 0}));
    ASSERT_TRUE(first._simplifyInitialModel() && first._setupAndTessSweepPaths() &&
                first._createRuledSurfaces() && first._postprocessWorkSpaceGrid())
        << GxErrorState::describe();
    ASSERT_TRUE(first._serialize(name.c_str())) << GxErrorState::describe();
    EXPECT_TRUE(first._cleanUp());
  }

  fs::path _dir;
  Gx::SharedPtr<GxBoxShape> spBox = svstest::box({0, 0, 0}, {1, 2, 3});
  Gx::SharedPtr<Gx::SweepPath> spPath = svstest::translationPath(4, 0, 0);
};

TEST_F(StateFileResume, SaveLoadFinishGivesTheSameSurfaceAsAnUninterruptedRun) {
  const std::string name = (_dir / "grid.svs").string();
  for (int iLevel : {0, 1}) {
    SCOPED_TRACE("low-resolution level " + std::to_string(iLevel));
    // The run never interrupted.
    SweptVolumeSimplifier whole;
    configure(whole, iLevel);
    Gx::SharedPtr<GxNode> spWhole;
    ASSERT_TRUE(whole.apply(*spBox, spWhole)) << GxErrorState::describe();

    saveAfterPostProcessing(name, iLevel);
    if (HasFatalFailure()) return;

    // The grid loaded into a new simplifier (without generators) and finished.
    SweptVolumeSimplifier resumed;
    ASSERT_TRUE(resumed.setLowResolutionLevel(iLevel));
    ASSERT_TRUE(resumed._deserialize(name.c_str())) << GxErrorState::describe();
    ASSERT_TRUE(resumed._classifyWorkSpaceGrid()) << GxErrorState::describe();
    ASSERT_TRUE(resumed._triangulateWorkSpaceGrid()) << GxErrorState::describe();
    ASSERT_TRUE(resumed._postProcessFinalModel()) << GxErrorState::describe();

    const Surface expected = surfaceOf(spWhole.get());
    EXPECT_FALSE(expected.indices.empty());
    EXPECT_TRUE(surfaceOf(resumed._pNode.get()) == expected);
    EXPECT_TRUE(resumed._cleanUp());
  }
}

TEST_F(StateFileResume, AfterAFailedLoadTheLaterStagesRefuseToRun) {
  const std::string name = (_dir / "grid.svs").string();
  saveAfterPostProcessing(name, 0);
  if (HasFatalFailure()) return;
  // The same file without its last record.
  fs::resize_file(name, fs::file_size(name) - 12);

  SweptVolumeSimplifier s;
  EXPECT_FALSE(s._deserialize(name.c_str()));
  // Put the phase where a successful load leaves it, so that only the gate
  // can refuse classification.
  s._iCurPhase = SweptVolumeSimplifier::kPhasePostprocessGrid;
  GxErrorState::clearError();
  EXPECT_FALSE(s._classifyWorkSpaceGrid());
  expectError("SweptVolumeSimplifier", "_classifyWorkSpaceGrid", "_bGridReady", GX_SEV_INTERNAL);
  EXPECT_FALSE(s._pOutPTM);
}

}  // namespace
