// Surface simplification: every maximal patch of edge-connected coplanar
// triangles of the output mesh becomes one planar region, outlined by closed
// loops of its border edges without the vertices that lie on a straight
// border, and all regions are re-tessellated at once by the monotone-polygon
// tessellator. The new triangles share the vertex records: nothing moves.
//
// Regions grow breadth first over the edges that topology building left
// uncut (the order of border edges visited is free; it changes only the
// order of loops). A loop vertex is left out when its two border edges are
// collinear, the vertex touches only this region and one neighbour (another
// region, or the mesh border) and the region passes the vertex only once;
// the same test holds in the neighbour, and the decision is shared through a
// bit vector, so both leave it out or neither does and no crack opens. A
// border that touches itself at a vertex is split into loops by always
// turning, at the vertex, to the next border edge inside the region.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/core/GxBitVec.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"
#include "svs/surface/GxMonotonePgonTess.h"

namespace Gx {

namespace {

// viSides of a vertex that no loop may leave out (any value but 2 keeps it).
constexpr int kKeptVertex = 3;

inline int nextHE(int h) { return 3 * (h / 3) + (h % 3 + 1) % 3; }

void centreAndNormal(const float* V, const int* idx, int t, float c[3], float n[3]) {
  const float* A = V + 3 * idx[3 * t];
  const float* B = V + 3 * idx[3 * t + 1];
  const float* C = V + 3 * idx[3 * t + 2];
  const double u[3] = {double(C[0]) - B[0], double(C[1]) - B[1], double(C[2]) - B[2]};
  const double w[3] = {double(A[0]) - B[0], double(A[1]) - B[1], double(A[2]) - B[2]};
  const double N[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                       u[0] * w[1] - u[1] * w[0]};
  const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
  for (int a = 0; a < 3; ++a) {
    c[a] = float((double(A[a]) + B[a] + C[a]) / 3.0);
    n[a] = len > 0 ? float(N[a] / len) : 0.0f;
  }
}

bool isZero(const float* n) { return n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f; }

// All corners of triangle t within 0.001 of the plane through c with unit
// normal n.
bool onPlane(const float* V, const int* idx, int t, const float* c, const float* n) {
  for (int j = 0; j < 3; ++j) {
    const float* P = V + 3 * idx[3 * t + j];
    const float d = n[0] * (P[0] - c[0]) + n[1] * (P[1] - c[1]) + n[2] * (P[2] - c[2]);
    if (!(std::abs(d) < 0.001f)) return false;
  }
  return true;
}

double sq(double x) { return x * x; }

// Triangle `to` takes the centre and normal of triangle `from`.
void takePlane(GxVec<float>& vfCentres, GxVec<float>& vfNorms, int to, int from) {
  for (int a = 0; a < 3; ++a) {
    vfCentres[3 * to + a] = vfCentres[3 * from + a];
    vfNorms[3 * to + a] = vfNorms[3 * from + a];
  }
}

// Working arrays of outlineRegion, kept from one region to the next: the
// position of each border half-edge in its region's list and the number of
// the region's border half-edges leaving each vertex are set for the region
// outlined and cleared after it, so each region costs its own border only.
struct LoopScratch {
  GxVec<int> viPos;      // per half-edge; -1 off the region's border
  GxVec<int> viLeaving;  // per vertex
  GxVec<char> vUsed;     // per border half-edge of the region
  GxVec<int> viLoop;

