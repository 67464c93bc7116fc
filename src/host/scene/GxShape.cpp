/*
 * Implements the work shapes have in common by asking getTopoMesh for a mesh and reading it:
 * copying, ray picking, bounds, area and counts. pick and _accumArea expand the mesh to triangles,
 * while _accumBBox walks its vertex indices. pick stays in mesh coordinates, whereas bounds and
 * area transform each point by the matrix they are given. A shape without a mesh adds nothing and
 * is no error.
 */
#include "host/scene/GxShape.h"

#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/scene/GxSceneCopy.h"
#include "host/scene/mesh/GxTopoMesh.h"

GX_DEFINE_ABSTRACT_TYPE(GxShape, GxNode)

namespace {
using V3 = GxFixedVec<double, 3>;

V3 point(const float* xyz, int v) {
  return {xyz[3 * std::size_t(v)], xyz[3 * std::size_t(v) + 1], xyz[3 * std::size_t(v) + 2]};
}

// Squared distance from p to the segment ab.
double segDist2(const V3& p, const V3& a, const V3& b) {
  const V3 ab = b - a;
  const double l2 = ab.lengthSquared();
  // A zero-length segment takes t = 0, which avoids a division by zero and measures the distance
  // to a. The clamp on the next line moves a foot beyond an end to that end: t = 1.5 becomes 1,
  // the point b.
  double t = l2 > 0 ? (p - a).dot(ab) / l2 : 0.0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return (p - (a + ab * t)).lengthSquared();
}
}  // namespace

// Success with a null mesh is a valid answer, so callers test the result and the pointer
// separately.
bool GxShape::getTopoMesh(GxTopoMesh*& pTM) const {
  pTM = nullptr;
  return true;
}

bool GxShape::copy(Gx::SharedPtr<GxShape>& spCopy, bool bCopyMeshData) const {
  GxBase* p = type().createInstance();
  // Holds the new instance so that the error returns below drop it; spCopy is assigned only once
  // everything has succeeded.
  Gx::SharedPtr<GxBase> spHold(p);
  if (!p)
    return GxErrorState::throwStdError(
        type().name, "copy", "Allocation failed: pCopy = type().createInstance()", GX_SEV_MEMORY);
  auto* pShape = static_cast<GxShape*>(p);
  if (!copyAttrProps(this, pShape) || !pShape->_copyGeometryFrom(*this, bCopyMeshData))
    return GxErrorState::rethrowError();
  pShape->setTravMask(travMask());
  spCopy = pShape;
  return true;
}

bool GxShape::pick(const GxFixedVec<float, 3>& from, const GxFixedVec<float, 3>& dir, float fTol,
                   bool& bHit, float& fDist) const {
  bHit = false;
  fDist = 0.0f;
  const V3 o(from), d(dir);
  const double dl = d.norm();
  if (!(std::isfinite(dl) && dl > 0) || !std::isfinite(o.lengthSquared()) || !std::isfinite(fTol))
    return GxErrorState::throwStdError(type().name, "pick", "finite ray with a non-zero direction",
                                       GX_SEV_ARGUMENT);
  GxTopoMesh* pTM = nullptr;
  if (!getTopoMesh(pTM)) return GxErrorState::rethrowError();
  if (!pTM) return true;
  GxVec<int> tris;
  if (!pTM->getTriangles(tris, nullptr, true)) return GxErrorState::rethrowError();
  const GxVertexRecordPool* pool = pTM->vtxRecPool();
  if (!pool || tris.isEmpty()) return true;
  const float* xyz = pool->vtxCoords();
  const int nV = pool->numVtxRecs();
  // With a unit direction, s below is a true distance. For dir (0, 0, 2) from the origin and a
  // triangle in the plane z = 6, s is 6 and the reported fDist is 6 / 2 = 3.
  const V3 u = d * (1.0 / dl);
  const double tol = fTol > 0 ? double(fTol) : 0.0;
  double best = -1;
  for (std::size_t t = 0; t + 2 < tris.length(); t += 3) {
    if (tris[t] >= nV || tris[t + 1] >= nV || tris[t + 2] >= nV) continue;
    const V3 a = point(xyz, tris[t]), b = point(xyz, tris[t + 1]), c = point(xyz, tris[t + 2]);
    const V3 n = gxCross(b - a, c - a);
    const double nn = n.norm();
    // Triangles without area have no usable normal; the negated test drops a NaN length as well.
    if (!(nn > 0)) continue;
    const V3 nu = n * (1.0 / nn);
    const double denom = nu.dot(u);
    if (std::fabs(denom) < 1e-12) continue;  // parallel to the plane
    // Reversing nu changes the sign of both factors, so s does not depend on the winding and back
    // faces are hit too.
    const double s = nu.dot(a - o) / denom;
    // Drops planes behind the origin and those no nearer than the best hit, before the costlier
    // inside test. On a tie the earlier triangle stays.
    if (s < 0 || (best >= 0 && s >= best)) continue;
    const V3 p = o + u * s;
    // Inside test by the signs of the sub-triangle normals.
    const bool inside = gxCross(b - a, p - a).dot(n) >= 0 && gxCross(c - b, p - b).dot(n) >= 0 &&
                        gxCross(a - c, p - c).dot(n) >= 0;
    const double tol2 = tol * tol;
    // A point outside the triangle still counts when it lies within the tolerance of an edge,
    // compared as squares to save the roots.
    if (inside || segDist2(p, a, b) <= tol2 || segDist2(p, b, c) <= tol2 ||
        segDist2(p, c, a) <= tol2)
      best = s;
  }
  if (best >= 0) {
    bHit = true;
    // The ray parameter along the given direction.
    fDist = float(best / dl);
  }
  return true;
}

