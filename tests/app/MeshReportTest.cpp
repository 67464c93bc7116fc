// The measured report: topology of triangle meshes, the BVH's distances and
// signs, and the sweep report of a translated cube against box results.
#include "MeshReport.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxXform.h"
#include "svs/SvsTestSupport.h"

namespace {

using gxcli::TriangleMesh;

// The box from lo to hi: 8 vertices, 12 triangles, counter-clockwise seen
// from outside.
TriangleMesh boxMesh(std::array<float, 3> lo, std::array<float, 3> hi, int firstVertex = 0) {
  TriangleMesh m;
  // Bits 0, 1 and 2 of c choose hi over lo for x, y and z. Corner 5 is binary 101, so it lies at
  // hi x, lo y, hi z.
  for (int c = 0; c < 8; ++c)
    m.vertices.push_back({c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]});
  // The faces come in the order low z, high z, low y, high y, low x, high x. The first runs 0, 2,
  // 3, 1, which turns its normal towards -z, out of the box.
  const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  // Each face is cut along the diagonal from its first to its third corner, so face k owns
  // triangles 2k and 2k+1. Tests that remove or flip a triangle by index depend on this order.
  for (const auto& f : q) {
    m.triangles.push_back({firstVertex + f[0], firstVertex + f[1], firstVertex + f[2]});
    m.triangles.push_back({firstVertex + f[0], firstVertex + f[2], firstVertex + f[3]});
  }
  return m;
}

// The triangles of b are shifted by the vertex count of a. Coinciding vertices are not joined, so
// the two parts stay separate shells even where they touch.
TriangleMesh merged(const TriangleMesh& a, const TriangleMesh& b) {
  TriangleMesh m = a;
  const int n = int(a.vertices.size());
  m.vertices.insert(m.vertices.end(), b.vertices.begin(), b.vertices.end());
  for (auto t : b.triangles) m.triangles.push_back({t[0] + n, t[1] + n, t[2] + n});
  return m;
}

TEST(MeshReportTopologyTest, CountsEdgesShellsAndVolume) {
  struct Case {
    const char* name;
    TriangleMesh mesh;
    bool closed;
    long boundary, nonManifold, inconsistent;
    int shells;
    double volume;
  };
  TriangleMesh holed = boxMesh({0, 0, 0}, {1, 1, 1});
  // The last triangle takes its three edges' second neighbour with it, which gives the 3 boundary
  // edges expected below.
  holed.triangles.pop_back();
  TriangleMesh flipped = boxMesh({0, 0, 0}, {1, 1, 1});
  // Swapping two corners reverses the direction of all three edges. Each then runs the same way in
  // both of its triangles, so 3 edges are inconsistent although none is open.
  std::swap(flipped.triangles[0][1], flipped.triangles[0][2]);
  // A third triangle on an edge of the cube: a fin.
  TriangleMesh fin = boxMesh({0, 0, 0}, {1, 1, 1});
  fin.vertices.push_back({0.5f, -1.0f, -1.0f});
  // Vertex 8 is the one just appended. Edge 0-1 now has three triangles and is the one
  // non-manifold edge; the fin's other two edges have a single triangle each and count as
  // boundary.
  fin.triangles.push_back({0, 1, 8});
  const Case cases[] = {
      {"closed cube", boxMesh({0, 0, 0}, {1, 1, 1}), true, 0, 0, 0, 1, 1.0},
      {"one triangle removed", holed, false, 3, 0, 0, 1, 0.0},
      {"one triangle flipped", flipped, false, 0, 0, 3, 1, 0.0},
      {"fin on an edge", fin, false, 2, 1, 0, 1, 0.0},
      {"two disjoint cubes", merged(boxMesh({0, 0, 0}, {1, 1, 1}), boxMesh({3, 0, 0}, {5, 1, 1})),
       true, 0, 0, 0, 2, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gxcli::TopologyReport r = gxcli::measureTopology(c.mesh);
    EXPECT_EQ(r.closed, c.closed);
    EXPECT_EQ(r.boundaryEdges, c.boundary);
    EXPECT_EQ(r.nonManifoldEdges, c.nonManifold);
    EXPECT_EQ(r.inconsistentEdges, c.inconsistent);
    EXPECT_EQ(r.shells, c.shells);
    // The volume is compared for closed meshes alone; the 0.0 in the other rows is not checked.
    // For the two cubes it is 1 + 2 * 1 * 1 = 3.
    if (c.closed) {
      EXPECT_NEAR(r.volume, c.volume, 1e-6);
    }
  }
}

TEST(MeshReportTopologyTest, InsideOutSurfaceHasNegativeVolume) {
  TriangleMesh m = boxMesh({0, 0, 0}, {2, 1, 1});
  // With every triangle reversed, neighbours still agree with each other, so the surface counts as
  // closed and just the sign of the volume changes.
  for (auto& t : m.triangles) std::swap(t[1], t[2]);
  const gxcli::TopologyReport r = gxcli::measureTopology(m);
  EXPECT_TRUE(r.closed);
  EXPECT_NEAR(r.volume, -2.0, 1e-6);
}

TEST(MeshReportCollectTest, NodesGiveMergedTrianglesWithTheirTransforms) {
  // A box shape (separate vertices per face) under a mirroring, moving
  // group: merged to 8 corners, still closed and counter-clockwise outside.
  auto box = svstest::box({0.5f, 0.5f, 0.5f}, {1, 2, 3});
  // The mirroring acts first, then the move: x from 0 to 1 becomes -1 to 0 and then 9 to 10. In
  // the other order it would end between -11 and -10.
  const svstest::Mat4 M =
      svstest::Mat4::mult(svstest::Mat4::scaling(-1, 1, 1), svstest::Mat4::translation(10, 0, 0));
  auto g = svstest::group({box.get()}, &M);
  TriangleMesh m;
  ASSERT_TRUE(gxcli::collectTriangles(*g, m)) << GxErrorState::describe();
  EXPECT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.triangles.size(), 12u);
  const gxcli::TopologyReport r = gxcli::measureTopology(m);
  EXPECT_TRUE(r.closed);
  // The volume is 1 * 2 * 3. Its positive sign shows that the winding was reversed to make up for
  // the mirroring; left alone, it would come out as -6.
  EXPECT_NEAR(r.volume, 6.0, 1e-5);
  for (const auto& v : m.vertices) EXPECT_TRUE(v[0] >= 9.0f - 1e-5f && v[0] <= 10.0f + 1e-5f);
}

