/*
 * Stores vertex records as parallel arrays, one per attribute, with the binding deciding which
 * arrays are filled and how wide they are. Growth goes through _reserve, which can fail, and then
 * _setCount, which sets the lengths together so that they agree with _nRecs. Appends with sharing
 * also keep a hash table of records, filled lazily and used to find an equal record; operations
 * that change stored values or the record layout drop it, and the next shared append builds it
 * again.
 */
#include "host/scene/mesh/GxVertexRecordPool.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxVertexRecordPool, GxBase)

namespace {
const char* const kClass = "GxVertexRecordPool";

// Gives the constructor a usable binding even for a bad argument: the error is raised, but the
// pool still gets coordinates plus whatever parts of the request can be kept. Four-component
// colour wins if both colour bits are set, and a texture unit is cut to 4 components.
GxUInt64 validPart(GxUInt64 e) {
  if (gxGeomBindIsValid(e)) return e;
  GxErrorState::throwStdError(kClass, "GxVertexRecordPool", "gxGeomBindIsValid(eBinding)",
                              GX_SEV_ARGUMENT);
  GxUInt64 r = GX_GEOMBIND_VTXCOORD3 | (e & (GX_GEOMBIND_VTXNORMAL3 | GX_GEOMBIND_VTXFLAG));
  if (e & GX_GEOMBIND_VTXCOLOR4)
    r |= GX_GEOMBIND_VTXCOLOR4;
  else if (e & GX_GEOMBIND_VTXCOLOR3)
    r |= GX_GEOMBIND_VTXCOLOR3;
  for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m) {
    int c = gxGeomBindTexComps(e, m);
    if (c > 4) c = 4;
    r |= GX_GEOMBIND_TEXCOORD(m, c);
  }
  return r;
}

// The result depends on the order of the values, so (1, 2, 3) and (3, 2, 1) normally hash
// differently.
std::size_t mixHash(std::size_t h, std::uint32_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}
// Hashing works on bits while _recordsEqual compares with ==. The two zeros differ in bits but
// compare equal, so they are brought to one pattern; otherwise equal records could land in
// different chains and not be found.
std::uint32_t bitsOf(float f) {
  if (f == 0.0f) f = 0.0f;  // -0 and +0 are the same value
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
}  // namespace

GxVertexRecordPool::GxVertexRecordPool(GxUInt64 eBinding) : _eBinding(validPart(eBinding)) {}

// The hash table is not copied; a shared append on the copy builds its own. A constructor cannot
// return failure, so clone detects a failed copy by comparing record counts.
GxVertexRecordPool::GxVertexRecordPool(const GxVertexRecordPool& o)
    : GxBase(o), _eBinding(o._eBinding), _nRecs(o._nRecs), _uFlags(0) {
  // A failed copy of any array leaves an empty pool rather than a torn one.
  bool ok = _vfCoords.copyFrom(o._vfCoords) && _vfNormals.copyFrom(o._vfNormals) &&
            _vfColors.copyFrom(o._vfColors) && _vbFlags.copyFrom(o._vbFlags);
  for (int m = 0; ok && m < GX_GEOMBIND_MAX_TEXUNITS; ++m) ok = _avfTex[m].copyFrom(o._avfTex[m]);
  if (!ok) {
    _nRecs = 0;
    _setCount(0);
  }
}

GxVertexRecordPool::~GxVertexRecordPool() = default;

int GxVertexRecordPool::numTexCoordComps(int unit) const {
  return unit >= 0 && unit < GX_GEOMBIND_MAX_TEXUNITS ? gxGeomBindTexComps(_eBinding, unit) : 0;
}

// The flag is a bool and is not counted. Coordinates, normals, four-component colour and one
// two-component texture unit give 3 + 3 + 4 + 2 = 12.
int GxVertexRecordPool::floatsPerRecord() const {
  int f = 3;
  if (_eBinding & GX_GEOMBIND_VTXNORMAL3) f += 3;
  f += numColorComps();
  for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m) f += numTexCoordComps(m);
  return f;
}

// An out-of-range unit has 0 components, so it yields null before _avfTex is indexed.
const float* GxVertexRecordPool::texCoords(int unit) const {
  return numTexCoordComps(unit) ? _avfTex[unit].data() : nullptr;
}

