/*
 * Keeps a mesh as index lists into a vertex record pool that several meshes may share. Face group
 * f spans primitives _viFGStarts[f] up to _viFGStarts[f + 1], and primitive p spans
 * _viPrimStarts[p] up to _viPrimStarts[p + 1] in _viVtxIndices; both start arrays begin with 0 and
 * have a closing entry. Added primitives are checked first, get their records in the pool where
 * needed, and end in _insertPrims, while _setPrimitives replaces everything at once. Changed
 * indices make the half-edge topology stale, and ensureTopology builds it again on demand.
 */
#include "host/scene/mesh/GxTopoMesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "host/core/GxErrorState.h"

GX_DEFINE_ABSTRACT_TYPE(GxTopoMesh, GxBase)

namespace {
// The name comes from the object's own type, so errors raised in this base class name the derived
// mesh.
bool fail(const GxTopoMesh* m, const char* op, const char* text, int severity) {
  return GxErrorState::throwStdError(m->type().name, op, text, severity);
}
// Moves the tail of v from position `at` by `by` places towards the end; v
// must have room (length grown by the caller).
void openGap(GxVec<int>& v, std::size_t oldLen, std::size_t at, std::size_t by) {
  // The old and new places overlap when the tail is longer than the gap, hence memmove.
  if (by && oldLen > at)
    std::memmove(v.data() + at + by, v.data() + at, (oldLen - at) * sizeof(int));
}
}  // namespace

GxTopoMesh::GxTopoMesh(GxUInt64 eBinding) : _spPool(new GxVertexRecordPool(eBinding)) {
  _viPrimStarts.append(0);
  _viFGStarts.append(0);
}

// The pool is shared with the source, not duplicated, and the half-edge topology is not taken
// over; the copy builds its own when asked.
GxTopoMesh::GxTopoMesh(const GxTopoMesh& o)
    : GxBase(o), _spPool(o._spPool), _iUniformPrimSize(o._iUniformPrimSize), _uFlags(o._uFlags) {
  if (!(_viVtxIndices.copyFrom(o._viVtxIndices) && _viPrimStarts.copyFrom(o._viPrimStarts) &&
        _viFGStarts.copyFrom(o._viFGStarts))) {
    // Out of memory: an empty mesh rather than a torn one.
    _viVtxIndices.clear();
    _viPrimStarts.clear();
    _viFGStarts.clear();
  }
  // Puts back the leading 0 that the other methods count on, after a failed copy or from a source
  // with empty arrays.
  if (_viPrimStarts.isEmpty()) _viPrimStarts.append(0);
  if (_viFGStarts.isEmpty()) _viFGStarts.append(0);
}

GxTopoMesh::~GxTopoMesh() = default;

// ---------------------------------------------------------------- counts

int GxTopoMesh::numPrims(int iFaceGroup) const {
  // An unknown face group counts as empty and raises no error.
  if (iFaceGroup < 0 || iFaceGroup >= numFaceGroups()) return 0;
  return _viFGStarts[iFaceGroup + 1] - _viFGStarts[iFaceGroup];
}

int GxTopoMesh::numAtoms() const {
  // Summed in 64 bits and capped, so a huge mesh reports INT_MAX, not a negative number.
  long long n = 0;
  for (int p = 0, np = numPrims(); p < np; ++p)
    n += atomsOfPrim(_viPrimStarts[p + 1] - _viPrimStarts[p]);
  return int(std::min<long long>(n, INT_MAX));
}

int GxTopoMesh::numAtoms(int iFaceGroup) const {
  if (iFaceGroup < 0 || iFaceGroup >= numFaceGroups()) return 0;
  long long n = 0;
  for (int p = _viFGStarts[iFaceGroup]; p < _viFGStarts[iFaceGroup + 1]; ++p)
    n += atomsOfPrim(_viPrimStarts[p + 1] - _viPrimStarts[p]);
  return int(std::min<long long>(n, INT_MAX));
}

void GxTopoMesh::numVertices(GxInt64& nVertices, GxInt64& nPolygons) const {
  nVertices = numVtxIndices();
  // Polygons are counted in atoms: in a polygon mesh, a quad and a triangle report 7 vertices and
  // 2 + 1 = 3 polygons. The vertices are index entries, so a record used twice counts twice.
  nPolygons = numAtoms();
}

// A size above 0 must already hold for the present primitives and from then on binds added ones
// through _checkStarts; 0 lifts the rule.
bool GxTopoMesh::setUniformPrimSize(int n) {
  if (n < 0) return fail(this, "setUniformPrimSize", "n >= 0", 1);
  if (n > 0 && n < _minPrimSize())
    return fail(this, "setUniformPrimSize", "n >= _minPrimSize()", 1);
  if (n > 0)
    for (int p = 0, np = numPrims(); p < np; ++p)
      if (_viPrimStarts[p + 1] - _viPrimStarts[p] != n)
        return fail(this, "setUniformPrimSize", "every primitive has n vertices", 1);
  _iUniformPrimSize = n;
  return true;
}

// ---------------------------------------------------------------- pool

bool GxTopoMesh::getBindings(GxUInt64& eBinding) const {
  if (!_spPool) return fail(this, "getBindings", "_spPool", 5);
  eBinding = _spPool->bindings();
  return true;
}

