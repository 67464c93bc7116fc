#pragma once
// GxStrategy: how a view walks its scene. It holds the agents that decide
// what is drawn and the traversal mask.
//
// A traversal walks the scene depth first in child order from a root node,
// taking only the nodes that the mask lets through (GxNode::isTraversed: a
// mask of 0 takes every node). Every node's attributes are accumulated into
// a GxState along the path (transforms composed, materials mixed, styles
// replaced). At a GxLOD the agents choose the one child to descend into
// (child 0 when none does); a GxInstance shows its instanced node. Every shape
// reached gets the index of the path by which it was reached (0 for the
// first in this traversal, 1 for the next, ...), its state is recorded on it
// under that index when the traversal records states (earlier states of the
// shape are cleared at its first visit), and the active agents are asked
// about it in order.
#include "host/core/GxBase.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxVec.h"
#include "host/render/GxAgent.h"

class GxNode;

class GxStrategy : public GxBase {
  GX_DECLARE_TYPE(GxStrategy)

 public:
  GxStrategy() = default;
  // Holds the same agents (shared) and mask.
  GxStrategy(const GxStrategy&) = default;

  // Makes the strategy ready to take a new set of agents: the agents it
  // holds are removed. True.
  bool prepare();
  // Appends an agent, asked after those already held; bActive false keeps it
  // without asking it. Null is refused.
  bool addAgent(GxAgent* pAgent, bool bActive);
  unsigned numAgents() const { return unsigned(_vAgents.length()); }
  // Agent i, or null beyond the last.
  GxAgent* agent(unsigned i) const;
  bool isAgentActive(unsigned i) const { return i < _vAgents.length() && _vAgents[i].bActive; }

  bool setTravMask(unsigned uMask) {
    _uTravMask = uMask;
    return true;
  }
  unsigned travMask() const { return _uTravMask; }

  // Walks the scene below (and including) `root` as described above, with
  // pBaseState (null: an empty state) as the state above the root. Nodes
  // are changed only by recording states; the scene must not change while
  // it is walked. False when an agent or the accumulation fails.
  bool traverse(const GxNode& root, GxTraversal& trav, const GxState* pBaseState) const;

 private:
  struct AgentSlot {
    Gx::SharedPtr<GxAgent> spAgent;
    bool bActive = true;
  };
  GxVec<AgentSlot> _vAgents;
  unsigned _uTravMask = 0;
};
