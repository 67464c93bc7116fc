/*
 * Fills a polygon mesh from the triangles of a strip mesh, and readies a polygon mesh for
 * stripping by dropping polygons without area and splitting vertices at creases. New primitive
 * arrays are built on the side and handed to _setPrimitives, which checks them against the current
 * pool, so the pool has to be the right one before that call. Each primitive is one face of the
 * half-edge topology, and a half-edge has the number of its corner in _viVtxIndices.
 */
#include "host/scene/mesh/GxPolygonTopoMesh.h"

#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/core/GxFixedVec.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"

GX_DEFINE_TYPE(GxPolygonTopoMesh, GxTopoMesh)

namespace {
const char* const kClass = "GxPolygonTopoMesh";

// Whether a polygon has fewer than three distinct corners (no area).
bool isDegenerate(const int* v, int n) {
  // Counting stops at the third distinct corner. Corners 4 7 4 7 give 2 and are degenerate; 4 7 4
  // 9 give 3 and are kept although one repeats.
  int distinct = 0;
  for (int i = 0; i < n && distinct < 3; ++i) {
    bool seen = false;
    for (int j = 0; j < i && !seen; ++j) seen = v[j] == v[i];
    if (!seen) ++distinct;
  }
  return distinct < 3;
}
}  // namespace

GxPolygonTopoMesh::GxPolygonTopoMesh(GxUInt64 eBinding) : GxTopoMesh(eBinding) {}

bool GxPolygonTopoMesh::_buildTopology() const {
  // _viHEdgeVtx is left empty here, by which _fillInternals knows that the mesh's own arrays
  // describe the half-edges too.
  return _pairHalfEdges(_viVtxIndices.data(), _viPrimStarts.data(), numPrims());
}

bool GxPolygonTopoMesh::convertFromTriStrips(const GxTriStripTopoMesh& src) {
  GxVec<int> corners, fgTris, starts;
  // Each triangle becomes one primitive, so the triangle starts per face group serve unchanged as
  // face group starts.
  if (!src.getTriangles(corners, &fgTris, true)) return GxErrorState::rethrowError();
  const std::size_t nTris = corners.length() / 3;
  if (!starts.setLength(nTris + 1)) return GxErrorState::rethrowError();
  // The loop runs to nTris inclusive for the closing entry: two triangles give 0 3 6, none gives
  // the single 0.
  for (std::size_t t = 0; t <= nTris; ++t) starts[t] = int(3 * t);
  if (!src.vtxRecPool())
    return GxErrorState::throwStdError(kClass, "convertFromTriStrips", "src.vtxRecPool()",
                                       GX_SEV_INTERNAL);
  // Checked against the source's pool before anything changes.
  Gx::SharedPtr<GxVertexRecordPool> spOld = _spPool;
  const int iOldUniform = _iUniformPrimSize;
  _spPool = src.vtxRecPool();
  // An old uniform size, say 4, would make _setPrimitives refuse the triangles.
  _iUniformPrimSize = 0;
  if (!_setPrimitives(corners, starts, fgTris)) {
    // _setPrimitives leaves the arrays alone when it fails, so putting back pool and size restores
    // the whole mesh.
    _spPool = spOld;
    _iUniformPrimSize = iOldUniform;
    return GxErrorState::rethrowError();
  }
  _iUniformPrimSize = 3;
  return true;
}

