#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/core/PlatformTestScope.h"
#include "host/scene/GxSceneTestFixtures.h"
#include "host/scene/mesh/GxLineStripTopoMesh.h"
#include "host/scene/mesh/GxPointTopoMesh.h"

using namespace gxtest;

namespace {

struct TopoSummary {
  int nHEdges = 0, nBorder = 0;
  bool consistent = true;  // opposites are mutual and run the other way
};

TopoSummary topology(const GxTopoMesh& m) {
  TopoSummary s;
  EXPECT_TRUE(m.ensureTopology());
  GxTopoMesh::Internals in;
  m.acquireInternals(in);
  s.nHEdges = in.nHEdges;
  auto endOf = [&](int h) {
    // The next half-edge of h's face.
    int f = 0;
    while (in.paiPrimFirstHEdge[f + 1] <= h) ++f;
    int next = h + 1 < in.paiPrimFirstHEdge[f + 1] ? h + 1 : in.paiPrimFirstHEdge[f];
    return in.paiHEdgeVtx[next];
  };
  for (int h = 0; h < in.nHEdges; ++h) {
    int o = in.paiOppHEdges[h];
    if (o < 0) {
      ++s.nBorder;
      continue;
    }
    if (in.paiOppHEdges[o] != h || in.paiHEdgeVtx[o] != endOf(h) || endOf(o) != in.paiHEdgeVtx[h])
      s.consistent = false;
  }
  m.releaseInternals(in);
  return s;
}

}  // namespace

TEST(GxTopoMeshTopology, OppositeHalfEdgesOnSmallFixtures) {
  struct Case {
    const char* name;
    Gx::SharedPtr<GxPolygonTopoMesh> mesh;
    int nHEdges, nBorder;
  };
  const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  // Three triangles on one edge (0-2) make it non-manifold: all its half-edges
  // are borders.
  const std::vector<float> fan = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1};
  Case cases[] = {
      {"closed cube", cubeMesh(), 36, 0},
      {"one triangle", triMesh(quad, {0, 1, 2}), 3, 3},
      {"two triangles sharing an edge", triMesh(quad, {0, 1, 2, 0, 2, 3}), 6, 4},
      {"two triangles, one flipped", triMesh(quad, {0, 1, 2, 0, 3, 2}), 6, 6},
      {"non-manifold edge", triMesh(fan, {0, 1, 2, 0, 2, 3, 2, 0, 4}), 9, 9},
      {"degenerate triangle", triMesh(quad, {0, 1, 2, 0, 2, 2}), 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TopoSummary s = topology(*c.mesh);
    EXPECT_EQ(s.nHEdges, c.nHEdges);
    EXPECT_EQ(s.nBorder, c.nBorder);
    EXPECT_TRUE(s.consistent);
  }
}

TEST(GxTopoMeshTopology, SharedEdgePairsTheTwoHalfEdges) {
  auto m = triMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
  ASSERT_TRUE(m->ensureTopology());
  GxTopoMesh::Internals in;
  m->acquireInternals(in);
  // Half-edge 2 runs 2 -> 0 in the first triangle, half-edge 3 runs 0 -> 2.
  EXPECT_EQ(in.paiOppHEdges[2], 3);
  EXPECT_EQ(in.paiOppHEdges[3], 2);
  EXPECT_EQ(in.paiHEdgeVtx, in.paiVtxIndices);
  m->releaseInternals(in);
  // Changing the primitives drops the topology; it is rebuilt on request.
  const int more[] = {1, 2, 3};
  const int starts[] = {0, 3};
  ASSERT_TRUE(m->addPrimitives(0, 1, starts, more));
  EXPECT_FALSE(m->hasTopology());
  EXPECT_EQ(topology(*m).nHEdges, 9);
}