TEST(MeshReportBvhTest, DistancesAndSignsAgainstABox) {
  const TriangleMesh m = boxMesh({0, 0, 0}, {2, 1, 1});
  const gxcli::TriangleBvh bvh(m);
  struct Case {
    std::array<double, 3> p;
    double signedDist;
  };
  // Negative distances are inside. Beside the edge at x = 0, y = 0, the distance is the square
  // root of 0.09 + 0.16, which is 0.5.
  const Case cases[] = {
      {{1, 0.5, 0.5}, -0.5},            // centre
      {{1, 0.5, 1.25}, 0.25},           // above a face
      {{-0.3, -0.4, 0.5}, 0.5},         // beside an edge
      {{3, 2, 2}, std::sqrt(3.0)},      // beyond a corner
      {{0.05, 0.05, 0.05}, -0.05},      // inside near a corner
      {{2.0, 1.0, 1.0 + 1e-9}, 1e-9},   // right at a corner, outside
      {{1.0, 0.5, 1.0 - 1e-9}, -1e-9},  // right under a face
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2]);
    // The tolerance still tells the sign for the two points 1e-9 from the surface: a result of the
    // wrong sign would be off by 2e-9.
    EXPECT_NEAR(bvh.signedDistance(c.p), c.signedDist, 1e-9);
    EXPECT_NEAR(std::sqrt(bvh.closest(c.p).dist2), std::abs(c.signedDist), 1e-9);
    // The ray test is compared for points clearly off the surface, and leaves out the two that lie
    // 1e-9 from it.
    if (std::abs(c.signedDist) > 1e-3) {
      EXPECT_EQ(bvh.insideByRays(c.p), c.signedDist < 0);
    }
  }
}

