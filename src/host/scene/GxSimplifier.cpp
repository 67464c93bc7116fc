/*
 * Collects the shapes below a node together with the path to each. Both findShapes overloads clear
 * the outputs, pack the callbacks and output vectors into a Search, and start the recursive walk
 * on a path of their own. The walk stops at shapes, follows one child of a GxLOD and visits the
 * non-null children of other nodes. If it fails part way, the entries found so far stay in the
 * outputs.
 */
#include "host/scene/GxSimplifier.h"

#include "host/scene/GxLOD.h"
#include "host/scene/GxShape.h"

GX_DEFINE_ABSTRACT_TYPE(GxSimplifier, GxBase)

unsigned GxSimplifier::LODSelectCB_default(const GxNode&, void*) { return 0; }

bool GxSimplifier::shapeCB_default(GxSimplifier*, GxShape*, void*, GxTriIter*&, GxNode*&) {
  return true;
}

namespace {
// Holds what stays the same during one walk, so the recursion passes only this and the path. The
// output vectors belong to the caller.
struct Search {
  GxSimplifier* pSimp;
  GxSimplifier::LODSelectCB pfnLOD;
  void* pLODData;
  GxSimplifier::ShapeCB pfnShape;
  void* pShapeData;
  Gx::SharedPtrVec<GxShape>* pShapes;
  GxVec<GxPath>* pPaths;
};

// Depth first below the last node of `path`, which the walk extends and
// restores.
bool walk(const Search& s, GxPath& path) {
  GxNode* n = path.tail();
  if (n->isA(GxShape::classTypeID())) {
    auto* pShape = static_cast<GxShape*>(n);
    if (s.pfnShape) {
      GxTriIter* pIter = nullptr;
      GxNode* pStandIn = nullptr;
      // A rejected shape is not an error: returning true lets the walk go on with its siblings.
      if (!s.pfnShape(s.pSimp, pShape, s.pShapeData, pIter, pStandIn)) return true;
    }
    // The two vectors grow together, so shapes[i] belongs to paths[i]. The path is stored as it
    // stands now, since the walk goes on changing its own.
    if (!s.pShapes->append(pShape) || !s.pPaths->append(path)) return GxErrorState::rethrowError();
    return true;
  }
  const unsigned nChildren = n->numChildren();
  if (n->isA(GxLOD::classTypeID())) {
    // Must come before the clamp below, where nChildren - 1 would wrap around for an unsigned
    // zero.
    if (nChildren == 0) return true;
    unsigned i = s.pfnLOD ? s.pfnLOD(*n, s.pLODData) : 0;
    // With 3 children, a callback answer of 7 selects child 2.
    if (i >= nChildren) i = nChildren - 1;
    if (!path.append(n->child(i))) return GxErrorState::rethrowError();
    const bool ok = walk(s, path);
    // Removed before the result is looked at, so the path is restored on failure as well.
    path.removeLast();
    return ok;
  }
  for (unsigned i = 0; i < nChildren; ++i) {
    GxNode* c = n->child(i);
    if (!c) continue;
    if (!path.append(c)) return GxErrorState::rethrowError();
    const bool ok = walk(s, path);
    path.removeLast();
    if (!ok) return false;
  }
  return true;
}
}  // namespace

bool GxSimplifier::findShapes(const GxNode* pNode, Gx::SharedPtrVec<GxShape>& shapes,
                              GxVec<GxPath>& paths) {
  shapes.clear();
  paths.clear();
  if (!pNode)
    return GxErrorState::throwStdError("GxSimplifier", "findShapes", "pNode", GX_SEV_ARGUMENT);
  GxPath path(const_cast<GxNode*>(pNode));
  const Search s{this,    _pfnLODSelectCB, _pLODSelectCBData, _pfnShapeCB, _pShapeCBData,
                 &shapes, &paths};
  return walk(s, path);
}

bool GxSimplifier::findShapes(const GxPath& path, LODSelectCB pfnLODSelect, void* pLODData,
                              Gx::SharedPtrVec<GxShape>& shapes, GxVec<GxPath>& paths) {
  shapes.clear();
  paths.clear();
  if (!path.tail())
    return GxErrorState::throwStdError("GxSimplifier", "findShapes", "path.length() > 0",
                                       GX_SEV_ARGUMENT);
  GxPath walkPath(path);
  // With no shape callback the walk keeps every shape, so no simplifier is needed.
  const Search s{nullptr, pfnLODSelect, pLODData, nullptr, nullptr, &shapes, &paths};
  return walk(s, walkPath);
}
