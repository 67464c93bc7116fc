// Ruled-surface geometry: a shape's minimal polyline set (the edges that can
// trace the boundary of the swept volume, with one unit normal per
// triangle), face normals carried along by a pose, and the edge strips and
// envelope faces of one window of poses (see RuledSurfaceGeometry.h).
#include "svs/grid/RuledSurfaceGeometry.h"

#include <algorithm>
#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/scene/mesh/GxLineStripTopoMesh.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {

using V3 = GxFixedVec<float, 3>;

// A zero-length vector stays zero instead of dividing by 0, so a triangle with no area gets a zero
// normal rather than NaNs that would spread through the later dot products.
V3 unit(const V3& v) {
  const float l = v.norm();
  return l > 0.0f ? v * (1.0f / l) : V3{0.0f, 0.0f, 0.0f};
}

// Sign of a product, taken as 0 when its square is below 1e-4 times the
// squared length of the move (the move lies within about half a degree of
// the face's plane).
int envelopeSign(float fProd, float fMoveLen2) {
  // The bound is the sine of the angle to the plane, 0.01, squared: with a unit normal and a move
  // of length 2, products between -0.02 and 0.02 give 0. The test is strict, so a corner at rest
  // (0 < 0 fails) gives -1, and a triangle wholly at rest has three equal signs and is not taken
  // as edge-on.
  if (fProd * fProd < 0.0001f * fMoveLen2) return 0;
  return fProd > 0.0f ? 1 : -1;
}

// Index lists of strips under construction: cumulative starts beginning with 0.
struct StripList {
  // Strip i takes the entries viStarts[i] up to viStarts[i + 1] of viIdx, so viStarts holds one
  // entry more than there are strips: starts 0, 6, 10 mean two strips, of 6 and 4 indices.
  GxVec<int> viStarts, viIdx;
  // True while the last strip has indices but no end in viStarts yet.
  bool bOpen = false;

  bool begin() { return viStarts.isEmpty() ? viStarts.append(0) : true; }
  bool push(int i) { return viIdx.append(i); }
  // Closing when nothing is open does nothing, so callers may close after a culled quad and again
  // at the end of an edge without making an empty strip.
  bool close() {
    if (!bOpen) return true;
    bOpen = false;
    return viStarts.append(static_cast<int>(viIdx.length()));
  }
  int nPrims() const { return viStarts.isEmpty() ? 0 : static_cast<int>(viStarts.length()) - 1; }
  // Ends an open strip, hands the collected strips over in one call and empties both lists, so
  // that the next begin() writes a new leading 0 and the offsets count from the new batch. With no
  // strips the mesh is not called.
  bool flush(GxTopoMesh& dst) {
    if (!close()) return false;
    const int n = nPrims();
    bool bOk = n == 0 || dst.addPrimitives(0, n, viStarts.data(), viIdx.data());
    viStarts.clear();
    viIdx.clear();
    return bOk;
  }
};

}  // namespace