bool GxTopoMesh::setVtxRecPool(GxVertexRecordPool* pPool) {
  if (!pPool) return fail(this, "setVtxRecPool", "pPool", 1);
  // The indices stay as they are and now name records of the new pool, so it must be large enough
  // for all of them; it may hold more.
  if (!_checkIndices(_viVtxIndices.data(), numVtxIndices(), pPool->numVtxRecs(), "setVtxRecPool"))
    return false;
  _spPool = pPool;
  return true;
}

bool GxTopoMesh::_replaceVtxRecPool(GxVertexRecordPool* pPool) {
  if (!pPool) return fail(this, "_replaceVtxRecPool", "pPool", 1);
  // With equal record counts the indices stay in range and need no check one by one.
  if (pPool->numVtxRecs() != numVtxRecs())
    return fail(this, "_replaceVtxRecPool", "pPool->numVtxRecs() == numVtxRecs()", 5);
  _spPool = pPool;
  return true;
}

// ---------------------------------------------------------------- reading

bool GxTopoMesh::getPrimitive(int iFaceGroup, int iPrim, int& nVtx, GxVec<float>* pvCoords,
                              GxVec<float>* pvNormals, GxVec<float>* pvColors, GxVec<float>* avTex,
                              GxVec<bool>* pvFlags) const {
  if (iFaceGroup < 0 || iFaceGroup >= numFaceGroups())
    return fail(this, "getPrimitive", "iFaceGroup < numFaceGroups()", 1);
  if (iPrim < 0 || iPrim >= numPrims(iFaceGroup))
    return fail(this, "getPrimitive", "iPrim < numPrims(iFaceGroup)", 1);
  // Turns the number within the group into one within the mesh: primitive 2 of a group starting at
  // 5 is primitive 7.
  return getPrimitive(_viFGStarts[iFaceGroup] + iPrim, nVtx, pvCoords, pvNormals, pvColors, avTex,
                      pvFlags);
}

bool GxTopoMesh::getPrimitive(int iPrim, int& nVtx, GxVec<float>* pvCoords, GxVec<float>* pvNormals,
                              GxVec<float>* pvColors, GxVec<float>* avTex,
                              GxVec<bool>* pvFlags) const {
  if (iPrim < 0 || iPrim >= numPrims()) return fail(this, "getPrimitive", "iPrim < numPrims()", 1);
  const int s = _viPrimStarts[iPrim], n = _viPrimStarts[iPrim + 1] - s;
  const int* idx = _viVtxIndices.data() + s;
  // A primitive without vertices needs no pool, as nothing is read from it.
  if (n > 0 && !_spPool) return fail(this, "getPrimitive", "_spPool", 5);
  GxVertexRecordPool::Internals in;
  if (_spPool) _spPool->acquireInternals(in);
  // All indices are tested before the first copy, so a bad one leaves the output vectors untouched
  // and gather can read without tests.
  for (int i = 0; i < n; ++i)
    if (idx[i] < 0 || idx[i] >= in.nVtxRecs)
      return fail(this, "getPrimitive", "paiVtxIndices[i] < numVtxRecs()", 5);
  // Copies c floats per corner from the corner's record. A null output was not asked for; an
  // attribute the pool lacks gives an empty vector. With c 4, corner 2 on record 5 copies floats
  // 20 to 23 to places 8 to 11.
  auto gather = [&](GxVec<float>* out, const float* src, int c) -> bool {
    if (!out) return true;
    if (!src || !c) {
      out->clear();
      return true;
    }
    if (!out->setLength(std::size_t(n) * c)) return false;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < c; ++k) (*out)[std::size_t(i) * c + k] = src[std::size_t(idx[i]) * c + k];
    return true;
  };
  bool ok = gather(pvCoords, in.pafVtxCoords, 3) && gather(pvNormals, in.pafVtxNormals, 3) &&
            gather(pvColors, in.pafVtxColors, in.cVtxColorComps);
  // avTex points to an array with one vector for each of the GX_GEOMBIND_MAX_TEXUNITS units, not
  // to a single vector.
  for (int m = 0; ok && avTex && m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
    ok = gather(&avTex[m], in.apafTexCoords[m], in.acTexCoordComps[m]);
  if (ok && pvFlags) {
    if (!in.pabVtxFlags)
      pvFlags->clear();
    else if ((ok = pvFlags->setLength(std::size_t(n))))
      for (int i = 0; i < n; ++i) (*pvFlags)[i] = in.pabVtxFlags[idx[i]];
  }
  if (!ok) return GxErrorState::rethrowError();
  // Set only on success; after a failed allocation some vectors may be filled already.
  nVtx = n;
  return true;
}