bool GxPolygonTopoMesh::prepareForStripping(float fCreaseAngle, bool bCreaseNormals) {
  const char* op = "prepareForStripping";
  if (!std::isfinite(fCreaseAngle))
    return GxErrorState::throwStdError(kClass, op, "isfinite(fCreaseAngle)", GX_SEV_ARGUMENT);
  if (!_spPool) return GxErrorState::throwStdError(kClass, op, "_spPool", GX_SEV_INTERNAL);

  // 1. Drop polygons without area.
  const int nPrims = numPrims();
  // This first pass needs no memory, and a mesh without degenerate polygons is not rebuilt.
  bool bAnyDegenerate = false;
  for (int p = 0; p < nPrims && !bAnyDegenerate; ++p)
    bAnyDegenerate = isDegenerate(_viVtxIndices.data() + _viPrimStarts[p],
                                  _viPrimStarts[p + 1] - _viPrimStarts[p]);
  if (bAnyDegenerate) {
    GxVec<int> idx, ps, fgs;
    // The old lengths bound the new ones, so the appends below stay within the reserved room and
    // their results need no test.
    if (!idx.reserve(_viVtxIndices.length()) || !ps.reserve(_viPrimStarts.length()) ||
        !fgs.reserve(_viFGStarts.length()))
      return GxErrorState::rethrowError();
    ps.append(0);
    fgs.append(0);
    for (int f = 0; f < numFaceGroups(); ++f) {
      for (int p = _viFGStarts[f]; p < _viFGStarts[f + 1]; ++p) {
        const int s = _viPrimStarts[p], n = _viPrimStarts[p + 1] - s;
        if (isDegenerate(_viVtxIndices.data() + s, n)) continue;
        idx.append(_viVtxIndices.data() + s, std::size_t(n));
        ps.append(int(idx.length()));
      }
      // Taken after the group's polygons, less the leading 0: ps of 0 3 7 means two polygons so
      // far. A group that loses all its polygons stays as an empty one, so group numbers hold.
      fgs.append(int(ps.length()) - 1);
    }
    if (!_setPrimitives(idx, ps, fgs)) return GxErrorState::rethrowError();
  }
  if (!bCreaseNormals) return true;

  // 2. Vertex normals, split where faces meet at more than the crease angle.
  using V3 = GxFixedVec<double, 3>;
  const int nP = numPrims(), nIdx = numVtxIndices(), nV = numVtxRecs();
  // The loops below use the indices as array positions without further tests.
  if (!_checkIndices(_viVtxIndices.data(), nIdx, nV, op)) return false;
  GxVec<V3> faceN;
  GxVec<int> posFace, cornerStart, cornerList;
  if (!faceN.setLength(std::size_t(nP)) || !posFace.setLength(std::size_t(nIdx)) ||
      !cornerStart.setLength(std::size_t(nV) + 1, 0) || !cornerList.setLength(std::size_t(nIdx)))
    return GxErrorState::rethrowError();
  const float* xyz = _spPool->vtxCoords();
  for (int p = 0; p < nP; ++p) {
    // Newell's normal: twice the area times the unit normal, for any polygon.
    const int s = _viPrimStarts[p], e = _viPrimStarts[p + 1];
    V3 n{0, 0, 0};
    for (int h = s; h < e; ++h) {
      const float* a = xyz + 3 * std::size_t(_viVtxIndices[h]);
      const float* b = xyz + 3 * std::size_t(_viVtxIndices[h + 1 < e ? h + 1 : s]);
      n[0] += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
      n[1] += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
      n[2] += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
      posFace[h] = p;
    }
    // A normal that is not finite would spoil the sum of every group it joins; as zero it counts
    // as a face without direction.
    if (!std::isfinite(n.lengthSquared())) n = V3{0, 0, 0};
    faceN[p] = n;
  }
  // Counts go one place up, so that the running sums turn them into starts. Corners 0 1 2 0 2 3
  // count 2 1 2 1 and give starts 0 2 3 5 6.
  for (int h = 0; h < nIdx; ++h) ++cornerStart[_viVtxIndices[h] + 1];
  for (int v = 0; v < nV; ++v) cornerStart[v + 1] += cornerStart[v];
  {
    // The fill positions advance, so they are a copy; cornerStart is needed again for the
    // grouping.
    GxVec<int> fill;
    if (!fill.copyFrom(cornerStart)) return GxErrorState::rethrowError();
    for (int h = 0; h < nIdx; ++h) cornerList[fill[_viVtxIndices[h]]++] = h;
  }
  // The cosine falls as the angle grows, so a dot product below cosT means a sharper bend than
  // allowed. At 60 degrees cosT is 0.5: faces 90 degrees apart (0) split, 45 degrees apart (0.71)
  // do not.
  const double cosT = std::cos(double(fCreaseAngle));
  auto unit = [](const V3& n) {
    double l = n.norm();
    return l > 0 ? n * (1.0 / l) : V3{0, 0, 0};
  };
  // Every face's unit normal, and whether it has none, once; then the face
  // of each corner in the order of cornerList.
  GxVec<V3> faceU;
  GxVec<char> faceNoDir;
  GxVec<int> cornerFace;
  if (!faceU.setLength(std::size_t(nP)) || !faceNoDir.setLength(std::size_t(nP)) ||
      !cornerFace.setLength(std::size_t(nIdx)))
    return GxErrorState::rethrowError();
  for (int p = 0; p < nP; ++p) {
    faceU[p] = unit(faceN[p]);
    faceNoDir[p] = faceU[p].lengthSquared() == 0;
  }
  for (int c = 0; c < nIdx; ++c) cornerFace[c] = posFace[cornerList[c]];
  // Groups are found first; the new records are made in one step after.
  GxVec<int> newIdx, splitSrc;  // new corner records; source record of each split
  GxVec<GxFixedVec<float, 3>> recNormal, splitNormal;
  GxVec<char> grouped;
  if (!newIdx.copyFrom(_viVtxIndices) || !recNormal.setLength(std::size_t(nV)))
    return GxErrorState::rethrowError();
  for (int v = 0; v < nV; ++v) {
    const int c0 = cornerStart[v], c1 = cornerStart[v + 1];
    if (!grouped.setLength(std::size_t(c1 - c0), 0)) return GxErrorState::rethrowError();
    // Marks of the vertex before must not carry over, or a corner would be passed over and keep
    // its old record.
    for (std::size_t k = 0; k < grouped.length(); ++k) grouped[k] = 0;
    bool bFirst = true;
    for (int i = c0; i < c1; ++i) {
      if (grouped[i - c0]) continue;
      const V3& seed = faceU[cornerFace[i]];
      const bool bSeedNoDir = faceNoDir[cornerFace[i]];
      V3 sum{0, 0, 0};
      // The first group keeps record v, so a smooth vertex costs no new record. Later groups get
      // provisional numbers: with nV 8 the third split is 10.
      int rec = v;
      if (!bFirst) {
        rec = nV + int(splitSrc.length());
        if (!splitSrc.append(v)) return GxErrorState::rethrowError();
      }
      for (int j = i; j < c1; ++j) {
        if (grouped[j - c0]) continue;
        const int f = cornerFace[j];
        const V3& fn = faceN[f];
        // A face without direction joins the first group that reaches it, and a seed without
        // direction takes all corners still left.
        const bool zero = bSeedNoDir || faceNoDir[f];
        // Faces are compared with the seed, not with each other. At a crease angle of 40 degrees,
        // faces turned by 0, 30 and 60 degrees give one group of the first two and another for the
        // third.
        if (j != i && !zero && seed.dot(faceU[f]) < cosT) continue;
        grouped[j - c0] = 1;
        // The unnormalized normal is added, so larger faces weigh more.
        sum += fn;
        newIdx[cornerList[j]] = rec;
      }
      V3 n = unit(sum);
      // Opposite normals can cancel out; the seed's direction then stands in.
      if (n.lengthSquared() == 0) n = seed;
      const GxFixedVec<float, 3> nf(n);
      if (bFirst)
        recNormal[v] = nf;
      else if (!splitNormal.append(nf))
        return GxErrorState::rethrowError();
      bFirst = false;
    }
  }
  if (!_spPool->_extendBinding(GX_GEOMBIND_VTXNORMAL3)) return GxErrorState::rethrowError();
  GxVec<int> made;
  if (!made.setLength(splitSrc.length())) return GxErrorState::rethrowError();
  if (!splitSrc.isEmpty() &&
      !_spPool->_appendFrom(*_spPool, splitSrc.data(), int(splitSrc.length()), made.data()))
    return GxErrorState::rethrowError();
  GxVertexRecordPool::Internals in;
  // Pointers are fetched after the append, which may have moved the pool's arrays.
  _spPool->acquireInternals(in);
  // These writes go to the pool itself, so a mesh that shares it sees the new normals too.
  for (int v = 0; v < nV; ++v)
    for (int k = 0; k < 3; ++k) in.pafVtxNormals[3 * std::size_t(v) + k] = recNormal[v][k];
  for (std::size_t s = 0; s < splitSrc.length(); ++s)
    for (int k = 0; k < 3; ++k) in.pafVtxNormals[3 * std::size_t(made[s]) + k] = splitNormal[s][k];
  _spPool->releaseInternals(in);
  // Split records were numbered from nV on; they were made at the end in
  // order, starting at made[0].
  if (!made.isEmpty() && made[0] != nV)
    for (std::size_t h = 0; h < newIdx.length(); ++h)
      if (newIdx[h] >= nV) newIdx[h] = made[newIdx[h] - nV];
  // Swapped in last, so an earlier failure leaves the corners on their old records. Corners across
  // a crease now differ in vertex number, which makes old half-edge pairs stale.
  _viVtxIndices.swap(newIdx);
  _invalidateTopology();
  return true;
}
