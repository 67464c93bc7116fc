// The consistency kernels of grid post-processing, which fill crossings that
// the crossings around a point make certain; the direction tables; the
// transfer of the low-resolution classification to the full grid; and the
// low-pass filter of the output mesh.
//
// Each kernel reads the six neighbours once when it starts, works on a copy
// of the point's own distances (written back as they change), and re-reads a
// neighbour from the grid only where it lowers that neighbour's distance.
#include <atomic>
#include <cmath>
#include <cstdint>

#include "host/core/GxBitVec.h"
#include "host/core/GxErrorState.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

const float SweptVolumeSimplifier::s_afDirTable[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                                         {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
const int SweptVolumeSimplifier::s_aiDirTable[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                                       {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
const char SweptVolumeSimplifier::s_iOppAxisLUT[2][10] = {{0, 1, 2, 3, 4, 5, 0, 1, 2, 3},
                                                          {1, 0, 3, 2, 5, 4, 1, 0, 3, 2}};

namespace {

constexpr int kNone = GxGridPoint::_cNoCrossing;

void countAtomic(std::uint32_t& counter) {
  std::atomic_ref<std::uint32_t>(counter).fetch_add(1, std::memory_order_relaxed);
}

bool valid(int v) { return v < kNone; }

// The kernels' view of one point: its private distances and its neighbours'
// distances as they stood when the kernel started.
struct KernelView {
  GxGridPoint* p;
  const int* off;
  GxUInt8 e[6];
  GxUInt8 nb[6][6];  // nb[D][d]: distance d of the neighbour in direction D

  KernelView(GxGridPoint* pPt, const int* aiNbrOffsets) : p(pPt), off(aiNbrOffsets) {
    for (int d = 0; d < 6; ++d) e[d] = p->e[d];
    for (int D = 0; D < 6; ++D) {
      const GxGridPoint& q = p[off[D]];
      for (int d = 0; d < 6; ++d) nb[D][d] = q.e[d];
    }
  }
  GxGridPoint& n(int D) const { return p[off[D]]; }
  void set(int d, int x) {
    e[d] = static_cast<GxUInt8>(x);
    p->e[d] = e[d];
  }
};

}  // namespace

bool SweptVolumeSimplifier::_consistencyKernel1(GxGridPoint* const pGrid, GxGridPoint* const pPt,
                                                const int* const aiNbrOffsets) {
  const bool bCount = pGrid == _vGrid.data();
  pPt->setConsistant();
  KernelView k(pPt, aiNbrOffsets);

  // p.A = x, and the neighbour in direction A gets the opposite distance.
  auto place = [&](int A, int x, std::uint32_t& counter) {
    k.set(A, x);
    k.n(A).e[A ^ 1] = static_cast<GxUInt8>(254 - x);
    if (bCount) countAtomic(counter);
  };

  // Plane rules, planes (X, Y), (Y, Z), (X, Z).
  static const int kPlanes[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (const auto& pl : kPlanes) {
    const int Up = 2 * pl[0], Um = Up + 1, Vp = 2 * pl[1], Vm = Vp + 1;
    if (valid(k.e[Up]) || valid(k.e[Um]) || valid(k.e[Vp]) || valid(k.e[Vm])) continue;
    for (int swap = 0; swap < 2; ++swap) {
      // Rules 1-6 for U, then 7-12 with U and V exchanged.
      const int P = swap ? Vp : Up, M = swap ? Vm : Um;    // the target axis
      const int SP = swap ? Up : Vp, SM = swap ? Um : Vm;  // the side axis
      const int a = k.nb[SP][P], b = k.nb[SM][P], c = k.nb[SM][M], d = k.nb[SP][M];
      if (valid(a) && valid(b)) place(P, (a + b) >> 1, _xPerfCounters.cAvgDefects);
      if (valid(a) && valid(c) && a > c) place(P, (a - c) >> 1, _xPerfCounters.cInterpDefects);
      if (valid(b) && valid(d) && b > d) place(P, (b - d) >> 1, _xPerfCounters.cInterpDefects);
      if (valid(c) && valid(d)) place(M, (c + d) >> 1, _xPerfCounters.cAvgDefects);
      if (valid(b) && valid(d) && d > b) place(M, (d - b) >> 1, _xPerfCounters.cInterpDefects);
      if (valid(a) && valid(c) && c > a) place(M, (c - a) >> 1, _xPerfCounters.cInterpDefects);
    }
  }

  // Corner rules: target axis T and side S.
  static const int kGroups[12][2] = {{0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0}, {1, 1},
                                     {1, 4}, {1, 5}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
  for (const auto& gr : kGroups) {
    const int Tp = 2 * gr[0], Tm = Tp + 1, S = gr[1], Sbar = S ^ 1;
    const int sAxis = S & ~1;
    if (valid(k.e[Tp])) continue;
    if (!(k.e[S] == kNone || (k.e[sAxis] == 0 && k.e[sAxis + 1] == 0))) continue;
    const int c = k.e[Sbar];
    if (!valid(c)) continue;
    for (int t = 0; t < 2; ++t) {
      const int T = t ? Tm : Tp;
      const int mT = k.nb[S][T];
      if (!valid(mT)) continue;
      const int x = c * mT / (c + 254);
      k.set(T, x);
      GxUInt8& back = k.n(T).e[T ^ 1];
      const int nv = std::min<int>(back, 254 - x);
      back = static_cast<GxUInt8>(nv);
      if (bCount)
        countAtomic((nv == 0 || nv == 254) ? _xPerfCounters.cCornerDefects0
                                           : _xPerfCounters.cCornerDefects);
    }
  }
  return true;
}

bool SweptVolumeSimplifier::_consistencyKernel2(GxGridPoint* const pGrid, GxGridPoint* const pPt,
                                                const int* const aiNbrOffsets) {
  const bool bCount = pGrid == _vGrid.data();
  KernelView k(pPt, aiNbrOffsets);
  for (int D = 0; D < 6; ++D) {
    if (valid(k.e[D])) continue;
    GxGridPoint& m = k.n(D);
    for (int S = 0; S < 6; ++S) {
      if ((S >> 1) == (D >> 1)) continue;
      const int c = k.e[S], a = k.nb[D][S ^ 1];
      if (!valid(c) || !valid(a)) continue;
      const int x = (c + a) == 0 ? 0 : 254 * c / (c + a);
      k.set(D, x);
      GxUInt8& back = m.e[D ^ 1];
      const int nv = std::min<int>(back, 254 - x);
      back = static_cast<GxUInt8>(nv);
      if (bCount)
        countAtomic((nv == 0 || nv == 254) ? _xPerfCounters.cEdgeDefects0
                                           : _xPerfCounters.cEdgeDefects);
    }
  }
  return true;
}

bool SweptVolumeSimplifier::_updateWSGFromLowResWSG() {
  const char* const op = "_updateWSGFromLowResWSG";
  const int L = _iLowResLevel;
  if (L < 1 || L > 8)
    return GxErrorState::throwStdError(kClassName, op, "_iLowResLevel >= 1", GX_SEV_INTERNAL);
  const GxFixedVec<int, 3>& hs = _viGridSize;
  const GxFixedVec<int, 3>& ls = _viLowGridSize;
  const std::uint64_t nHi = std::uint64_t(hs[0]) * hs[1] * hs[2];
  const std::uint64_t nLo = std::uint64_t(ls[0]) * ls[1] * ls[2];
  if (_vGrid.length() != nHi || _vLowResGrid.length() != nLo || nHi == 0 || nLo == 0)
    return GxErrorState::throwStdError(kClassName, op, "pGrid && pLowResGrid", GX_SEV_INTERNAL);

  const int r = 1 << L;
  GxVec<std::int64_t> viOffsets;
  if (!viOffsets.reserve(std::size_t(2 * r + 1) * (2 * r + 1) * (2 * r + 1)))
    return GxErrorState::rethrowError();
  for (int dz = -r; dz <= r; ++dz)
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        viOffsets.append(dz * std::int64_t(hs[0]) * hs[1] + dy * std::int64_t(hs[0]) + dx);
  std::int64_t aiLoNbr[26];
  int n = 0;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx || dy || dz)
          aiLoNbr[n++] = dz * std::int64_t(ls[0]) * ls[1] + dy * std::int64_t(ls[0]) + dx;

  GxGridPoint* const hi = _vGrid.data();
  const GxGridPoint* const lo = _vLowResGrid.data();
  for (int z = 1; z < ls[2] - 1; ++z)
    for (int y = 1; y < ls[1] - 1; ++y)
      for (int x = 1; x < ls[0] - 1; ++x) {
        const GxGridPoint* P = lo + GxGridPoint::index(x, y, z, ls);
        if (P->pointClass() != 0) continue;
        bool bDeep = true;
        for (int i = 0; i < 26 && bDeep; ++i) bDeep = P[aiLoNbr[i]].pointClass() == 0;
        if (!bDeep) continue;
        const int C[3] = {((x - 1) << L) + 1, ((y - 1) << L) + 1, ((z - 1) << L) + 1};
        // The cube must lie within the full grid; a low-resolution grid whose
        // size does not match the full one is kept from writing beyond it.
        bool bInside = true;
        for (int a = 0; a < 3; ++a) bInside = bInside && C[a] - r >= 0 && C[a] + r < hs[a];
        if (!bInside) continue;
        GxGridPoint* pC = hi + GxGridPoint::index(C[0], C[1], C[2], hs);
        for (std::size_t i = 0; i < viOffsets.length(); ++i) {
          GxGridPoint& q = pC[viOffsets[i]];
          for (int d = 0; d < 6; ++d) q.e[d] = 0;
          q.setQueued(false);
          q.setVisited(true);
          q.setTag(12);
        }
        pC->setTag(11);
      }
  _vLowResGrid.freeMem();
  return true;
}

bool SweptVolumeSimplifier::_lowPassFilter() {
  const char* const op = "_lowPassFilter";
  if (!_pOutPTM) return GxErrorState::throwStdError(kClassName, op, "_pOutPTM", GX_SEV_INTERNAL);
  GxPolygonTopoMesh* pPTM = _pOutPTM.get();
  if (pPTM->uniformPrimSize() != 3)
    return GxErrorState::throwStdError(kClassName, op, "pPTM && pPTM->uniformPrimSize() == 3",
                                       GX_SEV_INTERNAL);
  if (!pPTM->ensureTopology()) return GxErrorState::rethrowError();
  if (!pPTM->lockWrite(true)) return GxErrorState::rethrowError();
  GxTopoMeshInternals ins;
  if (!pPTM->acquireInternals(ins)) {
    pPTM->lockWrite(false);
    return GxErrorState::rethrowError();
  }
  auto done = [&](bool b) {
    pPTM->releaseInternals(ins);
    pPTM->lockWrite(false);
    return b;
  };
  if (ins.cVtxCoordComps != 3)
    return done(
        GxErrorState::throwStdError(kClassName, op, "ins.cVtxCoordComps == 3", GX_SEV_INTERNAL));
  GxBitVec finished;
  if (!finished.setLength(std::size_t(ins.nVtxRecs))) return done(GxErrorState::rethrowError());
  float* V = ins.pafVtxCoords;
  const int* idx = ins.paiVtxIndices;
  const int* opp = ins.paiOppHEdges;
  const int nTris = ins.nPrims;
  constexpr float kStep = 0.003937008f;
  constexpr int kMaxRing = 256;
  int ring[kMaxRing];
  for (int t = 0; t < nTris; ++t)
    for (int j = 0; j < 3; ++j) {
      const int h0 = 3 * t + j;
      const int v = idx[h0];
      if (finished.test(std::size_t(v))) continue;
      // One-ring: half-edge h leaves v and ends at a ring vertex; the
      // opposite of the half-edge before h in its triangle leaves v again.
      int nRing = 0;
      auto prevOf = [](int h) { return 3 * (h / 3) + (h % 3 + 2) % 3; };
      auto nextOf = [](int h) { return 3 * (h / 3) + (h % 3 + 1) % 3; };
      bool bClosed = false;
      int h = h0;
      for (int guard = 0; guard < kMaxRing; ++guard) {
        if (nRing < kMaxRing) ring[nRing++] = idx[nextOf(h)];
        const int o = opp[prevOf(h)];
        if (o < 0) {
          // A border edge into v: its far end is a ring vertex too.
          if (nRing < kMaxRing) ring[nRing++] = idx[prevOf(h)];
          break;
        }
        h = o;  // the opposite of the edge into v leaves v
        if (h == h0) {
          bClosed = true;
          break;
        }
      }
      if (!bClosed) {
        // Border met: walk from the start the other way.
        h = h0;
        for (int guard = 0; guard < kMaxRing; ++guard) {
          const int o = opp[h];
          if (o < 0) break;
          h = nextOf(o);
          if (nRing < kMaxRing) ring[nRing++] = idx[nextOf(h)];
          if (nRing >= kMaxRing) break;
        }
      }
      float* pv = V + 3 * v;
      double c[3] = {0, 0, 0}, w = 0;
      for (int i = 0; i < nRing; ++i) {
        const float* q = V + 3 * ring[i];
        const double d = std::sqrt(double(q[0] - pv[0]) * (q[0] - pv[0]) +
                                   double(q[1] - pv[1]) * (q[1] - pv[1]) +
                                   double(q[2] - pv[2]) * (q[2] - pv[2]));
        if (d <= 0) continue;
        for (int a = 0; a < 3; ++a) c[a] += q[a] / d;
        w += 1 / d;
      }
      if (w > 0) {
        double dv[3];
        for (int a = 0; a < 3; ++a) dv[a] = c[a] / w - pv[a];
        const double len = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
        if (len > kStep)
          for (int a = 0; a < 3; ++a) pv[a] += static_cast<float>(dv[a] / len * kStep);
        else
          for (int a = 0; a < 3; ++a) pv[a] += static_cast<float>(dv[a]);
      }
      finished.set(std::size_t(v));
    }
  return done(true);
}

}  // namespace Gx
