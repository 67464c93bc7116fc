#pragma once
// GxMonotonePgonTess<T>: triangulates planar regions (primitives), each given
// by one or more closed loops of vertex numbers (an outer border and holes,
// the region's inside on the left of every loop seen from its normal),
// without adding vertices. Each region is projected onto the coordinate plane
// its normal is closest to, split into monotone pieces by a plane sweep, and
// each piece is triangulated with a stack. A region that cannot be
// tessellated (a failed step, or a result whose triangle count or area does
// not match the region) is emitted as its input triangles, reached from its
// seed triangle through the region-coded half-edges: the output always
// covers every region.
//
// Inputs are borrowed and must outlive apply(); the output is a list of
// vertex numbers, three per triangle, region after region.
//
// Sweep bookkeeping: the edges that the sweep line crosses are kept in a
// plain list searched linearly (regions are small once their straight
// borders are dropped); diagonals are kept per point and the pieces are read
// off by walking every directed edge with its piece on the left, turning at
// each point to the first edge clockwise from the way back.
#include <algorithm>
#include <cmath>

#include "host/core/GxBase.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxVec.h"

template <typename T>
class GxMonotonePgonTess : public GxRefCounted, public GxAllocHooked {
 public:
  enum PtType { UNKNOWNPT = 0, STARTPT, ENDPT, SPLITPT, MERGEPT, REGULARLEFTPT, REGULARRIGHTPT };
  struct TessPt {
    T u, v;
    int iVtx;   // vertex number
    int iLoop;  // loop within the primitive
    int iPrev, iNext;
    PtType type;
  };

  GxMonotonePgonTess() = default;

  bool setMonotonePgonParams(const T* pafVtxCoords, const T* pafPrimNorms, const int* paiPgonVertex,
                             const int* paiPgonStart, const int* paiPrimStart,
                             const int* paiOppHEdges, const int* paiVtxIndices,
                             const int* paiSeedTris, int nComps, int nPgons, int nPrims,
                             int nHEdges) {
    const char* const c = "GxMonotonePgonTess";
    const char* const op = "setMonotonePgonParams";
    if (!pafVtxCoords) return GxErrorState::throwStdError(c, op, "pafVtxCoords", GX_SEV_ARGUMENT);
    if (!pafPrimNorms) return GxErrorState::throwStdError(c, op, "pafPrimNorms", GX_SEV_ARGUMENT);
    if (!paiPgonVertex) return GxErrorState::throwStdError(c, op, "paiPgonVertex", GX_SEV_ARGUMENT);
    if (!paiPgonStart) return GxErrorState::throwStdError(c, op, "paiPgonStart", GX_SEV_ARGUMENT);
    if (!paiPrimStart) return GxErrorState::throwStdError(c, op, "paiPrimStart", GX_SEV_ARGUMENT);
    if (!paiOppHEdges) return GxErrorState::throwStdError(c, op, "paiOppHEdges", GX_SEV_ARGUMENT);
    if (!paiVtxIndices) return GxErrorState::throwStdError(c, op, "paiVtxIndices", GX_SEV_ARGUMENT);
    if (!paiSeedTris) return GxErrorState::throwStdError(c, op, "paiSeedTris", GX_SEV_ARGUMENT);
    if (nComps < 1) return GxErrorState::throwStdError(c, op, "nComps > 0", GX_SEV_ARGUMENT);
    if (nPgons < 1) return GxErrorState::throwStdError(c, op, "nPgons > 0", GX_SEV_ARGUMENT);
    if (nPrims < 1) return GxErrorState::throwStdError(c, op, "nPrims > 0", GX_SEV_ARGUMENT);
    if (nHEdges < 1) return GxErrorState::throwStdError(c, op, "nHEdges > 0", GX_SEV_ARGUMENT);
    _pafVtxCoords = pafVtxCoords;
    _pafPrimNorms = pafPrimNorms;
    _paiPgonVertices = paiPgonVertex;
    _paiPgonStart = paiPgonStart;
    _paiPrimStart = paiPrimStart;
    _paiOppHEdges = paiOppHEdges;
    _paiVtxIndices = paiVtxIndices;
    _paiSeedTriangles = paiSeedTris;
    _cComps = nComps;
    _nPgons = nPgons;
    _nPrims = nPrims;
    _nHEdges = nHEdges;
    return true;
  }

