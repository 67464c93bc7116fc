// The first stage of a run: the bounds of the swept space, the working
// tolerance, envelopes of complex moving generators and the merge of each
// generator's shapes into a few large triangle-strip sets.
#include <climits>
#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/GxVertexShape.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/SweepPath.h"

namespace Gx {

namespace {

// Meshes of at most this many bytes are merged; merge sets are closed once
// they reach it.
constexpr std::size_t kMergeLimit = 0x1000001;

// Surface area of a box, 0 for an empty one.
float boxArea(const GxBox3<float>& box) {
  if (!box.isValid()) return 0.0f;
  const GxFixedVec<float, 3> e = box.size();
  return 2.0f * (e[0] * e[1] + e[1] * e[2] + e[2] * e[0]);
}

// Appends the triangles of `src` to the strip mesh `dst` with every vertex
// placed by M: strips are copied as strips, polygons go in as one strip per
// triangle. Only the vertices used are taken, coordinates only.
bool appendPlacedTriangles(GxTopoMesh& dst, const GxTopoMesh& src,
                           const GxSquareMatrix<float, 4>& M) {
  GxVec<int> viStarts, viCorners;
  int nPrims = 0;
  if (src.isA(GxTriStripTopoMesh::classTypeID())) {
    nPrims = src.numPrims();
    if (!viStarts.append(src.primStarts(), std::size_t(nPrims) + 1) ||
        !viCorners.append(src.vtxIndices(), std::size_t(src.numVtxIndices())))
      return GxErrorState::rethrowError();
  } else {
    if (!src.getTriangles(viCorners, nullptr, true)) return GxErrorState::rethrowError();
    nPrims = int(viCorners.length() / 3);
    if (!viStarts.setLength(std::size_t(nPrims) + 1)) return GxErrorState::rethrowError();
    for (int t = 0; t <= nPrims; ++t) viStarts[t] = 3 * t;
  }
  if (nPrims == 0 || viCorners.isEmpty()) return true;

  const GxVertexRecordPool* pPool = src.vtxRecPool();
  const float* pafXYZ = pPool ? pPool->vtxCoords() : nullptr;
  if (!pafXYZ)
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, "_mergeShapes",
                                       "pafVtxCoords", GX_SEV_INTERNAL);
  GxVec<int> viNumber;  // record -> number among the vertices taken, -1 when not taken
  GxVec<float> vfPlaced;
  if (!viNumber.setLength(std::size_t(src.numVtxRecs()), -1) ||
      !vfPlaced.reserve(3 * viCorners.length()))
    return GxErrorState::rethrowError();
  int nUsed = 0;
  for (int& c : viCorners) {
    if (viNumber[c] < 0) {
      viNumber[c] = nUsed++;
      const float* p = pafXYZ + 3 * std::size_t(c);
      const GxFixedVec<float, 3> q = M.multVecLeft({p[0], p[1], p[2]});
      vfPlaced.append(q.data(), 3);
    }
    c = viNumber[c];
  }
  if (!dst.addPrimitives(0, nPrims, viStarts.data(), viCorners.data(), nUsed, vfPlaced.data(),
                         nullptr, nullptr, nullptr, nullptr, false))
    return GxErrorState::rethrowError();
  return true;
}

// An open merge set: the shape and its mesh, write-locked while it fills.
struct MergeSet {
  Gx::SharedPtr<GxTriStripSet> spSet;
  GxTopoMesh* pMTopo = nullptr;

  bool open() {
    spSet = new GxTriStripSet(GX_GEOMBIND_VTXCOORD3);
    if (!spSet)
      return GxErrorState::throwStdError(
          SweptVolumeSimplifier::kClassName, "_mergeShapes",
          "Allocation failed: pTri = new GxTriStripSet(GX_GEOMBIND_VTXCOORD3)", GX_SEV_MEMORY);
    pMTopo = nullptr;
    if (!spSet->getTopoMesh(pMTopo) || !pMTopo) {
      spSet.release();
      return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, "_mergeShapes",
                                         "pMTopo", GX_SEV_INTERNAL);
    }
    if (!pMTopo->lockWrite(true)) {
      pMTopo = nullptr;
      spSet.release();
      return GxErrorState::rethrowError();
    }
    return true;
  }
  // Unlocks the mesh and hands the set out when it holds anything.
  bool close(Gx::SharedPtrVec<GxShape>& out) {
    if (!pMTopo) return true;
    pMTopo->lockWrite(false);
    const bool bEmpty = pMTopo->numPrims() == 0;
    pMTopo = nullptr;
    Gx::SharedPtr<GxTriStripSet> sp(std::move(spSet));
    if (bEmpty) return true;
    return out.append(sp.get()) ? true : GxErrorState::rethrowError();
  }
  ~MergeSet() {
    if (pMTopo) pMTopo->lockWrite(false);
  }
};

}  // namespace

