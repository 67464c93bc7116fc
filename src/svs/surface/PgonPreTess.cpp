#include "svs/surface/PgonPreTess.h"
#include "svs/SweptVolumeSimplifier.h"

#include <utility>

#include "host/core/GxErrorState.h"

namespace Gx {

namespace {

const char* const kGenerate = "_generatePgonPreTess";

bool internalError(const char* operation, const char* text) {
  return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, operation, text,
                                     GX_SEV_INTERNAL);
}

// Appends v[from, to) to out.
bool appendRange(GxVec<int>& out, const GxVec<int>& v, int from, int to) {
  return from >= to || out.append(v.data() + from, static_cast<std::size_t>(to - from));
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
  // The lists must describe sub-polygons within viIndices.
  const int nPoly = static_cast<int>(viVtxStart.length());
  const int nIndices = static_cast<int>(viIndices.length());
  if (static_cast<int>(viPrimStarts.length()) != nPoly + 1)
    return internalError(kGenerate, "viPrimStarts.length() == viVtxStart.length() + 1");
  if (static_cast<int>(viEdgeKeys.length()) != nIndices)
    return internalError(kGenerate, "viEdgeKeys.length() == viIndices.length()");
  if (viPrimStarts[0] < 0 || viPrimStarts[nPoly] != nIndices)
    return internalError(kGenerate,
                         "(viPrimStarts[0] >= 0) && (viPrimStarts[nPoly] == viIndices.length())");
  for (int p = 0; p < nPoly; ++p)
    if (viPrimStarts[p] > viPrimStarts[p + 1])
      return internalError(kGenerate, "viPrimStarts[iPoly] <= viPrimStarts[iPoly + 1]");

  // The first sub-polygon that is not yet a triangle.
  int k = 0;
  while (k < nPoly && viPrimStarts[k + 1] - viPrimStarts[k] <= 3) ++k;

  if (k == nPoly) {
    // All triangles: one finished triangulation.
    PgonPreTessTbl tbl;
    if (!tbl._vIndices.setLength(viIndices.length()) ||
        !tbl._vXOppHEdges.setLength(viEdgeKeys.length()))
      return GxErrorState::rethrowError();
    for (int i = 0; i < nIndices; ++i) {
      tbl._vIndices[i] = static_cast<char>(viIndices[i]);
      tbl._vXOppHEdges[i] = static_cast<char>(viEdgeKeys[i]);
    }
    if (!_fixUpHalfEdges(tbl._vXOppHEdges) || !vTbls.append(std::move(tbl)))
      return GxErrorState::rethrowError();
    return true;
  }

  const int s0 = viPrimStarts[k];
  const int v = viPrimStarts[k + 1] - s0;
  const int iFirst = viVtxStart[k];
  if (iFirst < 0) return internalError(kGenerate, "viVtxStart[iPoly] >= 0");
  const int* P = viIndices.data() + s0;
  const int* K = viEdgeKeys.data() + s0;

  // The lists without sub-polygon k.
  GxVec<int> viTmpIndices, viTmpKeys, viTmpPrimStarts, viTmpVtxStart;
  if (!viTmpIndices.reserve(viIndices.length()) || !viTmpKeys.reserve(viEdgeKeys.length()) ||
      !viTmpPrimStarts.reserve(viPrimStarts.length()) ||
      !viTmpVtxStart.reserve(viVtxStart.length()) || !appendRange(viTmpIndices, viIndices, 0, s0) ||
      !appendRange(viTmpIndices, viIndices, s0 + v, nIndices) ||
      !appendRange(viTmpKeys, viEdgeKeys, 0, s0) ||
      !appendRange(viTmpKeys, viEdgeKeys, s0 + v, nIndices) ||
      !appendRange(viTmpPrimStarts, viPrimStarts, 0, k) ||
      !appendRange(viTmpVtxStart, viVtxStart, 0, k) ||
      !appendRange(viTmpVtxStart, viVtxStart, k + 1, nPoly))
    return GxErrorState::rethrowError();
  for (int p = k + 1; p <= nPoly; ++p) viTmpPrimStarts.append(viPrimStarts[p] - v);  // reserved
  if (static_cast<int>(viTmpIndices.length()) != nIndices - v)
    return internalError(kGenerate, "cTmpIndicesLen == viIndices.length() - nVts");
  if (static_cast<int>(viTmpPrimStarts.length()) - 1 != nPoly - 1)
    return internalError(kGenerate, "cTmpPrimStartsLen-1 == nPoly-1");
  if (static_cast<int>(viTmpVtxStart.length()) != nPoly - 1)
    return internalError(kGenerate, "cTmpVtxStartLen == nPoly-1");

  // Working lists, reused for every diagonal (their storage stays).
  GxVec<int> viNewIndices, viNewKeys, viNewPrimStarts, viNewVtxStart;
  for (int i = iFirst; i < v - 2; ++i) {
    // From P0 the diagonal may not reach P(v-1), its neighbour.
    const int jEnd = i == 0 ? v - 1 : v;
    for (int j = i + 2; j < jEnd; ++j) {
      if (!viNewIndices.copyFrom(viTmpIndices) || !viNewKeys.copyFrom(viTmpKeys) ||
          !viNewPrimStarts.copyFrom(viTmpPrimStarts) || !viNewVtxStart.copyFrom(viTmpVtxStart))
        return GxErrorState::rethrowError();
      // The total length that ends the copied starts is the start of A.
      const int startA = static_cast<int>(viNewIndices.length());
      const int startB = startA + i + 1 + v - j;
      // A = P0 .. Pi, Pj .. P(v-1); B = Pi .. Pj.
      const bool ok = viNewIndices.append(P, i + 1) && viNewIndices.append(P + j, v - j) &&
                      viNewIndices.append(P + i, j - i + 1) && viNewKeys.append(K, i + 1) &&
                      viNewKeys.append(K + j, v - j) && viNewKeys.append(K + i, j - i + 1) &&
                      viNewPrimStarts.append(startB) &&
                      viNewPrimStarts.append(static_cast<int>(viNewIndices.length())) &&
                      viNewVtxStart.append(i) && viNewVtxStart.append(1);
      if (!ok) return GxErrorState::rethrowError();
      // Both halves of the diagonal: Pi -> Pj in A, Pj -> Pi in B.
      viNewKeys[startA + i + 1] = iKey;
      viNewKeys[startB] = iKey;
      if (!_generatePgonPreTess(viNewIndices, viNewKeys, viNewPrimStarts, viNewVtxStart, iKey + 2,
                                vTbls))
        return GxErrorState::rethrowError();
    }
  }
  return true;
}

bool PgonPreTess::_fixUpHalfEdges(GxVec<char>& v) {
  const std::size_t n = v.length();
  GxVec<char> vOpp;
  if (!vOpp.setLength(n, PgonPreTessTbl::_cBorder)) return GxErrorState::rethrowError();
  for (std::size_t i = 0; i < n; ++i) {
    if (vOpp[i] != PgonPreTessTbl::_cBorder || v[i] == PgonPreTessTbl::_cBorder) continue;
    for (std::size_t j = i + 1; j < n; ++j)
      if (v[j] == v[i]) {
        vOpp[i] = static_cast<char>(j);
        vOpp[j] = static_cast<char>(i);
        break;
      }
  }
  v.swap(vOpp);
  return true;
}

}  // namespace Gx