// Computes the face normals first, because the crease test needs those of both triangles at an
// edge, then visits each pair of half-edges once. The entries of viEdges are half-edge indices,
// from which RuledSource::edgeVertices finds the two ends; the normals are indexed by triangle.
bool SweptVolumeSimplifier::_createMinimalPolylineSet(const GxPolygonTopoMesh* pPolyMesh,
                                                      GxVec<int>& viEdges,
                                                      GxVec<GxFixedVec<float, 3>>& vNormals) {
  const char* const op = "_createMinimalPolylineSet";
  if (!pPolyMesh) return GxErrorState::throwStdError(kClassName, op, "pPolyMesh", GX_SEV_ARGUMENT);
  if (pPolyMesh->uniformPrimSize() != 3)
    return GxErrorState::throwStdError(kClassName, op, "3 == pPolyMesh->uniformPrimSize()",
                                       GX_SEV_ARGUMENT);
  if (!pPolyMesh->ensureTopology()) return GxErrorState::rethrowError();
  GxTopoMesh::Internals in;
  if (!pPolyMesh->acquireInternals(in)) return GxErrorState::rethrowError();
  // Gives the internals back on every return below, the error returns included. It is declared
  // after the internals it refers to and so is destroyed before them.
  struct Release {
    const GxTopoMesh* p;
    GxTopoMesh::Internals& in;
    ~Release() { p->releaseInternals(in); }
  } release{pPolyMesh, in};
  if (in.cVtxCoordComps != 3)
    return GxErrorState::throwStdError(kClassName, op, "internals.cVtxCoordComps == 3",
                                       GX_SEV_ARGUMENT);

  viEdges.clear();
  vNormals.clear();
  const int nTris = in.nPrims;
  if (!vNormals.setLength(static_cast<std::size_t>(nTris))) return GxErrorState::rethrowError();
  auto vtx = [&](int i) {
    const float* p = in.pafVtxCoords + 3 * static_cast<std::int64_t>(i);
    return V3{p[0], p[1], p[2]};
  };
  for (int t = 0; t < nTris; ++t) {
    const int* c = in.paiHEdgeVtx + 3 * t;
    const V3 a = vtx(c[0]), b = vtx(c[1]), d = vtx(c[2]);
    vNormals[t] = unit(gxCross(b - a, d - a));
  }

  const int nHEdges = 3 * nTris;
  GxVec<std::uint8_t> vuMarked;
  if (!vuMarked.setLength(static_cast<std::size_t>(nHEdges), 0))
    return GxErrorState::rethrowError();
  // The half-edge with the lower index stands for its pair, since marking the opposite one makes
  // the loop skip it later.
  for (int h = 0; h < nHEdges; ++h) {
    if (vuMarked[h]) continue;
    vuMarked[h] = 1;
    const int o = in.paiOppHEdges[h];
    // A border edge has no second face to compare with, so it is kept whatever its shape.
    if (o < 0) {
      if (!viEdges.append(h)) return GxErrorState::rethrowError();
      continue;
    }
    vuMarked[o] = 1;
    const int t = h / 3;
    // The end of a half-edge is the start of the next one in its triangle: half-edge 5 (t = 1)
    // runs from corner 5 to corner 3.
    const V3 e = vtx(in.paiHEdgeVtx[3 * t + (h % 3 + 1) % 3]) - vtx(in.paiHEdgeVtx[h]);
    // For unit normals the length of the cross product is the sine of the angle between the faces,
    // so 3.05e-8 is about 0.01 degrees squared. On a cube, with the top normal +z, the side normal
    // +x and the top face's edge running along +y, z cross x is +y: the dot product is positive
    // and the edge is kept.
    const V3 c = gxCross(vNormals[t], vNormals[o / 3]);
    // A convex crease: coplanar pairs and concave creases are dropped.
    if (c.lengthSquared() > 3.05e-8f && c.dot(e) > 0.0f && !viEdges.append(h))
      return GxErrorState::rethrowError();
  }
  return true;
}

// Every segment of a line strip is kept. An entry is a position in the vertex index array, and the
// last vertex of a strip starts no segment: starts 0, 3, 5 give the entries 0, 1 and 3. There are
// no faces, so vNormals is left empty.
bool SweptVolumeSimplifier::_createMinimalPolylineSet(const GxLineStripTopoMesh* pLSMesh,
                                                      GxVec<int>& viEdges,
                                                      GxVec<GxFixedVec<float, 3>>& vNormals) {
  if (!pLSMesh)
    return GxErrorState::throwStdError(kClassName, "_createMinimalPolylineSet", "pLSMesh",
                                       GX_SEV_ARGUMENT);
  viEdges.clear();
  vNormals.clear();
  const int* piStarts = pLSMesh->primStarts();
  for (int p = 0; p < pLSMesh->numPrims(); ++p)
    for (int i = piStarts[p]; i + 1 < piStarts[p + 1]; ++i)
      if (!viEdges.append(i)) return GxErrorState::rethrowError();
  return true;
}

