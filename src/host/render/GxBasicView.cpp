/*
 * Draws a model, or a given node, into channel 0 through the view's strategy and its agents. Both
 * redraw and redrawNode end in _redraw, which goes in a fixed order: context, camera, matrices,
 * clearing, a new render list, traversal, drawing. redraw also keeps the channel's display-list
 * cache in step with the model, while redrawNode goes round it. A failure at a step ends the
 * redraw and is passed on through GxErrorState.
 */
#include "host/render/GxBasicView.h"

#include "host/core/GxErrorState.h"
#include "host/render/GxRenderListAgent.h"
#include "host/render/GxShapeListCache.h"
#include "host/render/GxViewFrustumCullAgent.h"

GX_DEFINE_TYPE(GxBasicView, GxView)

namespace {
const char* const kClass = "GxBasicView";
}

GxBasicView::GxBasicView(GxModelContext* pModelContext)
    : _spModelContext(pModelContext), _spStrategy(new GxStrategy()) {
  if (_spStrategy) {
    _spStrategy->addAgent(new GxViewFrustumCullAgent(), true);
    _spStrategy->addAgent(new GxRenderListAgent(), true);
  }
}

// _pCachedContext and _uCachedVersion are not copied and start at null and 0, so the first redraw
// of a copy with a model context resets the cache.
GxBasicView::GxBasicView(const GxBasicView& o)
    : GxView(o), _spModelContext(o._spModelContext), _spCamera(o._spCamera) {
  if (o._spStrategy) _spStrategy = new GxStrategy(*o._spStrategy);
}

bool GxBasicView::setModelContext(GxModelContext* pModelContext) {
  _spModelContext = pModelContext;
  return true;
}

bool GxBasicView::setCamera(GxViewingPlatform* pCamera) {
  _spCamera = pCamera;
  return true;
}

bool GxBasicView::setup(int iChannel) {
  if (!_checkChannel(iChannel, "setup")) return false;
  GxRenderContext* pRC = _aChannels[iChannel].spRC.get();
  if (!pRC)
    return GxErrorState::throwStdError(kClass, "setup", "renderContext(iChannel) != 0",
                                       GX_SEV_INTERNAL);
  int w = 0, h = 0;
  pRC->getSize(w, h);
  return pRC->setViewport(0, 0, w, h) ? true : GxErrorState::rethrowError();
}

bool GxBasicView::redraw() {
  if (!_spModelContext)
    return GxErrorState::throwStdError(kClass, "redraw", "modelContext() != 0", GX_SEV_INTERNAL);
  // Cached lists belong to one model.
  Channel& ch = _aChannels[0];
  // Either a different context or a new version of its model makes the lists stale.
  // _pCachedContext is only compared, not followed.
  if (_spModelContext.get() != _pCachedContext ||
      _spModelContext->modelVersion() != _uCachedVersion) {
    ch.upCache.reset();
    _pCachedContext = _spModelContext.get();
    _uCachedVersion = _spModelContext->modelVersion();
  }
  return _redraw(_spModelContext->model(), true, nullptr);
}

bool GxBasicView::redrawNode(const GxNode& root, const GxState* pBaseState) {
  // Another scene than the model: drawn directly, without the cache.
  Channel& ch = _aChannels[0];
  // The option is put back whether or not the drawing succeeded, so later redraws use the
  // channel's own setting again.
  const unsigned uOpt = ch.uRenderOpt;
  ch.uRenderOpt = eRenderDirect;
  const bool bOk = _redraw(&root, false, pBaseState);
  ch.uRenderOpt = uOpt;
  return bOk;
}

bool GxBasicView::_redraw(const GxNode* pRoot, bool bRecordStates, const GxState* pBaseState) {
  Channel& ch = _aChannels[0];
  if (!ch.spRC)
    return GxErrorState::throwStdError(kClass, "redraw", "renderContext(0) != 0", GX_SEV_INTERNAL);
  if (!_spCamera)
    return GxErrorState::throwStdError(kClass, "redraw", "camera() != 0", GX_SEV_INTERNAL);
  if (!_spStrategy)
    return GxErrorState::throwStdError(kClass, "redraw", "Allocation failed: new GxStrategy",
                                       GX_SEV_MEMORY);
  GxRenderContext& rc = *ch.spRC;
  // The matrices and the clearing act on the current context, and getMatrices is to give the
  // updated camera, so both calls come first.
  if (!rc.makeCurrent() || !_spCamera->update()) return GxErrorState::rethrowError();
  GxSquareMatrix<float, 4> xView, xProj;
  _spCamera->getMatrices(xView, xProj);
  if (!rc.setViewMatrix(xView) || !rc.setProjectionMatrix(xProj) || !rc.applyMatrices())
    return GxErrorState::rethrowError();
  if (ch.uClearMask && !rc.clear(ch.uClearMask)) return GxErrorState::rethrowError();

  // A new list, so that one handed out keeps what it had.
  GxRenderList* pList = new GxRenderList();
  if (!pList)
    return GxErrorState::throwStdError(kClass, "redraw", "Allocation failed: new GxRenderList",
                                       GX_SEV_MEMORY);
  ch.spList = pList;
  // Without a root the channel is left cleared, with an empty list.
  if (!pRoot) return true;
  GxTraversal trav;
  trav.pCamera = _spCamera.get();
  // Row vectors meet the left matrix first, so view comes before projection. The product is formed
  // in double from the float matrices.
  trav.xWorldToClip = GxSquareMatrix<double, 4>::mult(GxSquareMatrix<double, 4>(xView),
                                                      GxSquareMatrix<double, 4>(xProj));
  trav.pRenderList = ch.spList.get();
  trav.bRecordStates = bRecordStates;
  if (!_spStrategy->traverse(*pRoot, trav, pBaseState)) return GxErrorState::rethrowError();
  return _drawRenderList(ch);
}
