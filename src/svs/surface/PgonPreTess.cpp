#include "svs/surface/PgonPreTess.h"
#include "svs/SweptVolumeSimplifier.h"

#include <algorithm>
#include <utility>

#include "host/core/GxErrorState.h"

namespace Gx {

namespace {

const char* const kGenerate = "_generatePgonPreTess";

bool internalError(const char* operation, const char* text) {
  return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, operation, text,
                                     GX_SEV_INTERNAL);
}

// Pairs each key with its next occurrence: opp[i] becomes the position of
// the other half-edge of the edge keyed keys[i], or the border value for
// border keys and keys seen only once. Keys are compared as the table's
// chars. One pass: an occurrence pairs with the one waiting for a partner
// under its key, else waits itself (so a third occurrence waits again).
template <class Key>
void pairKeys(const Key* keys, std::size_t n, char* opp) {
  constexpr int kNone = -1;
  int aWaiting[256];
  std::fill(aWaiting, aWaiting + 256, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    opp[i] = PgonPreTessTbl::_cBorder;
    const char key = static_cast<char>(keys[i]);
    if (key == PgonPreTessTbl::_cBorder) continue;
    int& w = aWaiting[static_cast<unsigned char>(key)];
    if (w == kNone) {
      w = static_cast<int>(i);
    } else {
      opp[w] = static_cast<char>(i);
      opp[i] = static_cast<char>(w);
      w = kNone;
    }
  }
}

// The enumeration below one set of sub-polygons, depth first. Every split
// adds one sub-polygon and two vertex positions (both ends of the new
// diagonal) and takes one from the sum over the sub-polygons of (vertices -
// 3), so the depth and the lists' lengths at every depth are known from the
// start: the lists of each depth get a fixed slot of one buffer, allocated
// once. A split writes the lists without the split sub-polygon into the next
// depth's slot once, and each of its diagonals then only rewrites the two new
// sub-polygons at the end; the deeper steps never write a shallower slot.
class Enumerator {
 public:
  Enumerator(int nIdx0, int nPoly0, int nDepths)
      : _nIdx0(nIdx0),
        _nPoly0(nPoly0),
        _nCapIdx(nIdx0 + 2 * (nDepths - 1)),
        _nCapPoly(nPoly0 + nDepths - 1),
        _nStride(2 * _nCapIdx + 2 * _nCapPoly + 1),
        _nDepths(nDepths) {}

  bool allocate() { return _vBuf.setLength(static_cast<std::size_t>(_nStride) * _nDepths); }

  int* indices(int d) { return _vBuf.data() + static_cast<std::size_t>(d) * _nStride; }
  int* keys(int d) { return indices(d) + _nCapIdx; }
  int* primStarts(int d) { return keys(d) + _nCapIdx; }
  int* vtxStart(int d) { return primStarts(d) + _nCapPoly + 1; }

  bool step(int d, int iKey, GxVec<PgonPreTessTbl>& vTbls);

