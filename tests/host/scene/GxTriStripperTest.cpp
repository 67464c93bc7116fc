#include <gtest/gtest.h>

#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/scene/GxSceneTestFixtures.h"
#include "host/scene/mesh/GxLineStripTopoMesh.h"
#include "host/scene/mesh/GxTriStripperEngine.h"

using namespace gxtest;

namespace {

// A grid whose faces are not coplanar.
Gx::SharedPtr<GxPolygonTopoMesh> bumpyGrid(int n) {
  auto m = gridMesh(n);
  // Lift every other vertex so that the faces are not coplanar.
  GxVertexRecordPool::Internals in;
  m->vtxRecPool()->acquireInternals(in);
  for (int v = 0; v < in.nVtxRecs; v += 2) in.pafVtxCoords[3 * v + 2] = 0.5f;
  return m;
}

std::vector<float> coords(const GxTopoMesh& m) {
  const float* p = m.vtxRecPool()->vtxCoords();
  return std::vector<float>(p, p + 3 * m.numVtxRecs());
}

}  // namespace

TEST(GxTriStripperEngine, StripsKeepEveryTriangleAndItsWinding) {
  struct Case {
    const char* name;
    Gx::SharedPtr<GxPolygonTopoMesh> mesh;
  } cases[] = {{"closed cube", cubeMesh()}, {"grid", gridMesh(9)}, {"bumpy grid", bumpyGrid(7)}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    GxTriStripTopoMesh strips;
    GxTriStripperEngine engine;
    ASSERT_TRUE(engine.apply(c.mesh.get(), &strips));
    EXPECT_EQ(strips.vtxRecPool(), c.mesh->vtxRecPool());
    EXPECT_EQ(sortedTriangles(strips), sortedTriangles(*c.mesh));
    // Real strips: fewer indices than a triangle list.
    EXPECT_LT(strips.numVtxIndices(), c.mesh->numVtxIndices());
  }
}

TEST(GxTriStripperEngine, StripsIntoItselfAndKeepsFaceGroups) {
  // Triangles of two face groups given as separate strips of three, as the
  // visibility rebuild makes them.
  auto grid = gridMesh(4);
  GxTriStripTopoMesh m;
  ASSERT_TRUE(m.setVtxRecPool(grid->vtxRecPool()));
  GxVec<int> tris;
  grid->getTriangles(tris);
  const int nTris = int(tris.length() / 3);
  std::vector<int> starts;
  for (int t = 0; t <= nTris; ++t) starts.push_back(3 * t);
  ASSERT_TRUE(m.addPrimitives(0, nTris / 2, starts.data(), tris.data()));
  ASSERT_TRUE(m.addPrimitives(1, nTris - nTris / 2, starts.data(), tris.data() + 3 * (nTris / 2)));
  const auto before = sortedTriangles(m);
  auto trianglesPerGroup = [](const GxTopoMesh& mesh) {
    GxVec<int> c, fg;
    mesh.getTriangles(c, &fg, true);
    return std::vector<int>(fg.begin(), fg.end());
  };
  const auto perGroup = trianglesPerGroup(m);
  GxTriStripperEngine engine;
  ASSERT_TRUE(engine.apply(&m, &m));
  EXPECT_EQ(sortedTriangles(m), before);
  EXPECT_EQ(m.numFaceGroups(), 2);
  // The strips may hold degenerate triangles that join them; the real ones
  // stay in their face group.
  EXPECT_EQ(trianglesPerGroup(m), perGroup);
  EXPECT_LT(m.numPrims(), nTris);
}

TEST(GxTriStripperEngine, RefusesWhatCannotBeStripped) {
  GxTriStripperEngine engine;
  GxLineStripTopoMesh lines;
  GxTriStripTopoMesh strips;
  auto cube = cubeMesh();
  EXPECT_FALSE(engine.apply(nullptr, &strips));
  EXPECT_FALSE(engine.apply(&lines, &strips));
  EXPECT_FALSE(engine.apply(cube.get(), cube.get()));  // target must be a strip mesh
  // An empty source gives an empty target.
  GxPolygonTopoMesh empty;
  EXPECT_TRUE(engine.apply(&empty, &strips));
  EXPECT_EQ(strips.numPrims(), 0);
}

