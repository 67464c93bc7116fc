// The geometry of a render batch and its display lists: every generator at
// the first and last pose of its motion, and the batch's ruled shapes.
#include <algorithm>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/render/GxGAPIObjMgr.h"
#include "host/render/GxRenderContext.h"
#include "host/scene/GxShape.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/SweepPath.h"

namespace Gx {

namespace {}

// A null shape or a missing render context counts as success, so callers can pass empty slots
// without testing them. Only a failed render is an error.
bool SweptVolumeSimplifier::_drawShape(GxShape* pShape) {
  if (!pShape || !_pRC) return true;
  if (!pShape->render(_pRC.get(), nullptr, 0)) return GxErrorState::rethrowError();
  return true;
}

// T is multiplied onto the model matrix that is current when the call is made, so a pose the
// caller has already pushed stays in effect around it.
bool SweptVolumeSimplifier::_drawShapeAt(GxShape* pShape, const GxSquareMatrix<double, 4>& T) {
  if (!_pRC->pushModelMatrix()) return GxErrorState::rethrowError();
  const bool bDrawn = _pRC->multModelMatrix(T) && _drawShape(pShape);
  // The pop runs even when drawing failed, which is why the result is kept instead of returned at
  // once. An early return would leave the matrix stack one level too deep for whoever draws next.
  const bool bPopped = _pRC->popModelMatrix();
  if (!bDrawn || !bPopped) return GxErrorState::rethrowError();
  return true;
}

// An index out of range, a generator without poses and a generator without a path all draw nothing
// and succeed, so callers may loop over generator numbers without checking the tables.
bool SweptVolumeSimplifier::_drawGeneratorEndPoses(int g) {
  if (!_pRC || g < 0) return true;
  const std::size_t i = static_cast<std::size_t>(g);
  if (i >= _vvfTessParams.length() || i >= _vspSweepPath.length() || i >= _vvspActShapes.length())
    return true;
  const GxVec<float>& vfPoses = _vvfTessParams[i];
  const SweepPath* pPath = _vspSweepPath[i].get();
  if (vfPoses.isEmpty() || !pPath) return true;
  const Gx::SharedPtrVec<GxShape>& shapes = _vvspActShapes[i];
  const GxVec<GxSquareMatrix<double, 4>>* pXforms =
      i < _vvActXforms.length() ? &_vvActXforms[i] : nullptr;

  // A single pose is both first and last and is drawn once. With five poses, poses 0 and 4 are
  // drawn and the three between are left to the ruled surfaces.
  const int nEnds = vfPoses.length() > 1 ? 2 : 1;
  for (int e = 0; e < nEnds; ++e) {
    const double t = e == 0 ? vfPoses[0] : vfPoses.last();
    GxSquareMatrix<double, 4> P;
    if (!pPath->evaluate(t, P)) return GxErrorState::rethrowError();
    if (!_pRC->pushModelMatrix()) return GxErrorState::rethrowError();
    // The path pose goes on the stack first and each shape's own transform inside it, the same
    // nesting as the product T * P(t_j) that places the ruled surfaces. A failure ends the shape
    // loop but still reaches the pop below.
    bool bDrawn = _pRC->multModelMatrix(P);
    for (std::size_t k = 0; bDrawn && k < shapes.length(); ++k) {
      const GxSquareMatrix<double, 4> T =
          pXforms && k < pXforms->length() ? (*pXforms)[k] : GxSquareMatrix<double, 4>();
      bDrawn = _drawShapeAt(shapes[k].get(), T);
    }
    const bool bPopped = _pRC->popModelMatrix();
    if (!bDrawn || !bPopped) return GxErrorState::rethrowError();
  }
  return true;
}

// Does nothing for a batch without end poses and ruled shapes, the same test that
// _populateWorkspaceGrid makes, so the two calls can be made in a row on an empty batch.
bool SweptVolumeSimplifier::_prepareRenderableGeom() {
  if (!_bDrawEndPoses && _vspRuledShapes.isEmpty()) return true;
  const double dStart = _xStageChron.getTime();
  const std::uint64_t uResidentStart = g_pInstanceGxPlatform->residentMemory();

  // Scan conversion (mode 7) reads the shapes' meshes and compiles no lists.
  _bUseDspLists = _pRC && _uRenderMode != _cScanConversionMode &&
                  _pRC->geomCacheMode() == GxRenderContext::eGeomDisplayLists;
  // Lists that cannot be made leave the batch drawn directly.
  if (_bUseDspLists) _bUseDspLists = _prepareDispLists();

  // This runs inside grid population, whose stage counters are open: its
  // own time and memory are added here without touching theirs.
  _xPerfCounters.dPrepareRenderableGeom += _xStageChron.getTime() - dStart;
  _notePeakMemory(GxSweepPerfCounters::kPrepareRenderableGeom);
  _xPerfCounters.auPlatformDelta[GxSweepPerfCounters::kPrepareRenderableGeom] +=
      g_pInstanceGxPlatform->residentMemory() - uResidentStart;
  return true;
}

// Builds the lists from scratch for each batch. A false return is not fatal to the batch, since
// the caller stores it as "use no lists".
bool SweptVolumeSimplifier::_prepareDispLists() {
  const char* const op = "_prepareDispLists";
  if (!_pRC) return GxErrorState::throwStdError(kClassName, op, "_pRC", GX_SEV_INTERNAL);
  // Old handles are deleted before the array is resized, because afterwards their numbers would be
  // gone. With _nGen = 3 the array gets four slots, of which the loop below fills 0 to 2.
  if (!_cleanUpDispLists()) return GxErrorState::rethrowError();
  if (!_vhZRDspList.setLength(static_cast<std::size_t>(std::max(_nGen, 0)) + 1))
    return GxErrorState::rethrowError();

  // Compiles one list under a fresh handle from what `draw` draws.
  auto compile = [&](unsigned& hList, const char* szDefinedBefore, const char* szDefinedAfter,
                     auto&& draw) -> bool {
    if (!g_pInstanceGAPIObjMgr->createZRDlistHdl(hList)) return GxErrorState::rethrowError();
    // The handle must be undefined before compiling and defined after it. The first test keeps a
    // list already in use from being overwritten, the second catches a compilation that produced
    // nothing.
    if (_pRC->isDspListDefined(hList))
      return GxErrorState::throwStdError(kClassName, op, szDefinedBefore, GX_SEV_INTERNAL);
    if (!_pRC->beginDspList(hList)) return GxErrorState::rethrowError();
    // The list is closed even if drawing failed. Otherwise the context would go on recording and
    // later drawing would end up in the list.
    const bool bDrawn = draw();
    const bool bEnded = _pRC->endDspList();
    if (!bDrawn || !bEnded) return GxErrorState::rethrowError();
    if (!_pRC->isDspListDefined(hList))
      return GxErrorState::throwStdError(kClassName, op, szDefinedAfter, GX_SEV_INTERNAL);
    return true;
  };

  if (_bDrawEndPoses) {
    // Each shape is drawn once directly first, so that whatever it prepares
    // on its first drawing is not compiled into a list.
    for (std::size_t g = 0; g < _vvspActShapes.length(); ++g)
      for (const Gx::SharedPtr<GxShape>& sp : _vvspActShapes[g])
        if (!_drawShape(sp.get())) return GxErrorState::rethrowError();
    // _nGen may exceed the number of shape tables, as the draw call accepts such an index and
    // draws nothing.
    for (int g = 0; g < _nGen; ++g)
      if (!compile(_vhZRDspList[g], "!_pRC->isDspListDefined(phZRDspList[i])",
                   "_pRC->isDspListDefined(phZRDspList[i])",
                   [&] { return _drawGeneratorEndPoses(g); }))
        return false;
  }

  for (const Gx::SharedPtr<GxShape>& sp : _vspRuledShapes)
    if (!_drawShape(sp.get())) return GxErrorState::rethrowError();
  // The list is compiled even when there are no ruled shapes, so a batch of end poses alone still
  // gets a handle here.
  return compile(_hDynZRDspList, "!_pRC->isDspListDefined(_hDynZRDspList)",
                 "_pRC->isDspListDefined(_hDynZRDspList)", [&] {
                   for (const Gx::SharedPtr<GxShape>& sp : _vspRuledShapes)
                     if (!_drawShape(sp.get())) return false;
                   return true;
                 });
}

// Zero marks a slot without a handle. Each handle is zeroed once deleted, so calling this twice in
// a row deletes nothing twice.
bool SweptVolumeSimplifier::_cleanUpDispLists() {
  for (unsigned& h : _vhZRDspList)
    if (h) {
      g_pInstanceGAPIObjMgr->deleteZRDlistHdl(h);
      h = 0;
    }
  _vhZRDspList.setLength(0);
  if (_hDynZRDspList) {
    g_pInstanceGAPIObjMgr->deleteZRDlistHdl(_hDynZRDspList);
    _hDynZRDspList = 0;
  }
  return true;
}

}  // namespace Gx