  bool apply() {
    const char* const c = "GxMonotonePgonTess";
    const char* const op = "apply";
    if (!_pafVtxCoords) return GxErrorState::throwStdError(c, op, "_pafVtxCoords", GX_SEV_INTERNAL);
    if (!_pafPrimNorms) return GxErrorState::throwStdError(c, op, "_pafPrimNorms", GX_SEV_INTERNAL);
    if (!_paiPgonVertices)
      return GxErrorState::throwStdError(c, op, "_paiPgonVertices", GX_SEV_INTERNAL);
    if (!_paiPgonStart) return GxErrorState::throwStdError(c, op, "_paiPgonStart", GX_SEV_INTERNAL);
    if (!_paiPrimStart) return GxErrorState::throwStdError(c, op, "_paiPrimStart", GX_SEV_INTERNAL);
    if (!_paiOppHEdges) return GxErrorState::throwStdError(c, op, "_paiOppHEdges", GX_SEV_INTERNAL);
    if (!_paiVtxIndices)
      return GxErrorState::throwStdError(c, op, "_paiVtxIndices", GX_SEV_INTERNAL);
    if (!_paiSeedTriangles)
      return GxErrorState::throwStdError(c, op, "_paiSeedTriangles", GX_SEV_INTERNAL);
    if (_cComps < 1) return GxErrorState::throwStdError(c, op, "_cComps > 0", GX_SEV_INTERNAL);
    if (_nPgons < 1) return GxErrorState::throwStdError(c, op, "_nPgons > 0", GX_SEV_INTERNAL);
    if (_nPrims < 1) return GxErrorState::throwStdError(c, op, "_nPrims > 0", GX_SEV_INTERNAL);
    if (_nHEdges < 1) return GxErrorState::throwStdError(c, op, "_nHEdges > 0", GX_SEV_INTERNAL);
    _vOutput.clear();
    _vFallbacks.clear();
    _nFallbacks = 0;
    for (int i = 0; i < _nPrims; ++i) {
      _iPrim = i;
      const std::size_t nOut = _vOutput.length();
      bool bDone = false;
      const bool bOk =
          _preProcess(bDone) && (bDone || (_buildMontones() && _tessellate() && _postProcess()));
      if (!bOk) {
        // The region's own triangles stand in for it.
        while (_vOutput.length() > nOut) _vOutput.removeLast();
        GxErrorState::clearError();
        if (!_vFallbacks.append(i) || !_growRegion(i)) return GxErrorState::rethrowError();
      }
    }
    return true;
  }

  // Three vertex numbers per triangle.
  const GxVec<int>& output() const { return _vOutput; }
  // Regions that fell back to their input triangles in the last apply().
  int numFallbacks() const { return _nFallbacks; }
  // The regions that fell back in the last apply(), ascending.
  const GxVec<int>& fallbacks() const { return _vFallbacks; }

  // Test hook: makes the tessellation of region iPrim fail, as a failed
  // check inside a step would.
  void _failPrimitive(int iPrim) { _iFailPrim = iPrim; }

 protected:
  static constexpr const char* kCls = "GXCID_MONOTONEPGONTESS";

  // Clears the working state of _iPrim; one loop of 3 vertices is emitted at
  // once (bDone), fewer are skipped; otherwise the points are computed and
  // classified.
  bool _preProcess(bool& bDone) {
    bDone = false;
    if (_iPrim < 0 || _iPrim >= _nPrims)
      return GxErrorState::throwStdError(kCls, "_preProcess", "_iPrim >= 0 && _iPrim < _nPrims",
                                         GX_SEV_INTERNAL);
    _vTessPt.clear();
    _vMonoStart.clear();
    _vMonoPts.clear();
    _vDiag.clear();
    _vTris.clear();
    if (_iPrim == _iFailPrim)
      return GxErrorState::throwStdError(kCls, "_preProcess", "_iPrim != _iFailPrim",
                                         GX_SEV_INTERNAL);
    const int l0 = _paiPrimStart[_iPrim], l1 = _paiPrimStart[_iPrim + 1];
    if (l1 - l0 == 1) {
      const int n = _paiPgonStart[l0 + 1] - _paiPgonStart[l0];
      if (n < 3) {
        bDone = true;
        return true;
      }
      if (n == 3) {
        for (int k = 0; k < 3; ++k)
          if (!_vOutput.append(_paiPgonVertices[_paiPgonStart[l0] + k]))
            return GxErrorState::rethrowError();
        bDone = true;
        return true;
      }
    }
    return _computeTessPoints();
  }

