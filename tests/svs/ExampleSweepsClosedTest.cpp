// The bundled examples swept along their bundled paths as the command does
// (scan conversion, the default tolerance): the triangulated boundary and
// the final result are each a closed, consistently oriented 2-manifold of
// one shell with positive volume (the edge check is the tests' own,
// SurfaceTestSupport.h), and the result lies within the tolerance of the
// motion both ways as the command's report measures it: posed generator
// surfaces against the result, the result's vertices against the poses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliSupport.h"
#include "MeshReport.h"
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
  float tolerance;  // 0: the simplifier's default
};

const Example kExamples[] = {
    {"gear screw", {"gear.obj"}, "gear-screw.json", 0},
    {"bracket arc", {"bracket.obj"}, "bracket-arc.json", 0},
    {"pin and bracket lift", {"pin.obj", "bracket.obj"}, "pin-bracket-lift.json", 0},
    {"bracket slide", {"bracket.obj"}, "bracket-slide.json", 0},
    {"pin turn", {"pin.obj"}, "pin-turn.json", 0},
    // Finer grids, where the surface passes within a hair of grid points and
    // neighbouring cells have closed both sides of sheets of no thickness.
    {"gear screw, half the tolerance", {"gear.obj"}, "gear-screw.json", 0.005f},
    {"gear screw, a third of the tolerance", {"gear.obj"}, "gear-screw.json", 0.0035f},
};

std::string examplePath(const char* folder, const char* name) {
  return std::string(GXSIMP_SOURCE_DIR) + "/examples/" + folder + "/" + name;
}

class ExampleSweepsClosed : public svstest::SvsTest {};

TEST_F(ExampleSweepsClosed, ResultsAreClosedOutwardSingleShellsWithinTheTolerance) {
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
    if (ex.tolerance > 0) {
      ASSERT_TRUE(s.setMaxChordalError(ex.tolerance));
    }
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

    std::vector<gxcli::GeneratorMotion> gens;
    gxcli::TriangleMesh mesh;
    gxcli::SweepReport report;
    ASSERT_TRUE(gxcli::generatorMotions(s, gens) && gxcli::collectTriangles(*s._pNode, mesh) &&
                gxcli::measureSweep(mesh, gens, s._fChordalTol, report))
        << GxErrorState::describe();
    EXPECT_LE(report.missedMax, s._fChordalTol) << "the swept volume beyond the result";
    EXPECT_LE(report.excessMax, s._fChordalTol) << "the result beyond the motion";
    EXPECT_TRUE(s._cleanUp());
  }
}

}  // namespace