  bool init(std::size_t nHE, std::size_t nVtx) {
    return viPos.setLength(nHE, -1) && viLeaving.setLength(nVtx, 0);
  }
};

// Outlines region r: its border half-edges (viBorder from viBorderStart[r],
// ascending) chained into loops appended to viLoopVtx / viLoopStart, the
// region's first loop to viPrimStart; straight border vertices touching two
// sides (viSides) are left out and recorded in bDropped.
bool outlineRegion(const SweptVolumeSimplifier& s, const int* idx, const int* paiOppCoded,
                   const float* V, const GxVec<int>& viBorderStart, const GxVec<int>& viBorder,
                   const GxVec<int>& viSides, GxBitVec& bDropped, int r, LoopScratch& x,
                   GxVec<int>& viLoopVtx, GxVec<int>& viLoopStart, GxVec<int>& viPrimStart) {
  if (!viPrimStart.append(int(viLoopStart.length()))) return GxErrorState::rethrowError();
  const int k0 = viBorderStart[r], k1 = viBorderStart[r + 1];
  if (!x.vUsed.setLength(std::size_t(k1 - k0))) return GxErrorState::rethrowError();
  for (int k = k0; k < k1; ++k) {
    x.vUsed[k - k0] = 0;
    x.viPos[viBorder[k]] = k - k0;
    ++x.viLeaving[idx[viBorder[k]]];
  }
  auto clear = [&](bool b) {
    for (int k = k0; k < k1; ++k) {
      x.viPos[viBorder[k]] = -1;
      x.viLeaving[idx[viBorder[k]]] = 0;
    }
    return b;
  };
  // The next border half-edge after h around h's end vertex, inside the
  // region; -1 when the walk does not find one.
  auto nextBorder = [&](int h) {
    int g = nextHE(h);
    for (int guard = 0; guard < 4096; ++guard) {
      if (paiOppCoded[g] < 0) return g;
      g = nextHE(paiOppCoded[g]);
    }
    return -1;
  };
  GxVec<int>& viLoop = x.viLoop;
  for (int k = k0; k < k1; ++k) {
    if (x.vUsed[k - k0]) continue;
    const int h0 = viBorder[k];
    viLoop.clear();
    int cur = h0;
    bool bClosed = false;
    for (int guard = 0; guard <= k1 - k0; ++guard) {
      const int pos = x.viPos[cur];
      if (pos < 0) break;
      x.vUsed[pos] = 1;
      const int g = nextBorder(cur);
      if (g < 0) break;
      const int a = idx[cur], v = idx[g], c = idx[nextHE(g)];
      bool bDrop = bDropped.test(std::size_t(v));
      if (!bDrop && viSides[v] == 2 && s._isCollinear(V, a, v, c) && x.viLeaving[v] == 1) {
        bDrop = true;
        bDropped.set(std::size_t(v));
      }
      if (!bDrop && !viLoop.append(v)) return clear(GxErrorState::rethrowError());
      cur = g;
      if (cur == h0) {
        bClosed = true;
        break;
      }
    }
    if (!bClosed || viLoop.length() < 3) continue;
    if (!viLoopStart.append(int(viLoopVtx.length())) ||
        !viLoopVtx.append(viLoop.data(), viLoop.length()))
      return clear(GxErrorState::rethrowError());
  }
  return clear(true);
}

}  // namespace

bool SweptVolumeSimplifier::_buildTopology(GxVec<int>& viOppHEdges,
                                           GxVec<float>& vfTriNorms) const {
  const char* const op = "_buildTopology";
  if (!_pOutPTM) return GxErrorState::throwStdError(kClassName, op, "_pOutPTM", GX_SEV_INTERNAL);
  GxPolygonTopoMesh* pPTM = _pOutPTM.get();
  if (pPTM->uniformPrimSize() != 3)
    return GxErrorState::throwStdError(kClassName, op, "pPTM->uniformPrimSize() == 3",
                                       GX_SEV_INTERNAL);
  if (!pPTM->ensureTopology()) return GxErrorState::rethrowError();
  GxTopoMeshInternals sIns;
  if (!pPTM->acquireInternals(sIns)) return GxErrorState::rethrowError();
  auto done = [&](bool b) {
    pPTM->releaseInternals(sIns);
    return b;
  };
  if (sIns.cVtxCoordComps != 3)
    return done(
        GxErrorState::throwStdError(kClassName, op, "sIns.cVtxCoordComps == 3", GX_SEV_INTERNAL));
  const int nTris = sIns.nPrims, nHE = 3 * nTris;
  if (!viOppHEdges.setLength(std::size_t(nHE)) || !vfTriNorms.setLength(std::size_t(3 * nTris)))
    return done(GxErrorState::rethrowError());
  for (int h = 0; h < nHE; ++h) viOppHEdges[h] = sIns.paiOppHEdges ? sIns.paiOppHEdges[h] : -1;
  GxVec<float> vfCentres;
  if (!vfCentres.setLength(std::size_t(3 * nTris))) return done(GxErrorState::rethrowError());
  const float* V = sIns.pafVtxCoords;
  const int* idx = sIns.paiVtxIndices;
  // Every triangle's own centre and normal, before any is inherited (the
  // same values as computing each when first reached).
  for (int t = 0; t < nTris; ++t) centreAndNormal(V, idx, t, &vfCentres[3 * t], &vfTriNorms[3 * t]);
  // A triangle of no area (its corners on a line, one corner between the
  // other two) has no normal of its own. It takes the plane of the triangle
  // across its longest edge, so that it joins that triangle's patch: on any
  // other side it would make its patch's border run along the long edge and
  // back along the two short ones, a spike that no loop can outline, and the
  // patch across the long edge would get the same spike.
  for (int t = 0; t < nTris; ++t) {
    if (!isZero(&vfTriNorms[3 * t])) continue;
    int kLong = 0;
    double dLong = -1;
    for (int k = 0; k < 3; ++k) {
      const float* A = V + 3 * idx[3 * t + k];
      const float* B = V + 3 * idx[3 * t + (k + 1) % 3];
      const double d = sq(double(B[0]) - A[0]) + sq(double(B[1]) - A[1]) + sq(double(B[2]) - A[2]);
      if (d > dLong) {
        dLong = d;
        kLong = k;
      }
    }
    const int o = viOppHEdges[3 * t + kLong];
    if (o < 0) continue;
    float c[3], n[3];
    centreAndNormal(V, idx, o / 3, c, n);
    if (isZero(n)) continue;
    for (int a = 0; a < 3; ++a) {
      vfCentres[3 * t + a] = c[a];
      vfTriNorms[3 * t + a] = n[a];
    }
  }
  for (int t = 0; t < nTris; ++t) {
    const float* ct = &vfCentres[3 * t];
    const float* nt = &vfTriNorms[3 * t];
    for (int k = 0; k < 3; ++k) {
      const int h = 3 * t + k, o = viOppHEdges[h];
      if (o < h) continue;  // a border (-1), or an edge met from its other side
      const int u = o / 3;
      const float* nu = &vfTriNorms[3 * u];
      const bool bKeep =
          std::abs(1.0f - (nt[0] * nu[0] + nt[1] * nu[1] + nt[2] * nu[2])) < 0.0001f &&
          onPlane(V, idx, u, ct, nt);
      if (bKeep) {
        // The patch keeps the plane of the triangle where it was first reached.
        takePlane(vfCentres, vfTriNorms, u, t);
      } else {
        viOppHEdges[h] = -1;
        viOppHEdges[o] = -1;
      }
    }
  }
  return done(true);
}

bool SweptVolumeSimplifier::_isCollinear(const float* V, int a, int b, int c) const {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = double(V[3 * b + k]) - V[3 * a + k];
    v[k] = double(V[3 * c + k]) - V[3 * b + k];
  }
  double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (lu == 0) lu = 1;
  if (lv == 0) lv = 1;
  const double d = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv);
  return std::abs(1.0 - d) < 1e-6;
}