TEST(GxTopoMeshTopology, StripMeshNumbersTrianglesInAtomOrder) {
  // One strip 0 1 2 3 over a square: triangles (0,1,2) and (2,1,3) share 1-2.
  GxTriStripTopoMesh m;
  const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const int starts[] = {0, 4};
  ASSERT_TRUE(m.addPrimitives(0, 1, starts, xyz));
  TopoSummary s = topology(m);
  EXPECT_EQ(s.nHEdges, 6);
  EXPECT_EQ(s.nBorder, 4);
  EXPECT_TRUE(s.consistent);
  // Lines and points have no faces: topology succeeds with no half-edges.
  GxLineStripTopoMesh lines;
  ASSERT_TRUE(lines.addPrimitives(0, 1, starts, xyz));
  EXPECT_EQ(topology(lines).nHEdges, 0);
}

namespace {

// The pairing rule applied literally: an edge pairs its half-edges when
// exactly two half-edges of faces without a repeated corner lie on it, one
// each way.
std::vector<int> referencePairing(const std::vector<int>& corners, const std::vector<int>& starts) {
  struct HE {
    int h, a, b;
  };
  std::vector<HE> hes;
  for (std::size_t f = 0; f + 1 < starts.size(); ++f) {
    const int s = starts[f], e = starts[f + 1];
    bool bRepeat = e - s < 3;
    for (int i = s; i < e; ++i)
      for (int j = i + 1; j < e; ++j) bRepeat = bRepeat || corners[i] == corners[j];
    if (bRepeat) continue;
    for (int h = s; h < e; ++h) hes.push_back({h, corners[h], corners[h + 1 < e ? h + 1 : s]});
  }
  std::vector<int> opp(corners.size(), -1);
  for (const HE& x : hes) {
    std::vector<const HE*> on;
    for (const HE& y : hes)
      if ((y.a == x.a && y.b == x.b) || (y.a == x.b && y.b == x.a)) on.push_back(&y);
    if (on.size() != 2) continue;
    const HE* other = on[0]->h == x.h ? on[1] : on[0];
    if (other->a == x.b) opp[x.h] = other->h;
  }
  return opp;
}

}  // namespace

TEST(GxTopoMeshTopology, PairingMatchesTheRuleOnTangledMeshes) {
  // Random polygons over few vertices give edges with one to many
  // half-edges, both ways or one way, repeated corners and polygons of more
  // than 16 corners; a hub vertex on many edges and vertex numbers spread
  // over a large pool reach the other ways of ordering the edges.
  struct Case {
    const char* name;
    int nRecs, nPolys, minSize, maxSize;
    std::vector<int> vertices;  // the corners are drawn from these
    bool bHub;                  // every polygon's first corner is vertex 0
  };
  std::vector<int> ten(10), sixty(60), twoHundred(200), spread(40);
  std::iota(ten.begin(), ten.end(), 0);
  std::iota(sixty.begin(), sixty.end(), 0);
  std::iota(twoHundred.begin(), twoHundred.end(), 0);
  for (int i = 0; i < 40; ++i) spread[i] = 4999 * i;
  const Case cases[] = {
      {"triangles over ten vertices", 10, 30, 3, 3, ten, false},
      {"triangles over sixty vertices", 60, 300, 3, 3, sixty, false},
      {"polygons of 3 to 24 corners", 60, 120, 3, 24, sixty, false},
      {"a hub on many edges", 200, 200, 3, 4, twoHundred, true},
      {"vertex numbers spread over a large pool", 200000, 120, 3, 3, spread, false},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> corners, starts{0};
    for (int p = 0; p < c.nPolys; ++p) {
      const int n = std::uniform_int_distribution<int>(c.minSize, c.maxSize)(rng);
      for (int k = 0; k < n; ++k) {
        const std::size_t i =
            std::uniform_int_distribution<std::size_t>(0, c.vertices.size() - 1)(rng);
        corners.push_back(c.bHub && k == 0 ? 0 : c.vertices[i]);
      }
      starts.push_back(int(corners.size()));
    }
    GxPolygonTopoMesh m;
    ASSERT_TRUE(m.vtxRecPool()->allocate(c.nRecs));
    ASSERT_TRUE(m.addPrimitives(0, c.nPolys, starts.data(), corners.data()));
    ASSERT_TRUE(m.ensureTopology());
    GxTopoMesh::Internals in;
    m.acquireInternals(in);
    ASSERT_EQ(in.nHEdges, int(corners.size()));
    const std::vector<int> got(in.paiOppHEdges, in.paiOppHEdges + in.nHEdges);
    m.releaseInternals(in);
    const std::vector<int> want = referencePairing(corners, starts);
    EXPECT_EQ(got, want);
    // The fixture is tangled enough: some half-edges pair, some do not.
    EXPECT_GT(std::count_if(want.begin(), want.end(), [](int o) { return o >= 0; }), 0);
    EXPECT_GT(std::count(want.begin(), want.end(), -1), 0);
  }
}

