#pragma once
// What gxsimp measures on a result: the topology of its triangles (closed or
// not, shells, volume) and, for a sweep, how far the result and the true
// swept volume of the motion stray from each other.
//
// The swept volume is known only through the motion, so it is sampled: each
// generator's surface (its vertices plus area-weighted points on its
// triangles) is placed at many evenly spaced path parameters, far more than a
// run cuts the motion into. Two distances come of it:
//   missed: the largest distance from a sample lying outside the result to
//           the result's surface (the swept volume reaching beyond the result);
//   excess: the largest distance from a vertex of the result to the nearest
//           sampled posed surface (the result reaching beyond the motion).
// Distances are in model units. The inside-outside tests assume a closed
// result; on an open one the missed distance is approximate. Failures are
// recorded through GxErrorState with class "MeshReport".
#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/core/GxSharedPtr.h"
#include "host/core/GxSquareMatrix.h"
#include "sweep/SweepPath.h"

class GxNode;
class GxShape;
namespace Gx {
class SweptVolumeSimplifier;
}

namespace gxcli {

// Triangles over shared vertices, counter-clockwise seen from outside.
struct TriangleMesh {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<int, 3>> triangles;
};

// Appends every triangle below `node` in the frame of node's parent (the
// node's own transform and those below it applied, as gxExportModel places
// them; a mirroring transform has its triangles' corners swapped back).
// Vertices at equal positions are merged, so that neighbouring triangles,
// also of different shapes, share their edges; triangles that lose a corner
// to the merge are left out. Lines and points are ignored.
bool collectTriangles(const GxNode& node, TriangleMesh& out);
// The same for one shape's mesh placed by T (p * T for row vectors).
bool collectShapeTriangles(const GxShape& shape, const GxSquareMatrix<double, 4>& T,
                           TriangleMesh& out);
// How many triangles the shapes below `node` have (degenerate ones left out,
// nothing merged): the "triangles_out" of a result. -1 when the meshes
// cannot be read (the error is recorded).
long long countTriangles(const GxNode& node);

// closed: no boundary, non-manifold or inconsistently oriented edge (only
// then is the volume that of a solid). An edge is a boundary edge when one
// triangle uses it, non-manifold when more than two do, inconsistent when two
// triangles run along it in the same direction. Shells are the groups of
// triangles connected through shared vertices. volume is the signed volume
// enclosed (negative for an inside-out surface).
struct TopologyReport {
  bool closed = false;
  long boundaryEdges = 0, nonManifoldEdges = 0, inconsistentEdges = 0;
  int shells = 0;
  double volume = 0;
};
TopologyReport measureTopology(const TriangleMesh& mesh);

// A bounding-volume hierarchy over a mesh's triangles (axis-aligned boxes,
// split by the surface-area heuristic, up to 4 triangles a leaf) for
// closest-point queries and, on a closed mesh, inside-outside queries.
// Triangles of zero area are left out.
class TriangleBvh {
 public:
  // Without bSigned only closest() may be used (no pseudo-normals are kept).
  explicit TriangleBvh(const TriangleMesh& mesh, bool bSigned = true);

  // The nearest point of the mesh to p. Only what lies nearer than
  // sqrt(maxDist2) is searched; dist2 stays maxDist2 and tri -1 when nothing
  // is. feature: 0 the face, 1-3 the edges (corner k to k+1), 4-6 the corners.
  struct Hit {
    double dist2 = std::numeric_limits<double>::infinity();
    int tri = -1;
    int feature = 0;
    std::array<double, 3> point{};
  };
  Hit closest(const std::array<double, 3>& p,
              double maxDist2 = std::numeric_limits<double>::infinity()) const;
  // The distance from p to the mesh, positive outside and negative inside: the
  // sign is that of (p - nearest point) against the angle-weighted
  // pseudo-normal of the nearest face, edge or corner, which is exact for a
  // closed, consistently oriented mesh also for points right at its surface.
  double signedDistance(const std::array<double, 3>& p) const;
  // Whether p lies inside a closed mesh by the parity of the crossings of
  // two rays from p in fixed skew directions (inside only when both rays say
  // so, which guards against a ray grazing an edge). Cheaper than
  // signedDistance far from the surface; near it either answer may come.
  bool insideByRays(const std::array<double, 3>& p) const;
  bool empty() const { return _nodes.empty(); }

 private:
  struct Node {
    std::array<double, 3> lo, hi;
    int left = -1, right = -1;  // children, or -1 in a leaf
    int first = 0, count = 0;   // the leaf's range of _order
  };
  int build(int first, int count, int depth);
  int crossings(const std::array<double, 3>& p, const std::array<double, 3>& dir) const;
  std::array<double, 3> pseudoNormal(const Hit& h) const;

  std::vector<std::array<std::array<double, 3>, 3>> _tri;  // corners, by triangle
  std::vector<std::array<int, 3>> _triVtx;                 // corner vertex numbers
  std::vector<std::array<double, 3>> _faceN, _vtxN;
  std::vector<std::uint64_t> _edgeKey;        // sorted edge keys
  std::vector<std::array<double, 3>> _edgeN;  // at the same index
  std::vector<int> _order;
  std::vector<Node> _nodes;
};

// One generator's motion: its surface in its own frame (each shape placed by
// its transform, p * T) and its sweep path (p * T * M(t)).
struct GeneratorMotion {
  TriangleMesh mesh;
  Gx::SharedPtr<Gx::SweepPath> path;
};
// The generators of a swept-volume simplifier as it holds them (shapes,
// their transforms and paths), for measureSweep.
bool generatorMotions(const Gx::SweptVolumeSimplifier& svs, std::vector<GeneratorMotion>& out);

struct SweepReportOptions {
  int poses = 256;                // evenly spaced path parameters, 0 and 1 among them
  int pointsPerGenerator = 2048;  // area-weighted surface points, besides the vertices
  // Up to this many posed triangles in all, the excess search places every
  // pose into one mesh; beyond, it searches pose by pose (slower, no more
  // memory than the generators').
  std::size_t maxCombinedTriangles = std::size_t(1) << 20;
};

struct SweepReport {
  TopologyReport topo;
  double missedMax = 0, excessMax = 0, tolerance = 0;
  std::string samples;  // what was sampled, in words
};

// Measures `result` (in model space) against the generators' motion;
// `tolerance` is the run's absolute chordal tolerance, reported beside the
// distances. Refused: a result without triangles, no generators, a generator
// without triangles or path, a tolerance that is negative or not finite, a
// path that cannot be evaluated.
bool measureSweep(const TriangleMesh& result, const std::vector<GeneratorMotion>& generators,
                  double tolerance, SweepReport& out,
                  const SweepReportOptions& options = SweepReportOptions());

// The member "report" of --stats: "closed", "boundary_edges",
// "nonmanifold_edges", "inconsistent_edges", "shells", "volume",
// "missed_max", "excess_max", "tolerance", "samples".
nlohmann::json toJson(const SweepReport& report);
// Several lines for people, ending in a newline.
std::string formatReport(const SweepReport& report);

}  // namespace gxcli