bool GxTopoMesh::getTriangles(GxVec<int>& viCorners, GxVec<int>* pviFGTriStarts,
                              bool bSkipDegenerate) const {
  viCorners.clear();
  if (pviFGTriStarts) {
    pviFGTriStarts->clear();
    if (!pviFGTriStarts->append(0)) return GxErrorState::rethrowError();
  }
  // Layout 1 is cut as a fan and 2 as a strip. Any other layout gives no triangles, but still one
  // start per face group.
  const int layout = _triangleLayout();
  const bool bStrip = layout == 2, bPolygon = layout == 1;
  const int nFG = numFaceGroups();
  for (int f = 0; f < nFG; ++f) {
    for (int p = _viFGStarts[f]; p < _viFGStarts[f + 1]; ++p) {
      const int s = _viPrimStarts[p], n = _viPrimStarts[p + 1] - s;
      const int* v = _viVtxIndices.data() + s;
      // A primitive of n vertices gives n - 2 triangles; written as t + 2 < n, the test also ends
      // at once for fewer than three.
      for (int t = 0; t + 2 < n && (bStrip || bPolygon); ++t) {
        int a, b, c;
        if (bPolygon) {
          // Fan around the first corner: the quad 5 6 7 8 gives 5 6 7 and 5 7 8.
          a = v[0], b = v[t + 1], c = v[t + 2];
        } else if (t & 1) {
          // Every second triangle of a strip runs the other way round, so two corners are
          // exchanged: the strip 5 6 7 8 gives 5 6 7 and then 7 6 8.
          a = v[t + 1], b = v[t], c = v[t + 2];
        } else {
          a = v[t], b = v[t + 1], c = v[t + 2];
        }
        // The winding depends on the position t in the strip, not on how many triangles were put
        // out, so leaving one out does not flip those after it.
        if (bSkipDegenerate && (a == b || b == c || a == c)) continue;
        if (!viCorners.append(a) || !viCorners.append(b) || !viCorners.append(c))
          return GxErrorState::rethrowError();
      }
    }
    // Starts are counted in triangles, so 12 corners so far are entered as 4.
    if (pviFGTriStarts && !pviFGTriStarts->append(int(viCorners.length() / 3)))
      return GxErrorState::rethrowError();
  }
  return true;
}

// ---------------------------------------------------------------- adding

bool GxTopoMesh::_checkFaceGroup(int iFaceGroup, const char* op) const {
  if (iFaceGroup < 0) return fail(this, op, "iFaceGroup >= 0", 1);
  // Face groups are made up to the one named; a number far beyond the last
  // is a mistake, not a request for millions of empty groups.
  if (iFaceGroup - numFaceGroups() > (1 << 20))
    return fail(this, op, "iFaceGroup <= numFaceGroups() + 1048576", 1);
  return true;
}

// The starts are relative to the batch and have nPrims + 1 entries, the last being the batch's
// number of indices. Callers read starts[nPrims] only after this check.
bool GxTopoMesh::_checkStarts(int nPrims, const int* starts, const char* op) const {
  if (nPrims < 0) return fail(this, op, "nPrims >= 0", 1);
  if (nPrims == 0) return true;
  if (!starts) return fail(this, op, "paiPrimStarts", 1);
  if (starts[0] != 0) return fail(this, op, "paiPrimStarts[0] == 0", 1);
  for (int p = 0; p < nPrims; ++p) {
    const int n = starts[p + 1] - starts[p];
    if (starts[p + 1] < starts[p])
      return fail(this, op, "paiPrimStarts[i] <= paiPrimStarts[i+1]", 1);
    if (n < _minPrimSize()) return fail(this, op, "nVtx >= _minPrimSize()", 1);
    if (_iUniformPrimSize > 0 && n != _iUniformPrimSize)
      return fail(this, op, "nVtx == uniformPrimSize()", 1);
  }
  // Written as subtractions so the test itself cannot overflow. The extra 1 leaves room for the
  // closing entry of _viPrimStarts.
  if (starts[nPrims] > INT_MAX - numVtxIndices() || nPrims > INT_MAX - numPrims() - 1)
    return fail(this, op, "numVtxIndices() + paiPrimStarts[nPrims] <= INT_MAX", 1);
  return true;
}

// The record count is passed in because the indices may be meant for a pool other than the mesh's
// own, as in setVtxRecPool.
bool GxTopoMesh::_checkIndices(const int* v, int n, int nRecs, const char* op) const {
  if (n > 0 && !v) return fail(this, op, "paiVtxIndices", 1);
  for (int i = 0; i < n; ++i)
    if (v[i] < 0 || v[i] >= nRecs) return fail(this, op, "paiVtxIndices[i] < numVtxRecs()", 1);
  return true;
}

// Gets all the memory an insertion needs while the mesh's contents are still unchanged. Once this
// has succeeded, _insertPrims with the same sizes cannot run out of memory halfway.
bool GxTopoMesh::_reserveFor(int iFaceGroup, int nPrims, int nNewIndices) {
  if (_viPrimStarts.isEmpty() && !_viPrimStarts.append(0)) return GxErrorState::rethrowError();
  if (_viFGStarts.isEmpty() && !_viFGStarts.append(0)) return GxErrorState::rethrowError();
  const std::size_t nFG = std::size_t(numFaceGroups());
  // Group numbers start at 0: naming group 4 in a mesh of 2 groups needs 5 groups and so 6
  // entries.
  const std::size_t needFG = std::max<std::size_t>(nFG, std::size_t(iFaceGroup) + 1);
  if (!_viVtxIndices.reserve(_viVtxIndices.length() + nNewIndices) ||
      !_viPrimStarts.reserve(_viPrimStarts.length() + nPrims) || !_viFGStarts.reserve(needFG + 1))
    return GxErrorState::rethrowError();
  return true;
}