// Here n is the total number of records, not the number to add. Lengths and _nRecs stay as they
// are, so a caller can give up after a failure with the pool's contents unchanged.
bool GxVertexRecordPool::_reserve(std::size_t n) {
  if (!_vfCoords.reserve(n * 3)) return false;
  if ((_eBinding & GX_GEOMBIND_VTXNORMAL3) && !_vfNormals.reserve(n * 3)) return false;
  if (int c = numColorComps(); c && !_vfColors.reserve(n * c)) return false;
  for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
    if (int c = numTexCoordComps(m); c && !_avfTex[m].reserve(n * c)) return false;
  if ((_eBinding & GX_GEOMBIND_VTXFLAG) && !_vbFlags.reserve(n)) return false;
  return true;
}

// Sets every array to n records; the room was reserved, so this cannot fail.
void GxVertexRecordPool::_setCount(int n) {
  // Arrays for attributes outside the binding get length 0, so their lengths always follow from
  // the binding and n.
  _vfCoords.setLength(std::size_t(n) * 3);
  _vfNormals.setLength((_eBinding & GX_GEOMBIND_VTXNORMAL3) ? std::size_t(n) * 3 : 0);
  _vfColors.setLength(std::size_t(n) * numColorComps());
  for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
    _avfTex[m].setLength(std::size_t(n) * numTexCoordComps(m));
  _vbFlags.setLength((_eBinding & GX_GEOMBIND_VTXFLAG) ? std::size_t(n) : 0);
  _nRecs = n;
}

bool GxVertexRecordPool::allocate(int nRecs, int* piFirst) {
  if (nRecs < 0)
    return GxErrorState::throwStdError(kClass, "allocate", "nRecs >= 0", GX_SEV_ARGUMENT);
  // Comparing with the remaining room avoids overflowing the sum: with INT_MAX - 10 records, a
  // request for 20 is refused because 20 > 10.
  if (nRecs > INT_MAX - _nRecs)
    return GxErrorState::throwStdError(kClass, "allocate", "nRecs <= INT_MAX - numVtxRecs()",
                                       GX_SEV_ARGUMENT);
  if (!_reserve(std::size_t(_nRecs) + nRecs)) return GxErrorState::rethrowError();
  // The new records are consecutive and begin at the old count, which must be read before
  // _setCount changes it.
  if (piFirst) *piFirst = _nRecs;
  _setCount(_nRecs + nRecs);
  return true;
}

bool GxVertexRecordPool::clear() {
  _setCount(0);
  // Old entries would otherwise name records that are gone. If 5 records were indexed and 8 others
  // were allocated after the clear, the count alone would not reveal that the table is stale.
  _dropWeldIndex();
  return true;
}

bool GxVertexRecordPool::clone(Gx::SharedPtr<GxVertexRecordPool>& spClone) const {
  GxVertexRecordPool* p = new GxVertexRecordPool(*this);
  if (!p)
    return GxErrorState::throwStdError(
        kClass, "clone", "Allocation failed: pClone = new GxVertexRecordPool", GX_SEV_MEMORY);
  spClone = p;
  // The copy constructor leaves 0 records when an array could not be copied, so a differing count
  // means failure and the partial clone is released.
  if (p->_nRecs != _nRecs) {
    spClone.release();
    return GxErrorState::throwStdError(kClass, "clone", "pClone->numVtxRecs() == numVtxRecs()",
                                       GX_SEV_MEMORY);
  }
  return true;
}

// Moves coordinates by the full matrix and normals by the inverse transpose of its linear part,
// then normalises them. The checks run before anything is written, so a refused matrix leaves the
// pool unchanged.
bool GxVertexRecordPool::transform(const GxSquareMatrix<float, 4>& M) {
  if (!M.isFinite())
    return GxErrorState::throwStdError(kClass, "transform", "M.isFinite()", GX_SEV_ARGUMENT);
  GxSquareMatrix<float, 4> N;
  const bool bNormals = (_eBinding & GX_GEOMBIND_VTXNORMAL3) != 0;
  if (bNormals && _nRecs > 0) {
    bool bSingular = false;
    GxSquareMatrix<float, 4> A = M;
    // Vectors multiply from the left, so the translation sits in row 3. Normals are directions,
    // and clearing that row keeps it out of the inverse.
    A.m[3][0] = A.m[3][1] = A.m[3][2] = 0.0f;
    // The inverse transpose keeps normals perpendicular under uneven scaling: a stretch by 2 along
    // x multiplies the normal's x by 0.5, whereas M itself would double it.
    N = A.inverse(&bSingular).transpose();
    if (bSingular)
      return GxErrorState::throwStdError(kClass, "transform", "!bSingular", GX_SEV_INTERNAL);
  }
  float* p = _vfCoords.data();
  for (int i = 0; i < _nRecs; ++i, p += 3) {
    GxFixedVec<float, 3> v = M.multVecLeft({p[0], p[1], p[2]});
    p[0] = v[0];
    p[1] = v[1];
    p[2] = v[2];
  }
  if (bNormals) {
    float* n = _vfNormals.data();
    for (int i = 0; i < _nRecs; ++i, n += 3) {
      GxFixedVec<float, 3> v = N.multDirLeft({n[0], n[1], n[2]});
      float len = v.norm();
      // A zero normal stays zero instead of being divided by its length.
      if (len > 0.0f) v = v * (1.0f / len);
      n[0] = v[0];
      n[1] = v[1];
      n[2] = v[2];
    }
  }
  // Slots were chosen from the old values, so the table no longer matches the records.
  _dropWeldIndex();
  return true;
}

