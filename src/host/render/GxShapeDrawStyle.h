#pragma once
// How a shape is drawn into a render context: its mesh and the attributes in
// effect, resolved against the context's locks and colour mask. The shape
// drawing (GxShape::render) works from it, and the views' display-list cache
// keeps one list per shape and style, so two styles that compare equal draw
// the same commands.
#include "host/render/GxRenderContext.h"

class GxShape;
class GxState;
class GxTopoMesh;
class GxVertexRecordPool;

// Hint bit of a vertex record pool (GxVertexRecordPool::flags): the colours
// of the vertices are identifiers, not shades. Such shapes are drawn unlit
// and flat so that every pixel shows a vertex colour exactly. No other hint
// bit of pools or meshes changes how a shape is drawn.
constexpr unsigned GX_VTXPOOL_FLAG_COLOR_IDS = 0x2;

struct GxShapeDrawStyle {
  enum Kind { eNone, ePoints, eLines, eTriangles };

  Kind eKind = eNone;  // eNone: nothing to draw
  const GxTopoMesh* pMesh = nullptr;
  const GxVertexRecordPool* pPool = nullptr;
  int nVtxIndices = 0, nVtxRecs = 0;  // sizes when resolved, to notice a changed mesh

  bool bSetMaterial = false;  // the material lock is off: xMaterial is set
  GxRenderContext::MaterialColors xMaterial;
  bool bVertexColors = false;  // the vertices' colours are drawn
  bool bColorIds = false;      // GX_VTXPOOL_FLAG_COLOR_IDS
  bool bSetLighting = false;   // the lighting lock is off: bLit and bTwoSided are set
  bool bLit = false, bTwoSided = false;
  bool bLitInEffect = false;  // lighting while drawing, whoever set it
  bool bSetShaders = false;   // the shader lock is off: fixed function is selected
  float fPointSize = 1.0f;

  bool operator==(const GxShapeDrawStyle& o) const;
  bool operator!=(const GxShapeDrawStyle& o) const { return !(*this == o); }
};

// The style of `shape` with the attributes of pState (null: the shape's own
// attributes) in `rc`. A shape without a mesh or without vertices resolves to
// eNone.
bool gxResolveShapeDrawStyle(const GxShape& shape, const GxState* pState, const GxRenderContext& rc,
                             GxShapeDrawStyle& style);