// Puts the batch at the end of face group fg and moves everything behind it. With primitive starts
// 0 3 6 9 and group starts 0 2 3, a triangle added to group 0 goes to index 6; the starts become 0
// 3 6 9 12 and 0 3 4. Arguments must be checked already, and vtx must not point into this mesh's
// own indices, which move.
bool GxTopoMesh::_insertPrims(int fg, int nPrims, const int* starts, const int* vtx) {
  if (nPrims == 0) return true;
  const int K = starts[nPrims];
  if (!_reserveFor(fg, nPrims, K)) return false;
  while (numFaceGroups() <= fg) _viFGStarts.append(_viFGStarts.last());
  // The groups made up to fg repeat the last start and so are empty, which puts P at the end of
  // the mesh for them.
  const int nFG = numFaceGroups();
  const int P = _viFGStarts[fg + 1];  // first primitive after the face group
  const int I = _viPrimStarts[P];     // its first index position

  const std::size_t oldIdx = _viVtxIndices.length();
  _viVtxIndices.setLength(oldIdx + K);
  openGap(_viVtxIndices, oldIdx, std::size_t(I), std::size_t(K));
  // Primitives without vertices add no index (and the arrays may be empty).
  if (K > 0) std::memcpy(_viVtxIndices.data() + I, vtx, std::size_t(K) * sizeof(int));

  const std::size_t oldPs = _viPrimStarts.length();
  _viPrimStarts.setLength(oldPs + nPrims);
  // Entry P stays, since the end of the group's old last primitive is the start of the first new
  // one; the gap opens right behind it.
  openGap(_viPrimStarts, oldPs, std::size_t(P) + 1, std::size_t(nPrims));
  for (int k = 1; k <= nPrims; ++k) _viPrimStarts[P + k] = I + starts[k];
  for (std::size_t j = std::size_t(P) + 1 + nPrims; j < _viPrimStarts.length(); ++j)
    _viPrimStarts[j] += K;
  // Entry fg itself does not move, because the group still begins at the same primitive and only
  // its end and the later groups shift.
  for (int f = fg + 1; f <= nFG; ++f) _viFGStarts[f] += nPrims;
  _invalidateTopology();
  return true;
}

bool GxTopoMesh::addPrimitives(int fg, int nPrims, const int* starts, const int* vtx) {
  const char* op = "addPrimitives";
  if (!_checkFaceGroup(fg, op) || !_checkStarts(nPrims, starts, op)) return false;
  if (nPrims == 0) return true;
  // The indices name records already in the pool; this form adds none.
  if (!_checkIndices(vtx, starts[nPrims], numVtxRecs(), op)) return false;
  return _insertPrims(fg, nPrims, starts, vtx) ? true : GxErrorState::rethrowError();
}

bool GxTopoMesh::_addPrimitive(int fg, int nVtx, const int* vtx) {
  if (nVtx < 0) return fail(this, "_addPrimitive", "nVtx >= 0", 1);
  const int starts[2] = {0, nVtx};
  return addPrimitives(fg, 1, starts, vtx);
}

bool GxTopoMesh::addPrimitives(int fg, int nPrims, const int* starts, const float* coords,
                               const float* normals, const float* colors, const float* const* tex,
                               const bool* flags, bool bShare) {
  const char* op = "addPrimitives";
  if (!_checkFaceGroup(fg, op) || !_checkStarts(nPrims, starts, op)) return false;
  if (nPrims == 0) return true;
  // Without vertex numbers, corner i uses given vertex i, so as many vertices are passed as there
  // are corners.
  return addPrimitives(fg, nPrims, starts, nullptr, starts[nPrims], coords, normals, colors, tex,
                       flags, bShare);
}

bool GxTopoMesh::addPrimitives(int fg, int nPrims, const int* starts, const int* numbers, int nVtx,
                               const float* coords, const float* normals, const float* colors,
                               const float* const* tex, const bool* flags, bool bShare) {
  const char* op = "addPrimitives";
  if (!_checkFaceGroup(fg, op) || !_checkStarts(nPrims, starts, op)) return false;
  if (nPrims == 0) return true;
  const int K = starts[nPrims];
  if (nVtx < 0) return fail(this, op, "nVtx >= 0", 1);
  // The numbers count within the given arrays, not within the pool. A quad cut in two can pass 4
  // vertices with numbers 0 1 2 0 2 3; without numbers it needs 6 vertices.
  if (!numbers && nVtx != K) return fail(this, op, "nVtx == paiPrimStarts[nPrims]", 1);
  if (numbers)
    for (int i = 0; i < K; ++i)
      if (numbers[i] < 0 || numbers[i] >= nVtx) return fail(this, op, "paiVtxNumbers[i] < nVtx", 1);
  if (!_spPool) return fail(this, op, "_spPool", 5);
  if (nVtx > 0 && !coords) return fail(this, op, "pafCoords", 1);
  // Coordinates are tested before the pool is touched, so a refused batch leaves no records
  // behind. The count is widened before multiplying by 3, which could overflow an int.
  for (std::size_t i = 0, n = std::size_t(nVtx) * 3; i < n; ++i)
    if (!std::isfinite(coords[i])) return fail(this, op, "isfinite(pafCoords[i])", 1);

  GxVec<int> rec;
  if (!rec.setLength(std::size_t(nVtx))) return GxErrorState::rethrowError();
  GxVec<int> idx;
  if (!idx.setLength(std::size_t(K)) || !_reserveFor(fg, nPrims, K))
    return GxErrorState::rethrowError();
  // Records go in first; the mesh was reserved, so inserting cannot fail
  // after them.
  if (!_spPool->_appendRecords(nVtx, coords, normals, colors, tex, flags, bShare, rec.data()))
    return GxErrorState::rethrowError();
  // From corner to given vertex to pool record: numbers 0 1 2 0 2 3 with records 10 11 12 13 give
  // 10 11 12 10 12 13.
  for (int i = 0; i < K; ++i) idx[i] = rec[numbers ? numbers[i] : i];
  return _insertPrims(fg, nPrims, starts, idx.data()) ? true : GxErrorState::rethrowError();
}

