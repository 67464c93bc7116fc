/*
 * Draws a shape by replaying a display list, compiling one the first time a style is met. Lists
 * are kept per shape address and searched by style, so a changed style adds a list beside the
 * older ones until clear() deletes them all.
 */
#include "host/render/GxShapeListCache.h"

#include "host/core/GxErrorState.h"
#include "host/render/GxGAPIObjMgr.h"

bool GxShapeListCache::draw(GxRenderContext& rc, GxShape& shape, const GxState* pState) {
  // Only one list can be compiled at a time, so inside another list the shape is rendered straight
  // into it.
  if (rc.isCompilingDspList()) return shape.render(&rc, pState, 0);
  GxShapeDrawStyle xStyle;
  if (!gxResolveShapeDrawStyle(shape, pState, rc, xStyle)) return GxErrorState::rethrowError();
  if (xStyle.eKind == GxShapeDrawStyle::eNone) return true;
  std::vector<Rec>& vRecs = _map[&shape];
  for (const Rec& r : vRecs)
    if (r.xStyle == xStyle) return rc.callDspList(r.hList) ? true : GxErrorState::rethrowError();

  unsigned hList = 0;
  if (!Gx::g_pInstanceGAPIObjMgr->createZRDlistHdl(hList)) return GxErrorState::rethrowError();
  if (!rc.beginDspList(hList)) {
    Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(hList);
    return GxErrorState::rethrowError();
  }
  const bool bDrawn = shape.render(&rc, pState, 0);
  // Ended even when rendering failed, or the context would stay in compiling mode.
  const bool bEnded = rc.endDspList();
  if (!bDrawn || !bEnded) {
    Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(hList);
    return GxErrorState::rethrowError();
  }
  Rec r;
  r.spShape = &shape;
  r.xStyle = xStyle;
  r.hList = hList;
  vRecs.push_back(r);
  ++_cLists;
  // Compiling only recorded the commands; this call draws them.
  return rc.callDspList(hList) ? true : GxErrorState::rethrowError();
}

void GxShapeListCache::clear() {
  for (auto& kv : _map)
    for (const Rec& r : kv.second) Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(r.hList);
  _map.clear();
  _cLists = 0;
}