  bool _computeTessPoints() {
    const T* nrm = _pafPrimNorms + 3 * _iPrim;
    int k = 0;
    for (int a = 1; a < 3; ++a)
      if (std::abs(nrm[a]) > std::abs(nrm[k])) k = a;
    if (nrm[k] == T(0))
      return GxErrorState::throwStdError(kCls, "_computeTessPoints", "iAxis != 0", GX_SEV_INTERNAL);
    const bool pos = nrm[k] > T(0);
    const int l0 = _paiPrimStart[_iPrim], l1 = _paiPrimStart[_iPrim + 1];
    for (int l = l0; l < l1; ++l) {
      const int s = _paiPgonStart[l], e = _paiPgonStart[l + 1];
      if (e - s < 3) continue;
      const int first = int(_vTessPt.length());
      for (int i = s; i < e; ++i) {
        const int vtx = _paiPgonVertices[i];
        const T* p = _pafVtxCoords + std::size_t(_cComps) * vtx;
        T x = p[0], y = _cComps > 1 ? p[1] : T(0), z = _cComps > 2 ? p[2] : T(0);
        if (_cComps == 4 && p[3] != T(0)) {
          x /= p[3];
          y /= p[3];
          z /= p[3];
        }
        TessPt t;
        if (k == 0) {
          t.u = pos ? y : -y;
          t.v = z;
        } else if (k == 1) {
          t.u = pos ? -x : x;
          t.v = z;
        } else {
          t.u = pos ? x : -x;
          t.v = y;
        }
        t.iVtx = vtx;
        t.iLoop = l - l0;
        t.iPrev = first + (i == s ? e - s - 1 : i - s - 1);
        t.iNext = first + (i + 1 == e ? 0 : i - s + 1);
        t.type = UNKNOWNPT;
        if (!_vTessPt.append(t)) return GxErrorState::rethrowError();
      }
    }
    if (_vTessPt.length() < 3)
      return GxErrorState::throwStdError(kCls, "_computeTessPoints", "nPts >= 3", GX_SEV_INTERNAL);
    // Sweep order: decreasing v, then increasing u.
    const int n = int(_vTessPt.length());
    _vOrder.clear();
    for (int i = 0; i < n; ++i)
      if (!_vOrder.append(i)) return GxErrorState::rethrowError();
    std::sort(_vOrder.begin(), _vOrder.end(), [&](int a, int b) { return _above(a, b); });
    // Classification.
    for (int i = 0; i < n; ++i) {
      TessPt& c = _vTessPt[i];
      const TessPt &p = _vTessPt[c.iPrev], &q = _vTessPt[c.iNext];
      const double t =
          double(c.u - p.u) * double(q.v - c.v) - double(c.v - p.v) * double(q.u - c.u);
      const bool pBelow = _above(i, c.iPrev), qBelow = _above(i, c.iNext);
      if (pBelow && qBelow)
        c.type = t > 0 ? STARTPT : t < 0 ? SPLITPT : UNKNOWNPT;
      else if (!pBelow && !qBelow)
        c.type = t > 0 ? ENDPT : t < 0 ? MERGEPT : UNKNOWNPT;
      else
        c.type =
            qBelow ? REGULARLEFTPT : REGULARRIGHTPT;  // left: going down, the inside to the right
      // A straight turn between two points both below or both above would be
      // a spike of the border: such a region is not tessellated here.
      if (c.type == UNKNOWNPT)
        return GxErrorState::throwStdError(kCls, "_computeTessPoints",
                                           "_vTessPt[i].type != UNKNOWNPT", GX_SEV_INTERNAL);
    }
    return true;
  }

