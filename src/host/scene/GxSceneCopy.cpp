/*
 * Copies attributes and properties between nodes, and whole scenes into a node supplied by the
 * caller. cloneLG checks its arguments and fills a Cloner, whose copyChildren and copyOf then call
 * each other down the graph. A map from source node to copy lets a shared subgraph be copied once
 * and attached many times. Shapes go through their own copy method and get a link to their source,
 * while other nodes are created from their type and filled in here.
 */
#include "host/scene/GxSceneCopy.h"

#include <unordered_map>

#include "host/core/GxErrorState.h"
#include "host/scene/GxAttribute.h"
#include "host/scene/GxBasePtrPropAtom.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxInstance.h"
#include "host/scene/GxLOD.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxPropAtom.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxStringPropAtom.h"

bool copyAttrProps(const GxNode* pFrom, GxNode* pTo) {
  if (!pFrom || !pTo)
    return GxErrorState::throwStdError("GxNode", "copyAttrProps", "pFrom && pTo", GX_SEV_ARGUMENT);
  if (pFrom == pTo) return true;
  // Copies are made first, so that a failure leaves pTo as it was.
  Gx::SharedPtrVec<GxAttribute> copies;
  // Making room for all copies up front is why the append in the loop is not tested.
  if (!copies.reserve(pFrom->numAttributes())) return GxErrorState::rethrowError();
  for (unsigned i = 0; i < pFrom->numAttributes(); ++i) {
    const GxAttribute* a = pFrom->attribute(i);
    GxBase* pCopy = nullptr;
    if (!a->_clone(pCopy) || !pCopy)
      return GxErrorState::throwStdError("GxNode", "copyAttrProps",
                                         "Allocation failed: pAttr->_clone(pCopy)", GX_SEV_MEMORY);
    copies.append(static_cast<GxAttribute*>(pCopy));
  }
  while (pTo->numAttributes() > 0) pTo->removeAttribute(int(pTo->numAttributes()) - 1);
  for (std::size_t i = 0; i < copies.length(); ++i)
    if (!pTo->appendAttribute(copies[i].get())) return GxErrorState::rethrowError();
  // Unlike the attributes, properties are not cloned: both nodes end up with the same key and
  // value atoms.
  for (unsigned i = 0; i < pFrom->numProperties(); ++i)
    if (!pTo->setProperty(pFrom->propertyKey(i), pFrom->propertyValue(i), true))
      return GxErrorState::rethrowError();
  return true;
}

namespace {
// Options and working state of one cloneLG call. It is filled by position there, so the order of
// the fields must match that initialiser.
struct Cloner {
  unsigned uTravMask;
  int iLOD;
  bool bShareMeshes;
  bool bKeepPLS;
  Gx::SharedPtrVec<GxShape>* pvspShapes;
  Gx::SharedPtr<GxStringPropAtom> spOrigKey;
  // Holds a reference to each copy, so one stays alive between being made and being attached to
  // its parents.
  std::unordered_map<const GxNode*, Gx::SharedPtr<GxNode>> copies;

  // Asked only about children, so the src given to cloneLG is not tested itself. Types derived
  // from GxPolylineSet are dropped along with it.
  bool keeps(const GxNode& n) const {
    if (!n.isTraversed(uTravMask)) return false;
    if (!bKeepPLS && n.isA(GxPolylineSet::classTypeID())) return false;
    return true;
  }

  bool linkShape(GxShape* pCopy, const GxShape& src) {
    auto* pLink = new GxBasePtrPropAtom(const_cast<GxShape*>(&src));
    if (!pLink)
      return GxErrorState::throwStdError("GxNode", "cloneLG",
                                         "Allocation failed: pBasePtr = new GxBasePtrPropAtom",
                                         GX_SEV_MEMORY);
    // Holds the new atom from here on, so it is released if setProperty fails.
    Gx::SharedPtr<GxPropAtom> spLink(pLink);
    // Replacing matters when the shape already carries this key, for example from an earlier
    // clone: the link must name the immediate source.
    if (!pCopy->setProperty(spOrigKey.get(), pLink, true)) return GxErrorState::rethrowError();
    if (pvspShapes && !pvspShapes->append(pCopy)) return GxErrorState::rethrowError();
    return true;
  }

