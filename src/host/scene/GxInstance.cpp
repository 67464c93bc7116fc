/*
 * Holds at most one node and keeps the parent link in that node in step with the reference.
 * Construction, copying, destruction, replacing and removing all go through setInstancedNode.
 */
#include "host/scene/GxInstance.h"

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxInstance, GxNode)

namespace {
const char* const kClass = "GxInstance";
}

GxInstance::GxInstance(GxNode* pNode) { setInstancedNode(pNode); }

// The node is not copied in the initialiser list, because the copy needs a parent link of its own.
GxInstance::GxInstance(const GxInstance& o) : GxNode(o), _bPartitionCheck(o._bPartitionCheck) {
  setInstancedNode(o._spNode.get());
}

GxInstance::~GxInstance() { setInstancedNode(nullptr); }

bool GxInstance::setInstancedNode(GxNode* pNode) {
  if (pNode == _spNode.get()) return true;
  if (pNode) {
    if (!_checkNewChild(pNode, kClass, "setInstancedNode")) return false;
    if (!pNode->_addParent(this)) return GxErrorState::rethrowError();
  }
  // The new link already exists here, so a failure above kept the old node. spOld keeps that node
  // alive until the exchange is done.
  Gx::SharedPtr<GxNode> spOld = _spNode;
  if (spOld) spOld->_removeParent(this);
  _spNode = pNode;
  return true;
}

bool GxInstance::replaceChild(GxNode* pOld, GxNode* pNew) {
  if (!pOld || pOld != _spNode.get())
    return GxErrorState::throwStdError(kClass, "replaceChild", "pOld == instancedNode()",
                                       GX_SEV_ARGUMENT);
  // Refused here because setInstancedNode would take null as a request to clear.
  if (!pNew) return GxErrorState::throwStdError(kClass, "replaceChild", "pChild", GX_SEV_ARGUMENT);
  return setInstancedNode(pNew);
}

bool GxInstance::removeChild(GxNode* pChild) {
  if (!pChild || pChild != _spNode.get())
    return GxErrorState::throwStdError(kClass, "removeChild", "pChild == instancedNode()",
                                       GX_SEV_ARGUMENT);
  return setInstancedNode(nullptr);
}