TEST(GxPolygonTopoMesh, StripConversionKeepsWinding) {
  // Strip 0 1 2 3 4: triangles (0,1,2), (2,1,3), (2,3,4), all facing +z;
  // a repeated vertex makes a degenerate triangle that is left out.
  GxTriStripTopoMesh strip;
  const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0};
  const int starts[] = {0, 5};
  ASSERT_TRUE(strip.addPrimitives(0, 1, starts, xyz));
  const int degenerate[] = {0, 1, 1}, s3[] = {0, 3};
  ASSERT_TRUE(strip.addPrimitives(1, 1, s3, degenerate));
  GxPolygonTopoMesh tris;
  ASSERT_TRUE(tris.convertFromTriStrips(strip));
  EXPECT_EQ(tris.uniformPrimSize(), 3);
  EXPECT_EQ(tris.vtxRecPool(), strip.vtxRecPool());
  EXPECT_EQ(tris.numFaceGroups(), 2);
  const std::vector<Tri> expect = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}};
  EXPECT_EQ(sortedTriangles(tris), expect);
  // Every triangle faces +z.
  const float* p = tris.vtxRecPool()->vtxCoords();
  for (const Tri& t : expect) {
    auto at = [&](int v, int a) { return p[3 * v + a]; };
    float nz = (at(t[1], 0) - at(t[0], 0)) * (at(t[2], 1) - at(t[0], 1)) -
               (at(t[1], 1) - at(t[0], 1)) * (at(t[2], 0) - at(t[0], 0));
    EXPECT_GT(nz, 0.0f);
  }
}

TEST(GxPolygonTopoMesh, PreparationForStrippingMovesNoVertex) {
  // The cube with a crease of 35 degrees: each corner meets three faces at
  // right angles, so it splits into three records, one normal per face.
  auto cube = cubeMesh();
  const auto before = coords(*cube);
  const auto triangles = sortedTriangles(*cube);
  ASSERT_TRUE(cube->prepareForStripping(0.61086524f, true));
  GxUInt64 b = 0;
  cube->getBindings(b);
  EXPECT_TRUE(b & GX_GEOMBIND_VTXNORMAL3);
  ASSERT_EQ(cube->numVtxRecs(), 24);
  const auto after = coords(*cube);
  EXPECT_EQ(std::vector<float>(after.begin(), after.begin() + 24), before);
  GxVec<int> c;
  cube->getTriangles(c);
  const float* xyz = cube->vtxRecPool()->vtxCoords();
  const float* n = cube->vtxRecPool()->vtxNormals();
  for (std::size_t i = 0; i < c.length(); i += 3) {
    // The three corners of a face share its normal, which points outwards.
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a) EXPECT_EQ(n[3 * c[i + k] + a], n[3 * c[i] + a]);
    float out = 0;
    for (int a = 0; a < 3; ++a) out += n[3 * c[i] + a] * (xyz[3 * c[i] + a] - 0.5f);
    EXPECT_GT(out, 0.0f);
  }
  // The triangles are the same up to the split records: mapping every record
  // to its position gives the original corners back.
  auto positionKey = [&](int v) {
    return int(xyz[3 * v]) | int(xyz[3 * v + 1]) << 1 | int(xyz[3 * v + 2]) << 2;
  };
  std::vector<Tri> mapped;
  for (std::size_t i = 0; i < c.length(); i += 3)
    mapped.push_back(canonical({positionKey(c[i]), positionKey(c[i + 1]), positionKey(c[i + 2])}));
  std::sort(mapped.begin(), mapped.end());
  EXPECT_EQ(mapped, triangles);
  // A flat grid keeps one record per vertex.
  auto grid = gridMesh(3);
  ASSERT_TRUE(grid->prepareForStripping(0.61086524f, true));
  EXPECT_EQ(grid->numVtxRecs(), 16);
}

TEST(GxPolygonTopoMesh, PreparationDropsDegenerateTrianglesAndAcceptsEmptyMeshes) {
  auto m = triMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 0, 1, 1, 2, 2, 2});
  ASSERT_TRUE(m->prepareForStripping(0.61086524f, false));
  EXPECT_EQ(m->numPrims(), 1);
  EXPECT_EQ(m->numVtxRecs(), 3);
  GxPolygonTopoMesh empty;
  empty.setUniformPrimSize(3);
  EXPECT_TRUE(empty.prepareForStripping(0.61086524f, true));
  EXPECT_FALSE(m->prepareForStripping(std::nanf(""), true));
}