// Grows the box by the vertices that indices refer to, so unused pool vertices do not enlarge it.
// Nothing happens unless bit 0 of mask is set.
void GxShape::_accumBBox(GxBox3<float>& box, const GxSquareMatrix<double, 4>& M,
                         unsigned mask) const {
  if (!(mask & 1)) return;
  GxTopoMesh* pTM = nullptr;
  if (!getTopoMesh(pTM) || !pTM || !pTM->vtxRecPool()) return;
  const float* xyz = pTM->vtxRecPool()->vtxCoords();
  const int nV = pTM->numVtxRecs();
  const int* idx = pTM->vtxIndices();
  for (int i = 0, n = pTM->numVtxIndices(); i < n; ++i) {
    if (idx[i] < 0 || idx[i] >= nV) continue;
    const GxFixedVec<double, 3> p = M.multVecLeft(point(xyz, idx[i]));
    box.extendBy(GxFixedVec<float, 3>(p));
  }
}

// Transforms the corners before taking the cross product, so uneven scaling is measured correctly.
// A triangle with legs 1 and 1 has area 0.5; under a uniform scale of 2 it adds 2. Without a mesh
// or triangles the result is 0.
double GxShape::_accumArea(const GxSquareMatrix<double, 4>& M) const {
  GxTopoMesh* pTM = nullptr;
  if (!getTopoMesh(pTM) || !pTM || !pTM->vtxRecPool()) return 0;
  GxVec<int> tris;
  if (!pTM->getTriangles(tris, nullptr, true)) return 0;
  const float* xyz = pTM->vtxRecPool()->vtxCoords();
  const int nV = pTM->numVtxRecs();
  double a = 0;
  for (std::size_t t = 0; t + 2 < tris.length(); t += 3) {
    if (tris[t] >= nV || tris[t + 1] >= nV || tris[t + 2] >= nV) continue;
    const V3 p = M.multVecLeft(point(xyz, tris[t]));
    const V3 q = M.multVecLeft(point(xyz, tris[t + 1]));
    const V3 r = M.multVecLeft(point(xyz, tris[t + 2]));
    const double s = gxCross(q - p, r - p).norm() * 0.5;
    // One overflowing triangle would otherwise turn the whole sum into infinity or NaN.
    if (std::isfinite(s)) a += s;
  }
  return a;
}

// Adds to the caller's running totals, which must therefore be initialised before the first call.
void GxShape::_accumCounts(GxInt64& nVertices, GxInt64& nPolygons) const {
  GxTopoMesh* pTM = nullptr;
  if (!getTopoMesh(pTM) || !pTM) return;
  GxInt64 v = 0, p = 0;
  pTM->numVertices(v, p);
  nVertices += v;
  nPolygons += p;
}