  // a comes before b in sweep order.
  bool _above(int a, int b) const {
    const TessPt &p = _vTessPt[a], &q = _vTessPt[b];
    return p.v > q.v || (p.v == q.v && p.u < q.u);
  }

  // u of the edge from point e to its next point on the sweep line through
  // point at.
  double _edgeU(int e, int at) const {
    const TessPt &a = _vTessPt[e], &b = _vTessPt[_vTessPt[e].iNext], &p = _vTessPt[at];
    if (a.v == b.v) return std::max(double(a.u), double(b.u));
    const double t = (double(p.v) - a.v) / (double(b.v) - a.v);
    return a.u + t * (double(b.u) - a.u);
  }

  // The edge of the sweep list directly to the left of point i.
  bool _searchLeftBank(int i, int& oiPos) const {
    if (_vBank.length() == 0)
      return GxErrorState::throwStdError(kCls, "_searchLeftBank", "vBankList.length() > 0",
                                         GX_SEV_INTERNAL);
    if (i < 0 || i >= int(_vTessPt.length()))
      return GxErrorState::throwStdError(kCls, "_searchLeftBank",
                                         "iCurrIdx >= 0 && iCurrIdx < _vTessPt.length()",
                                         GX_SEV_INTERNAL);
    oiPos = -1;
    double best = -1e300;
    const double u = _vTessPt[i].u;
    for (std::size_t k = 0; k < _vBank.length(); ++k) {
      const double eu = _edgeU(_vBank[k].iEdge, i);
      if (eu <= u && eu > best) {
        best = eu;
        oiPos = int(k);
      }
    }
    if (oiPos < 0)
      return GxErrorState::throwStdError(kCls, "_searchLeftBank", "oiPos >= 0", GX_SEV_INTERNAL);
    return true;
  }

  int _findBank(int iEdge) const {
    for (std::size_t k = 0; k < _vBank.length(); ++k)
      if (_vBank[k].iEdge == iEdge) return int(k);
    return -1;
  }

  bool _addDiagonal(int a, int b) { return _vDiag.append({a, b}); }

  // Monotone partition: the sweep adds diagonals at split and merge points;
  // the pieces are then read off (_findNextIdx).
  bool _buildMontones() {
    _vBank.clear();
    const char* const op = "_buildMontones";
    for (int i : _vOrder) {
      const TessPt& c = _vTessPt[i];
      const int ePrev = c.iPrev;  // the edge from the previous point to i
      auto helperMerge = [&](int k) { return _vTessPt[_vBank[k].iHelper].type == MERGEPT; };
      switch (c.type) {
        case STARTPT:
          if (!_vBank.append({i, i})) return GxErrorState::rethrowError();
          break;
        case ENDPT: {
          const int k = _findBank(ePrev);
          if (k < 0)
            return GxErrorState::throwStdError(kCls, op, "iEdge in vBankList", GX_SEV_INTERNAL);
          if (helperMerge(k) && !_addDiagonal(i, _vBank[k].iHelper))
            return GxErrorState::rethrowError();
          _vBank.removeAt(std::size_t(k));
          break;
        }
        case SPLITPT: {
          int k = -1;
          if (!_searchLeftBank(i, k)) return false;
          if (!_addDiagonal(i, _vBank[k].iHelper)) return GxErrorState::rethrowError();
          _vBank[k].iHelper = i;
          if (!_vBank.append({i, i})) return GxErrorState::rethrowError();
          break;
        }
        case MERGEPT: {
          const int k = _findBank(ePrev);
          if (k < 0)
            return GxErrorState::throwStdError(kCls, op, "iEdge in vBankList", GX_SEV_INTERNAL);
          if (helperMerge(k) && !_addDiagonal(i, _vBank[k].iHelper))
            return GxErrorState::rethrowError();
          _vBank.removeAt(std::size_t(k));
          int j = -1;
          if (!_searchLeftBank(i, j)) return false;
          if (helperMerge(j) && !_addDiagonal(i, _vBank[j].iHelper))
            return GxErrorState::rethrowError();
          _vBank[j].iHelper = i;
          break;
        }
        case REGULARLEFTPT: {
          // Border going down here: the inside lies to the right.
          const int k = _findBank(ePrev);
          if (k < 0)
            return GxErrorState::throwStdError(kCls, op, "iEdge in vBankList", GX_SEV_INTERNAL);
          if (helperMerge(k) && !_addDiagonal(i, _vBank[k].iHelper))
            return GxErrorState::rethrowError();
          _vBank.removeAt(std::size_t(k));
          if (!_vBank.append({i, i})) return GxErrorState::rethrowError();
          break;
        }
        case REGULARRIGHTPT: {
          int j = -1;
          if (!_searchLeftBank(i, j)) return false;
          if (helperMerge(j) && !_addDiagonal(i, _vBank[j].iHelper))
            return GxErrorState::rethrowError();
          _vBank[j].iHelper = i;
          break;
        }
        default:
          return GxErrorState::throwStdError(kCls, op, "_vTessPt[iCurrIdx].type != UNKNOWNPT",
                                             GX_SEV_INTERNAL);
      }
    }
    return _readPieces();
  }

