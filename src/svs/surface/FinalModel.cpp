// The final model: the triangulated boundary is simplified (coplanar
// triangles merged and re-tessellated), prepared for stripping, turned into
// one triangle-strip set that shares its vertex records, mapped from grid
// coordinates into model space and added to the result node.
#include <cstdint>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"
#include "host/scene/mesh/GxTriStripperEngine.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {
constexpr float kCreaseAngle = 0.61086524f;  // 35 degrees
}  // namespace

// Consumes _pOutPTM: both the empty and the filled path release it before a successful return. An
// empty mesh only runs its progress phase and adds no child to _pNode.
bool SweptVolumeSimplifier::_postProcessFinalModel() {
  const char* const op = "_postProcessFinalModel";
  if (!_pOutPTM) return GxErrorState::throwStdError(kClassName, op, "_pOutPTM", GX_SEV_INTERNAL);
  const int iStage = GxSweepPerfCounters::kPostProcessFinalModel;
  _startStageCounters(iStage);
  const double dStart = _xStageChron.getTime();

  if (_pOutPTM->numVtxRecs() == 0) {
    if (!_beginNewProgressPhase(kPhaseFinalModel, {1, 0, 0, 0}))
      return GxErrorState::rethrowError();
  } else {
    const int n = _pOutPTM->numPrims();
    // Of the first entry's 2n + 1 units, 2n are tallied after mesh preparation and the last at the
    // end of the method: 500 triangles give 1000 + 1. Simplification can change the triangle
    // count, so the later tally must use this n, not a fresh numPrims().
    if (!_beginNewProgressPhase(kPhaseFinalModel, {2 * n + 1, n, n, 0}))
      return GxErrorState::rethrowError();

    // Surface simplification; its failure leaves the triangulation as it is,
    // unless it was the client's stop, which ends the run.
    double t0 = _xStageChron.getTime();
    _startStageCounters(GxSweepPerfCounters::kSurfaceSimplification);
    if (!_simplifySurface(_pOutPTM)) {
      if (GxErrorState::lastError().severity == GX_SEV_ABORTED) return GxErrorState::rethrowError();
      GxErrorState::clearError();
    }
    _finishStageCounters(GxSweepPerfCounters::kSurfaceSimplification, nullptr);
    double t1 = _xStageChron.getTime();
    // t0 and t1 take turns as start and end, so each step begins at the reading that closed the
    // one before.
    _xPerfCounters.adFinalModelSteps[0] += t1 - t0;

    _startStageCounters(GxSweepPerfCounters::kMeshPreparation);
    if (!_pOutPTM->prepareForStripping(kCreaseAngle, true)) return GxErrorState::rethrowError();
    if (!_tallyProgress(kPhaseFinalModel, {2 * n, 0, 0, 0})) return GxErrorState::rethrowError();
    _finishStageCounters(GxSweepPerfCounters::kMeshPreparation, nullptr);
    t0 = _xStageChron.getTime();
    _xPerfCounters.adFinalModelSteps[1] += t0 - t1;

    Gx::SharedPtr<GxTriStripperEngine> spStripper(new GxTriStripperEngine());
    if (!spStripper)
      return GxErrorState::throwStdError(
          kClassName, op, "Allocation failed: pStripper = new GxTriStripperEngine", GX_SEV_MEMORY);
    Gx::SharedPtr<GxTriStripSet> spTSS(new GxTriStripSet());
    if (!spTSS)
      return GxErrorState::throwStdError(
          kClassName, op, "Allocation failed: pTSS = new GxTriStripSet", GX_SEV_MEMORY);
    GxTopoMesh* pStrips = nullptr;
    if (!spTSS->getTopoMesh(pStrips) || !pStrips) return GxErrorState::rethrowError();
    // The pool must be shared before the stripper fills pStrips, whose indices then refer to the
    // same vertex records as _pOutPTM.
    if (!pStrips->setVtxRecPool(_pOutPTM->vtxRecPool())) return GxErrorState::rethrowError();
    if (!spStripper->apply(_pOutPTM.get(), pStrips)) return GxErrorState::rethrowError();
    t1 = _xStageChron.getTime();
    _xPerfCounters.adFinalModelSteps[2] += t1 - t0;

    // Grid coordinates to model space: scale by the spacing, then move to
    // the grid box's minimum.
    GxSquareMatrix<float, 4> M;
    for (int a = 0; a < 3; ++a) {
      // n points span n - 1 cells: 101 points over a box from 10 to 60 give a scale of 0.5, and
      // grid coordinate 100 maps to 100 * 0.5 + 10 = 60. An axis with a single point has no cells
      // and takes scale 1 instead of dividing by zero.
      const int cells = _viGridSize[a] - 1;
      M[a][a] = cells > 0 ? (_xGridBbox.max[a] - _xGridBbox.min[a]) / float(cells) : 1.0f;
      // The translation sits in row 3, so points are multiplied as row vectors. Entries not set in
      // this loop, M[3][3] among them, keep their constructed values.
      M[3][a] = _xGridBbox.min[a];
    }
    if (!_pNode) return GxErrorState::throwStdError(kClassName, op, "_pNode", GX_SEV_INTERNAL);
    if (!_pNode->addChild(0u, spTSS.get())) return GxErrorState::rethrowError();

    GxVertexRecordPool* pPool = pStrips->vtxRecPool();
    if (!pPool || !pPool->lockWrite(true)) return GxErrorState::rethrowError();
    const bool bMoved = pPool->transform(M);
    // Unlocked before bMoved is tested, so a failed transform does not leave the pool locked.
    pPool->lockWrite(false);
    if (!bMoved) return GxErrorState::rethrowError();
    t0 = _xStageChron.getTime();
    _xPerfCounters.adFinalModelSteps[3] += t0 - t1;

    _xPerfCounters.dPostProcessFinalModel += _xStageChron.getTime() - dStart;
    // Noted before the shrink and the release below, while both meshes are still held.
    _notePeakMemory(iStage);
    pStrips->shrink();
    _pOutPTM.release();
    const int nIdx = pStrips->numVtxIndices(), nStrips = pStrips->numPrims();
    // A strip of k indices makes k - 2 triangles, so 3 strips with 20 indices in total give 14.
    // The comparison keeps a negative difference from wrapping in the unsigned counter.
    _xPerfCounters.nFinalTris =
        static_cast<std::uint32_t>(nIdx > 2 * nStrips ? nIdx - 2 * nStrips : 0);

    if (!_memoryStillGranted(op)) return false;
  }
  // The filled path has already released the mesh, so the pointer is tested first and only an
  // empty mesh is dropped here.
  if (_pOutPTM && _pOutPTM->numVtxRecs() == 0) _pOutPTM.release();
  if (!_tallyProgress(kPhaseFinalModel, {1, 0, 0, 0})) return GxErrorState::rethrowError();
  _finishStageCounters(iStage, nullptr);
  return true;
}

}  // namespace Gx
