// Grid triangulation: in every cell with a corner next to the surface, the
// crossings seen from those corners are linked into closed polygons by
// walking around the cell's faces, and each polygon is triangulated by the
// pre-tessellated triangulation whose dihedral angles score best. The result,
// in grid coordinates, becomes the output mesh; the grid is released.
//
// Choices where the scoring leaves room:
//  - the flatness product takes every pair of consecutive triangles of a
//    table, (0, 1) included, so that a quadrilateral too chooses its diagonal
//    by its fold;
//  - the fold's sign is taken from the shared edge itself (directed as in
//    the first triangle): n1 x n2 runs along that edge, so its sign tells a
//    convex fold (a > pi) from a concave one (a < pi).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/scene/mesh/GxGeomBinding.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"
#include "svs/surface/PgonPreTess.h"

namespace Gx {

const int SweptVolumeSimplifier::s_aiCornerDirTable[8][3] = {
    {0, 2, 4}, {1, 2, 4}, {0, 3, 4}, {1, 3, 4}, {0, 2, 5}, {1, 2, 5}, {0, 3, 5}, {1, 3, 5}};

namespace {

constexpr float kUnit = 0.003937008f;  // 1/254
constexpr int kMaxPolyPts = 24;
constexpr double kPi = 3.14159265358979323846;
// Points next to the surface below which the grid is walked without the pool.
constexpr std::size_t kMinPoolSurfacePts = 4096;
// Pool threads that walk layers besides the calling thread.
constexpr unsigned kMaxPoolWalkers = 3;

using V3 = GxFixedVec<float, 3>;

// The point (x, y, z); written out rather than through the initializer list,
// so that these small helpers inline.
inline V3 vec(float x, float y, float z) {
  V3 r;
  r.v[0] = x;
  r.v[1] = y;
  r.v[2] = z;
  return r;
}
inline V3 sub(const V3& a, const V3& b) { return vec(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
inline V3 cross(const V3& a, const V3& b) {
  return vec(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}
inline float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline bool equal(const V3& a, const V3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

}  // namespace

GxFixedVec<float, 2> SweptVolumeSimplifier::_dihedralEnergy(const PgonPreTessTbl& tbl,
                                                            const GxFixedVec<float, 3>* P) {
  const char* const op = "_dihedralEnergy";
  if (!P) {
    GxErrorState::throwStdError(kClassName, op, "paPolyPts", GX_SEV_ARGUMENT);
    return {0.0f, 0.0f};
  }
  const int m = tbl.numTriangles();
  if (m < 1 || tbl._vXOppHEdges.length() != tbl._vIndices.length() || m > 8) {
    GxErrorState::throwStdError(kClassName, op, "paIndices && paXOppHEdges", GX_SEV_ARGUMENT);
    return {0.0f, 0.0f};
  }
  const char* idx = tbl._vIndices.data();
  const char* opp = tbl._vXOppHEdges.data();
  V3 n[8];
  float fArea = 0.0f;
  for (int k = 0; k < m; ++k) {
    const V3& A = P[int(idx[3 * k])];
    const V3& B = P[int(idx[3 * k + 1])];
    const V3& C = P[int(idx[3 * k + 2])];
    const V3 N = cross(sub(B, A), sub(C, A));
    const float len = std::sqrt(dot(N, N));
    fArea += 0.5f * len;
    // A degenerate triangle has no direction; it scores as if it were flat
    // with its neighbours rather than giving NaN.
    n[k] = len > 0.0f ? vec(N[0] / len, N[1] / len, N[2] / len) : vec(0.0f, 0.0f, 0.0f);
  }
  float fFlat = 1.0f;
  for (int k = 1; k < m; ++k) fFlat *= dot(n[k - 1], n[k]);
  if (fFlat > 0.99f) return {1.0f, fArea};

  const double M0 = _afMagic[0], M1 = _afMagic[1], M2 = _afMagic[2];
  const double aMax = (M1 + 180.0) * kPi / 180.0;
  double f = 1.0;
  for (int h = 0; h < 3 * m; ++h) {
    const int o = opp[h];
    if (o == PgonPreTessTbl::_cBorder || o < h) continue;
    const int t1 = h / 3, t2 = o / 3;
    const double c = std::max(-1.0f, std::min(1.0f, dot(n[t1], n[t2])));
    const double angle = std::acos(c);
    // The shared edge as the first triangle runs it: from the previous
    // position of h to h.
    const int prev = 3 * t1 + (h % 3 + 2) % 3;
    const V3 e = sub(P[int(idx[h])], P[int(idx[prev])]);
    const float sd = dot(e, cross(n[t1], n[t2]));
    const double s = sd > 0.0f ? 1.0 : sd < 0.0f ? -1.0 : 0.0;
    double a = s * angle + kPi;
    if (a > aMax) a = aMax;
    f *= a > kPi ? 1.0 / ((a / kPi - 1.0) * M0 + 1.0) : 1.0 / ((1.0 - a / kPi) * M2 + 1.0);
  }
  return {static_cast<float>(f), fArea};
}

namespace {

// The best-scoring table of the n-gon P (3 <= n <= 10): the first flat one,
// else the largest fold factor times area, ties keeping the earlier table.
int bestTable(SweptVolumeSimplifier& s, const GxVec<PgonPreTessTbl>& tbls, const V3* P, int n,
              GxFixedVec<float, 2>& best) {
  best = {1.0f, -1e38f};
  int tBest = 0;
  const int T = SweptVolumeSimplifier::s_numUniqTessellations(n);
  if (T < 2) return 0;
  for (int t = 0; t < T && std::size_t(t) < tbls.length(); ++t) {
    const GxFixedVec<float, 2> e = s._dihedralEnergy(tbls[t], P);
    if (e[0] == 1.0f) break;  // flat: the first table is as good as any
    if (e[0] * e[1] > best[0] * best[1]) {
      best = e;
      tBest = t;
    }
  }
  return tBest;
}

// FNV-1a over three 32-bit words, its high bits folded into the low ones
// that the open-addressing tables below index by.
inline std::uint64_t hash3(const std::uint32_t w[3]) {
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < 3; ++i) h = (h ^ w[i]) * 1099511628211ull;
  return h ^ (h >> 29);
}

// The triangles of the whole grid, gathered before they go into the mesh in
// one addition (adding polygon by polygon would grow the mesh once per
// polygon). Equal points are stored once, found through an open-addressing
// table on their coordinates, so that neighbouring cells share the records
// of the crossings they share and the mesh is connected.
struct MeshBuilder {
  GxVec<float> vfCoords;
  GxVec<int> viTris;
  GxVec<int> viHash;  // vertex number + 1, 0 empty
  int nVtx = 0;

  static std::uint64_t hashOf(const V3& p) {
    std::uint32_t b[3];
    std::memcpy(b, &p[0], 12);
    return hash3(b);
  }
  // Sizes the table for the crossings of nPts points next to the surface
  // (about one new vertex each), so that it seldom grows.
  bool reserveFor(std::size_t nPts) {
    std::size_t cap = 4096;
    while (cap < 4 * nPts && cap < (std::size_t(1) << 30)) cap *= 2;
    return viHash.setLength(cap, 0);
  }
  bool grow() {
    GxVec<int> old;
    old.swap(viHash);
    const std::size_t cap = old.isEmpty() ? 4096 : 2 * old.length();
    if (!viHash.setLength(cap, 0)) return false;
    for (int i = 0; i < nVtx; ++i) insertIndex(i);
    return true;
  }
  void insertIndex(int i) {
    const V3 p = vec(vfCoords[3 * i], vfCoords[3 * i + 1], vfCoords[3 * i + 2]);
    std::size_t k = hashOf(p) & (viHash.length() - 1);
    while (viHash[k]) k = (k + 1) & (viHash.length() - 1);
    viHash[k] = i + 1;
  }
  // The vertex number of p, adding it when new; -1 on allocation failure.
  int vertex(const V3& p) {
    if (2 * (nVtx + 1) > int(viHash.length()) && !grow()) return -1;
    std::size_t k = hashOf(p) & (viHash.length() - 1);
    while (int i = viHash[k]) {
      --i;
      if (vfCoords[3 * i] == p[0] && vfCoords[3 * i + 1] == p[1] && vfCoords[3 * i + 2] == p[2])
        return i;
      k = (k + 1) & (viHash.length() - 1);
    }
    if (!vfCoords.append(&p[0], 3)) return -1;
    viHash[k] = ++nVtx;
    return nVtx - 1;
  }
  bool addTable(const PgonPreTessTbl& tbl, const int* aiVtx) {
    for (std::size_t i = 0; i < tbl._vIndices.length(); ++i)
      if (!viTris.append(aiVtx[int(tbl._vIndices[i])])) return false;
    return true;
  }

  // Polygons that lie wholly in a face of their cell, kept back until every
  // cell is done (see _triangulateWorkSpaceGrid).
  GxVec<int> viFaceVtx, viFaceStart;
  bool deferFace(const int* aiVtx, int n) {
    if (viFaceStart.isEmpty() && !viFaceStart.append(0)) return false;
    return viFaceVtx.append(aiVtx, std::size_t(n)) && viFaceStart.append(int(viFaceVtx.length()));
  }
};

// Drops pairs of triangles that are each other's reverse: the same three
// points in opposite turns, from two cells that each closed their side of a
// sheet of no thickness (the surface passing through or within a hair of a
// grid point, where two crossings meet on one edge). Such a pair bounds
// nothing and leaves each of its edges used four times; without it the
// triangles around close up. Triangles are paired in their order, each at
// most once; the rest keep their order. False on allocation failure.
bool dropReversedPairs(GxVec<int>& viTris) {
  const std::size_t nTris = viTris.length() / 3;
  if (nTris < 2) return true;
  std::size_t cap = 16;
  while (cap < 2 * nTris) cap *= 2;
  GxVec<int> viSlot;  // triangle + 1; 0 empty, -1 a pair already taken
  GxVec<std::uint8_t> vuDrop;
  if (!viSlot.setLength(cap, 0) || !vuDrop.setLength(nTris, 0)) return false;
  // The triangle's corners turned to start at the smallest.
  auto rotated = [&](std::size_t t, int out[3]) {
    const int* v = viTris.data() + 3 * t;
    const int m = v[0] < v[1] ? (v[0] < v[2] ? 0 : 2) : (v[1] < v[2] ? 1 : 2);
    for (int k = 0; k < 3; ++k) out[k] = v[(m + k) % 3];
  };
  auto hashOf = [&](const int k[3]) {
    const std::uint32_t w[3] = {std::uint32_t(k[0]), std::uint32_t(k[1]), std::uint32_t(k[2])};
    return std::size_t(hash3(w)) & (cap - 1);
  };
  bool bAny = false;
  for (std::size_t t = 0; t < nTris; ++t) {
    int f[3];
    rotated(t, f);
    if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) continue;  // degenerate in its numbers
    const int r[3] = {f[0], f[2], f[1]};
    bool bPaired = false;
    for (std::size_t k = hashOf(r); viSlot[k] != 0; k = (k + 1) & (cap - 1)) {
      if (viSlot[k] < 0) continue;
      int g[3];
      rotated(std::size_t(viSlot[k] - 1), g);
      if (g[0] == r[0] && g[1] == r[1] && g[2] == r[2]) {
        vuDrop[std::size_t(viSlot[k] - 1)] = vuDrop[t] = 1;
        viSlot[k] = -1;
        bPaired = bAny = true;
        break;
      }
    }
    if (bPaired) continue;
    std::size_t k = hashOf(f);
    while (viSlot[k] > 0) k = (k + 1) & (cap - 1);
    viSlot[k] = int(t) + 1;
  }
  if (!bAny) return true;
  std::size_t n = 0;
  for (std::size_t t = 0; t < nTris; ++t) {
    if (vuDrop[t]) continue;
    for (int k = 0; k < 3; ++k) viTris[3 * n + k] = viTris[3 * t + k];
    ++n;
  }
  return viTris.setLength(3 * n);
}

// P[0 .. n-1] lies wholly in one face of the cell with lowest corner c.
bool inCellFace(const V3* P, int n, const int c[3]) {
  for (int a = 0; a < 3; ++a)
    for (int side = 0; side < 2; ++side) {
      const float f = float(c[a] + side);
      int i = 0;
      while (i < n && P[i][a] == f) ++i;
      if (i == n) return true;
    }
  return false;
}

// A face polygon's vertex cycle in a form that a polygon and its reverse
// share: started at its smallest vertex number and read in the direction
// whose second vertex is smaller; bReversed tells which direction that was.
struct FaceKey {
  int n = 0;
  int aiVtx[10] = {};
  bool bReversed = false;
  bool bSymmetric = false;  // both directions read the same
  int iPoly = 0;
  bool operator<(const FaceKey& o) const {
    if (n != o.n) return n < o.n;
    for (int i = 0; i < n; ++i)
      if (aiVtx[i] != o.aiVtx[i]) return aiVtx[i] < o.aiVtx[i];
    return bReversed < o.bReversed;
  }
  bool sameCycle(const FaceKey& o) const {
    if (n != o.n) return false;
    for (int i = 0; i < n; ++i)
      if (aiVtx[i] != o.aiVtx[i]) return false;
    return true;
  }
};

FaceKey faceKey(const int* v, int n, int iPoly) {
  FaceKey k;
  k.n = n;
  k.iPoly = iPoly;
  int m = 0;
  for (int i = 1; i < n; ++i)
    if (v[i] < v[m]) m = i;
  int fwd[10], bwd[10];
  for (int i = 0; i < n; ++i) {
    fwd[i] = v[(m + i) % n];
    bwd[i] = v[(m - i + n) % n];
  }
  int cmp = 0;
  for (int i = 0; i < n && cmp == 0; ++i) cmp = fwd[i] < bwd[i] ? -1 : fwd[i] > bwd[i] ? 1 : 0;
  k.bSymmetric = cmp == 0;
  k.bReversed = cmp > 0;
  for (int i = 0; i < n; ++i) k.aiVtx[i] = k.bReversed ? bwd[i] : fwd[i];
  return k;
}

// What the cell walk reads: the grid, its strides, the offsets of a cell's
// corners and the x range of the points next to the surface in every row.
struct CellWalk {
  SweptVolumeSimplifier* pS;
  const GxGridPoint* G;
  int nx, ny;
  std::int64_t sy, sz;
  std::int64_t aiCornerOff[8];
  const int* piRowLo;
  const int* piRowHi;
};

// The polygons of one layer of cells in cell order: per polygon its point
// count and its chosen table, -1 for a polygon lying wholly in a face of its
// cell (those wait until all cells are done); and their points, as numbers
// of the layer's own points. Those are stored once each, in the order they
// first occur, so that the whole mesh's numbering follows from the layers'
// in turn and most look-ups of a shared point stay within its layer.
struct LayerPolys {
  GxVec<int> viPoly;
  GxVec<int> viVtx;
  MeshBuilder pts;
};

// Bits 0 .. 3 of a column mask (the rows y, y + 1 at z, then at z + 1)
// spread to the corners of that column: corner 2k holds row k.
constexpr unsigned char kSpread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                       0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

// In every cell of layer z with a corner next to the surface (class 2), the
// crossings seen from those corners are linked into polygons by walking
// around the cell's faces; each polygon of 3 to 10 points goes to out with
// its table. False when out cannot grow.
bool walkLayer(const CellWalk& w, int z, LayerPolys& out) {
  const GxGridPoint* const G = w.G;
  const int nx = w.nx, ny = w.ny;
  const GxVec<GxVec<PgonPreTessTbl>>& vvTbls = w.pS->_vvPreTessTbls;
  V3 Q[8][3];
  V3 poly[kMaxPolyPts];
  for (int y = 0; y < ny - 1; ++y) {
    const std::int64_t r0 = y + std::int64_t(ny) * z, r1 = r0 + 1, r2 = r0 + ny, r3 = r2 + 1;
    const int lo =
        std::min(std::min(w.piRowLo[r0], w.piRowLo[r1]), std::min(w.piRowLo[r2], w.piRowLo[r3]));
    const int hi =
        std::max(std::max(w.piRowHi[r0], w.piRowHi[r1]), std::max(w.piRowHi[r2], w.piRowHi[r3]));
    if (lo > hi) continue;
    const GxGridPoint* const rows[4] = {G + r0 * nx, G + r1 * nx, G + r2 * nx, G + r3 * nx};
    auto column = [&](int x) {
      return unsigned(rows[0][x].pointClass() == 2) | unsigned(rows[1][x].pointClass() == 2) << 1 |
             unsigned(rows[2][x].pointClass() == 2) << 2 |
             unsigned(rows[3][x].pointClass() == 2) << 3;
    };
    const int x0 = std::max(lo - 1, 0), x1 = std::min(hi, nx - 2);
    unsigned uNextCol = column(x0);
    for (int x = x0; x <= x1; ++x) {
      const unsigned uCol = uNextCol;
      uNextCol = column(x + 1);
      const unsigned uClass = kSpread[uCol] | unsigned(kSpread[uNextCol]) << 1;
      if (!uClass) continue;
      const GxGridPoint* cell = G + x + y * w.sy + z * w.sz;
      unsigned m[8] = {};
      for (int c = 0; c < 8; ++c) {
        if (!(uClass & (1u << c))) continue;
        const GxGridPoint& p = cell[w.aiCornerOff[c]];
        const float pos[3] = {float(x + (c & 1)), float(y + ((c >> 1) & 1)),
                              float(z + ((c >> 2) & 1))};
        for (int j = 0; j < 3; ++j) {
          const int d = SweptVolumeSimplifier::s_aiCornerDirTable[c][j];
          const int v = p.e[d];
          if (v >= GxGridPoint::_cNoCrossing) continue;
          m[c] |= 1u << j;
          // The point is measured from the edge's lower end whichever end
          // recorded it, so that the two ends of an edge, which agree on
          // the crossing (v and 254 - v), give the same float: measured
          // downwards from the upper end it could come out one unit in the
          // last place apart, two vertices that the mapping into model
          // space then merges into one, folding the triangles between them.
          const int a = d >> 1;
          float q[3] = {pos[0], pos[1], pos[2]};
          if (d & 1)
            q[a] = (pos[a] - 1.0f) + float(254 - v) * kUnit;
          else
            q[a] = pos[a] + float(v) * kUnit;
          Q[c][j] = vec(q[0], q[1], q[2]);
        }
      }
      for (;;) {
        int c = 0;
        while (c < 8 && !m[c]) ++c;
        if (c == 8) break;
        int j = std::countr_zero(m[c]);
        int n = 0;
        int fc = -1, fj = -1;
        for (int step = 0; step < kMaxPolyPts; ++step) {
          if (fc >= 0 && c == fc && j == fj) break;
          if (m[c] & (1u << j)) {
            poly[n++] = Q[c][j];
            if (fc < 0) {
              fc = c;
              fj = j;
            }
            m[c] &= ~(1u << j);
          } else {
            c ^= 1 << j;
          }
          j = (std::popcount(unsigned(c)) & 1) ? (j + 2) % 3 : (j + 1) % 3;
        }
        while (n >= 3 && equal(poly[n - 1], poly[0])) --n;
        for (int i = 0; i < n - 1 && n >= 3;) {
          if (equal(poly[i], poly[i + 1])) {
            for (int k = i + 1; k < n - 1; ++k) poly[k] = poly[k + 1];
            --n;
          } else {
            ++i;
          }
        }
        // The same choice as _minimizeDihedral; polygons of more than 10
        // points are skipped and leave a hole.
        if (n < 3 || n > 10) continue;
        const int aiCell[3] = {x, y, z};
        int t = -1;
        if (!inCellFace(poly, n, aiCell)) {
          GxFixedVec<float, 2> best;
          t = bestTable(*w.pS, vvTbls[n], poly, n, best);
        }
        if (!out.viPoly.append(n) || !out.viPoly.append(t)) return false;
        for (int i = 0; i < n; ++i) {
          const int v = out.pts.vertex(poly[i]);
          if (v < 0 || !out.viVtx.append(v)) return false;
        }
      }
    }
  }
  return true;
}

// Layers handed out to whichever thread asks next. The state of a layer
// (0 open, 1 walked, 2 failed) is written once its polygons are complete.
struct LayerQueue {
  const CellWalk* pWalk;
  LayerPolys* pLayers;
  int* piState;
  int nLayers;
  std::atomic<int> iNext{0};

  // Claims the next open layer and walks it; false when none is left.
  bool runOne() {
    const int z = iNext.fetch_add(1, std::memory_order_relaxed);
    if (z >= nLayers) return false;
    const bool bOk = walkLayer(*pWalk, z, pLayers[z]);
    std::atomic_ref<int>(piState[z]).store(bOk ? 1 : 2, std::memory_order_release);
    return true;
  }
  // Run by every pool thread; only the first few take layers: on a grid of
  // this size more threads wait on each other (and on a busy machine) more
  // than they help.
  static void task(unsigned, unsigned iWorker, void* pData) {
    LayerQueue& q = *static_cast<LayerQueue*>(pData);
    if (iWorker >= kMaxPoolWalkers) return;
    while (q.runOne()) {
    }
  }
};

}  // namespace

bool SweptVolumeSimplifier::_minimizeDihedral(const GxFixedVec<float, 3>* paPolyPts, int nPts,
                                              int* paiIndices, GxTopoMesh* pPTM,
                                              GxFixedVec<float, 2>* pEnergy) {
  if (!paPolyPts || !paiIndices || !pPTM)
    return GxErrorState::throwStdError(kClassName, "_minimizeDihedral2",
                                       "paPolyPts && paiIndices && pPTM", GX_SEV_ARGUMENT);
  if (nPts < 3 || nPts > 10) return true;
  if (_vvPreTessTbls.length() <= std::size_t(nPts) || _vvPreTessTbls[nPts].isEmpty())
    return GxErrorState::throwStdError(kClassName, "_minimizeDihedral2",
                                       "_vvPreTessTbls[nPts].length() > 0", GX_SEV_INTERNAL);
  const GxVec<PgonPreTessTbl>& tbls = _vvPreTessTbls[nPts];
  GxFixedVec<float, 2> best;
  const int tBest = bestTable(*this, tbls, paPolyPts, nPts, best);
  const PgonPreTessTbl& tbl = tbls[tBest];
  const int nTris = tbl.numTriangles();
  int aiStarts[9];
  int aiVtx[24];
  for (int k = 0; k <= nTris; ++k) aiStarts[k] = 3 * k;
  for (int i = 0; i < 3 * nTris; ++i) aiVtx[i] = int(tbl._vIndices[i]);
  float afCoords[30];
  for (int i = 0; i < nPts; ++i)
    for (int a = 0; a < 3; ++a) afCoords[3 * i + a] = paPolyPts[i][a];
  // Equal points are stored once (see MeshBuilder).
  if (!pPTM->addPrimitives(0, nTris, aiStarts, aiVtx, nPts, afCoords, nullptr, nullptr, nullptr,
                           nullptr, true))
    return GxErrorState::rethrowError();
  if (pEnergy) *pEnergy = best;
  return true;
}

bool SweptVolumeSimplifier::_triangulateWorkSpaceGrid() {
  const char* const op = "_triangulateWorkSpaceGrid";
  // Only a grid that a population or a load completed is worked on.
  if (!_checkGridReady(op)) return false;
  const int iStage = GxSweepPerfCounters::kTriangulateWorkSpaceGrid;
  _startStageCounters(iStage);
  const int nx = _viGridSize[0], ny = _viGridSize[1], nz = _viGridSize[2];
  const std::uint64_t nPts = (nx > 0 && ny > 0 && nz > 0) ? std::uint64_t(nx) * ny * nz : 0;
  if (!_vGrid.isEmpty() && _vGrid.length() != nPts)
    return GxErrorState::throwStdError(kClassName, op, "_vGrid.length() == nx * ny * nz",
                                       GX_SEV_INTERNAL);
  const int nLayers = _vGrid.isEmpty() ? 0 : std::max(nz - 1, 0);
  // The count of layers tallied; the closing tally is the phase's last unit.
  if (!_beginNewProgressPhase(kPhaseTriangulateGrid, {nLayers + 1, 0, 0, 0}))
    return GxErrorState::rethrowError();
  if (!_ensurePgonPreTess()) return GxErrorState::rethrowError();

  Gx::SharedPtr<GxPolygonTopoMesh> spPTM(new GxPolygonTopoMesh(GX_GEOMBIND_VTXCOORD3));
  if (!spPTM)
    return GxErrorState::throwStdError(
        kClassName, op, "Allocation failed: pPTM = new GxPolygonTopoMesh(GX_GEOMBIND_VTXCOORD3)",
        GX_SEV_MEMORY);
  if (!spPTM->setUniformPrimSize(3)) return GxErrorState::rethrowError();
  GxPolygonTopoMesh* pPTM = spPTM.get();
  GxVertexRecordPool* pPool = pPTM->vtxRecPool();
  if (!pPTM->lockWrite(true)) return GxErrorState::rethrowError();
  if (pPool && !pPool->lockWrite(true)) {
    pPTM->lockWrite(false);
    return GxErrorState::rethrowError();
  }
  auto unlock = [&] {
    if (pPool) pPool->lockWrite(false);
    pPTM->lockWrite(false);
  };

  // The x range of the points next to the surface (class 2) in every row
  // (y, z); a cell has such a corner only where one of its four rows has one
  // at x or x + 1. Most of the grid lies far from the surface and is passed
  // over row by row.
  GxVec<int> viRowLo, viRowHi;
  std::size_t nSurfacePts = 0;
  const GxGridPoint* const G = _vGrid.isEmpty() ? nullptr : _vGrid.data();
  if (nLayers > 0) {
    const std::size_t nRows = std::size_t(ny) * nz;
    if (!viRowLo.setLength(nRows) || !viRowHi.setLength(nRows)) {
      unlock();
      return GxErrorState::rethrowError();
    }
    for (std::size_t r = 0; r < nRows; ++r) {
      const GxGridPoint* row = G + r * nx;
      int lo = 0, hi = nx - 1;
      while (lo < nx && row[lo].pointClass() != 2) ++lo;
      while (hi > lo && row[hi].pointClass() != 2) --hi;
      if (lo == nx) hi = -1;
      for (int x = lo; x <= hi; ++x) nSurfacePts += row[x].pointClass() == 2;
      viRowLo[r] = lo;
      viRowHi[r] = hi;
    }
  }
  CellWalk walk{this, G, nx, ny, nx, std::int64_t(nx) * ny, {}, viRowLo.data(), viRowHi.data()};
  for (int c = 0; c < 8; ++c)
    walk.aiCornerOff[c] = (c & 1) + ((c >> 1) & 1) * walk.sy + ((c >> 2) & 1) * walk.sz;

  MeshBuilder builder;
  if (!builder.reserveFor(nSurfacePts)) {
    unlock();
    return GxErrorState::rethrowError();
  }
  // The layers are walked by the pool's threads and this one, each into a
  // record of its own, and gathered here strictly in layer order, so that
  // the mesh does not depend on the number of threads. A small grid is
  // walked here alone: waking the pool would cost more than it saves.
  GxVec<LayerPolys> vLayers;
  GxVec<int> viState;
  bool bRecords =
      vLayers.reserve(std::size_t(nLayers)) && viState.setLength(std::size_t(nLayers), 0);
  for (int z = 0; z < nLayers && bRecords; ++z) bRecords = vLayers.append(LayerPolys());
  if (!bRecords) {
    unlock();
    return GxErrorState::rethrowError();
  }
  LayerQueue queue{&walk, vLayers.data(), viState.data(), nLayers};
  bool bPool = false;
  if (nLayers >= 4 && nSurfacePts >= kMinPoolSurfacePts && _xThreadPool.numPoolThreads() > 0) {
    // The tables' memo is filled here, before any thread reads it.
    for (int n = 3; n <= PgonPreTess::_cMaxPgonPts; ++n) s_numUniqTessellations(n);
    if (!_xThreadPool.addTask(&LayerQueue::task, &queue)) {
      unlock();
      return GxErrorState::rethrowError();
    }
    bPool = true;
  }
  // Stops the hand-out and waits for the pool's threads.
  auto finishPool = [&] {
    if (!bPool) return;
    queue.iNext.store(nLayers);
    _xThreadPool.joinTask();
    bPool = false;
  };
  auto fail = [&] {
    finishPool();
    unlock();
    return GxErrorState::rethrowError();
  };
  GxVec<int> viLayerToMesh;
  for (int z = 0; z < nLayers; ++z) {
    std::atomic_ref<int> state(viState[z]);
    while (state.load(std::memory_order_acquire) == 0)
      if (!queue.runOne()) std::this_thread::yield();
    LayerPolys& layer = vLayers[z];
    if (state.load(std::memory_order_relaxed) == 2) {
      // The thread that walked it could not grow its record: walked again
      // here, where a failure is reported.
      layer = LayerPolys();
      if (!walkLayer(walk, z, layer)) return fail();
    }
    // The layer's points in the order they first occur are the mesh's next
    // new points, as if each polygon's points were looked up in turn.
    if (!viLayerToMesh.setLength(std::size_t(layer.pts.nVtx))) return fail();
    const float* pf = layer.pts.vfCoords.data();
    for (int k = 0; k < layer.pts.nVtx; ++k, pf += 3)
      if ((viLayerToMesh[k] = builder.vertex(vec(pf[0], pf[1], pf[2]))) < 0) return fail();
    const int* piVtx = layer.viVtx.data();
    for (std::size_t i = 0; i < layer.viPoly.length(); i += 2) {
      const int n = layer.viPoly[i], t = layer.viPoly[i + 1];
      int aiVtx[10];
      for (int k = 0; k < n; ++k) aiVtx[k] = viLayerToMesh[*piVtx++];
      if (t < 0 ? !builder.deferFace(aiVtx, n) : !builder.addTable(_vvPreTessTbls[n][t], aiVtx))
        return fail();
    }
    layer = LayerPolys();
    if (!_tallyProgress(kPhaseTriangulateGrid, {1, 0, 0, 0})) return fail();
  }
  finishPool();
  // Where the surface runs through grid points, the two cells on either
  // side of a face can each close their part of it with a polygon lying in
  // that face, the same points in opposite turns: a fin of two sheets that
  // bounds nothing and leaves every edge of it used four times. Such pairs
  // are dropped; a face polygon without its reverse is the surface itself
  // and is triangulated as any other.
  if (!builder.viFaceStart.isEmpty()) {
    const int nFace = int(builder.viFaceStart.length()) - 1;
    GxVec<FaceKey> vKeys;
    if (!vKeys.reserve(std::size_t(nFace))) {
      unlock();
      return GxErrorState::rethrowError();
    }
    for (int f = 0; f < nFace; ++f) {
      const int s0 = builder.viFaceStart[f];
      vKeys.append(faceKey(builder.viFaceVtx.data() + s0, builder.viFaceStart[f + 1] - s0, f));
    }
    std::sort(vKeys.begin(), vKeys.end());
    for (std::size_t i = 0; i < vKeys.length();) {
      // One run of the same cycle: its forward readings, then its reversed.
      std::size_t j = i;
      while (j < vKeys.length() && vKeys[j].sameCycle(vKeys[i])) ++j;
      std::size_t r = i;
      while (r < j && !vKeys[r].bReversed) ++r;
      const std::size_t nPairs = vKeys[i].bSymmetric ? 0 : std::min(r - i, j - r);
      for (std::size_t k = i; k < j; ++k) {
        const bool bPaired = (k < r && k - i < nPairs) || (k >= r && k - r < nPairs);
        if (bPaired) continue;
        const FaceKey& key = vKeys[k];
        const int s0 = builder.viFaceStart[key.iPoly];
        const int* aiVtx = builder.viFaceVtx.data() + s0;
        V3 poly[10];
        for (int q = 0; q < key.n; ++q)
          for (int a = 0; a < 3; ++a) poly[q][a] = builder.vfCoords[3 * aiVtx[q] + a];
        GxFixedVec<float, 2> best;
        const GxVec<PgonPreTessTbl>& tbls = _vvPreTessTbls[key.n];
        if (!builder.addTable(tbls[bestTable(*this, tbls, poly, key.n, best)], aiVtx)) {
          unlock();
          return GxErrorState::rethrowError();
        }
      }
      i = j;
    }
  }
  if (!dropReversedPairs(builder.viTris)) {
    unlock();
    return GxErrorState::rethrowError();
  }
  const int nTris = int(builder.viTris.length() / 3);
  if (nTris > 0) {
    GxVec<int> viStarts;
    if (!viStarts.setLength(std::size_t(nTris) + 1)) {
      unlock();
      return GxErrorState::rethrowError();
    }
    for (int i = 0; i <= nTris; ++i) viStarts[i] = 3 * i;
    if (!pPTM->addPrimitives(0, nTris, viStarts.data(), builder.viTris.data(), builder.nVtx,
                             builder.vfCoords.data(), nullptr, nullptr, nullptr, nullptr, false)) {
      unlock();
      return GxErrorState::rethrowError();
    }
  }
  unlock();

  _pOutPTM = spPTM;
  _finishStageCounters(iStage, &_xPerfCounters.dTriangulateWorkSpaceGrid);
  // The grid is done with; a simplifier that retains its large allocations
  // keeps the storage for the next run.
  if (_bRetainLargeAllocs)
    _vGrid.clear();
  else
    _vGrid.freeMem();
  _xPerfCounters.nOutputPrims = static_cast<std::uint32_t>(_pOutPTM->numPrims());

  if (!_memoryStillGranted(op)) return false;
  if (!_tallyProgress(kPhaseTriangulateGrid, {1, 0, 0, 0})) return GxErrorState::rethrowError();
  _finishStageCounters(iStage, nullptr);
  return true;
}

}  // namespace Gx