 private:
  const int _nIdx0, _nPoly0, _nCapIdx, _nCapPoly, _nStride, _nDepths;
  GxVec<int> _vBuf;
};

bool Enumerator::step(int d, int iKey, GxVec<PgonPreTessTbl>& vTbls) {
  const int nPoly = _nPoly0 + d;
  const int nIndices = _nIdx0 + 2 * d;
  const int* const I = indices(d);
  const int* const K = keys(d);
  const int* const S = primStarts(d);
  const int* const V = vtxStart(d);

  // The first sub-polygon that is not yet a triangle.
  int k = 0;
  while (k < nPoly && S[k + 1] - S[k] <= 3) ++k;

  if (k == nPoly) {
    // All triangles: one finished triangulation.
    PgonPreTessTbl tbl;
    if (!tbl._vIndices.setLength(static_cast<std::size_t>(nIndices)) ||
        !tbl._vXOppHEdges.setLength(static_cast<std::size_t>(nIndices)))
      return GxErrorState::rethrowError();
    for (int i = 0; i < nIndices; ++i) tbl._vIndices[i] = static_cast<char>(I[i]);
    pairKeys(K, static_cast<std::size_t>(nIndices), tbl._vXOppHEdges.data());
    if (!vTbls.append(std::move(tbl))) return GxErrorState::rethrowError();
    return true;
  }
  if (d + 1 >= _nDepths) return internalError(kGenerate, "nDepth < nMaxDepth");

  const int s0 = S[k];
  const int v = S[k + 1] - s0;
  const int iFirst = V[k];
  if (iFirst < 0) return internalError(kGenerate, "viVtxStart[iPoly] >= 0");
  const int* const P = I + s0;
  const int* const PK = K + s0;

  // The next depth's lists without sub-polygon k; A and B follow them.
  int* const NI = indices(d + 1);
  int* const NK = keys(d + 1);
  int* const NS = primStarts(d + 1);
  int* const NV = vtxStart(d + 1);
  std::copy(I, I + s0, NI);
  std::copy(I + s0 + v, I + nIndices, NI + s0);
  std::copy(K, K + s0, NK);
  std::copy(K + s0 + v, K + nIndices, NK + s0);
  std::copy(S, S + k, NS);
  for (int p = k + 1; p <= nPoly; ++p) NS[p - 1] = S[p] - v;
  std::copy(V, V + k, NV);
  std::copy(V + k + 1, V + nPoly, NV + k);
  // The total length that ends the copied starts is the start of A.
  const int startA = nIndices - v;

  for (int i = iFirst; i < v - 2; ++i) {
    // From P0 the diagonal may not reach P(v-1), its neighbour. From Pi, i >= 2,
    // a diagonal to P(v-1) would leave A = P0 .. Pi, P(v-1) with no diagonal
    // allowed to start at Pi or later: no triangulation comes from it.
    const int jEnd = i == 1 ? v : v - 1;
    for (int j = i + 2; j < jEnd; ++j) {
      const int startB = startA + i + 1 + v - j;
      // A = P0 .. Pi, Pj .. P(v-1); B = Pi .. Pj.
      std::copy(P, P + i + 1, NI + startA);
      std::copy(P + j, P + v, NI + startA + i + 1);
      std::copy(P + i, P + j + 1, NI + startB);
      std::copy(PK, PK + i + 1, NK + startA);
      std::copy(PK + j, PK + v, NK + startA + i + 1);
      std::copy(PK + i, PK + j + 1, NK + startB);
      NS[nPoly] = startB;
      NS[nPoly + 1] = nIndices + 2;
      NV[nPoly - 1] = i;
      NV[nPoly] = 1;
      // Both halves of the diagonal: Pi -> Pj in A, Pj -> Pi in B.
      NK[startA + i + 1] = iKey;
      NK[startB] = iKey;
      if (!step(d + 1, iKey + 2, vTbls)) return GxErrorState::rethrowError();
    }
  }
  return true;
}

}  // namespace

int PgonPreTess::s_acTessCombs[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1, -1, -1};

int PgonPreTess::s_numUniqTessellations(int n) {
  if (n < 1 || n > _cMaxPgonPts) return 0;
  if (s_acTessCombs[n] >= 0) return s_acTessCombs[n];
  int t = 1;
  if (n >= 4) {
    // A triangulation either cuts off the triangle at one fixed edge's end or
    // has a diagonal from that end splitting the polygon in two.
    t = s_numUniqTessellations(n - 1);
    for (int k = 2; k <= n - 2; ++k)
      t += s_numUniqTessellations(n + 1 - k) * s_numUniqTessellations(k);
  }
  s_acTessCombs[n] = t;
  return t;
}