TEST(GxTopoMeshAdd, PrimitivesWithoutVerticesIntoAnEmptyMesh) {
  // An empty strip (no vertex data, no index) is a primitive of its own.
  GxTriStripTopoMesh m;
  const int starts[] = {0, 0};
  ASSERT_TRUE(m.addPrimitives(0, 1, starts, static_cast<const float*>(nullptr)));
  ASSERT_TRUE(m.addPrimitives(1, 1, starts, static_cast<const int*>(nullptr)));
  EXPECT_EQ(m.numPrims(), 2);
  EXPECT_EQ(m.numFaceGroups(), 2);
  EXPECT_EQ(m.numVtxIndices(), 0);
  EXPECT_EQ(m.numAtoms(), 0);
}

TEST(GxTopoMeshAdd, BadInputIsReportedAndChangesNothing) {
  auto m = triMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float nanXyz[] = {0, 0, 0, nan, 0, 0, 0, 1, 0};
  const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const int starts3[] = {0, 3}, starts4[] = {0, 4}, badStarts[] = {1, 3}, backwards[] = {0, 3, 2};
  const int outOfRange[] = {0, 1, 3}, negative[] = {0, -1, 2}, ok[] = {0, 1, 2};
  struct Case {
    const char* name;
    std::function<bool()> call;
  };
  Case cases[] = {
      {"index beyond the pool", [&] { return m->addPrimitives(0, 1, starts3, outOfRange); }},
      {"negative index", [&] { return m->addPrimitives(0, 1, starts3, negative); }},
      {"NaN coordinate", [&] { return m->addPrimitives(0, 1, starts3, nanXyz); }},
      {"starts not beginning with 0", [&] { return m->addPrimitives(0, 1, badStarts, ok); }},
      {"decreasing starts", [&] { return m->addPrimitives(0, 2, backwards, ok); }},
      {"size other than the uniform size", [&] { return m->addPrimitives(0, 1, starts4, xyz); }},
      {"negative face group", [&] { return m->addPrimitives(-1, 1, starts3, ok); }},
      {"null starts", [&] { return m->addPrimitives(0, 1, nullptr, ok); }},
      {"null coordinates",
       [&] { return m->addPrimitives(0, 1, starts3, static_cast<const float*>(nullptr)); }},
      {"vertex number beyond nVtx",
       [&] {
         return m->addPrimitives(0, 1, starts3, outOfRange, 3, xyz, nullptr, nullptr, nullptr,
                                 nullptr, true);
       }},
      {"copy range beyond the source", [&] { return m->addPrimitives(0, *m, 0, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GxErrorState::clearError();
    EXPECT_FALSE(c.call());
    EXPECT_TRUE(GxErrorState::hasError());
    EXPECT_EQ(m->numPrims(), 1);
    EXPECT_EQ(m->numVtxIndices(), 3);
    EXPECT_EQ(m->numVtxRecs(), 3);
  }
}

class GxTopoMeshAlloc : public PlatformTestScope {};

TEST_F(GxTopoMeshAlloc, AllocationFailureLeavesTheMeshWhole) {
  auto m = gridMesh(2);
  const int nPrims = m->numPrims(), nRecs = m->numVtxRecs();
  const auto triangles = sortedTriangles(*m);
  std::vector<float> xyz(3 * 3000, 1.0f);
  std::vector<int> starts;
  for (int t = 0; t <= 1000; ++t) starts.push_back(3 * t);
  allowOnly(64);
  EXPECT_FALSE(m->addPrimitives(0, 1000, starts.data(), xyz.data()));
  expectError("GxVecBase", "reallocMem", "pNewVec", 5);
  g_pInstanceGxPlatform->setAllocationLimit(0);  // reading back needs memory
  EXPECT_EQ(m->numPrims(), nPrims);
  EXPECT_EQ(m->numVtxRecs(), nRecs);
  EXPECT_EQ(sortedTriangles(*m), triangles);
}

TEST(GxTopoMeshAdd, FaceGroupsAreMadeOnDemandAndKeptApart) {
  GxPointTopoMesh m;
  const float p[] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  const int one[] = {0, 1}, two[] = {0, 1, 2};
  // Adding to face group 2 of an empty mesh makes face groups 0 and 1 empty.
  ASSERT_TRUE(m.addPrimitives(2, 1, one, p));
  EXPECT_EQ(m.numFaceGroups(), 3);
  EXPECT_EQ(m.numAtoms(0), 0);
  // A primitive added to an earlier face group goes in front of the later
  // ones' primitives.
  ASSERT_TRUE(m.addPrimitives(0, 2, two, p + 3));
  ASSERT_EQ(m.numPrims(), 3);
  EXPECT_EQ(m.numPrims(0), 2);
  EXPECT_EQ(m.numPrims(2), 1);
  int n = 0;
  GxVec<float> c;
  ASSERT_TRUE(m.getPrimitive(2, 0, n, &c));
  EXPECT_EQ(c[0], 1.0f);
  ASSERT_TRUE(m.getPrimitive(0, 1, n, &c));
  EXPECT_EQ(c[0], 3.0f);
  ASSERT_TRUE(m.getPrimitive(1, n, &c));  // counted over the whole mesh
  EXPECT_EQ(c[0], 3.0f);
  EXPECT_FALSE(m.getPrimitive(1, 0, n, &c));  // face group 1 is empty
}

TEST(GxTopoMeshAdd, AtomCountsPerKind) {
  const float xyz[15] = {};
  const int starts[] = {0, 5};
  GxTriStripTopoMesh strips;
  GxLineStripTopoMesh lines;
  GxPointTopoMesh points;
  GxPolygonTopoMesh pentagon;
  struct Case {
    GxTopoMesh* m;
    int atoms;
  } cases[] = {{&strips, 3}, {&lines, 4}, {&points, 5}, {&pentagon, 3}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.m->type().name);
    ASSERT_TRUE(c.m->addPrimitives(0, 1, starts, xyz));
    EXPECT_EQ(c.m->numAtoms(), c.atoms);
    GxInt64 nv = 0, np = 0;
    c.m->numVertices(nv, np);
    EXPECT_EQ(nv, 5);
    EXPECT_EQ(np, c.atoms);
  }
}

TEST(GxTopoMeshData, EveryVertexAttributeRoundTrips) {
  const GxUInt64 b = GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXNORMAL3 | GX_GEOMBIND_VTXCOLOR4 |
                     GX_GEOMBIND_VTXFLAG | GX_GEOMBIND_TEXCOORD(0, 2) | GX_GEOMBIND_TEXCOORD(7, 3);
  GxTriStripTopoMesh m(b);
  GxUInt64 got = 0;
  ASSERT_TRUE(m.getBindings(got));
  EXPECT_EQ(got, b);
  EXPECT_EQ(m.vtxRecPool()->floatsPerRecord(), 3 + 3 + 4 + 2 + 3);
  const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float nrm[] = {0, 0, 1, 0, 0, 1, 0, 0, -1};
  const float rgba[] = {1, 0, 0, 1, 0, 1, 0, 0.5f, 0, 0, 1, 0.25f};
  const float t0[] = {0, 0, 1, 0, 0, 1};
  const float t7[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const float* tex[8] = {t0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, t7};
  const bool flags[] = {true, false, true};
  const int starts[] = {0, 3};
  ASSERT_TRUE(m.addPrimitives(0, 1, starts, xyz, nrm, rgba, tex, flags, false));
  int n = 0;
  GxVec<float> c, nn, col, tx[8];
  GxVec<bool> fl;
  ASSERT_TRUE(m.getPrimitive(0, 0, n, &c, &nn, &col, tx, &fl));
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::vector<float>(c.begin(), c.end()), std::vector<float>(xyz, xyz + 9));
  EXPECT_EQ(std::vector<float>(nn.begin(), nn.end()), std::vector<float>(nrm, nrm + 9));
  EXPECT_EQ(std::vector<float>(col.begin(), col.end()), std::vector<float>(rgba, rgba + 12));
  EXPECT_EQ(std::vector<float>(tx[0].begin(), tx[0].end()), std::vector<float>(t0, t0 + 6));
  EXPECT_TRUE(tx[3].isEmpty());
  EXPECT_EQ(std::vector<float>(tx[7].begin(), tx[7].end()), std::vector<float>(t7, t7 + 9));
  EXPECT_EQ(std::vector<bool>(fl.begin(), fl.end()), std::vector<bool>(flags, flags + 3));
}

TEST(GxTopoMeshData, SharedVerticesAreStoredOnce) {
  // Two triangles of a square given corner by corner: with sharing the two
  // shared corners are one record each, and the triangles become adjacent.
  GxPolygonTopoMesh m;
  const float xyz[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
  const int starts[] = {0, 3, 6};
  ASSERT_TRUE(m.addPrimitives(0, 2, starts, xyz, nullptr, nullptr, nullptr, nullptr, true));
  EXPECT_EQ(m.numVtxRecs(), 4);
  EXPECT_EQ(topology(m).nBorder, 4);
  // A later call finds the records of earlier ones.
  ASSERT_TRUE(m.addPrimitives(0, 1, starts, xyz + 9, nullptr, nullptr, nullptr, nullptr, true));
  EXPECT_EQ(m.numVtxRecs(), 4);
  // Without sharing every corner is a record of its own.
  GxPolygonTopoMesh apart;
  ASSERT_TRUE(apart.addPrimitives(0, 2, starts, xyz));
  EXPECT_EQ(apart.numVtxRecs(), 6);
}

TEST(GxTopoMeshData, CopyFormCopiesRecordsFromAnotherPool) {
  const GxUInt64 b = GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXCOLOR3;
  GxLineStripTopoMesh src(b), dst(b);
  const float xyz[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
  const float rgb[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1};
  const int starts[] = {0, 2, 5};
  ASSERT_TRUE(src.addPrimitives(0, 2, starts, xyz, nullptr, rgb));
  ASSERT_TRUE(dst.addPrimitives(1, src, 1, 1));
  EXPECT_EQ(dst.numFaceGroups(), 2);
  EXPECT_EQ(dst.numVtxRecs(), 3);
  int n = 0;
  GxVec<float> c, col;
  ASSERT_TRUE(dst.getPrimitive(1, 0, n, &c, nullptr, &col));
  EXPECT_EQ(c[0], 2.0f);
  EXPECT_EQ(col[8], 1.0f);
  // From a mesh of the same pool nothing is copied.
  GxLineStripTopoMesh same(b);
  ASSERT_TRUE(same.setVtxRecPool(src.vtxRecPool()));
  ASSERT_TRUE(same.addPrimitives(0, src, 0, 2));
  EXPECT_EQ(src.numVtxRecs(), 5);
}

TEST(GxTopoMeshData, CopySharesOrClonesThePool) {
  auto m = cubeMesh();
  Gx::SharedPtr<GxTopoMesh> shared, deep;
  ASSERT_TRUE(m->copy(shared, false));
  ASSERT_TRUE(m->copy(deep, true));
  EXPECT_TRUE(shared->isA(GxPolygonTopoMesh::classTypeID()));
  EXPECT_EQ(shared->vtxRecPool(), m->vtxRecPool());
  EXPECT_NE(deep->vtxRecPool(), m->vtxRecPool());
  EXPECT_EQ(deep->uniformPrimSize(), 3);
  EXPECT_EQ(sortedTriangles(*deep), sortedTriangles(*m));
  // Moving the original's vertices moves the shared copy's only.
  ASSERT_TRUE(m->vtxRecPool()->transform(GxSquareMatrix<float, 4>::translation(5, 0, 0)));
  EXPECT_EQ(shared->vtxRecPool()->vtxCoords()[0], 5.0f);
  EXPECT_EQ(deep->vtxRecPool()->vtxCoords()[0], 0.0f);
}

TEST(GxVertexRecordPool, SharedByReferenceCount) {
  Gx::SharedPtr<GxVertexRecordPool> pool(new GxVertexRecordPool());
  {
    GxPolygonTopoMesh* a = new GxPolygonTopoMesh();
    Gx::SharedPtr<GxTopoMesh> spA(a), spB(new GxTriStripTopoMesh());
    ASSERT_TRUE(a->setVtxRecPool(pool.get()));
    ASSERT_TRUE(spB->setVtxRecPool(pool.get()));
    EXPECT_EQ(pool->refCount(), 3);
  }
  EXPECT_EQ(pool->refCount(), 1);
  // A mesh refuses a pool that lacks records its indices use.
  auto m = cubeMesh();
  Gx::SharedPtr<GxVertexRecordPool> small(new GxVertexRecordPool());
  ASSERT_TRUE(small->allocate(7));
  EXPECT_FALSE(m->setVtxRecPool(small.get()));
  EXPECT_FALSE(m->_replaceVtxRecPool(small.get()));
  ASSERT_TRUE(small->allocate(1));
  EXPECT_TRUE(m->_replaceVtxRecPool(small.get()));
}

TEST(GxVertexRecordPool, TransformMovesPositionsAndTurnsNormals) {
  GxVertexRecordPool pool(GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXNORMAL3);
  const float xyz[] = {1, 2, 3};
  const float nrm[] = {1, 1, 0};
  int idx = -1;
  ASSERT_TRUE(pool._appendRecords(1, xyz, nrm, nullptr, nullptr, nullptr, false, &idx));
  // Scale x by 2, then move by (10, 0, 0): the normal follows the inverse
  // transpose and stays unit.
  GxSquareMatrix<float, 4> M = GxSquareMatrix<float, 4>::scaling(2, 1, 1);
  M.m[3][0] = 10;
  ASSERT_TRUE(pool.transform(M));
  EXPECT_FLOAT_EQ(pool.vtxCoords()[0], 12.0f);
  EXPECT_FLOAT_EQ(pool.vtxCoords()[1], 2.0f);
  const float* n = pool.vtxNormals();
  EXPECT_NEAR(n[0], 0.5f / std::sqrt(1.25f), 1e-6);
  EXPECT_NEAR(n[1], 1.0f / std::sqrt(1.25f), 1e-6);
  // A matrix with NaN, or one that flattens normals, is refused.
  GxSquareMatrix<float, 4> bad;
  bad.m[1][1] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(pool.transform(bad));
  EXPECT_FALSE(pool.transform(GxSquareMatrix<float, 4>::scaling(1, 0, 1)));
  EXPECT_FLOAT_EQ(pool.vtxCoords()[0], 12.0f);
}

TEST(GxTopoMeshLocks, ReadersShareWritersWait) {
  GxPolygonTopoMesh m;
  ASSERT_TRUE(m.lockRead(true));
  ASSERT_TRUE(m.lockRead(true));  // the same thread again
  ASSERT_TRUE(m.lockRead(false));
  // The only reader may take the write lock; unlocking what is not held fails.
  ASSERT_TRUE(m.lockWrite(true));
  ASSERT_TRUE(m.lockWrite(false));
  ASSERT_TRUE(m.lockRead(false));
  EXPECT_FALSE(m.lockRead(false));
  EXPECT_FALSE(m.lockWrite(false));
  ASSERT_TRUE(m.lockWrite(true));
  std::atomic<bool> bOtherGotIn{false};
  std::thread other([&] {
    m.lockRead(true);
    bOtherGotIn = true;
    m.lockRead(false);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(bOtherGotIn);
  ASSERT_TRUE(m.lockWrite(false));
  other.join();
  EXPECT_TRUE(bOtherGotIn);
}