// ---- raw bounds ----

bool SweptVolumeSimplifier::_ensureRawSweepBbox() {
  if (!_xRawBbox.isIndeterminate()) return true;
  if (_vGenBBox.isEmpty())
    return GxErrorState::throwStdError(kClassName, "_ensureRawSweepBbox", "pBBox", GX_SEV_INTERNAL);
  GxBox3<float> xRaw = GxBox3<float>::invalid();
  const std::size_t n =
      _vGenBBox.length() < _vspSweepPath.length() ? _vGenBBox.length() : _vspSweepPath.length();
  for (std::size_t g = 0; g < n; ++g) {
    // A generator without geometry sweeps nothing (and a moving path would
    // refuse its empty box).
    if (!_vspSweepPath[g] || !_vGenBBox[g].isValid()) continue;
    GxBox3<float> ext;
    if (!_vspSweepPath[g]->getExtents(_vGenBBox[g], ext)) return GxErrorState::rethrowError();
    _gxBox3fExtendBy(xRaw, ext);
  }
  _xRawBbox = xRaw;
  return true;
}

bool SweptVolumeSimplifier::getSweptBBox(GxBox3<float>& box) {
  box = GxBox3<float>::indeterminate();
  _xRawBbox = GxBox3<float>::indeterminate();
  if (!_ensureRawSweepBbox()) return GxErrorState::rethrowError();
  box = _xRawBbox;
  return true;
}

// ---- helpers of the stage ----

int SweptVolumeSimplifier::_polygonBudget(float fRelTol) {
  const float f = 0.522f * std::pow(fRelTol, -2.08f);
  if (!(f >= 0.0f)) return 0;
  if (f >= 2147483647.0f) return INT_MAX;
  return static_cast<int>(f);
}

bool SweptVolumeSimplifier::_qualifiesForEnvelope(int g, int nTarget) const {
  if (!_bGenEnvelope) return false;
  const SweepPath* pPath = _vspSweepPath[g].get();
  if (!pPath || pPath->numPoints() <= 1) return false;
  float fArea = 0.0f;
  for (const auto& spShape : _vvspUsrShapes[g])
    if (spShape) fArea += spShape->area();
  if (fArea > _fEnvTol * boxArea(_vGenBBox[g])) return true;
  return static_cast<GxInt64>(_vnGenPolys[g]) > 2 * static_cast<GxInt64>(nTarget);
}

bool SweptVolumeSimplifier::_useEnvelope(int g, const GxNode* pResult, bool& bUsed) {
  bUsed = false;
  if (g < 0 || static_cast<std::size_t>(g) >= _vvspMrgShapes.length())
    return GxErrorState::throwStdError(kClassName, "_simplifyInitialModel",
                                       "g < _vvspMrgShapes.length()", GX_SEV_INTERNAL);
  GxNode* pFirst = pResult ? pResult->child(0) : nullptr;
  if (!pFirst || !pFirst->isA(GxVertexShape::classTypeID())) return true;
  GxInt64 nVtx = 0, nPolys = 0;
  pFirst->numVertices(nVtx, nPolys);
  if (2 * nPolys > static_cast<GxInt64>(_vnGenPolys[g])) return true;
  Gx::SharedPtrVec<GxShape>& vMrg = _vvspMrgShapes[g];
  vMrg.clear();
  if (!vMrg.append(static_cast<GxShape*>(pFirst))) return GxErrorState::rethrowError();
  ++_xPerfCounters.nSimplified;
  bUsed = true;
  return true;
}