bool GxTopoMesh::addPrimitive(int fg, int nVtx, const float* coords, const float* normals,
                              const float* colors, const float* const* tex, const bool* flags,
                              bool bShare) {
  if (nVtx < 0) return fail(this, "addPrimitive", "nVtx >= 0", 1);
  const int starts[2] = {0, nVtx};
  return addPrimitives(fg, 1, starts, coords, normals, colors, tex, flags, bShare);
}

bool GxTopoMesh::addPrimitives(int fg, const GxTopoMesh& src, int iFirst, int nPrims) {
  const char* op = "addPrimitives";
  if (!_checkFaceGroup(fg, op)) return false;
  // Compared by subtraction, since iFirst + nPrims could overflow.
  if (nPrims < 0 || iFirst < 0 || iFirst > src.numPrims() - nPrims)
    return fail(this, op, "iFirstPrim + nPrims <= src.numPrims()", 1);
  if (nPrims == 0) return true;
  GxVec<int> starts, idx;
  const int s0 = src._viPrimStarts[iFirst];
  const int K = src._viPrimStarts[iFirst + nPrims] - s0;
  if (!starts.setLength(std::size_t(nPrims) + 1) || !idx.setLength(std::size_t(K)))
    return GxErrorState::rethrowError();
  // Rebased to the batch: source starts 12 15 19 become 0 3 7. Working on copies also lets src be
  // this very mesh.
  for (int p = 0; p <= nPrims; ++p) starts[p] = src._viPrimStarts[iFirst + p] - s0;
  std::memcpy(idx.data(), src._viVtxIndices.data() + s0, std::size_t(K) * sizeof(int));
  // The source may allow other sizes, so its primitives must meet this mesh's smallest and uniform
  // size.
  if (!_checkStarts(nPrims, starts.data(), op)) return false;
  if (!_spPool) return fail(this, op, "_spPool", 5);
  // With a shared pool the indices mean the same records here, and nothing has to be copied.
  if (src._spPool == _spPool) return addPrimitives(fg, nPrims, starts.data(), idx.data());
  if (!src._spPool) return fail(this, op, "src.vtxRecPool()", 5);
  if (!_checkIndices(idx.data(), K, src.numVtxRecs(), op)) return false;

  // Copy each referenced record once.
  GxVec<int> remap, used;
  // For each source record its place in used, or -1 while not met. Indices 8 5 8 give used 8 5
  // with places 0 and 1; if the pool returns records 20 21, the corners become 20 21 20.
  if (!remap.setLength(std::size_t(src.numVtxRecs()), -1)) return GxErrorState::rethrowError();
  for (int i = 0; i < K; ++i)
    if (remap[idx[i]] < 0) {
      remap[idx[i]] = int(used.length());
      if (!used.append(idx[i])) return GxErrorState::rethrowError();
    }
  GxVec<int> rec;
  // Memory comes before the records again, so a failed allocation cannot leave records in the pool
  // that no primitive uses.
  if (!rec.setLength(used.length()) || !_reserveFor(fg, nPrims, K))
    return GxErrorState::rethrowError();
  if (!_spPool->_appendFrom(*src._spPool, used.data(), int(used.length()), rec.data()))
    return GxErrorState::rethrowError();
  for (int i = 0; i < K; ++i) idx[i] = rec[remap[idx[i]]];
  return _insertPrims(fg, nPrims, starts.data(), idx.data()) ? true : GxErrorState::rethrowError();
}

// Takes the three arrays over by swapping. On success the caller's vectors hold the mesh's old
// arrays; on failure both sides are as before.
bool GxTopoMesh::_setPrimitives(GxVec<int>& vtx, GxVec<int>& ps, GxVec<int>& fgs) {
  const char* op = "_setPrimitives";
  if (ps.isEmpty() || fgs.isEmpty() || ps[0] != 0 || fgs[0] != 0)
    return fail(this, op, "leading 0 in the starts", 5);
  const int nPrims = int(ps.length()) - 1;
  // The closing entries must agree with the lengths: 7 indices with ps 0 3 7 and fgs 0 1 2 are two
  // primitives in two groups.
  if (ps.last() != int(vtx.length()) || fgs.last() != nPrims)
    return fail(this, op, "starts match the arrays", 5);
  for (std::size_t f = 0; f + 1 < fgs.length(); ++f)
    if (fgs[f + 1] < fgs[f]) return fail(this, op, "viFGStarts[f] <= viFGStarts[f+1]", 5);
  // Sizes and indices are checked as for added primitives, against an empty
  // mesh.
  GxVec<int> keepIdx, keepPs, keepFg;
  // The present arrays are set aside because _checkStarts adds their sizes to the new ones, and a
  // large mesh could then be refused though it is being replaced.
  keepIdx.swap(_viVtxIndices);
  keepPs.swap(_viPrimStarts);
  keepFg.swap(_viFGStarts);
  const bool ok = _checkStarts(nPrims, ps.data(), op) &&
                  _checkIndices(vtx.data(), int(vtx.length()), numVtxRecs(), op);
  if (!ok) {
    _viVtxIndices.swap(keepIdx);
    _viPrimStarts.swap(keepPs);
    _viFGStarts.swap(keepFg);
    return false;
  }
  _viVtxIndices.swap(vtx);
  _viPrimStarts.swap(ps);
  _viFGStarts.swap(fgs);
  vtx.swap(keepIdx);
  ps.swap(keepPs);
  fgs.swap(keepFg);
  _invalidateTopology();
  return true;
}