bool SweptVolumeSimplifier::_isCoplanar(const int* paiOppCoded, const int* paiOppOrig, int g,
                                        int h) const {
  if (!paiOppCoded || !paiOppOrig || g < 0 || h < 0) return false;
  const int tg = g / 3;
  int cur = h;
  for (int guard = 0; guard < 1024; ++guard) {
    if (cur / 3 == tg) return true;
    const int nx = nextHE(cur);
    int o = paiOppCoded[nx];
    if (o == -2) o = paiOppOrig[nx];
    if (o < 0) return false;
    cur = o;
    if (cur == h) return false;
  }
  return false;
}

bool SweptVolumeSimplifier::_extractPolygons(const int* idx, const int* paiOppCoded, const float* V,
                                             const GxVec<int>& viRegion,
                                             const GxVec<int>& viBorderStart,
                                             const GxVec<int>& viBorder, const GxVec<int>& viSides,
                                             GxBitVec& bDropped, int r, GxVec<int>& viLoopVtx,
                                             GxVec<int>& viLoopStart,
                                             GxVec<int>& viPrimStart) const {
  LoopScratch xScratch;
  if (!xScratch.init(3 * viRegion.length(), viSides.length())) return GxErrorState::rethrowError();
  return outlineRegion(*this, idx, paiOppCoded, V, viBorderStart, viBorder, viSides, bDropped, r,
                       xScratch, viLoopVtx, viLoopStart, viPrimStart);
}