// Multiplies the normals by the inverse transpose of the pose's linear part, which keeps them
// perpendicular to their faces under non-uniform scale too. A pose with a singular linear part is
// refused with an error.
bool SweptVolumeSimplifier::_transformNormals(GxVec<GxFixedVec<float, 3>>& out,
                                              const GxVec<GxFixedVec<float, 3>>& in,
                                              const GxSquareMatrix<float, 4>& m) {
  if (!out.setLength(in.length())) return GxErrorState::rethrowError();

  // The upper 3 x 3 alone, as a 4 x 4 without translation.
  GxSquareMatrix<float, 4> m3;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m3[r][c] = m[r][c];
  float afRowLen2[3];
  for (int r = 0; r < 3; ++r)
    afRowLen2[r] = m3[r][0] * m3[r][0] + m3[r][1] * m3[r][1] + m3[r][2] * m3[r][2];

  bool bNormalise = false;
  float fScale = 1.0f;
  if (!std::all_of(afRowLen2, afRowLen2 + 3,
                   [](float l2) { return std::fabs(l2 - 1.0f) <= 1e-6f; })) {
    float afLen[3];
    for (int r = 0; r < 3; ++r) afLen[r] = std::sqrt(afRowLen2[r]);
    const float fMax = *std::max_element(afLen, afLen + 3),
                fMin = *std::min_element(afLen, afLen + 3);
    if (fMax - fMin > 1e-5f * fMin) {
      bNormalise = true;  // non-uniform scale
    } else {
      // Uniform scale: the rotation alone, the normals then shortened by 1/s.
      fScale = fMax;
      // The columns are made unit length, then two of them are rebuilt from cross products so that
      // rounding in the pose does not tilt the normals. A triple product near 1 is a rotation and
      // one near -1 a mirrored pose; each needs its own order of factors to keep its handedness.
      V3 col[3];
      for (int c = 0; c < 3; ++c) col[c] = unit(V3{m3[0][c], m3[1][c], m3[2][c]});
      const V3 ab = gxCross(col[0], col[1]);
      const float fTriple = col[2].dot(ab);
      bool bOrtho = true;
      if (std::fabs(fTriple - 1.0f) <= 0.0001f) {
        col[2] = unit(ab);
        col[1] = gxCross(col[2], col[0]);
      } else if (std::fabs(fTriple + 1.0f) <= 0.0001f) {
        col[2] = unit(ab * -1.0f);
        col[1] = gxCross(col[0], col[2]);
      } else {
        bOrtho = false;  // the matrix stays as it was
      }
      if (bOrtho)
        for (int c = 0; c < 3; ++c)
          for (int r = 0; r < 3; ++r) m3[r][c] = col[c][r];
    }
  }

  bool bSingular = false;
  const GxSquareMatrix<float, 4> inv = m3.inverse(&bSingular);
  if (bSingular)
    return GxErrorState::throwStdError(kClassName, "_transformNormals", "!bSingular",
                                       GX_SEV_INTERNAL);
  // n * (M^-1)^T: component j is the dot product of n with row j of M^-1.
  const float fInvScale = 1.0f / fScale;
  for (std::size_t i = 0; i < in.length(); ++i) {
    const V3& n = in[i];
    V3 r{n[0] * inv[0][0] + n[1] * inv[0][1] + n[2] * inv[0][2],
         n[0] * inv[1][0] + n[1] * inv[1][1] + n[2] * inv[1][2],
         n[0] * inv[2][0] + n[1] * inv[2][1] + n[2] * inv[2][2]};
    out[i] = bNormalise ? unit(r) : r * fInvScale;
  }
  return true;
}