TEST(MeshReportBvhTest, ManyTrianglesAgreeWithBruteForce) {
  // A row of 200 small boxes: the BVH's nearest point equals the brute-force
  // one.
  TriangleMesh m;
  // The boxes are 0.5 wide at a spacing of 1, so they do not touch, and z climbs through seven
  // steps to spread them out.
  for (int i = 0; i < 200; ++i)
    m = merged(m,
               boxMesh({float(i), 0, float(i % 7)}, {float(i) + 0.5f, 0.5f, float(i % 7) + 0.5f}));
  const gxcli::TriangleBvh bvh(m);
  // The points run from before the first box to past the last one. With y = 1.7 they are above
  // every box, whose tops are at 0.5, so each must test as outside.
  for (double x = -3; x < 205; x += 7.3) {
    const std::array<double, 3> p{x, 1.7, 2.9};
    double best = HUGE_VAL;
    for (int i = 0; i < 200; ++i) {
      const double lo[3] = {double(i), 0, double(i % 7)}, hi[3] = {i + 0.5, 0.5, i % 7 + 0.5};
      double d2 = 0;
      for (int j = 0; j < 3; ++j) {
        // The gap along one axis is zero between lo and hi. In y it is 1.7 - 0.5 = 1.2 for every
        // box, adding 1.44. This is the distance to the solid box, which equals that to its
        // surface because the point is outside.
        const double d = p[j] < lo[j] ? lo[j] - p[j] : p[j] > hi[j] ? p[j] - hi[j] : 0;
        d2 += d * d;
      }
      best = std::min(best, d2);
    }
    EXPECT_NEAR(bvh.closest(p).dist2, best, 1e-6) << x;
    EXPECT_FALSE(bvh.insideByRays(p)) << x;
    // Clamping gives a valid box index beyond the ends of the row as well: x = -3 gives box 0. The
    // point tested next is the centre of box i.
    const int i = int(std::floor(std::max(0.0, std::min(199.0, x))));
    EXPECT_TRUE(bvh.insideByRays({i + 0.25, 0.25, i % 7 + 0.25})) << i;
  }
}

// A unit cube moved along x by 2: the exact swept volume is the box from
// (0, 0, 0) to (3, 1, 1).
class SweepReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    gens.push_back({boxMesh({0, 0, 0}, {1, 1, 1}), svstest::translationPath(2, 0, 0)});
  }
  // Measured with the posed surfaces in one mesh and, again, pose by pose:
  // both searches give the same distances.
  gxcli::SweepReport measure(const TriangleMesh& result) {
    gxcli::SweepReport r, perPose;
    EXPECT_TRUE(gxcli::measureSweep(result, gens, 0.01, r)) << GxErrorState::describe();
    gxcli::SweepReportOptions o;
    // Both compared runs use the same poses and points, so that the search method is what differs
    // between them. The report returned to the tests comes from the first call, with default
    // options.
    o.poses = 64;
    o.pointsPerGenerator = 64;
    gxcli::SweepReportOptions oPerPose = o;
    // A limit of 0 triangles rules out the combined mesh and forces the search pose by pose.
    oPerPose.maxCombinedTriangles = 0;
    gxcli::SweepReport combined;
    EXPECT_TRUE(gxcli::measureSweep(result, gens, 0.01, combined, o));
    EXPECT_TRUE(gxcli::measureSweep(result, gens, 0.01, perPose, oPerPose));
    EXPECT_NEAR(combined.excessMax, perPose.excessMax, 1e-6);
    EXPECT_NEAR(combined.missedMax, perPose.missedMax, 1e-12);
    return r;
  }
  std::vector<gxcli::GeneratorMotion> gens;
};

TEST_F(SweepReportTest, ExactResultIsClosedAndWithinTheTolerance) {
  const gxcli::SweepReport r = measure(boxMesh({0, 0, 0}, {3, 1, 1}));
  EXPECT_TRUE(r.topo.closed);
  EXPECT_EQ(r.topo.shells, 1);
  EXPECT_NEAR(r.topo.volume, 3.0, 1e-5);
  EXPECT_LT(r.missedMax, 1e-5);
  EXPECT_LT(r.excessMax, 1e-5);
  EXPECT_LE(r.missedMax, r.tolerance);
  EXPECT_DOUBLE_EQ(r.tolerance, 0.01);
  EXPECT_NE(r.samples.find("256"), std::string::npos) << r.samples;

  const nlohmann::json j = gxcli::toJson(r);
  for (const char* key : {"closed", "boundary_edges", "nonmanifold_edges", "inconsistent_edges",
                          "shells", "volume", "missed_max", "excess_max", "tolerance", "samples"})
    EXPECT_TRUE(j.contains(key)) << key;
  // The count together with the key list above fixes the exact set of members, so a member added
  // to the report must be added here too.
  EXPECT_EQ(j.size(), 10u);
  EXPECT_EQ(j["closed"], true);
  EXPECT_NE(gxcli::formatReport(r).find("closed"), std::string::npos);
}