bool GxVertexRecordPool::shrink() {
  // The hash table can be rebuilt from the records, so its memory is given up first.
  _dropWeldIndex();
  bool ok = _vfCoords.shrink() && _vfNormals.shrink() && _vfColors.shrink() && _vbFlags.shrink();
  for (int m = 0; ok && m < GX_GEOMBIND_MAX_TEXUNITS; ++m) ok = _avfTex[m].shrink();
  return ok ? true : GxErrorState::rethrowError();
}

// Lends writable pointers into the pool's own arrays, even from a const pool. Nothing is copied,
// so growing the pool can leave them dangling. Attributes outside the binding are reported as null
// with 0 components where a component count exists.
bool GxVertexRecordPool::acquireInternals(Internals& r) const {
  auto* self = const_cast<GxVertexRecordPool*>(this);
  r = Internals();
  r.pafVtxCoords = self->_vfCoords.data();
  r.cVtxCoordComps = 3;
  r.pafVtxNormals = (_eBinding & GX_GEOMBIND_VTXNORMAL3) ? self->_vfNormals.data() : nullptr;
  r.cVtxColorComps = numColorComps();
  r.pafVtxColors = r.cVtxColorComps ? self->_vfColors.data() : nullptr;
  for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m) {
    r.acTexCoordComps[m] = numTexCoordComps(m);
    r.apafTexCoords[m] = r.acTexCoordComps[m] ? self->_avfTex[m].data() : nullptr;
  }
  r.pabVtxFlags = (_eBinding & GX_GEOMBIND_VTXFLAG) ? self->_vbFlags.data() : nullptr;
  r.nVtxRecs = _nRecs;
  r.cFloatsPerRec = floatsPerRecord();
  return true;
}

// There is nothing to free, since the pointers were borrowed; blanking the struct keeps the caller
// from using them further.
bool GxVertexRecordPool::releaseInternals(Internals& r) const {
  r = Internals();
  return true;
}

std::size_t GxVertexRecordPool::_memSize() const {
  std::size_t s = sizeof(*this) + _vfCoords.memBytes() + _vfNormals.memBytes() +
                  _vfColors.memBytes() + _vbFlags.memBytes() + _viWeld.memBytes();
  for (const auto& v : _avfTex) s += v.memBytes();
  return s;
}

// ---- shared appends

std::size_t GxVertexRecordPool::_hashRecord(int i) const {
  // Covers the same attributes as _recordsEqual. An attribute hashed here but not compared there
  // would let records that count as equal get different hashes and be missed.
  std::size_t h = 0;
  for (int k = 0; k < 3; ++k) h = mixHash(h, bitsOf(_vfCoords[std::size_t(i) * 3 + k]));
  if (_eBinding & GX_GEOMBIND_VTXNORMAL3)
    for (int k = 0; k < 3; ++k) h = mixHash(h, bitsOf(_vfNormals[std::size_t(i) * 3 + k]));
  if (int c = numColorComps())
    for (int k = 0; k < c; ++k) h = mixHash(h, bitsOf(_vfColors[std::size_t(i) * c + k]));
  for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
    if (int c = numTexCoordComps(m))
      for (int k = 0; k < c; ++k) h = mixHash(h, bitsOf(_avfTex[m][std::size_t(i) * c + k]));
  if (_eBinding & GX_GEOMBIND_VTXFLAG) h = mixHash(h, _vbFlags[i] ? 1u : 0u);
  return h;
}

