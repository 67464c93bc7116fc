/*
 * Turns a shape, its attributes and the context's locks and colour mask into one plain style
 * value. The mesh decides first whether there is anything to draw; then the state, or the shape's
 * own attributes, supplies material, draw style and point style, and each lock decides whether its
 * group is set or left to the context. Equality compares the result field by field, which lets a
 * cache find a list drawn the same way.
 */
#include "host/render/GxShapeDrawStyle.h"

#include "host/core/GxErrorState.h"
#include "host/scene/GxDrawStyle.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxPointStyle.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxState.h"
#include "host/scene/mesh/GxLineStripTopoMesh.h"
#include "host/scene/mesh/GxPointTopoMesh.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"

namespace {

GxShapeDrawStyle::Kind kindOf(const GxTopoMesh& mesh) {
  // Strips and polygons share one kind because both are surfaces, the only kind that can be lit
  // here. A mesh of another type gives eNone and is skipped without an error.
  if (mesh.isA(GxTriStripTopoMesh::classTypeID()) || mesh.isA(GxPolygonTopoMesh::classTypeID()))
    return GxShapeDrawStyle::eTriangles;
  if (mesh.isA(GxLineStripTopoMesh::classTypeID())) return GxShapeDrawStyle::eLines;
  if (mesh.isA(GxPointTopoMesh::classTypeID())) return GxShapeDrawStyle::ePoints;
  return GxShapeDrawStyle::eNone;
}

// Attribute at a state position, or null when the position is empty or holds another type; the isA
// test is what makes the static_cast valid.
template <class T>
T* slot(const GxState& state, int pos) {
  GxAttribute* a = state.get(pos);
  return a && a->isA(T::classTypeID()) ? static_cast<T*>(a) : nullptr;
}

bool sameColors(const GxRenderContext::MaterialColors& a,
                const GxRenderContext::MaterialColors& b) {
  for (int i = 0; i < 4; ++i)
    if (a.afAmbient[i] != b.afAmbient[i] || a.afDiffuse[i] != b.afDiffuse[i] ||
        a.afSpecular[i] != b.afSpecular[i] || a.afEmission[i] != b.afEmission[i])
      return false;
  return a.fShininess == b.fShininess;
}

}  // namespace

// Mesh and pool are compared by address, with the sizes beside them. Colours count only when the
// material is set: under a material lock two styles are equal whatever their xMaterial holds.
bool GxShapeDrawStyle::operator==(const GxShapeDrawStyle& o) const {
  return eKind == o.eKind && pMesh == o.pMesh && pPool == o.pPool && nVtxIndices == o.nVtxIndices &&
         nVtxRecs == o.nVtxRecs && bSetMaterial == o.bSetMaterial &&
         (!bSetMaterial || sameColors(xMaterial, o.xMaterial)) &&
         bVertexColors == o.bVertexColors && bColorIds == o.bColorIds &&
         bSetLighting == o.bSetLighting && bLit == o.bLit && bTwoSided == o.bTwoSided &&
         bLitInEffect == o.bLitInEffect && bSetShaders == o.bSetShaders &&
         fPointSize == o.fPointSize;
}

bool gxResolveShapeDrawStyle(const GxShape& shape, const GxState* pState, const GxRenderContext& rc,
                             GxShapeDrawStyle& style) {
  // Reset first, so that the early successful returns below leave eNone whatever the caller passed
  // in.
  style = GxShapeDrawStyle();
  GxTopoMesh* pTM = nullptr;
  if (!shape.getTopoMesh(pTM)) return GxErrorState::rethrowError();
  if (!pTM || !pTM->vtxRecPool() || pTM->numVtxIndices() == 0) return true;
  style.eKind = kindOf(*pTM);
  if (style.eKind == GxShapeDrawStyle::eNone) return true;
  const GxVertexRecordPool& pool = *pTM->vtxRecPool();
  style.pMesh = pTM;
  style.pPool = &pool;
  style.nVtxIndices = pTM->numVtxIndices();
  style.nVtxRecs = pool.numVtxRecs();

  // The shape's own attributes when no traversal state is given.
  GxState xOwn;
  if (!pState) {
    if (!xOwn.accumulate(shape)) return GxErrorState::rethrowError();
    pState = &xOwn;
  }
  GxMaterial* pMat = slot<GxMaterial>(*pState, GxState::_matPos);
  const GxDrawStyle* pDraw = slot<GxDrawStyle>(*pState, GxState::_drawStylePos);
  const GxPointStyle* pPoint = slot<GxPointStyle>(*pState, GxState::_pointStylePos);
  // Must run before the colours are read below, or a mixed material would give those of its last
  // update.
  if (pMat && pMat->isMixedAccum() && pMat->isDynamicAccum() && !pMat->_accumDynState())
    return GxErrorState::rethrowError();

  style.bColorIds = (pool.flags() & GX_VTXPOOL_FLAG_COLOR_IDS) != 0;
  const bool bSurface = style.eKind == GxShapeDrawStyle::eTriangles;

  style.bSetMaterial = !rc.isMaterialLocked();
  if (style.bSetMaterial && pMat) {
    // Only ambient and diffuse come from the material; the other colours and the shininess keep
    // the MaterialColors defaults.
    for (int i = 0; i < 4; ++i) {
      style.xMaterial.afAmbient[i] = pMat->ambientColor()[i];
      style.xMaterial.afDiffuse[i] = pMat->diffuseColor()[i];
    }
  }
  bool abMask[4];
  rc.getColorMask(abMask);
  // One writable channel is enough. In a depth-only pass all four are off, so coloured and
  // uncoloured pools resolve alike.
  const bool bColorWrites = abMask[0] || abMask[1] || abMask[2] || abMask[3];
  // A locked material is ignored whole, its override of vertex colours too.
  style.bVertexColors = pool.numColorComps() > 0 && bColorWrites &&
                        !(style.bSetMaterial && pMat && pMat->overrideVertexColors());

  style.bSetLighting = !rc.isLightingLocked();
  if (style.bSetLighting) {
    // Lit unless the draw style says otherwise, but never for lines, points or identifier colours,
    // where shading would alter the values.
    style.bLit = (pDraw ? pDraw->lightingEnable() : true) && bSurface && !style.bColorIds;
    style.bTwoSided = pDraw && pDraw->twoSidedLighting();
    style.bLitInEffect = style.bLit;
  } else {
    // Under the lock bLit stays false while the context may still light: with lighting on there,
    // bLit is false and bLitInEffect true.
    style.bLitInEffect = rc.lightingEnable();
  }
  style.bSetShaders = !rc.isShadersLocked();
  // Other kinds keep 1.0, so a point style on a triangle mesh does not make equal drawings compare
  // different.
  if (style.eKind == GxShapeDrawStyle::ePoints && pPoint) style.fPointSize = pPoint->pointSize();
  return true;
}