  // The next point after edge (from, to) of a piece: of the edges leaving
  // `to` (its border edge and its diagonals), the first clockwise from the
  // way back to `from`. The edges leaving a point are those _readPieces
  // listed: the border edge first, then the diagonals in the order found.
  int _findNextIdx(int from, int to) const {
    if (_vTessPt[to].type == UNKNOWNPT) return -1;
    const double bu = double(_vTessPt[from].u) - _vTessPt[to].u,
                 bv = double(_vTessPt[from].v) - _vTessPt[to].v;
    const double a0 = std::atan2(bv, bu);
    int best = -1;
    double bestAng = 1e300;
    auto consider = [&](int w) {
      if (w == from) return;
      const double a = std::atan2(double(_vTessPt[w].v) - _vTessPt[to].v,
                                  double(_vTessPt[w].u) - _vTessPt[to].u);
      double cw = a0 - a;  // clockwise angle from the way back
      while (cw <= 0) cw += 2 * M_PI;
      while (cw > 2 * M_PI) cw -= 2 * M_PI;
      if (cw < bestAng) {
        bestAng = cw;
        best = w;
      }
    };
    for (int k = _vOutStart[to]; k < _vOutStart[to + 1]; ++k) consider(_vEdges[_vOutEdges[k]].b);
    return best;
  }

  bool _readPieces() {
    const int n = int(_vTessPt.length());
    // Directed edges: border edges i -> next, and both ways of each diagonal;
    // the edges leaving each point, ascending, in _vOutEdges from
    // _vOutStart[point].
    _vEdges.clear();
    for (int i = 0; i < n; ++i)
      if (!_vEdges.append({i, _vTessPt[i].iNext, false})) return GxErrorState::rethrowError();
    for (const auto& d : _vDiag)
      if (!_vEdges.append({d.a, d.b, false}) || !_vEdges.append({d.b, d.a, false}))
        return GxErrorState::rethrowError();
    const int nE = int(_vEdges.length());
    if (!_vOutStart.setLength(std::size_t(n) + 1) || !_vOutEdges.setLength(std::size_t(nE)) ||
        !_vOutFill.setLength(std::size_t(n)))
      return GxErrorState::rethrowError();
    for (int i = 0; i <= n; ++i) _vOutStart[i] = 0;
    for (int k = 0; k < nE; ++k) ++_vOutStart[_vEdges[k].a + 1];
    for (int i = 0; i < n; ++i) {
      _vOutStart[i + 1] += _vOutStart[i];
      _vOutFill[i] = _vOutStart[i];
    }
    for (int k = 0; k < nE; ++k) _vOutEdges[_vOutFill[_vEdges[k].a]++] = k;
    // The first unused edge from a to b.
    auto findEdge = [&](int a, int b) {
      for (int j = _vOutStart[a]; j < _vOutStart[a + 1]; ++j) {
        const int k = _vOutEdges[j];
        if (_vEdges[k].b == b && !_vEdges[k].used) return k;
      }
      return -1;
    };
    for (int k0 = 0; k0 < nE; ++k0) {
      if (_vEdges[k0].used) continue;
      if (!_vMonoStart.append(int(_vMonoPts.length()))) return GxErrorState::rethrowError();
      int k = k0;
      for (int guard = 0; guard <= 2 * n + 2; ++guard) {
        _vEdges[k].used = true;
        if (!_vMonoPts.append(_vEdges[k].a)) return GxErrorState::rethrowError();
        const int next = _findNextIdx(_vEdges[k].a, _vEdges[k].b);
        if (next < 0)
          return GxErrorState::throwStdError(
              kCls, "_findNextIdx", "_vTessPt[iCurrIdx].type != UNKNOWNPT", GX_SEV_INTERNAL);
        const int kn = findEdge(_vEdges[k].b, next);
        if (kn < 0) {
          if (_vEdges[k].b == _vEdges[k0].a) break;  // closed
          return GxErrorState::throwStdError(kCls, "_readPieces", "piece closes", GX_SEV_INTERNAL);
        }
        k = kn;
        if (guard == 2 * n + 2)
          return GxErrorState::throwStdError(kCls, "_readPieces", "piece closes", GX_SEV_INTERNAL);
      }
    }
    return _vMonoStart.append(int(_vMonoPts.length()));
  }