TEST_F(SweepReportTest, ShrunkResultMissesAndGrownResultExceedsByTheOffset) {
  const float d = 0.1f;
  // Shrunk and grown across one axis, so that the farthest sample or vertex
  // lies d from the other surface (a corner moved on all axes lies
  // d*sqrt(3) from it).
  const gxcli::SweepReport shrunk = measure(boxMesh({0, d, 0}, {3, 1 - d, 1}));
  // The cube's faces at y = 0 and y = 1 now stick out of the result by d, and their samples find
  // that distance.
  EXPECT_NEAR(shrunk.missedMax, d, 1e-5);
  const gxcli::SweepReport shrunkAll = measure(boxMesh({d, d, d}, {3 - d, 1 - d, 1 - d}));
  // Here the farthest sample is a cube corner such as (0, 0, 0), whose nearest result point is (d,
  // d, d): about 0.173 for d = 0.1.
  EXPECT_NEAR(shrunkAll.missedMax, d * std::sqrt(3.0), 1e-5);
  const gxcli::SweepReport grown = measure(boxMesh({-d, 0, 0}, {3 + d, 1, 1}));
  EXPECT_NEAR(grown.excessMax, d, 1e-5);
  // A grown result still covers the whole sweep, so nothing is missed; growth shows in the excess
  // alone.
  EXPECT_LT(grown.missedMax, 1e-5);
  const gxcli::SweepReport grownAll = measure(boxMesh({-d, -d, -d}, {3 + d, 1 + d, 1 + d}));
  EXPECT_NEAR(grownAll.excessMax, d * std::sqrt(3.0), 1e-5);
}

TEST_F(SweepReportTest, HoleInTheResultIsReportedOpen) {
  TriangleMesh holed = boxMesh({0, 0, 0}, {3, 1, 1});
  // Index 4 is the first half of the low y face. Its three edges keep one triangle each, hence the
  // 3 boundary edges.
  holed.triangles.erase(holed.triangles.begin() + 4);
  const gxcli::SweepReport r = measure(holed);
  EXPECT_FALSE(r.topo.closed);
  EXPECT_EQ(r.topo.boundaryEdges, 3);
  EXPECT_EQ(gxcli::toJson(r)["closed"], false);
}

// Each call spoils one input and leaves the others valid: no triangles, no generators, a negative
// tolerance, NaN, and a generator without a path. NaN needs its own case because it compares false
// with everything, so a test for less than zero does not catch it.
TEST_F(SweepReportTest, RefusesWhatCannotBeMeasured) {
  gxcli::SweepReport r;
  EXPECT_FALSE(gxcli::measureSweep(TriangleMesh(), gens, 0.01, r));
  EXPECT_FALSE(gxcli::measureSweep(boxMesh({0, 0, 0}, {3, 1, 1}), {}, 0.01, r));
  EXPECT_FALSE(gxcli::measureSweep(boxMesh({0, 0, 0}, {3, 1, 1}), gens, -1, r));
  EXPECT_FALSE(gxcli::measureSweep(boxMesh({0, 0, 0}, {3, 1, 1}), gens, NAN, r));
  auto noPath = gens;
  noPath[0].path = nullptr;
  EXPECT_FALSE(gxcli::measureSweep(boxMesh({0, 0, 0}, {3, 1, 1}), noPath, 0.01, r));
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_ARGUMENT);
}

TEST(MeshReportGeneratorTest, ReadsTheSimplifiersGenerators) {
  GxErrorState::clearError();
  Gx::SharedPtr<Gx::SweptVolumeSimplifier> svs(new Gx::SweptVolumeSimplifier());
  auto box = svstest::box({0.5f, 0.5f, 0.5f}, {1, 1, 1});
  auto path = svstest::translationPath(2, 0, 0);
  // The generator's own transform lifts the cube to y from 5 to 6. The path then moves it along x,
  // which makes the swept box (0, 5, 0) to (3, 6, 1).
  const svstest::Mat4 U = svstest::Mat4::translation(0, 5, 0);
  ASSERT_TRUE(svs->addGenerator(box.get(), path.get(), U)) << GxErrorState::describe();
  std::vector<gxcli::GeneratorMotion> gens;
  ASSERT_TRUE(gxcli::generatorMotions(*svs, gens)) << GxErrorState::describe();
  ASSERT_EQ(gens.size(), 1u);
  // The path is handed over as the same object, not as a copy.
  EXPECT_EQ(gens[0].path.get(), path.get());
  EXPECT_EQ(gens[0].mesh.vertices.size(), 8u);
  // The transform is already applied to the collected vertices, so a caller must not apply it
  // again.
  for (const auto& v : gens[0].mesh.vertices) EXPECT_GE(v[1], 5.0f - 1e-5f);
  gxcli::SweepReport r;
  ASSERT_TRUE(gxcli::measureSweep(boxMesh({0, 5, 0}, {3, 6, 1}), gens, 0.01, r));
  EXPECT_LT(r.missedMax, 1e-5);
  EXPECT_LT(r.excessMax, 1e-5);
}

}  // namespace