  // The copy of `src` (made once, shared by every parent that reaches it).
  bool copyOf(const GxNode& src, Gx::SharedPtr<GxNode>& spOut) {
    // Reusing a copy is correct for every parent because the mask, the level and the flags stay
    // the same for the whole run.
    auto it = copies.find(&src);
    if (it != copies.end()) {
      spOut = it->second;
      return true;
    }
    if (src.isA(GxShape::classTypeID())) {
      Gx::SharedPtr<GxShape> spShape;
      if (!static_cast<const GxShape&>(src).copy(spShape, !bShareMeshes) ||
          !linkShape(spShape.get(), static_cast<const GxShape&>(src)))
        return GxErrorState::rethrowError();
      spOut = spShape.get();
    } else {
      // The new instance knows nothing of src, so the mask, attributes, properties and children
      // are all carried over by hand.
      GxBase* p = src.type().createInstance();
      // Frees the half-filled node when a later step returns early.
      Gx::SharedPtr<GxBase> spHold(p);
      if (!p)
        return GxErrorState::throwStdError("GxNode", "cloneLG",
                                           "Allocation failed: pCopy = src.type().createInstance()",
                                           GX_SEV_MEMORY);
      auto* pNode = static_cast<GxNode*>(p);
      pNode->setTravMask(src.travMask());
      if (!copyAttrProps(&src, pNode) || !copyChildren(src, pNode))
        return GxErrorState::rethrowError();
      spOut = pNode;
    }
    // Recorded only once the whole subtree is done, so a failed copy is never reused. This late
    // entry relies on the graph having no cycles; with one, the recursion would not end.
    copies.emplace(&src, spOut);
    return true;
  }

  bool copyChildren(const GxNode& src, GxNode* pDst) {
    unsigned first = 0, end = src.numChildren();
    // With 3 levels, iLOD = 5 gives first = 2 and end = 3, so just the last level is copied. The
    // end > 0 test keeps end - 1 from wrapping on an empty node.
    if (src.isA(GxLOD::classTypeID()) && iLOD >= 0 && end > 0) {
      first = unsigned(iLOD) < end ? unsigned(iLOD) : end - 1;
      end = first + 1;
    }
    for (unsigned i = first; i < end; ++i) {
      const GxNode* c = src.child(i);
      // The filter runs after the level is chosen: if that level is left out, the copied GxLOD
      // gets no child, and no other level takes its place.
      if (!c || !keeps(*c)) continue;
      Gx::SharedPtr<GxNode> spCopy;
      if (!copyOf(*c, spCopy)) return GxErrorState::rethrowError();
      bool ok;
      if (pDst->isA(GxGroup::classTypeID()))
        ok = static_cast<GxGroup*>(pDst)->addChild(spCopy.get());
      else if (pDst->isA(GxInstance::classTypeID()))
        ok = static_cast<GxInstance*>(pDst)->setInstancedNode(spCopy.get());
      else
        ok = GxErrorState::throwStdError("GxNode", "cloneLG", "pDst can hold children",
                                         GX_SEV_ARGUMENT);
      if (!ok) return GxErrorState::rethrowError();
    }
    return true;
  }
};
}  // namespace

bool cloneLG(const GxNode& src, unsigned& uFlags, unsigned uTravMask, int iLOD, GxNode* pDst,
             bool bKeepPLS, Gx::SharedPtrVec<GxShape>* pvspShapes) {
  if (!pDst) return GxErrorState::throwStdError("GxNode", "cloneLG", "pDst", GX_SEV_ARGUMENT);
  // Comparing the type objects demands exactly the same class; a derived one is refused. The cast
  // of pDst to GxShape below relies on this.
  if (&src.type() != &pDst->type())
    return GxErrorState::throwStdError("GxNode", "cloneLG", "pDst->type() == src.type()",
                                       GX_SEV_ARGUMENT);
  if (pDst == &src)
    return GxErrorState::throwStdError("GxNode", "cloneLG", "pDst != &src", GX_SEV_ARGUMENT);
  Cloner c{uTravMask, iLOD, (uFlags & GX_CLONELG_SHARE_MESHES) != 0, bKeepPLS, pvspShapes,
           nullptr,   {}};
  // One key atom serves all the links made in this run.
  c.spOrigKey = new GxStringPropAtom(GxString(g_szGxOrigKey));
  if (!c.spOrigKey)
    return GxErrorState::throwStdError(
        "GxNode", "cloneLG",
        "Allocation failed: pOrigKey = new GxStringPropAtom(GxString(\"GX_ORIG\"))", GX_SEV_MEMORY);
  // A shape has no children to walk, so its geometry goes straight into pDst.
  if (src.isA(GxShape::classTypeID())) {
    auto* pShape = static_cast<GxShape*>(pDst);
    if (!pShape->_copyGeometryFrom(static_cast<const GxShape&>(src), !c.bShareMeshes) ||
        !c.linkShape(pShape, static_cast<const GxShape&>(src)))
      return GxErrorState::rethrowError();
    return true;
  }
  // Children are attached as they are finished, so after a failure pDst keeps those already added.
  return c.copyChildren(src, pDst);
}