  bool _tessellate() {
    const int nMonos = int(_vMonoStart.length()) - 1;
    if (nMonos < 1)
      return GxErrorState::throwStdError(kCls, "_tessellate", "nMonos >= 1", GX_SEV_INTERNAL);
    for (int m = 0; m < nMonos; ++m)
      if (!_tessellateMonotone(m, nMonos)) return false;
    return true;
  }

  double _orient(int a, int b, int c) const {
    const TessPt &p = _vTessPt[a], &q = _vTessPt[b], &r = _vTessPt[c];
    return (double(q.u) - p.u) * (double(r.v) - p.v) - (double(q.v) - p.v) * (double(r.u) - p.u);
  }

  bool _emit(int a, int b, int c) {
    if (_orient(a, b, c) < 0) std::swap(b, c);
    return _vTris.append(a) && _vTris.append(b) && _vTris.append(c);
  }

  // The stack triangulation of piece iMonotone (its points in border order,
  // inside on the left).
  bool _tessellateMonotone(int iMonotone, int nMonotones) {
    if (iMonotone < 0 || iMonotone >= nMonotones)
      return GxErrorState::throwStdError(
          kCls, "_tessellateMonotone", "iMonotone >= 0 && iMonotone < nMonotones", GX_SEV_ARGUMENT);
    const int s = _vMonoStart[iMonotone], e = _vMonoStart[iMonotone + 1], n = e - s;
    if (n < 3) return true;
    const int* P = _vMonoPts.data() + s;
    int top = 0, bot = 0;
    for (int i = 1; i < n; ++i) {
      if (_above(P[i], P[top])) top = i;
      if (_above(P[bot], P[i])) bot = i;
    }
    // From the top along the border (inside on the left) runs the left
    // chain down to the bottom; the rest is the right chain. side: 0 left,
    // 1 right, indexed by point (only the piece's points are read).
    GxVec<int>&sorted = _vSorted, &L = _vLeft, &R = _vRight, &st = _vStack;
    GxVec<char>& side = _vSide;
    sorted.clear();
    L.clear();
    R.clear();
    st.clear();
    if (side.length() < _vTessPt.length() && !side.setLength(_vTessPt.length()))
      return GxErrorState::rethrowError();
    for (int i = 0; i < n; ++i) side[P[i]] = 1;
    for (int i = top; i != bot; i = (i + 1) % n) side[P[i]] = 0;
    side[P[bot]] = 0;
    // Merge the chains in sweep order; a piece that is not monotone shows
    // as chains out of order.
    for (int i = top;; i = (i + 1) % n) {
      if (!L.append(P[i])) return GxErrorState::rethrowError();
      if (i == bot) break;
    }
    for (int i = (bot + 1) % n; i != top; i = (i + 1) % n)
      if (!R.append(P[i])) return GxErrorState::rethrowError();
    // R runs bottom to top; reverse it.
    std::reverse(R.begin(), R.end());
    for (std::size_t i = 1; i < L.length(); ++i)
      if (!_above(L[i - 1], L[i]))
        return GxErrorState::throwStdError(kCls, "_tessellateMonotone", "monotone",
                                           GX_SEV_INTERNAL);
    for (std::size_t i = 1; i < R.length(); ++i)
      if (!_above(R[i - 1], R[i]))
        return GxErrorState::throwStdError(kCls, "_tessellateMonotone", "monotone",
                                           GX_SEV_INTERNAL);
    std::size_t a = 0, b = 0;
    while (a < L.length() || b < R.length()) {
      const bool takeL = b >= R.length() || (a < L.length() && _above(L[a], R[b]));
      if (!sorted.append(takeL ? L[a++] : R[b++])) return GxErrorState::rethrowError();
    }
    if (!st.append(sorted[0]) || !st.append(sorted[1])) return GxErrorState::rethrowError();
    const int m = int(sorted.length());
    for (int j = 2; j < m - 1; ++j) {
      const int uj = sorted[j];
      if (side[uj] != side[st.last()]) {
        while (st.length() > 1) {
          const int v1 = st.last();
          st.removeLast();
          if (!_emit(uj, v1, st.last())) return GxErrorState::rethrowError();
        }
        st.removeLast();
        if (!st.append(sorted[j - 1]) || !st.append(uj)) return GxErrorState::rethrowError();
      } else {
        int last = st.last();
        st.removeLast();
        while (!st.isEmpty()) {
          const double o = _orient(st.last(), uj, last);
          const bool inside = side[uj] == 0 ? o < 0 : o > 0;
          if (!inside) break;
          if (!_emit(uj, last, st.last())) return GxErrorState::rethrowError();
          last = st.last();
          st.removeLast();
        }
        if (!st.append(last) || !st.append(uj)) return GxErrorState::rethrowError();
      }
    }
    const int un = sorted[m - 1];
    while (st.length() > 1) {
      const int v1 = st.last();
      st.removeLast();
      if (!_emit(un, v1, st.last())) return GxErrorState::rethrowError();
    }
    st.removeLast();
    if (!st.isEmpty())
      return GxErrorState::throwStdError(kCls, "_tessellateMonotone", "!svCandidate",
                                         GX_SEV_INTERNAL);
    return true;
  }