bool SweptVolumeSimplifier::_setActiveShapes() {
  const std::size_t n = static_cast<std::size_t>(_nGen);
  _vvActXforms.clear();
  _vvspActShapes.clear();
  if (!_vvActXforms.setLength(n) || !_vvspActShapes.setLength(n))
    return GxErrorState::rethrowError();
  const GxSquareMatrix<double, 4> I;
  for (std::size_t g = 0; g < n; ++g) {
    const Gx::SharedPtrVec<GxShape>& vUsr = _vvspUsrShapes[g];
    if (g >= _vvspMrgShapes.length() || _vvspMrgShapes[g].isEmpty()) {
      if (!_vvspActShapes[g].copyFrom(vUsr) || !_vvActXforms[g].copyFrom(_vvUsrXforms[g]))
        return GxErrorState::rethrowError();
      continue;
    }
    const Gx::SharedPtrVec<GxShape>& vMrg = _vvspMrgShapes[g];
    if (!_vvspActShapes[g].copyFrom(vMrg) || !_vvActXforms[g].reserve(vMrg.length()))
      return GxErrorState::rethrowError();
    // Merge sets and envelopes are in the generator's frame already. A user
    // shape kept unmerged (a polyline set, a very large mesh) keeps its own
    // transform: the merge leaves such shapes in the user's order, so the
    // k-th of them is the next occurrence in the user's list.
    std::size_t iUsr = 0;
    for (const auto& spShape : vMrg) {
      std::size_t k = iUsr;
      while (k < vUsr.length() && vUsr[k] != spShape) ++k;
      if (k < vUsr.length()) {
        _vvActXforms[g].append(_vvUsrXforms[g][k]);
        iUsr = k + 1;
      } else {
        _vvActXforms[g].append(I);
      }
    }
  }
  return true;
}

// ---- merge ----

bool SweptVolumeSimplifier::_mergeShapes(int g) {
  if (g < 0 || g >= _nGen || static_cast<std::size_t>(g) >= _vvspMrgShapes.length())
    return GxErrorState::throwStdError(kClassName, "_mergeShapes", "g >= 0 && g < _nGen",
                                       GX_SEV_INTERNAL);
  const Gx::SharedPtrVec<GxShape>& vUsr = _vvspUsrShapes[g];
  if (vUsr.length() == 1) return true;
  Gx::SharedPtrVec<GxShape>& vMrg = _vvspMrgShapes[g];

  MergeSet xSet;
  if (!xSet.open()) return false;
  for (std::size_t i = 0; i < vUsr.length(); ++i) {
    GxShape* pShape = vUsr[i].get();
    if (!pShape) continue;
    if (&pShape->type() == &GxPolylineSet::classTypeID()) {
      if (!vMrg.append(pShape)) return GxErrorState::rethrowError();
      continue;
    }
    GxTopoMesh* pTM = nullptr;
    if (!pShape->getTopoMesh(pTM)) return GxErrorState::rethrowError();
    if (!pTM) continue;
    if (pTM->_memSize() < kMergeLimit) {
      const GxSquareMatrix<float, 4> M(_vvUsrXforms[g][i]);
      if (!pTM->lockRead(true)) return GxErrorState::rethrowError();
      const bool bOk = appendPlacedTriangles(*xSet.pMTopo, *pTM, M);
      pTM->lockRead(false);
      if (!bOk) return false;
    } else if (!vMrg.append(pShape)) {
      return GxErrorState::rethrowError();
    }
    if (xSet.pMTopo->_memSize() >= kMergeLimit && (!xSet.close(vMrg) || !xSet.open())) return false;
  }
  return xSet.close(vMrg);
}

// ---- the stage ----