// Only the primitives and face groups go; the pool with its records and the uniform size stay.
bool GxTopoMesh::clear() {
  _viVtxIndices.clear();
  _viPrimStarts.clear();
  _viFGStarts.clear();
  _viPrimStarts.append(0);  // storage is kept, so these cannot fail
  _viFGStarts.append(0);
  _invalidateTopology();
  return true;
}

bool GxTopoMesh::shrink() {
  {
    // The topology can be rebuilt, so its memory is given up entirely and ensureTopology makes it
    // anew when next asked.
    std::lock_guard<std::mutex> lk(_topoMutex);
    _bTopoValid = false;
    _viOppHEdges.freeMem();
    _viHEdgeVtx.freeMem();
    _viFaceFirstHEdge.freeMem();
  }
  if (!_viVtxIndices.shrink() || !_viPrimStarts.shrink() || !_viFGStarts.shrink())
    return GxErrorState::rethrowError();
  if (_spPool && !_spPool->shrink()) return GxErrorState::rethrowError();
  return true;
}

bool GxTopoMesh::copy(Gx::SharedPtr<GxTopoMesh>& spCopy, bool bCopyVtxData) const {
  // Created through the type, so the copy has the same derived class as this mesh.
  GxBase* pBase = type().createInstance();
  // Owns the new mesh from here on, so the early returns below release it.
  Gx::SharedPtr<GxBase> spBase(pBase);
  auto* pCopy = static_cast<GxTopoMesh*>(pBase);
  if (!pCopy) return fail(this, "copy", "Allocation failed: pCopy = type().createInstance()", 20);
  if (!pCopy->assign(*this)) return GxErrorState::rethrowError();
  // After assign the copy shares this mesh's pool; with bCopyVtxData it gets a clone, and later
  // changes to its vertices stay its own.
  if (bCopyVtxData && _spPool) {
    Gx::SharedPtr<GxVertexRecordPool> spPool;
    if (!_spPool->clone(spPool) || !pCopy->_replaceVtxRecPool(spPool.get()))
      return GxErrorState::rethrowError();
  }
  // assign leaves the flags out, so they are carried over here.
  pCopy->_uFlags = _uFlags;
  spCopy = pCopy;
  return true;
}

bool GxTopoMesh::assign(const GxTopoMesh& other) {
  if (&other == this) return true;
  // The same indices mean different shapes in different classes, such as a strip and a polygon.
  if (&other.type() != &type()) return fail(this, "assign", "other.type() == type()", 1);
  // All three copies are made before the first swap, so running out of memory leaves this mesh
  // unchanged.
  GxVec<int> idx, ps, fgs;
  if (!idx.copyFrom(other._viVtxIndices) || !ps.copyFrom(other._viPrimStarts) ||
      !fgs.copyFrom(other._viFGStarts))
    return GxErrorState::rethrowError();
  _viVtxIndices.swap(idx);
  _viPrimStarts.swap(ps);
  _viFGStarts.swap(fgs);
  if (_viPrimStarts.isEmpty()) _viPrimStarts.append(0);
  if (_viFGStarts.isEmpty()) _viFGStarts.append(0);
  _spPool = other._spPool;
  _iUniformPrimSize = other._iUniformPrimSize;
  _invalidateTopology();
  return true;
}

// ---------------------------------------------------------------- topology

void GxTopoMesh::_invalidateTopology() {
  // Only the flag is dropped; the old arrays stay until the next build clears them.
  std::lock_guard<std::mutex> lk(_topoMutex);
  _bTopoValid = false;
}

bool GxTopoMesh::ensureTopology() const {
  // Held through the build, so of several threads asking at once one builds and the others wait.
  // For the same reason _buildTopology must not call a method that takes _topoMutex, such as
  // _fillInternals, or it would wait for itself.
  std::lock_guard<std::mutex> lk(_topoMutex);
  if (_bTopoValid) return true;
  _viOppHEdges.clear();
  _viHEdgeVtx.clear();
  _viFaceFirstHEdge.clear();
  if (!_buildTopology()) {
    // A half-made pairing must not stay behind.
    _viOppHEdges.clear();
    _viHEdgeVtx.clear();
    _viFaceFirstHEdge.clear();
    return GxErrorState::rethrowError();
  }
  _bTopoValid = true;
  return true;
}