// Compares by value without tolerance, so nearly equal positions stay separate. A NaN in either
// record makes them unequal.
bool GxVertexRecordPool::_recordsEqual(int a, int b) const {
  auto same = [](const GxVec<float>& v, int c, int a, int b) {
    for (int k = 0; k < c; ++k)
      if (!(v[std::size_t(a) * c + k] == v[std::size_t(b) * c + k])) return false;
    return true;
  };
  if (!same(_vfCoords, 3, a, b)) return false;
  if ((_eBinding & GX_GEOMBIND_VTXNORMAL3) && !same(_vfNormals, 3, a, b)) return false;
  if (int c = numColorComps(); c && !same(_vfColors, c, a, b)) return false;
  for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
    if (int c = numTexCoordComps(m); c && !same(_avfTex[m], c, a, b)) return false;
  if ((_eBinding & GX_GEOMBIND_VTXFLAG) && _vbFlags[a] != _vbFlags[b]) return false;
  return true;
}

// Table and count are reset together: a count above 0 with no table would make the next append
// skip records that need inserting.
void GxVertexRecordPool::_dropWeldIndex() {
  _viWeld.freeMem();
  _nWeldIndexed = 0;
}

// Open addressing with linear probing. A slot holds a record number plus 1, so 0 can mean empty
// and record 0 is stored as 1. The search ends at an equal record or an empty slot, so the table
// must never be full; _weldIndexTo sees to that. The mask works because the length is a power of
// two.
int GxVertexRecordPool::_weldFind(int iProbe) const {
  const std::size_t mask = _viWeld.length() - 1;
  for (std::size_t s = _hashRecord(iProbe) & mask;; s = (s + 1) & mask) {
    int e = _viWeld[s];
    if (e == 0) return -1;
    if (e - 1 != iProbe && _recordsEqual(e - 1, iProbe)) return e - 1;
  }
}

// Does not look for an equal record, so duplicates appended without sharing each get a slot. The
// earlier one sits first in the chain and is the one _weldFind returns.
void GxVertexRecordPool::_weldInsert(int iRec) {
  const std::size_t mask = _viWeld.length() - 1;
  std::size_t s = _hashRecord(iRec) & mask;
  while (_viWeld[s] != 0) s = (s + 1) & mask;
  _viWeld[s] = iRec + 1;
}

// Makes the index cover the first nRecs records, with room to spare.
bool GxVertexRecordPool::_weldIndexTo(int nRecs) {
  // More indexed records than stored ones means the pool has shrunk since, so the entries cannot
  // be used.
  if (_nWeldIndexed > _nRecs) _dropWeldIndex();
  // Doubling from 16 until twice the record count fits keeps at least half the slots empty. For 10
  // records, 16 is less than 20, so the table gets 32 slots.
  std::size_t need = 16;
  while (need < std::size_t(nRecs) * 2) need *= 2;
  if (_viWeld.length() < need) {
    GxVec<int> fresh;
    if (!fresh.setLength(need, 0)) return GxErrorState::rethrowError();
    _viWeld.swap(fresh);
    // Slots depend on the table size, so a larger table starts empty and _appendRecords inserts
    // the earlier records again.
    _nWeldIndexed = 0;
  }
  return true;
}

// Appends n records and writes each one's final index to paiOut, which needs room for n entries.
// With sharing, a record is written to the next free slot first and then looked up; if an equal
// one exists, the slot is reused. With 4 records stored and 3 added, the second equal to the
// first, paiOut gets 4, 4, 5 and the count ends at 6.
bool GxVertexRecordPool::_appendRecords(int n, const float* pafCoords, const float* pafNormals,
                                        const float* pafColors, const float* const* apafTex,
                                        const bool* pabFlags, bool bShare, int* paiOut) {
  if (n < 0)
    return GxErrorState::throwStdError(kClass, "_appendRecords", "n >= 0", GX_SEV_ARGUMENT);
  if (n > INT_MAX - _nRecs)
    return GxErrorState::throwStdError(kClass, "_appendRecords", "n <= INT_MAX - numVtxRecs()",
                                       GX_SEV_ARGUMENT);
  const int nOld = _nRecs;
  // Both steps that allocate come before _setCount, so a failure leaves the records as they were.
  if (!_reserve(std::size_t(nOld) + n)) return GxErrorState::rethrowError();
  if (bShare && !_weldIndexTo(nOld + n)) return GxErrorState::rethrowError();
  _setCount(nOld + n);
  // A missing source array writes zeros explicitly, because the slot may still hold values from a
  // duplicate that was just rejected.
  auto put = [&](GxVec<float>& dst, int c, const float* src, int iDst, int iSrc) {
    for (int k = 0; k < c; ++k)
      dst[std::size_t(iDst) * c + k] = src ? src[std::size_t(iSrc) * c + k] : 0.0f;
  };
  // Records added without sharing are not in the table yet; inserting them now lets the new ones
  // match them too.
  if (bShare)
    while (_nWeldIndexed < nOld) _weldInsert(_nWeldIndexed++);
  int next = nOld;  // the slot the next new record is written to
  for (int i = 0; i < n; ++i) {
    put(_vfCoords, 3, pafCoords, next, i);
    if (_eBinding & GX_GEOMBIND_VTXNORMAL3) put(_vfNormals, 3, pafNormals, next, i);
    if (int c = numColorComps()) put(_vfColors, c, pafColors, next, i);
    for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
      if (int c = numTexCoordComps(m)) put(_avfTex[m], c, apafTex ? apafTex[m] : nullptr, next, i);
    if (_eBinding & GX_GEOMBIND_VTXFLAG) _vbFlags[next] = pabFlags ? pabFlags[i] : false;
    if (bShare) {
      int found = _weldFind(next);
      if (found >= 0) {
        paiOut[i] = found;
        continue;
      }
      _weldInsert(next);
      // Keeps the count in step with the table, so the next shared append does not insert this
      // record twice.
      _nWeldIndexed = next + 1;
    }
    paiOut[i] = next++;
  }
  // Drops the slots left over where duplicates were found.
  _setCount(next);
  return true;
}

