#pragma once
// One mesh as the model readers hand it to the import: per-vertex arrays and
// its primitives sorted by kind, and the shapes built from it.
#include <cstdint>
#include <cstring>

#include "host/core/GxSharedPtr.h"
#include "host/core/GxVec.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxGeomBinding.h"

// The per-vertex arrays of one mesh as the binding lays them out: 3 floats
// of coordinates, 3 of normal and 4 of colour (RGBA) per vertex.
struct GxModelVertexArrays {
  GxUInt64 eBinding = GX_GEOMBIND_VTXCOORD3;
  int nVtx = 0;
  GxVec<float> vfCoords, vfNormals, vfColors;
  const float* normals() const { return vfNormals.isEmpty() ? nullptr : vfNormals.data(); }
  const float* colors() const { return vfColors.isEmpty() ? nullptr : vfColors.data(); }
  // Whether vertices a and b hold the same values.
  bool same(int a, int b) const {
    auto eq = [](const GxVec<float>& v, int n, int a, int b) {
      return v.isEmpty() || std::memcmp(v.data() + n * a, v.data() + n * b, sizeof(float) * n) == 0;
    };
    return eq(vfCoords, 3, a, b) && eq(vfNormals, 3, a, b) && eq(vfColors, 4, a, b);
  }
};

// Primitives of one kind: cumulative starts with the leading 0, and vertex
// numbers.
struct GxModelPrimList {
  GxVec<int> viStarts, viVtx;
  int numPrims() const { return viStarts.isEmpty() ? 0 : int(viStarts.length()) - 1; }
  bool open() { return viStarts.isEmpty() ? viStarts.append(0) : true; }
  bool endPrim() { return viStarts.append(int(viVtx.length())); }
};

struct GxModelMesh {
  GxModelVertexArrays va;
  GxModelPrimList polys, lines, points;
  int iLineEnd = -1;  // last vertex of the open polyline

  // Opens the three lists; a failure is recorded.
  bool open();
  // Adds a polygon of n >= 3 corners, a segment (joined to the open
  // polyline when it begins where that one ends) or a point.
  bool addPolygon(const int* idx, unsigned n);
  bool addSegment(int a, int b);
  bool addPoint(int v);
  // Ends the open polyline. Then, for a mesh without primitives, a point
  // per vertex (a point cloud).
  bool finish();
};

// Bytes that building the shapes of a mesh of nVtx vertices (perVtx floats
// each) and nIdx primitive corners in nPrims primitives takes at its peak:
// the vertex arrays and the pool, the primitive lists, the polygon mesh and
// its strips.
inline std::uint64_t gxModelMeshBytes(std::uint64_t nVtx, unsigned perVtx, std::uint64_t nIdx,
                                      std::uint64_t nPrims) {
  return 2 * sizeof(float) * perVtx * nVtx + 4 * sizeof(int) * (nIdx + nPrims);
}

// The shapes of a finished mesh: its polygons as a GxTriStripSet (equal
// vertices welded, winding kept; left out when every triangle is
// degenerate), its polylines as a GxPolylineSet and its points as a
// GxPointSet; null where there is none. Failures are recorded with
// `className`, `operation` and `path`.
bool gxModelMeshShapes(const GxModelMesh& mesh, const char* className, const char* operation,
                       const char* path, Gx::SharedPtr<GxShape> (&shapes)[3]);