  // Point indices to vertex numbers, after checking that the triangles
  // cover the region exactly: n - 2 + 2 (loops - 1) triangles, all turning
  // the region's way, whose areas add up to the region's.
  bool _postProcess() {
    const int n = int(_vTessPt.length());
    int nLoops = 0;
    for (int l = _paiPrimStart[_iPrim]; l < _paiPrimStart[_iPrim + 1]; ++l)
      if (_paiPgonStart[l + 1] - _paiPgonStart[l] >= 3) ++nLoops;
    const int nTris = int(_vTris.length() / 3);
    if (nTris != n - 2 + 2 * (nLoops - 1))
      return GxErrorState::throwStdError(kCls, "_postProcess",
                                         "nTris == nPts - 2 + 2 * (nLoops - 1)", GX_SEV_INTERNAL);
    double fLoopArea = 0, fTriArea = 0;
    for (int i = 0; i < n; ++i)
      fLoopArea += double(_vTessPt[i].u) * _vTessPt[_vTessPt[i].iNext].v -
                   double(_vTessPt[_vTessPt[i].iNext].u) * _vTessPt[i].v;
    fLoopArea *= 0.5;
    for (int t = 0; t < nTris; ++t) {
      const double o = _orient(_vTris[3 * t], _vTris[3 * t + 1], _vTris[3 * t + 2]);
      if (!(o > 0))
        return GxErrorState::throwStdError(kCls, "_postProcess", "triangle turns the region's way",
                                           GX_SEV_INTERNAL);
      fTriArea += 0.5 * o;
    }
    if (!(std::abs(fTriArea - fLoopArea) <= 1e-4 * std::max(1.0, std::abs(fLoopArea))))
      return GxErrorState::throwStdError(kCls, "_postProcess", "triangle area == region area",
                                         GX_SEV_INTERNAL);
    for (std::size_t i = 0; i < _vTris.length(); ++i) {
      const int iTess = _vTris[i];
      if (iTess < 0 || iTess >= n)
        return GxErrorState::throwStdError(
            kCls, "_postProcess", "iTess >= 0 && iTess < _vTessPt.length()", GX_SEV_INTERNAL);
      if (!_vOutput.append(_vTessPt[iTess].iVtx)) return GxErrorState::rethrowError();
    }
    return true;
  }