// A mesh class without faces has a valid but empty topology, and _fillInternals then reports no
// half-edges.
bool GxTopoMesh::_buildTopology() const { return true; }

// Half-edge h runs from corners[h] to the next corner of its face, and its entry in _viOppHEdges
// gets the half-edge running back, or stays -1 at a border. For faces 0 1 2 and 0 2 3, half-edges
// 2 (2 to 0) and 3 (0 to 2) are paired and the other four stay -1.
bool GxTopoMesh::_pairHalfEdges(const int* corners, const int* faceStarts, int nFaces) const {
  const int nH = nFaces > 0 ? faceStarts[nFaces] : 0;
  if (!_viOppHEdges.setLength(std::size_t(nH), -1)) return GxErrorState::rethrowError();
  // The faces that take part, and the range of their vertex numbers. A face
  // with a repeated corner has no area where it repeats: its half-edges stay
  // borders.
  GxVec<char> vbTakes;
  GxVec<int> scratch;
  if (!vbTakes.setLength(std::size_t(nFaces), 0)) return GxErrorState::rethrowError();
  int vMin = INT_MAX, vMax = INT_MIN;
  std::size_t nE = 0;
  for (int f = 0; f < nFaces; ++f) {
    const int s = faceStarts[f], e = faceStarts[f + 1], n = e - s;
    if (n < 3) continue;
    bool bRepeat = false;
    // Up to 16 corners take at most 120 comparisons and no copy. Larger faces are sorted in a
    // scratch copy, where equal corners end up side by side.
    if (n <= 16) {
      for (int i = s; i < e && !bRepeat; ++i)
        for (int j = i + 1; j < e; ++j)
          if (corners[i] == corners[j]) {
            bRepeat = true;
            break;
          }
    } else {
      if (!scratch.setLength(0) || !scratch.append(corners + s, std::size_t(n)))
        return GxErrorState::rethrowError();
      std::sort(scratch.begin(), scratch.end());
      bRepeat = std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end();
    }
    if (bRepeat) continue;
    vbTakes[f] = 1;
    nE += std::size_t(n);
    for (int h = s; h < e; ++h) {
      vMin = std::min(vMin, corners[h]);
      vMax = std::max(vMax, corners[h]);
    }
  }
  // Without a face taking part, vMin and vMax still hold their start values and give no usable
  // range.
  if (nE == 0) return true;
  // fn(h, a, b) for every half-edge h (from vertex a to b) taking part.
  auto forEachHalfEdge = [&](auto&& fn) {
    for (int f = 0; f < nFaces; ++f) {
      if (!vbTakes[f]) continue;
      const int s = faceStarts[f], e = faceStarts[f + 1];
      for (int h = s; h < e; ++h) fn(h, corners[h], corners[h + 1 < e ? h + 1 : s]);
    }
  };

  // An edge with exactly two half-edges, one each way (lower to higher
  // vertex and back), pairs them; more than two, or two the same way, leave
  // it a border. The half-edges are grouped by edge: when the vertex numbers
  // span a range not much larger than the half-edges, by a counting sort on
  // the lower vertex and, within each vertex, a sort on the higher one;
  // otherwise by one comparison sort.
  const long long range = (long long)vMax - vMin + 1;
  // Two triangles have 6 half-edges, so the limit is 1048. Vertices 0 to 3 are counted; vertices 0
  // and 1000000 in one mesh are sorted, which spares a start array of a million entries. The range
  // is 64 bits wide because the difference of two ints may not fit an int.
  if (range > 4 * (long long)nE + 1024) {
    struct Edge {
      int lo, hi, h;
      bool fwd;
    };
    GxVec<Edge> edges;
    if (!edges.reserve(nE)) return GxErrorState::rethrowError();
    forEachHalfEdge([&](int h, int a, int b) {
      // Both directions of an edge get the same lo and hi and so become neighbours when sorted;
      // fwd keeps the direction. The room is reserved, so the append needs no test.
      edges.append(Edge{std::min(a, b), std::max(a, b), h, a < b});
    });
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
      return x.lo != y.lo ? x.lo < y.lo : x.hi != y.hi ? x.hi < y.hi : x.h < y.h;
    });
    for (std::size_t i = 0; i < nE;) {
      std::size_t j = i + 1;
      while (j < nE && edges[j].lo == edges[i].lo && edges[j].hi == edges[i].hi) ++j;
      // A run of three, where three faces meet at an edge, pairs nothing, and neither do two faces
      // that run along the edge the same way.
      if (j - i == 2 && edges[i].fwd != edges[i + 1].fwd) {
        _viOppHEdges[edges[i].h] = edges[i + 1].h;
        _viOppHEdges[edges[i + 1].h] = edges[i].h;
      }
      i = j;
    }
    return true;
  }
  // The half-edges of each lower vertex as (higher vertex, number with the
  // direction in the top bit: set when running from the lower vertex).
  struct Entry {
    int hi;
    unsigned hf;
  };
  // Half-edge numbers are non-negative ints, so the top bit is free for the direction and masking
  // it off gives the number back.
  constexpr unsigned kFwd = 0x80000000u;
  GxVec<int> start;
  GxVec<Entry> entries;
  if (!start.setLength(std::size_t(range) + 1, 0) || !entries.setLength(nE))
    return GxErrorState::rethrowError();
  forEachHalfEdge([&](int, int a, int b) { ++start[std::size_t(std::min(a, b) - vMin) + 1]; });
  // Running sums turn the counts into first places. Counts 2 and 1 give 0 2 3, and after the
  // filling below, which advances them, 2 3 3.
  for (std::size_t v = 0; v < std::size_t(range); ++v) start[v + 1] += start[v];
  forEachHalfEdge([&](int h, int a, int b) {
    entries[std::size_t(start[std::size_t(std::min(a, b) - vMin)]++)] =
        Entry{std::max(a, b), unsigned(h) | (a < b ? kFwd : 0u)};
  });
  // start[v] is now where vertex v's half-edges end; each vertex's come in
  // ascending number, and insertion by higher vertex keeps equal edges so.
  for (std::size_t v = 0, b = 0; v < std::size_t(range); b = std::size_t(start[v++])) {
    // b is the end of the vertex before, and so the beginning of this one.
    Entry* const b0 = entries.data() + b;
    Entry* const b1 = entries.data() + start[v];
    if (b1 - b0 < 2) continue;
    // Few edges usually meet at a vertex, and short runs are sorted in place by insertion; a
    // vertex with more than 32 entries goes to std::sort.
    if (b1 - b0 <= 32) {
      for (Entry* p = b0 + 1; p < b1; ++p) {
        const Entry x = *p;
        Entry* q = p;
        for (; q > b0 && q[-1].hi > x.hi; --q) *q = q[-1];
        *q = x;
      }
    } else {
      std::sort(b0, b1, [](const Entry& x, const Entry& y) {
        // std::sort does not keep equal elements in order, so the number decides between them,
        // without the direction bit.
        return x.hi != y.hi ? x.hi < y.hi : (x.hf & ~kFwd) < (y.hf & ~kFwd);
      });
    }
    for (Entry* p = b0; p < b1;) {
      Entry* q = p + 1;
      while (q < b1 && q->hi == p->hi) ++q;
      if (q - p == 2 && (p[0].hf & kFwd) != (p[1].hf & kFwd)) {
        const int g = int(p[0].hf & ~kFwd), h = int(p[1].hf & ~kFwd);
        _viOppHEdges[g] = h;
        _viOppHEdges[h] = g;
      }
      p = q;
    }
  }
  return true;
}

