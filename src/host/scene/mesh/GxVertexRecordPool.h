#pragma once
// GxVertexRecordPool: the vertex records of one or more meshes. Each
// attribute that the binding names is kept in an array of its own (positions
// 3 floats per record, normals 3, colours 3 or 4, texture units 1 to 4, one
// flag), so that readers and renderers take them as plain arrays. Pools are
// shared between meshes by reference count.
#include <cstddef>

#include "host/core/GxBase.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxVec.h"
#include "host/scene/mesh/GxGeomBinding.h"
#include "host/scene/mesh/GxRWLock.h"

// The pool's arrays lent by acquireInternals. An array that the binding does
// not name is null. The pointers stay valid until the pool changes size.
struct GxVertexRecordPoolInternals {
  float* pafVtxCoords = nullptr;  // 3 floats per record
  int cVtxCoordComps = 0;
  float* pafVtxNormals = nullptr;  // 3 floats per record
  float* pafVtxColors = nullptr;   // cVtxColorComps floats per record
  int cVtxColorComps = 0;
  float* apafTexCoords[GX_GEOMBIND_MAX_TEXUNITS] = {};  // acTexCoordComps[m] floats per record
  int acTexCoordComps[GX_GEOMBIND_MAX_TEXUNITS] = {};
  bool* pabVtxFlags = nullptr;  // one per record
  int nVtxRecs = 0;
  int cFloatsPerRec = 0;  // floats of one record over all float attributes
};

class GxVertexRecordPool : public GxBase {
  GX_DECLARE_TYPE(GxVertexRecordPool)

 public:
  using Internals = GxVertexRecordPoolInternals;

  // A pool for records of `eBinding`. An invalid binding is reported and
  // reduced to its valid part (coordinates are always kept).
  explicit GxVertexRecordPool(GxUInt64 eBinding = GX_GEOMBIND_VTXCOORD3);
  // Copies the records; the copy has its own lock and flags 0.
  GxVertexRecordPool(const GxVertexRecordPool& o);
  GxVertexRecordPool& operator=(const GxVertexRecordPool&) = delete;
  ~GxVertexRecordPool() override;

  GxUInt64 bindings() const { return _eBinding; }
  bool getBindings(GxUInt64& eBinding) const {
    eBinding = _eBinding;
    return true;
  }
  int numVtxRecs() const { return _nRecs; }
  int numTexCoordComps(int unit) const;
  int numColorComps() const { return gxGeomBindColorComps(_eBinding); }
  int floatsPerRecord() const;

  // Appends `nRecs` records with every value 0; the first new index goes to
  // *piFirst.
  bool allocate(int nRecs, int* piFirst = nullptr);
  // Removes every record (the storage is kept for reuse).
  bool clear();
  // A new pool with the same binding and records.
  bool clone(Gx::SharedPtr<GxVertexRecordPool>& spClone) const;
  // Places every position at p*M and every normal at n*(M^-1)^T, normalised.
  // A non-finite matrix, or a singular one when the pool has normals, is
  // refused and nothing changes.
  bool transform(const GxSquareMatrix<float, 4>& M);
  // Capacity down to the record count.
  bool shrink();

  bool acquireInternals(Internals& rInt) const;
  bool releaseInternals(Internals& rInt) const;
  // true locks, false unlocks. Operations of the pool do not lock by
  // themselves: the caller holds the lock around a sequence of them.
  bool lockRead(bool bLock) const { return _lock.lockRead(bLock, "GxVertexRecordPool"); }
  bool lockWrite(bool bLock) const { return _lock.lockWrite(bLock, "GxVertexRecordPool"); }

  // Free hint bits for the rendering layer (for instance "colours are ids");
  // the pool itself gives them no meaning.
  unsigned flags() const { return _uFlags; }
  void setFlags(unsigned uFlags) { _uFlags = uFlags; }

  std::size_t _memSize() const override;

  // Plain read access (null when the binding lacks the attribute).
  const float* vtxCoords() const { return _vfCoords.data(); }
  const float* vtxNormals() const { return _vfNormals.data(); }
  const float* vtxColors() const { return _vfColors.data(); }
  const float* texCoords(int unit) const;
  const bool* vtxFlags() const { return _vbFlags.data(); }

  // Appends `n` records from per-vertex arrays laid out as the binding says
  // (a null array gives zeros). With bShare, a record equal in every value to
  // one already in the pool (or to one appended in the same call) is not
  // added again. The index of each given vertex goes to paiOut.
  bool _appendRecords(int n, const float* pafCoords, const float* pafNormals,
                      const float* pafColors, const float* const* apafTexCoords,
                      const bool* pabFlags, bool bShare, int* paiOut);
  // Appends copies of records `paiSrc[0..n)` of `src`, taking over the
  // attributes both bindings name; indices of the new records go to paiOut.
  bool _appendFrom(const GxVertexRecordPool& src, const int* paiSrc, int n, int* paiOut);
  // Adds the arrays of the binding bits `eMore` (zero-filled).
  bool _extendBinding(GxUInt64 eMore);
  // Appends a copy of record i; its index goes to iNew.
  bool _duplicateRecord(int i, int& iNew);
  // Whether records a and b hold the same values.
  bool _recordsEqual(int a, int b) const;

 private:
  GxVec<float>* _texVec(int unit) { return &_avfTex[unit]; }
  bool _reserve(std::size_t nRecs);
  void _setCount(int n);
  std::size_t _hashRecord(int i) const;
  bool _weldIndexTo(int nRecs);
  int _weldFind(int iProbeRec) const;
  void _weldInsert(int iRec);
  void _dropWeldIndex();

  GxUInt64 _eBinding;
  int _nRecs = 0;
  unsigned _uFlags = 0;
  GxVec<float> _vfCoords;
  GxVec<float> _vfNormals;
  GxVec<float> _vfColors;
  GxVec<float> _avfTex[GX_GEOMBIND_MAX_TEXUNITS];
  GxVec<bool> _vbFlags;
  // Open-addressing index of the records (index + 1, 0 = empty) used by
  // shared appends; it covers records [0, _nWeldIndexed).
  GxVec<int> _viWeld;
  int _nWeldIndexed = 0;
  mutable GxRWLock _lock;
};