bool SweptVolumeSimplifier::_simplifyInitialModel() {
  const char* const op = "_simplifyInitialModel";
  _startStageCounters(GxSweepPerfCounters::kSimplifyInitialModel);

  // 1. Raw bounds; a grid box given by the client is dropped.
  _xRawBbox = GxBox3<float>::indeterminate();
  _xGridBbox = GxBox3<float>::indeterminate();
  if (!_ensureRawSweepBbox()) return GxErrorState::rethrowError();
  // Generators without geometry leave nothing to sweep, and no tolerance
  // can be taken from an empty box.
  if (!_xRawBbox.isValid())
    return GxErrorState::throwStdError(kClassName, op, "_xRawBbox.isValid()", GX_SEV_INTERNAL);

  // 2. The largest extent (ties go to the later axis).
  const GxFixedVec<float, 3> ext = _xRawBbox.size();
  float E = ext[0];
  if (ext[1] >= E) E = ext[1];
  if (ext[2] >= E) E = ext[2];

  // 3. Relative or absolute tolerance.
  float r;
  if (_fMaxChordalError >= 0.0f) {
    _fChordalTol = _fMaxChordalError * E;
    r = _fMaxChordalError;
  } else {
    _fChordalTol = -_fMaxChordalError;
    r = -_fMaxChordalError / E;
  }
  // A NaN setting, or a relative one over a box of no extent, gives no
  // usable tolerance for the grid and the poses.
  if (!(_fChordalTol > 0.0f) || !std::isfinite(_fChordalTol))
    return GxErrorState::throwStdError(kClassName, op, "_fChordalTol > 0", GX_SEV_INTERNAL);

  // 4. Polygon budget.
  const int nTarget = _polygonBudget(r);

  // 5. The fixed path of the envelope runs.
  Gx::SharedPtr<SweepPath> spFixed(new (std::nothrow) SweepPath());
  if (!spFixed)
    return GxErrorState::throwStdError(kClassName, op, "Allocation failed: pPath= new SweepPath()",
                                       GX_SEV_MEMORY);

  // 6. No merged shapes yet.
  _vvspMrgShapes.clear();
  if (!_vvspMrgShapes.setLength(static_cast<std::size_t>(_nGen)))
    return GxErrorState::rethrowError();

  // 7. The envelope simplifier: default settings, half the working tolerance.
  Gx::SharedPtr<SweptVolumeSimplifier> spEnv(new SweptVolumeSimplifier());
  if (!spEnv)
    return GxErrorState::throwStdError(
        kClassName, op, "Allocation failed: pSimp = new SweptVolumeSimplifier()", GX_SEV_MEMORY);
  spEnv->setMaxChordalError(-(_fChordalTol * 0.5f));

  // 8. Generators that get an envelope.
  GxVec<unsigned char> vbQualifies;
  if (!vbQualifies.setLength(static_cast<std::size_t>(_nGen), 0))
    return GxErrorState::rethrowError();
  int nQualify = 0;
  for (int g = 0; g < _nGen; ++g)
    if (_qualifiesForEnvelope(g, nTarget)) {
      vbQualifies[g] = 1;
      ++nQualify;
    }

  // 9. Each envelope run reports 100 units.
  if (!_beginNewProgressPhase(kPhaseSimplifyModel, {100 * nQualify, 0, 0, 0}))
    return GxErrorState::rethrowError();

  // 10. Envelopes and merges.
  bool bHalveTol = false;
  for (int g = 0; g < _nGen; ++g) {
    if (vbQualifies[g]) {
      if (!spEnv->_setGenerator(_vvspUsrShapes[g], _vvUsrXforms[g], _vGenBBox[g], _vnGenPolys[g],
                                spFixed.get()))
        return GxErrorState::rethrowError();
      xSVSCase xCase{this, 0};
      if (!spEnv->setProgressCB(&s_SubSimpCB, &xCase)) return GxErrorState::rethrowError();
      GxNode* pRaw = nullptr;
      GxGroup xUnused;  // the envelope run does not read its source node
      const bool bApplied = spEnv->_apply(xUnused, pRaw);
      Gx::SharedPtr<GxNode> spResult(pRaw);
      spEnv->setProgressCB(nullptr, nullptr);
      if (!bApplied) return GxErrorState::rethrowError();
      if (xCase.nCBs != 100)
        return GxErrorState::throwStdError(kClassName, op, "xSVSCase.nCBs == 100", GX_SEV_INTERNAL);
      bool bUsed = false;
      if (!_useEnvelope(g, spResult.get(), bUsed)) return false;
      if (bUsed) bHalveTol = true;
      spResult.release();
      GxSweepPerfCounters xEnvCounters;
      spEnv->getPerfCounters(xEnvCounters);
      _xPerfCounters.maxMemory(xEnvCounters);
    }
    if (_bMergeShapes && _vvspMrgShapes[g].isEmpty()) {
      if (!_mergeShapes(g)) return GxErrorState::rethrowError();
      ++_xPerfCounters.nMerged;
    }
    _notePeakMemory(GxSweepPerfCounters::kSimplifyInitialModel);
    if (!_ensureMemoryUsage()) return GxErrorState::rethrowError();
  }

  // 11. Active shapes.
  if (!_setActiveShapes()) return false;

  // 12. An envelope stands in for its generator within its own tolerance:
  // the rest of the run works to half the tolerance.
  if (bHalveTol) _fChordalTol *= 0.5f;

  // 13. Counters; the envelope simplifier, its result and the fixed path go
  // with their last references.
  _finishStageCounters(GxSweepPerfCounters::kSimplifyInitialModel,
                       &_xPerfCounters.dSimplifyInitialModel);
  return true;
}

}  // namespace Gx