// The cuts are fixed once for all poses j0 to j1, so an edge has the same number of points at each
// pose and the strips can join them. The matrix of pose j1 is read as well. place() and
// addEdgeStrips() must get the same viEdges in the same order, as the plan is stored by position.
bool EdgeSplits::plan(const RuledSource& src, const GxVec<int>& viEdges, const float* pafSrc,
                      const GxSquareMatrix<float, 4>* pPoses, int j0, int j1, float fTol) {
  nInner = 0;
  if (!viPieces.setLength(viEdges.length()) || !viFirst.setLength(viEdges.length()))
    return GxErrorState::rethrowError();
  for (std::size_t ie = 0; ie < viEdges.length(); ++ie) {
    int a = 0, b = 0;
    src.edgeVertices(viEdges[ie], a, b);
    const float* pa = pafSrc + 3 * static_cast<std::int64_t>(a);
    const float* pb = pafSrc + 3 * static_cast<std::int64_t>(b);
    // Only the edge vector matters for the twist: an edge that is merely translated between two
    // poses has none, however far it moves.
    const V3 d{pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
    float fMaxTwist = 0.0f;
    for (int j = j0; fTol > 0.0f && j < j1; ++j)
      fMaxTwist =
          std::max(fMaxTwist, (pPoses[j].multDirLeft(d) - pPoses[j + 1].multDirLeft(d)).norm());
    // A NaN twist (a pose that is not finite) leaves the edge whole.
    const float fPieces = std::ceil(0.25f * fMaxTwist / fTol);
    // A largest twist of 0.1 with a tolerance of 0.01 gives 0.025 / 0.01 = 2.5, rounded up to 3
    // pieces. The limit is applied before the conversion, because a huge float does not fit an
    // int.
    const int k = fTol > 0.0f && fPieces > 1.0f
                      ? static_cast<int>(std::min(fPieces, static_cast<float>(kMaxPieces)))
                      : 1;
    viPieces[ie] = k;
    // A running sum of inner points: pieces 3, 1, 2 give the first points 0, 2, 2 and nInner = 3.
    viFirst[ie] = nInner;
    nInner += k - 1;
  }
  return true;
}

// pafPos starts at pose j0 and must have room for n + nInner records per pose, the stride the
// window must use too. With n = 8 and nInner = 3, pose j0 + 1 starts at record 11, and an edge
// with viFirst 2 writes its first point to record 11 + 8 + 2 = 21.
void EdgeSplits::place(const RuledSource& src, const GxVec<int>& viEdges, float* pafPos, int n,
                       int j0, int j1) const {
  if (nInner == 0) return;
  const std::int64_t nStride = n + nInner;
  for (int j = j0; j <= j1; ++j) {
    float* pPose = pafPos + 3 * (j - j0) * nStride;
    for (std::size_t ie = 0; ie < viEdges.length(); ++ie) {
      const int k = viPieces[ie];
      if (k <= 1) continue;
      int a = 0, b = 0;
      src.edgeVertices(viEdges[ie], a, b);
      const float* pa = pPose + 3 * static_cast<std::int64_t>(a);
      const float* pb = pPose + 3 * static_cast<std::int64_t>(b);
      float* pOut = pPose + 3 * (static_cast<std::int64_t>(n) + viFirst[ie]);
      // The ends, m = 0 and m = k, are the shape's own vertices and are not written: k = 4 writes
      // the points at 0.25, 0.5 and 0.75.
      for (int m = 1; m < k; ++m, pOut += 3) {
        const float s = static_cast<float>(m) / static_cast<float>(k);
        for (int c = 0; c < 3; ++c) pOut[c] = pa[c] + s * (pb[c] - pa[c]);
      }
    }
  }
}

// Follows each piece of an edge through the window's poses, adding two indices per pose to one
// strip until a culled quad or the window's end closes it. The window needs normals for pose wEnd
// as well, since a quad is tested at both of its poses.
bool addEdgeStrips(GxTopoMesh& dst, const RuledSource& src, const RuledWindow& win,
                   const GxVec<int>& viEdges, std::uint32_t& nSplits, const EdgeSplits* pSplits) {
  StripList strips;
  for (std::size_t e0 = 0; e0 < viEdges.length(); e0 += 6) {
    const std::size_t e1 = std::min(e0 + 6, viEdges.length());
    for (std::size_t ie = e0; ie < e1; ++ie) {
      const int e = viEdges[ie];
      int a = 0, b = 0;
      src.edgeVertices(e, a, b);
      const int o = src.isTriangles() ? src.paiOppHEdges[e] : -1;
      const int k = pSplits && pSplits->nInner > 0 ? pSplits->viPieces[ie] : 1;
      // Piece m runs from point m to point m + 1: a, the inner points, b.
      auto point = [&](int m) {
        // Adjoining pieces use the same point index, so no gap opens between their strips. With k
        // = 1 only a and b are returned and pSplits, which may be null, is not read.
        return m == 0 ? a : m == k ? b : win.n + pSplits->viFirst[ie] + m - 1;
      };
      for (int m = 0; m < k; ++m) {
        for (int j = win.w; j < win.wEnd; ++j) {
          if (o >= 0) {
            const V3 ma = win.pos(a, j + 1) - win.pos(a, j);
            const V3 mb = win.pos(b, j + 1) - win.pos(b, j);
            // Both faces at both poses, each against the moves of both ends, give eight products.
            // The ends of the whole edge are used even for a piece, so all pieces of an edge are
            // culled in the same intervals.
            const V3* apN[4] = {&win.normal(e / 3, j), &win.normal(o / 3, j),
                                &win.normal(e / 3, j + 1), &win.normal(o / 3, j + 1)};
            int nPos = 0, nNeg = 0;
            for (const V3* pN : apN)
              for (const V3* pM : {&ma, &mb}) {
                const float f = pN->dot(*pM);
                nPos += f > 0.0f;
                nNeg += f < 0.0f;
              }
            // A single zero or differing sign keeps the quad. Culling breaks the strip: over the
            // poses 0 to 5 with the quad from 2 to 3 culled, one strip covers poses 0 to 2 and
            // another 3 to 5.
            if (nPos == 8 || nNeg == 8) {
              if (!strips.close()) return GxErrorState::rethrowError();
              if (m == 0) nSplits += 2;  // counted once per quad of the whole edge
              continue;
            }
          }
          if (!strips.begin()) return GxErrorState::rethrowError();
          const int p = point(m), q = point(m + 1);
          bool bOk = true;
          // A new strip needs the two points of the quad's first pose; an open one already ends
          // with them.
          if (!strips.bOpen) {
            bOk = strips.push(win.index(p, j)) && strips.push(win.index(q, j));
            strips.bOpen = true;
          }
          bOk = bOk && strips.push(win.index(p, j + 1)) && strips.push(win.index(q, j + 1));
          if (!bOk) return GxErrorState::rethrowError();
        }
        if (!strips.close()) return GxErrorState::rethrowError();
      }
    }
    if (!strips.flush(dst)) return GxErrorState::rethrowError();
  }
  return true;
}

// Compares, for each triangle and pose, the side of the face's plane to which its corners move
// next with the side they came from.
bool addEnvelopeFaces(GxTopoMesh& dst, const RuledSource& src, const RuledWindow& win,
                      GxVec<std::uint8_t>& vuFlags) {
  if (!vuFlags.setLength(static_cast<std::size_t>(src.nTris), 0))
    return GxErrorState::rethrowError();
  // Clears what an earlier window left in the scratch, so that no face is skipped on account of
  // it.
  std::fill(vuFlags.begin(), vuFlags.end(), std::uint8_t{0});
  StripList tris;
  // A strip of three indices is one triangle, in the source's corner order. The end is appended
  // here directly, so bOpen stays false.
  auto addTri = [&](const int* c, int j) {
    return tris.begin() && tris.push(win.index(c[0], j)) && tris.push(win.index(c[1], j)) &&
           tris.push(win.index(c[2], j)) &&
           tris.viStarts.append(static_cast<int>(tris.viIdx.length()));
  };
  // Pose j - 1 is read below, hence the start after the chunk's first pose. It may lie before the
  // window, where positions exist but normals do not; only the normal of pose j is used.
  for (int j = std::max(win.w, win.j0 + 1); j < win.wEnd; ++j) {
    for (int t = 0; t < src.nTris; ++t) {
      const int* c = src.paiHEdgeVtx + 3 * t;
      const V3& n = win.normal(t, j);
      int aiF[3], aiK[3];
      for (int i = 0; i < 3; ++i) {
        const V3 x = win.pos(c[i], j);
        const V3 f = win.pos(c[i], j + 1) - x, k = x - win.pos(c[i], j - 1);
        aiF[i] = envelopeSign(n.dot(f), f.lengthSquared());
        aiK[i] = envelopeSign(n.dot(k), k.lengthSquared());
      }
      // Signs such as 1, 1, -1 mean that the face turns through its own plane during the interval.
      const bool bEdgeOn =
          aiF[0] == 0 || aiF[1] == 0 || aiF[2] == 0 || aiF[0] != aiF[1] || aiF[1] != aiF[2];
      bool bOk = true;
      if (bEdgeOn) {
        // Edge-on intervals in a row share a pose: from 3 to 4 and from 4 to 5 the faces at 3, 4
        // and 5 are added, the one at 4 once.
        if (!vuFlags[t]) bOk = addTri(c, j);
        bOk = bOk && addTri(c, j + 1);
        vuFlags[t] = 1;
      } else if (aiF[0] * aiK[0] < 0 || aiF[1] * aiK[1] < 0 || aiF[2] * aiK[2] < 0) {
        if (!vuFlags[t]) bOk = addTri(c, j);
      } else {
        vuFlags[t] = 0;
      }
      if (!bOk) return GxErrorState::rethrowError();
    }
  }
  if (!tris.flush(dst)) return GxErrorState::rethrowError();
  return true;
}

}  // namespace Gx