void GxTopoMesh::_fillInternals(Internals& r) const {
  r = Internals();
  if (_spPool) {
    GxVertexRecordPool::Internals p;
    _spPool->acquireInternals(p);
    r.pafVtxCoords = p.pafVtxCoords;
    r.cVtxCoordComps = p.cVtxCoordComps;
    r.pafVtxNormals = p.pafVtxNormals;
    r.pafVtxColors = p.pafVtxColors;
    r.cVtxColorComps = p.cVtxColorComps;
    r.nVtxRecs = p.nVtxRecs;
  }
  auto* self = const_cast<GxTopoMesh*>(this);
  r.nPrims = numPrims();
  r.nVtxIndices = numVtxIndices();
  r.paiPrimStarts = self->_viPrimStarts.data();
  r.paiVtxIndices = self->_viVtxIndices.data();
  r.nFaceGroups = numFaceGroups();
  r.paiFaceGroupStarts = self->_viFGStarts.data();
  r.iUniformPrimSize = _iUniformPrimSize;
  std::lock_guard<std::mutex> lk(_topoMutex);
  // The half-edge fields are filled only when the topology is built already; this method does not
  // build it, so a caller that needs them calls ensureTopology first. The pointers lead into the
  // mesh's own arrays and hold only until these change.
  if (_bTopoValid && !_viOppHEdges.isEmpty()) {
    r.nHEdges = int(_viOppHEdges.length());
    r.paiOppHEdges = _viOppHEdges.data();
    // A class whose faces are not its primitives stores its own corners and face starts; a filled
    // _viHEdgeVtx of matching length shows that.
    if (_viHEdgeVtx.length() == _viOppHEdges.length()) {
      r.paiHEdgeVtx = _viHEdgeVtx.data();
      r.paiPrimFirstHEdge = _viFaceFirstHEdge.data();
    } else {
      r.paiHEdgeVtx = r.paiVtxIndices;
      r.paiPrimFirstHEdge = r.paiPrimStarts;
    }
  }
}

bool GxTopoMesh::acquireInternals(Internals& rInt) const {
  _fillInternals(rInt);
  return true;
}

bool GxTopoMesh::releaseInternals(Internals& rInt) const {
  // Nothing has to be given back, as acquireInternals takes no lasting lock and copies no array;
  // the reset keeps old pointers from being used further.
  rInt = Internals();
  return true;
}

std::size_t GxTopoMesh::_memSize() const {
  std::size_t s = type().instanceSize + _viVtxIndices.memBytes() + _viPrimStarts.memBytes() +
                  _viFGStarts.memBytes() + _viOppHEdges.memBytes() + _viHEdgeVtx.memBytes() +
                  _viFaceFirstHEdge.memBytes();
  // A shared pool is counted in full for each mesh, so adding up the sizes of such meshes counts
  // it more than once.
  if (_spPool) s += _spPool->_memSize();
  return s;
}

// Nothing to prepare by default, which counts as success; polygon meshes override this.
bool GxTopoMesh::prepareForStripping(float, bool) { return true; }