  // The region's input triangles, from its seed through the half-edges whose
  // codes link triangles (a code >= 0 is the opposite half-edge).
  bool _growRegion(int iPrim) {
    if (iPrim < 0 || iPrim >= _nPrims)
      return GxErrorState::throwStdError(kCls, "_growRegion", "iPrim >= 0 && iPrim < _nPrims",
                                         GX_SEV_ARGUMENT);
    const int nTris = _nHEdges / 3;
    const int iSeed = _paiSeedTriangles[iPrim];
    if (iSeed < 0 || iSeed >= nTris)
      return GxErrorState::throwStdError(kCls, "_growRegion", "iSeed >= 0 && iSeed < nTris",
                                         GX_SEV_INTERNAL);
    ++_nFallbacks;
    if (_vSeen.length() != std::size_t(nTris)) {
      _vSeen.freeMem();
      if (!_vSeen.setLength(std::size_t(nTris), 0)) return GxErrorState::rethrowError();
    }
    GxVec<int> stack, visited;
    if (!stack.append(iSeed)) return GxErrorState::rethrowError();
    _vSeen[iSeed] = 1;
    while (!stack.isEmpty()) {
      const int t = stack.last();
      stack.removeLast();
      if (!visited.append(t)) return GxErrorState::rethrowError();
      for (int k = 0; k < 3; ++k)
        if (!_vOutput.append(_paiVtxIndices[3 * t + k])) return GxErrorState::rethrowError();
      for (int k = 0; k < 3; ++k) {
        const int o = _paiOppHEdges[3 * t + k];
        if (o < 0 || o >= _nHEdges) continue;
        const int u = o / 3;
        if (_vSeen[u]) continue;
        _vSeen[u] = 1;
        if (!stack.append(u)) return GxErrorState::rethrowError();
      }
    }
    for (int t : visited) _vSeen[t] = 0;
    return true;
  }

  struct DEdge {
    int a, b;
    bool used;
  };
  struct Bank {
    int iEdge;    // the border edge from this point to its next
    int iHelper;  // its helper point
  };
  struct Diag {
    int a, b;
  };

  const T* _pafVtxCoords = nullptr;
  const T* _pafPrimNorms = nullptr;
  const int* _paiPgonVertices = nullptr;
  const int* _paiPgonStart = nullptr;
  const int* _paiPrimStart = nullptr;
  const int* _paiOppHEdges = nullptr;
  const int* _paiVtxIndices = nullptr;
  const int* _paiSeedTriangles = nullptr;
  int _cComps = 0, _nPgons = 0, _nPrims = 0, _nHEdges = 0;

  int _iPrim = -1;
  int _iFailPrim = -1;
  int _nFallbacks = 0;
  GxVec<TessPt> _vTessPt;
  GxVec<int> _vOrder;
  GxVec<Bank> _vBank;
  GxVec<Diag> _vDiag;
  GxVec<int> _vMonoStart, _vMonoPts;
  GxVec<int> _vTris;
  // Working arrays of _readPieces and _tessellateMonotone, kept between
  // regions.
  GxVec<DEdge> _vEdges;
  GxVec<int> _vOutStart, _vOutEdges, _vOutFill;
  GxVec<int> _vSorted, _vLeft, _vRight, _vStack;
  GxVec<char> _vSide;
  GxVec<char> _vSeen;
  GxVec<int> _vOutput;
  GxVec<int> _vFallbacks;
};
