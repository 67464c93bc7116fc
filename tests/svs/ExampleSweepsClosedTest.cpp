// The bundled examples (gear, bracket, pin with bracket) swept along their
// bundled paths as the command does (scan conversion, the default
// tolerance): the triangulated boundary and the final result are each a
// closed, consistently oriented 2-manifold of one shell with positive
// volume. The edge check is the tests' own (SurfaceTestSupport.h).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliSupport.h"
#include "SweepSupport.h"
#include "host/scene/GxGroup.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SvsTestSupport.h"
#include "svs/surface/SurfaceTestSupport.h"

namespace {

using Gx::SweptVolumeSimplifier;

struct Example {
  const char* name;
  std::vector<const char*> models;
  const char* path;
};

const Example kExamples[] = {
    {"gear screw", {"gear.obj"}, "gear-screw.json"},
    {"bracket arc", {"bracket.obj"}, "bracket-arc.json"},
    {"pin and bracket lift", {"pin.obj", "bracket.obj"}, "pin-bracket-lift.json"},
};

std::string examplePath(const char* folder, const char* name) {
  return std::string(GXSIMP_SOURCE_DIR) + "/examples/" + folder + "/" + name;
}

class ExampleSweepsClosed : public svstest::SvsTest {};

TEST_F(ExampleSweepsClosed, TriangulationAndResultAreClosedOutwardSingleShells) {
  for (const Example& ex : kExamples) {
    SCOPED_TRACE(ex.name);
    Gx::SharedPtrVec<GxNode> vModels;
    for (const char* m : ex.models) {
      Gx::SharedPtr<GxGroup> sp;
      ASSERT_TRUE(gxcli::loadModel(examplePath("models", m), sp)) << GxErrorState::describe();
      vModels.append(sp.get());
    }
    Gx::SharedPtr<Gx::KeyFrameSweepPath> spPath;
    ASSERT_TRUE(gxcli::loadPath(examplePath("paths", ex.path), spPath)) << GxErrorState::describe();

    SweptVolumeSimplifier s;
    s._setEnableProgCB(false);
    s._setRenderMode(SweptVolumeSimplifier::_cScanConversionMode);
    ASSERT_TRUE(s.addGenerator(vModels, spPath.get())) << GxErrorState::describe();
    s._pNode = new GxGroup();
    ASSERT_TRUE(s._simplifyInitialModel() && s._setupAndTessSweepPaths() &&
                s._createRuledSurfaces() && s._postprocessWorkSpaceGrid() &&
                s._classifyWorkSpaceGrid() && s._triangulateWorkSpaceGrid())
        << GxErrorState::describe();
    const auto cells = surftest::checkManifold(surftest::soupOf(*s._pOutPTM));
    EXPECT_GT(cells.nTris, 0);
    EXPECT_EQ(cells.nBadEdges, 0)
        << "triangulation: every edge used by two triangles in opposite directions";
    EXPECT_EQ(cells.nShells, 1) << "triangulation";
    EXPECT_GT(cells.volume, 0.0) << "triangulation";

    ASSERT_TRUE(s._postProcessFinalModel()) << GxErrorState::describe();
    const auto r = surftest::checkManifold(surftest::soupOfNode(s._pNode.get()));
    EXPECT_GT(r.nTris, 0);
    EXPECT_EQ(r.nBadEdges, 0) << "result: every edge used by two triangles in opposite directions";
    EXPECT_EQ(r.nShells, 1) << "result";
    EXPECT_GT(r.volume, 0.0) << "result";
    EXPECT_TRUE(s._cleanUp());
  }
}

}  // namespace