bool PgonPreTess::build(GxVec<GxVec<PgonPreTessTbl>>& vvTables) {
  if (!vvTables.isEmpty()) return true;
  // Built aside and handed over whole, so that a failure leaves no partial set
  // that a later call would take for a finished one.
  GxVec<GxVec<PgonPreTessTbl>> vvNew;
  if (!vvNew.reserve(_cNumTblSizes)) return GxErrorState::rethrowError();
  for (int nPolyPts = 3; nPolyPts <= _cMaxPgonPts; ++nPolyPts) {
    const int nTbls = s_numUniqTessellations(nPolyPts);
    if (!vvNew.setLength(static_cast<std::size_t>(nPolyPts) + 1) ||
        !vvNew[nPolyPts].reserve(static_cast<std::size_t>(nTbls)) ||
        !_generatePgonPreTess(nPolyPts, vvNew[nPolyPts]))
      return GxErrorState::rethrowError();
    if (vvNew[nPolyPts].length() != static_cast<std::size_t>(nTbls))
      return internalError("_ensurePgonPreTess",
                           "_vvPreTessTbls[nPolyPts].length() == s_numUniqTessellations(nPolyPts)");
  }
  vvTables = std::move(vvNew);
  return true;
}

bool PgonPreTess::_generatePgonPreTess(int n, GxVec<PgonPreTessTbl>& vTbls) {
  if (n < 3 || n > _cMaxPgonPts)
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, kGenerate,
                                       "(nPolyPts >= 3) && (nPolyPts <= 10)", GX_SEV_ARGUMENT);
  GxVec<int> viIndices, viEdgeKeys, viPrimStarts, viVtxStart;
  if (!viIndices.reserve(n) || !viEdgeKeys.setLength(n, -1) || !viPrimStarts.append(0) ||
      !viPrimStarts.append(n) || !viVtxStart.append(0))
    return GxErrorState::rethrowError();
  for (int i = n - 1; i >= 0; --i) viIndices.append(i);  // reserved above
  return _generatePgonPreTess(viIndices, viEdgeKeys, viPrimStarts, viVtxStart, 0, vTbls);
}

bool PgonPreTess::_generatePgonPreTess(GxVec<int>& viIndices, GxVec<int>& viEdgeKeys,
                                       GxVec<int>& viPrimStarts, GxVec<int>& viVtxStart, int iKey,
                                       GxVec<PgonPreTessTbl>& vTbls) {
  // The lists must describe sub-polygons within viIndices. Every split keeps
  // this true, so it is checked once, here.
  const int nPoly = static_cast<int>(viVtxStart.length());
  const int nIndices = static_cast<int>(viIndices.length());
  if (static_cast<int>(viPrimStarts.length()) != nPoly + 1)
    return internalError(kGenerate, "viPrimStarts.length() == viVtxStart.length() + 1");
  if (static_cast<int>(viEdgeKeys.length()) != nIndices)
    return internalError(kGenerate, "viEdgeKeys.length() == viIndices.length()");
  if (viPrimStarts[0] < 0 || viPrimStarts[nPoly] != nIndices)
    return internalError(kGenerate,
                         "(viPrimStarts[0] >= 0) && (viPrimStarts[nPoly] == viIndices.length())");
  // The splits still to come: each takes one from a sub-polygon's (vertices - 3).
  int nSplits = 0;
  for (int p = 0; p < nPoly; ++p) {
    const int v = viPrimStarts[p + 1] - viPrimStarts[p];
    if (v < 0) return internalError(kGenerate, "viPrimStarts[iPoly] <= viPrimStarts[iPoly + 1]");
    nSplits += std::max(0, v - 3);
  }

  Enumerator e(nIndices, nPoly, nSplits + 1);
  if (!e.allocate()) return GxErrorState::rethrowError();
  std::copy(viIndices.begin(), viIndices.end(), e.indices(0));
  std::copy(viEdgeKeys.begin(), viEdgeKeys.end(), e.keys(0));
  std::copy(viPrimStarts.begin(), viPrimStarts.end(), e.primStarts(0));
  std::copy(viVtxStart.begin(), viVtxStart.end(), e.vtxStart(0));
  return e.step(0, iKey, vTbls);
}

bool PgonPreTess::_fixUpHalfEdges(GxVec<char>& v) {
  GxVec<char> vOpp;
  if (!vOpp.setLength(v.length())) return GxErrorState::rethrowError();
  pairKeys(v.data(), v.length(), vOpp.data());
  v.swap(vOpp);
  return true;
}

}  // namespace Gx
