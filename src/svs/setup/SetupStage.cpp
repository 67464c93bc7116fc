// The second stage of a run: the poses of every generator, the split of the
// chordal tolerance between the motion and the grid, the grid's size, the
// result group, the slice camera, the worker pool and the render target.
#include <algorithm>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxShape.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/setup/SweepTessellation.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/SweepPath.h"

namespace Gx {

namespace {

// Shares of the chordal tolerance while something moves.
constexpr float kGridShare = 0.75f, kPathShare = 0.25f;
// The grid's tolerance per unit of grid spacing. The triangulated grid
// surface passes through the crossings on the grid lines, so it cuts across
// a right-angled crease of the swept volume (the edge of a machined face)
// at up to spacing / sqrt(2) from the crease; the spacing is chosen so that
// this stays within the grid's share. (Smooth surfaces are followed far
// closer; a finer factor only costs grid memory, which grows with its cube.)
constexpr float kGaugePerTol = 0.70710678f;

// The box of a generator's active shapes in the frame its path moves: each
// shape's vertices placed by its active transform (identity when missing).
GxBox3<float> generatorBox(const Gx::SharedPtrVec<GxShape>& shapes,
                           const GxVec<GxSquareMatrix<double, 4>>* pXforms) {
  GxBox3<float> box = GxBox3<float>::invalid();
  for (std::size_t k = 0; k < shapes.length(); ++k) {
    if (!shapes[k]) continue;
    const GxSquareMatrix<double, 4> T =
        pXforms && k < pXforms->length() ? (*pXforms)[k] : GxSquareMatrix<double, 4>();
    shapes[k]->_accumBBox(box, T, 1);
  }
  return box;
}

}  // namespace

bool SweptVolumeSimplifier::_setupAndTessSweepPaths() {
  const char* const op = "_setupAndTessSweepPaths";
  if (!_beginNewProgressPhase(kPhaseSetupSweepPaths, {2, 0, 0, 0}))
    return GxErrorState::rethrowError();
  _startStageCounters(GxSweepPerfCounters::kSetupAndTessSweepPaths);

  if (!_ensurePgonPreTess()) return GxErrorState::rethrowError();

  GxGroup* pNode = new GxGroup();
  if (!pNode)
    return GxErrorState::throwStdError(kClassName, op, "Allocation failed: _pNode = new GxGroup",
                                       GX_SEV_MEMORY);
  _pNode = pNode;
  SweptVolumeCamera* pCamera = new SweptVolumeCamera();
  if (!pCamera)
    return GxErrorState::throwStdError(
        kClassName, op, "Allocation failed: _pCamera = new SweptVolumeCamera()", GX_SEV_MEMORY);
  _pCamera = pCamera;

  const unsigned nThreads =
      std::clamp(g_pInstanceGxPlatform->nProc(), 1u, static_cast<unsigned>(_cMaxProc));
  if (!_xThreadPool.setNumPoolThreads(nThreads)) return GxErrorState::rethrowError();

  _fGridTol = kGridShare * _fChordalTol;
  _fPathTol = kPathShare * _fChordalTol;

  const std::size_t nGen = _vspSweepPath.length();
  if (nGen != _vvspActShapes.length())
    return GxErrorState::throwStdError(kClassName, op, "nGen == _vvspActShapes.length()",
                                       GX_SEV_INTERNAL);
  if (!_vvfTessParams.setLength(nGen)) return GxErrorState::rethrowError();
  bool bMoves = false;
  for (std::size_t g = 0; g < nGen; ++g) {
    GxVec<float>& vfPoses = _vvfTessParams[g];
    const SweepPath* pPath = _vspSweepPath[g].get();
    if (!pPath)
      return GxErrorState::throwStdError(kClassName, op, "_vspSweepPath[g]", GX_SEV_INTERNAL);
    const GxBox3<float> box =
        generatorBox(_vvspActShapes[g], g < _vvActXforms.length() ? &_vvActXforms[g] : nullptr);
    if (!tessellateSweepPath(*pPath, box, _fPathTol, _xRawBbox, _xGridBbox, vfPoses))
      return GxErrorState::rethrowError();
    _xPerfCounters.nTessPoints += static_cast<std::uint32_t>(vfPoses.length());
    if (vfPoses.length() > 1) bMoves = true;
  }
  if (!_tallyProgress(kPhaseSetupSweepPaths, {1, 0, 0, 0})) return GxErrorState::rethrowError();

  // Nothing moves: the whole tolerance goes to the grid.
  if (!bMoves) {
    _fGridTol = _fChordalTol;
    _fPathTol = 0.0f;
  }
  _fGridGauge = _fGridTol / kGaugePerTol;
  if (_xGridBbox.isIndeterminate() && !_computeGridParamsFromGauge())
    return GxErrorState::rethrowError();

  if (!_setupRenderTarget()) return GxErrorState::rethrowError();

  if (!_tallyProgress(kPhaseSetupSweepPaths, {1, 0, 0, 0})) return GxErrorState::rethrowError();
  if (!_memoryStillGranted(op)) return false;

  _finishStageCounters(GxSweepPerfCounters::kSetupAndTessSweepPaths,
                       &_xPerfCounters.dSetupAndTessSweepPaths);
  return true;
}

}  // namespace Gx
