// Render mode 7 on the simplifier: scan conversion of a render batch into
// the workspace grid in the place of the OpenGL slab renders (the converter
// itself is ScanConversion.cpp).
#include "host/core/GxErrorState.h"
#include "host/scene/GxShape.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/SweptVolumeSimplifier.h"
#include "svs/grid/ScanConversion.h"
#include "sweep/SweepPath.h"

namespace Gx {

namespace {
const char* const kClass = "SweptVolumeSimplifier";
}

bool SweptVolumeSimplifier::_scanConvertShapes(const Gx::SharedPtrVec<GxShape>& shapes,
                                               const GxVec<GxSquareMatrix<double, 4>>* xforms) {
  const char* const op = "_scanConvertShapes";
  if (_xGridBbox.isIndeterminate())
    return GxErrorState::throwStdError(kClass, op, "!_xGridBbox.isIndeterminate()",
                                       GX_SEV_INTERNAL);
  if (!(_viGridSize[0] >= 2 && _viGridSize[1] >= 2 && _viGridSize[2] >= 2))
    return GxErrorState::throwStdError(
        kClass, op, "_viGridSize[0] >= 2 && _viGridSize[1] >= 2 && _viGridSize[2] >= 2",
        GX_SEV_INTERNAL);
  const std::uint64_t nGridPoints = static_cast<std::uint64_t>(_viGridSize[0]) *
                                    static_cast<std::uint64_t>(_viGridSize[1]) *
                                    static_cast<std::uint64_t>(_viGridSize[2]);
  if (nGridPoints != _vGrid.length())
    return GxErrorState::throwStdError(kClass, op, "nGridPoints == _vGrid.length()",
                                       GX_SEV_INTERNAL);
  if (!(_fGridGauge > 0.0f))
    return GxErrorState::throwStdError(kClass, op, "_fGridGauge > 0.0f", GX_SEV_INTERNAL);
  if (!_pCamera) return GxErrorState::throwStdError(kClass, op, "_pCamera", GX_SEV_INTERNAL);
  if (shapes.isEmpty()) return true;

  ScanConversion::SlabFrame frame;
  if (!ScanConversion::buildSlabFrame(*_pCamera, _xGridBbox, _viGridSize, _fGridGauge, frame))
    return GxErrorState::rethrowError();
  ScanConversion::TriangleSoup soup;
  for (std::size_t k = 0; k < shapes.length(); ++k) {
    if (!shapes[k]) continue;
    // A missing matrix places its shape by the identity.
    const GxSquareMatrix<double, 4>* pM = xforms && k < xforms->length() ? &(*xforms)[k] : nullptr;
    if (!ScanConversion::addShape(*shapes[k], pM, soup)) return GxErrorState::rethrowError();
  }
  if (!ScanConversion::convert(soup, frame, _vGrid.data(), _xThreadPool))
    return GxErrorState::rethrowError();
  return true;
}

bool SweptVolumeSimplifier::_renderScanConversion() {
  const double dStart = _xStageChron.getTime();

  // The batch as the OpenGL renderers draw it: every generator's active
  // shapes at the first and, with more than one pose, the last pose of its
  // path (vertex p at p*T*P), then the ruled shapes as they are.
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxSquareMatrix<double, 4>> xforms;
  if (_bDrawEndPoses) {
    for (std::size_t g = 0;
         g < _vvfTessParams.length() && g < _vspSweepPath.length() && g < _vvspActShapes.length();
         ++g) {
      const GxVec<float>& vfPoses = _vvfTessParams[g];
      const SweepPath* pPath = _vspSweepPath[g].get();
      if (vfPoses.isEmpty() || !pPath) continue;
      const Gx::SharedPtrVec<GxShape>& act = _vvspActShapes[g];
      const GxVec<GxSquareMatrix<double, 4>>* pXforms =
          g < _vvActXforms.length() ? &_vvActXforms[g] : nullptr;
      const int nEnds = vfPoses.length() > 1 ? 2 : 1;
      for (int e = 0; e < nEnds; ++e) {
        GxSquareMatrix<double, 4> P;
        if (!pPath->evaluate(e == 0 ? vfPoses[0] : vfPoses.last(), P))
          return GxErrorState::rethrowError();
        for (std::size_t k = 0; k < act.length(); ++k) {
          const GxSquareMatrix<double, 4> T =
              pXforms && k < pXforms->length() ? (*pXforms)[k] : GxSquareMatrix<double, 4>();
          if (!shapes.append(act[k]) || !xforms.append(T * P)) return GxErrorState::rethrowError();
        }
      }
    }
  }
  for (std::size_t k = 0; k < _vspRuledShapes.length(); ++k)
    if (!shapes.append(_vspRuledShapes[k]) || !xforms.append(GxSquareMatrix<double, 4>()))
      return GxErrorState::rethrowError();

  const bool bOk = _scanConvertShapes(shapes, &xforms);
  _xPerfCounters.dRenderSlices += _xStageChron.getTime() - dStart;
  if (!bOk) return GxErrorState::rethrowError();

  // The slabs the OpenGL modes draw for the batch: n - 1 per direction.
  const int nSlabs = 2 * ((_viGridSize[0] - 1) + (_viGridSize[1] - 1) + (_viGridSize[2] - 1));
  _xPerfCounters.nSlicesRead = static_cast<std::uint16_t>(_xPerfCounters.nSlicesRead + nSlabs);
  if (!_tallyProgress(kPhasePopulateGrid, {0, 0, nSlabs, 0})) return GxErrorState::rethrowError();
  return true;
}

}  // namespace Gx