bool GxVertexRecordPool::_appendFrom(const GxVertexRecordPool& src, const int* paiSrc, int n,
                                     int* paiOut) {
  // All source numbers are checked before allocate, so a bad one leaves this pool unchanged.
  for (int i = 0; i < n; ++i)
    if (paiSrc[i] < 0 || paiSrc[i] >= src._nRecs)
      return GxErrorState::throwStdError(kClass, "_appendFrom", "paiSrc[i] < src.numVtxRecs()",
                                         GX_SEV_INTERNAL);
  int iFirst = 0;
  if (!allocate(n, &iFirst)) return GxErrorState::rethrowError();
  auto put = [&](GxVec<float>& dst, const GxVec<float>& from, int c, int iDst, int iSrc) {
    for (int k = 0; k < c; ++k) dst[std::size_t(iDst) * c + k] = from[std::size_t(iSrc) * c + k];
  };
  const GxUInt64 both = _eBinding & src._eBinding;
  for (int i = 0; i < n; ++i) {
    const int d = iFirst + i, s = paiSrc[i];
    put(_vfCoords, src._vfCoords, 3, d, s);
    if (both & GX_GEOMBIND_VTXNORMAL3) put(_vfNormals, src._vfNormals, 3, d, s);
    // Colours are copied when both pools use the same component count; three components are not
    // widened to four. Texture units follow the same rule.
    if (numColorComps() && numColorComps() == src.numColorComps())
      put(_vfColors, src._vfColors, numColorComps(), d, s);
    for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
      if (int c = numTexCoordComps(m); c && c == src.numTexCoordComps(m))
        put(_avfTex[m], src._avfTex[m], c, d, s);
    if (both & GX_GEOMBIND_VTXFLAG) _vbFlags[d] = src._vbFlags[s];
    paiOut[i] = d;
  }
  return true;
}

// Adds attributes to the existing records. The new binding is set before _reserve, which reads it
// to decide which arrays need room, and is put back if that fails; the lengths have not changed by
// then.
bool GxVertexRecordPool::_extendBinding(GxUInt64 eMore) {
  GxUInt64 e = _eBinding | eMore;
  if (!gxGeomBindIsValid(e))
    return GxErrorState::throwStdError(kClass, "_extendBinding", "gxGeomBindIsValid(eBinding)",
                                       GX_SEV_ARGUMENT);
  if (e == _eBinding) return true;
  const GxUInt64 eOld = _eBinding;
  _eBinding = e;
  if (!_reserve(std::size_t(_nRecs))) {
    _eBinding = eOld;
    return GxErrorState::rethrowError();
  }
  _setCount(_nRecs);
  // The hash covers every attribute of the binding, so a wider binding changes the hashes.
  _dropWeldIndex();
  return true;
}

bool GxVertexRecordPool::_duplicateRecord(int i, int& iNew) {
  if (i < 0 || i >= _nRecs)
    return GxErrorState::throwStdError(kClass, "_duplicateRecord", "i < numVtxRecs()",
                                       GX_SEV_INTERNAL);
  // The pool is its own source here. That works because _appendFrom reaches the arrays by index
  // for each value and holds no pointer across the growth in allocate.
  return _appendFrom(*this, &i, 1, &iNew);
}