bool SweptVolumeSimplifier::_simplifySurface(Gx::SharedPtr<GxPolygonTopoMesh>& spMesh) {
  const char* const op = "_simplifySurface";
  if (!_pOutPTM) return GxErrorState::throwStdError(kClassName, op, "_pOutPTM", GX_SEV_INTERNAL);
  GxVec<int> viOpp;
  GxVec<float> vfNorms;
  if (!_buildTopology(viOpp, vfNorms)) return GxErrorState::rethrowError();

  GxVertexRecordPool* pPool = _pOutPTM->vtxRecPool();
  if (!pPool)
    return GxErrorState::throwStdError(kClassName, op, "pVtxRecPool = _pOutPTM->vtxRecPool()",
                                       GX_SEV_INTERNAL);
  Gx::SharedPtr<GxPolygonTopoMesh> spNew(new GxPolygonTopoMesh(pPool->bindings()));
  if (!spNew)
    return GxErrorState::throwStdError(kClassName, op,
                                       "Allocation failed: pPTM = new GxPolygonTopoMesh(eBindings)",
                                       GX_SEV_MEMORY);
  if (!spNew->setUniformPrimSize(3) || !spNew->setVtxRecPool(pPool))
    return GxErrorState::rethrowError();

  GxTopoMeshInternals ins;
  if (!_pOutPTM->acquireInternals(ins)) return GxErrorState::rethrowError();
  auto release = [&](bool b) {
    _pOutPTM->releaseInternals(ins);
    return b;
  };
  if (!ins.paiVtxIndices)
    return release(GxErrorState::throwStdError(kClassName, op, "paiVtxIndices", GX_SEV_INTERNAL));
  if (!ins.pafVtxCoords)
    return release(GxErrorState::throwStdError(kClassName, op, "pafVtxCoords", GX_SEV_INTERNAL));
  if (!ins.paiOppHEdges)
    return release(GxErrorState::throwStdError(kClassName, op, "paiOppXHEdges", GX_SEV_INTERNAL));
  if (ins.cVtxCoordComps != 3)
    return release(
        GxErrorState::throwStdError(kClassName, op, "cVtxCoordComps == 3", GX_SEV_INTERNAL));
  const int nTris = ins.nPrims, nHE = 3 * nTris, nVtx = ins.nVtxRecs;
  const int* idx = ins.paiVtxIndices;
  const float* V = ins.pafVtxCoords;
  const int* oppMesh = ins.paiOppHEdges;
  if (nTris == 0) return release(true);

  // Regions, breadth first over uncut links.
  GxVec<int> viRegion, viSeeds, viQueue;
  if (!viRegion.setLength(std::size_t(nTris), -1) || !viQueue.reserve(std::size_t(nTris)))
    return release(GxErrorState::rethrowError());
  const int nStep = std::max(1, nTris / 100);
  int nTaken = 0, nSinceReport = 0;
  for (int s = 0; s < nTris; ++s) {
    if (viRegion[s] >= 0) continue;
    const int r = int(viSeeds.length());
    if (!viSeeds.append(s)) return release(GxErrorState::rethrowError());
    viQueue.clear();
    viQueue.append(s);
    viRegion[s] = r;
    for (std::size_t q = 0; q < viQueue.length(); ++q) {
      const int t = viQueue[q];
      ++nTaken;
      if (++nSinceReport >= nStep) {
        if (!_tallyProgress(kPhaseFinalModel, {0, nSinceReport, 0, 0}))
          return release(GxErrorState::rethrowError());
        nSinceReport = 0;
      }
      for (int k = 0; k < 3; ++k) {
        const int o = viOpp[3 * t + k];
        if (o < 0) continue;
        const int u = o / 3;
        if (viRegion[u] >= 0) continue;
        viRegion[u] = r;
        viQueue.append(u);
      }
    }
  }
  if (nSinceReport > 0 && !_tallyProgress(kPhaseFinalModel, {0, nSinceReport, 0, 0}))
    return release(GxErrorState::rethrowError());
  const int nRegions = int(viSeeds.length());

  // Region codes: a link (>= 0) inside the region, -3 - seed on its border.
  // An edge that topology building cut but whose two triangles the region
  // took all the same (the coplanarity test compares against inherited
  // planes, so it is not transitive) lies inside the region: it stays a
  // link, or it would make a slit, a border that runs out and back along
  // the same edge, which no loop can outline.
  // The border half-edges of each region are counted on the way.
  GxVec<int> viCoded, viBorderStart;
  if (!viCoded.setLength(std::size_t(nHE)) ||
      !viBorderStart.setLength(std::size_t(nRegions) + 1, 0))
    return release(GxErrorState::rethrowError());
  for (int t = 0; t < nTris; ++t) {
    const int r = viRegion[t];
    for (int h = 3 * t; h < 3 * t + 3; ++h) {
      const int o = oppMesh[h];
      const bool bInside = viOpp[h] >= 0 || (o >= 0 && viRegion[o / 3] == r);
      viCoded[h] = bInside ? o : -3 - viSeeds[r];
      if (!bInside) ++viBorderStart[r + 1];
    }
  }

  // Vertices that may leave a straight border: those touching exactly two
  // sides (two regions, or one region and the mesh border).
  GxVec<int> viSideA, viSideB, viSides;
  if (!viSideA.setLength(std::size_t(nVtx), -2) || !viSideB.setLength(std::size_t(nVtx), -2) ||
      !viSides.setLength(std::size_t(nVtx), 0))
    return release(GxErrorState::rethrowError());
  auto addSide = [&](int v, int side) {
    if (viSides[v] > 2) return;
    if (viSideA[v] == side || viSideB[v] == side) return;
    if (viSideA[v] == -2)
      viSideA[v] = side;
    else if (viSideB[v] == -2)
      viSideB[v] = side;
    ++viSides[v];
  };
  for (int h = 0; h < nHE; ++h) {
    addSide(idx[h], viRegion[h / 3]);
    if (oppMesh[h] < 0) {
      addSide(idx[h], -1);
      addSide(idx[nextHE(h)], -1);
    }
  }
  // Vertices left out of the loops, shared by all regions.
  GxBitVec bDropped;
  if (!bDropped.setLength(std::size_t(nVtx))) return release(GxErrorState::rethrowError());

  // Border half-edges of every region, grouped by region.
  GxVec<int> viBorder;
  for (int r = 0; r < nRegions; ++r) viBorderStart[r + 1] += viBorderStart[r];
  if (!viBorder.setLength(std::size_t(viBorderStart[nRegions])))
    return release(GxErrorState::rethrowError());
  {
    GxVec<int> fill;
    if (!fill.copyFrom(viBorderStart)) return release(GxErrorState::rethrowError());
    for (int h = 0; h < nHE; ++h)
      if (viCoded[h] < 0) viBorder[fill[viRegion[h / 3]]++] = h;
  }
  GxVec<float> vfRegionNorms;
  if (!vfRegionNorms.setLength(std::size_t(3 * nRegions)))
    return release(GxErrorState::rethrowError());
  for (int r = 0; r < nRegions; ++r)
    for (int a = 0; a < 3; ++a) vfRegionNorms[3 * r + a] = vfNorms[3 * viSeeds[r] + a];

  Gx::SharedPtr<GxMonotonePgonTess<float>> spMPT(new GxMonotonePgonTess<float>());
  if (!spMPT)
    return release(GxErrorState::throwStdError(
        kClassName, op, "Allocation failed: pMPT = new GxMonotonePgonTess<GxFloat32>()",
        GX_SEV_MEMORY));
  // A region that the tessellator cannot do comes out as its own triangles,
  // with every vertex of its border; a neighbour that left one of those
  // vertices out of its loop would leave a crack there. So the borders of
  // such regions are kept (their vertices marked as not droppable through
  // viSides) and the loops outlined and tessellated again, until no region
  // that falls back has a vertex that another region left out. The kept set
  // only grows, so this ends; without fallbacks it is a single pass.
  GxVec<int> viLoopVtx, viLoopStart, viPrimStart;
  LoopScratch xScratch;
  if (!xScratch.init(std::size_t(nHE), std::size_t(nVtx)))
    return release(GxErrorState::rethrowError());
  for (;;) {
    viLoopVtx.clear();
    viLoopStart.clear();
    viPrimStart.clear();
    bDropped.clearAll();
    for (int r = 0; r < nRegions; ++r)
      if (!outlineRegion(*this, idx, viCoded.data(), V, viBorderStart, viBorder, viSides, bDropped,
                         r, xScratch, viLoopVtx, viLoopStart, viPrimStart))
        return release(GxErrorState::rethrowError());
    if (!viPrimStart.append(int(viLoopStart.length())) ||
        !viLoopStart.append(int(viLoopVtx.length())))
      return release(GxErrorState::rethrowError());
    const int nLoops = int(viLoopStart.length()) - 1;
    if (nLoops < 1)
      return release(GxErrorState::throwStdError(kClassName, op, "nPgons > 0", GX_SEV_INTERNAL));
    if (!spMPT->setMonotonePgonParams(V, vfRegionNorms.data(), viLoopVtx.data(), viLoopStart.data(),
                                      viPrimStart.data(), viCoded.data(), idx, viSeeds.data(), 3,
                                      nLoops, nRegions, nHE) ||
        !spMPT->apply())
      return release(GxErrorState::rethrowError());
    bool bCracked = false;
    for (const int r : spMPT->fallbacks())
      for (int k = viBorderStart[r]; k < viBorderStart[r + 1]; ++k) {
        const int v = idx[viBorder[k]];
        if (bDropped.test(std::size_t(v))) bCracked = true;
        viSides[v] = kKeptVertex;
      }
    if (!bCracked) break;
  }
  if (!_tallyProgress(kPhaseFinalModel, {0, 0, nTris, 0}))
    return release(GxErrorState::rethrowError());

  const GxVec<int>& out = spMPT->output();
  const int nNew = int(out.length() / 3);
  GxVec<int> viStarts;
  if (!viStarts.setLength(std::size_t(nNew) + 1)) return release(GxErrorState::rethrowError());
  for (int i = 0; i <= nNew; ++i) viStarts[i] = 3 * i;
  release(true);
  if (nNew > 0 && !spNew->addPrimitives(0, nNew, viStarts.data(), out.data()))
    return GxErrorState::rethrowError();
  _notePeakMemory(GxSweepPerfCounters::kPostProcessFinalModel);
  spNew->shrink();
  spMesh = spNew;
  return true;
}

}  // namespace Gx
