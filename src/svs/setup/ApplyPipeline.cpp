// The swept-volume run: checks, the stages in order, clean-up, and the hand
// over of the result or the report of termination.
#include <string>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/render/GxRenderContext.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {

// The failure that ended a run, kept while clean-up and the termination
// report run, so that what they record cannot hide it.
struct SavedError {
  GxErrorRecord xRec = GxErrorState::lastError();

  void restore() const {
    const GxErrorRecord& now = GxErrorState::lastError();
    if (now.isSet == xRec.isSet && now.text == xRec.text && now.operation == xRec.operation &&
        now.className == xRec.className && now.severity == xRec.severity)
      return;
    if (xRec.isSet)
      GxErrorState::throwStdError(xRec.className.c_str(), xRec.operation.c_str(), xRec.text.c_str(),
                                  xRec.severity);
  }
};

}  // namespace

bool SweptVolumeSimplifier::_apply(const GxNode&, GxNode*& result) {
  const char* const op = "apply";
  result = nullptr;
  if (_nGen <= 0) return GxErrorState::throwStdError(kClassName, op, "_nGen > 0", GX_SEV_INTERNAL);
  if (static_cast<std::size_t>(_nGen) != _vvspUsrShapes.length())
    return GxErrorState::throwStdError(kClassName, op, "_nGen == _vvspUsrShapes.length()",
                                       GX_SEV_INTERNAL);
  if (static_cast<std::size_t>(_nGen) != _vspSweepPath.length())
    return GxErrorState::throwStdError(kClassName, op, "_nGen == _vspSweepPath.length()",
                                       GX_SEV_INTERNAL);
  if (!_ensureMemoryUsage()) return GxErrorState::rethrowError();

  // A grid held from before (a load, an earlier run) is not this run's.
  _bGridReady = false;
  _xPerfCounters.clear();
  _xPerfCounters.uBaseMemory = g_pInstanceGxPlatform->memoryInUse();
  if (!_bProgCBDisabled) _beginNewProgressPhase(kPhaseNone, {0, 0, 0, 0});

  // Each stage, then the client's stage hook with the stage's phase.
  auto after = [this](bool bStage, int iPhase) {
    if (!bStage) return false;
    if (_pfnStageHook && !_pfnStageHook(iPhase, *this, _pStageHookData)) {
      if (!GxErrorState::hasError())
        GxErrorState::throwStdError(kClassName, "_apply", "stage hook", GX_SEV_ABORTED);
      return false;
    }
    return true;
  };
  const bool bOk = after(_simplifyInitialModel(), kPhaseSimplifyModel) &&
                   after(_setupAndTessSweepPaths(), kPhaseSetupSweepPaths) &&
                   after(_createRuledSurfaces(), kPhasePopulateGrid) &&
                   after(_postprocessWorkSpaceGrid(), kPhasePostprocessGrid) &&
                   after(_classifyWorkSpaceGrid(), kPhaseClassifyGrid) &&
                   after(_triangulateWorkSpaceGrid(), kPhaseTriangulateGrid) &&
                   after(_postProcessFinalModel(), kPhaseFinalModel);
  const SavedError xFailure;

  _cleanUp();

  if (bOk) {
    _beginNewProgressPhase(kPhaseComplete, {0, 0, 0, 0});
    if (!_bProgCBDisabled) _beginNewProgressPhase(kPhaseNone, {0, 0, 0, 0});
    // The caller takes the node's reference over.
    result = _pNode.detach();
    return true;
  }

  _pNode.release();
  if (!_bProgCBDisabled) {
    _skipToProgressPhase(kPhaseTerminated, {0, 0, 0, 0});
    _beginNewProgressPhase(kPhaseNone, {0, 0, 0, 0});
  }
  xFailure.restore();
  return GxErrorState::rethrowError();
}

bool SweptVolumeSimplifier::_cleanUp() {
  _startStageCounters(GxSweepPerfCounters::kCleanUp);

  if (!_bProgCBDisabled && !_skipToProgressPhase(kPhaseCleanUp, {0, 0, 0, 0}) &&
      _iCurPhase != kPhaseCleanUp) {
    // Refused: the run is already past clean-up.
    return GxErrorState::rethrowError();
  }
  // A stop that the callback asks for here has entered the phase all the
  // same: clean-up still has to release what the run holds.

  _cleanUpDispLists();

  if (!_bRetainLargeAllocs) {
    for (int i = 0; i < 32; ++i) {
      _avSliceBuf[i].freeMem();
      _apSlice[i] = nullptr;
    }
    _cbSlice = 0;
    _avTileBuf[0].freeMem();
    _avTileBuf[1].freeMem();
  }

  _vvActXforms.freeMem();
  _vvspActShapes.freeMem();
  _vvspMrgShapes.freeMem();
  _vspRuledShapes.freeMem();

  // The grid, kept or not, no longer counts as a run's or a load's.
  _bGridReady = false;
  if (!_bRetainLargeAllocs) {
    _vGrid.freeMem();
    _vClassifyStack.freeMem();
  }

  // -- grid to surface: what a run stopped between triangulation and the
  // final model, or inside classification, leaves behind.
  _pOutPTM.release();
  _vLowResGrid.freeMem();
  _vClassifyStack.freeMem();
  // -- end grid to surface

  // Render settings apply to one run only.
  _uRenderMode = 0xFFFFFFFFu;
  _cBlk = 16;
  _cxBlk = 4;
  _cyBlk = 4;
  _w = 2048;
  _h = 2048;
  _bDrawEndPoses = true;

  if (_pRC) _destroyRC();

  _finishStageCounters(GxSweepPerfCounters::kCleanUp, &_xPerfCounters.dCleanUp);
  return true;
}

}  // namespace Gx
