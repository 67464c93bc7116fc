/*
 * Walks a scene graph depth first and lets a list of agents decide about the shapes it reaches.
 * traverse() gathers the active agents and a base state and hands them to a Walk that lives for
 * that one call. There _enter() tests the mask, extends the state and the partition flag, and
 * either passes a shape to _visitShape() or pushes the node as a Frame, which run() works off
 * child by child. The GxTraversal is shared with the agents throughout, and its bPartitionChecked
 * is set anew before they are asked.
 */
#include "host/render/GxStrategy.h"

#include <unordered_map>

#include "host/core/GxErrorState.h"
#include "host/scene/GxInstance.h"
#include "host/scene/GxLOD.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxState.h"

GX_DEFINE_TYPE(GxStrategy, GxBase)

namespace {
const char* const kClass = "GxStrategy";

// A node whose children are being walked; the walk keeps its own stack, so
// that deep scenes cannot exhaust the thread's stack.
struct Frame {
  GxNode* pNode = nullptr;
  Gx::SharedPtr<GxState> spState;
  // Turns false at an instance whose partition check is off and stays false for everything below
  // it.
  bool bChecked = true;
  unsigned iNext = 0, iEnd = 0;  // the children still to enter
};

class Walk {
 public:
  Walk(const GxVec<Gx::SharedPtr<GxAgent>>& vAgents, unsigned uMask, GxTraversal& trav)
      : _vAgents(vAgents), _uMask(uMask), _trav(trav) {}

  bool run(GxNode& root, const Gx::SharedPtr<GxState>& spBase) {
    if (!_enter(root, spBase, true)) return false;
    while (!_vStack.isEmpty()) {
      Frame& f = _vStack[_vStack.length() - 1];
      if (f.iNext >= f.iEnd) {
        _vStack.removeLast();
        continue;
      }
      // iNext moves on before the child is entered, because f may dangle afterwards. A pushed
      // child lies on top of the stack, so its subtree is finished before the next sibling.
      GxNode* pChild = f.pNode->child(f.iNext++);
      if (!pChild) continue;
      // Copies: entering the child may grow the stack and move the frame.
      const Gx::SharedPtr<GxState> spState = f.spState;
      const bool bChecked = f.bChecked;
      if (!_enter(*pChild, spState, bChecked)) return false;
    }
    return true;
  }

 private:
  // True does not mean that a frame was pushed: masked-out nodes, shapes and nodes without
  // children return true and leave the stack as it was. False is kept for errors and ends the
  // walk.
  bool _enter(GxNode& node, const Gx::SharedPtr<GxState>& spParent, bool bParentChecked) {
    if (!node.isTraversed(_uMask)) return true;
    // Nodes without attributes share the state above them.
    Gx::SharedPtr<GxState> spState = spParent;
    if (node.numAttributes() > 0) {
      // The node accumulates into a copy, so its siblings still start from the unchanged state of
      // the parent.
      GxState* pNew = new GxState(*spParent);
      if (!pNew)
        return GxErrorState::throwStdError(kClass, "traverse", "Allocation failed: new GxState",
                                           GX_SEV_MEMORY);
      // The shared pointer takes the state before accumulate() runs, so that a failure there
      // releases it.
      spState = pNew;
      if (!pNew->accumulate(node)) return GxErrorState::rethrowError();
    }
    bool bChecked = bParentChecked;
    if (node.isA(GxInstance::classTypeID()) && !static_cast<GxInstance&>(node).partitionCheck())
      bChecked = false;
    if (node.isA(GxShape::classTypeID()))
      return _visitShape(static_cast<GxShape&>(node), spState, bChecked);
    const unsigned n = node.numChildren();
    if (n == 0) return true;
    Frame f;
    f.pNode = &node;
    f.spState = spState;
    f.bChecked = bChecked;
    f.iEnd = n;
    if (node.isA(GxLOD::classTypeID())) {
      unsigned iChild = 0;
      _trav.bPartitionChecked = bChecked;
      for (const auto& spAgent : _vAgents)
        if (!spAgent->_selectLOD(_trav, static_cast<const GxLOD&>(node), *spState, iChild))
          return GxErrorState::rethrowError();
      // A choice past the end falls back to the last child: with n = 3, iChild = 5 gives iNext = 2
      // and iEnd = 3, so one child is walked. n - 1 cannot wrap, since n == 0 has returned above.
      f.iNext = iChild < n ? iChild : n - 1;
      f.iEnd = f.iNext + 1;
    }
    return _vStack.append(std::move(f)) ? true : GxErrorState::rethrowError();
  }

  bool _visitShape(GxShape& shape, const Gx::SharedPtr<GxState>& spState, bool bChecked) {
    // The index counts paths, not kept shapes: it is used up, and the state recorded, even if an
    // agent then drops the shape.
    const unsigned iState = _visits[&shape]++;
    if (_trav.bRecordStates) {
      if (iState == 0) shape.clearStates();
      if (!shape.setState(iState, spState.get())) return GxErrorState::rethrowError();
    }
    _trav.bPartitionChecked = bChecked;
    for (const auto& spAgent : _vAgents) {
      bool bKeep = true;
      if (!spAgent->_visitShape(_trav, shape, iState, *spState, bKeep))
        return GxErrorState::rethrowError();
      // The first agent to drop the shape ends the questioning, so the order of the agents
      // matters. The walk itself goes on.
      if (!bKeep) break;
    }
    return true;
  }

  // Both references point at objects of the traverse() call, so a Walk must not outlive it.
  const GxVec<Gx::SharedPtr<GxAgent>>& _vAgents;
  unsigned _uMask;
  GxTraversal& _trav;
  GxVec<Frame> _vStack;
  std::unordered_map<const GxShape*, unsigned> _visits;
};
}  // namespace

bool GxStrategy::prepare() {
  _vAgents.clear();
  return true;
}

bool GxStrategy::addAgent(GxAgent* pAgent, bool bActive) {
  if (!pAgent)
    return GxErrorState::throwStdError(kClass, "addAgent", "pAgent != 0", GX_SEV_ARGUMENT);
  AgentSlot slot;
  slot.spAgent = pAgent;
  slot.bActive = bActive;
  return _vAgents.append(std::move(slot)) ? true : GxErrorState::rethrowError();
}

GxAgent* GxStrategy::agent(unsigned i) const {
  return i < _vAgents.length() ? _vAgents[i].spAgent.get() : nullptr;
}

bool GxStrategy::traverse(const GxNode& root, GxTraversal& trav, const GxState* pBaseState) const {
  GxVec<Gx::SharedPtr<GxAgent>> vActive;
  for (const AgentSlot& slot : _vAgents)
    if (slot.bActive && !vActive.append(slot.spAgent)) return GxErrorState::rethrowError();
  GxState* pBase = pBaseState ? new GxState(*pBaseState) : new GxState();
  if (!pBase)
    return GxErrorState::throwStdError(kClass, "traverse", "Allocation failed: new GxState",
                                       GX_SEV_MEMORY);
  const Gx::SharedPtr<GxState> spBase(pBase);
  // The walk overwrites this flag, so the caller's value is put back after success and failure
  // alike.
  const bool bSavedChecked = trav.bPartitionChecked;
  // The walk holds references through the states and the render list; the
  // root is changed only when states are recorded.
  Walk walk(vActive, _uTravMask, trav);
  const bool bOk = walk.run(const_cast<GxNode&>(root), spBase);
  trav.bPartitionChecked = bSavedChecked;
  return bOk;
}
