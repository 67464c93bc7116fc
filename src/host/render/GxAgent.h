#pragma once
// GxAgent: a step of a view's traversal. A strategy (GxStrategy) walks the
// scene and asks its active agents, in the order they were added, about
// every shape it reaches and about the child to take at every GxLOD; the
// agents decide what is drawn (culling, level of detail) and collect it
// (the render list).
//
// GxTraversal: what one traversal hands its agents.
#include "host/core/GxBase.h"
#include "host/core/GxSquareMatrix.h"

class GxLOD;
class GxRenderList;
class GxShape;
class GxState;
class GxViewingPlatform;

struct GxTraversal {
  // The camera of the view; null draws without one (agents that need it let
  // everything through).
  const GxViewingPlatform* pCamera = nullptr;
  // World to clip coordinates of the camera (row vectors), identity without
  // one.
  GxSquareMatrix<double, 4> xWorldToClip;
  // The list being filled.
  GxRenderList* pRenderList = nullptr;
  // Whether states are recorded on the shapes reached (GxNode::setState).
  bool bRecordStates = false;
  // Set by the strategy for the node being visited: false below a GxInstance
  // whose partition check is off, whose content is drawn whatever the
  // camera sees.
  bool bPartitionChecked = true;

  // The accumulated transform of a state (content to world), identity when
  // it has none.
  static GxSquareMatrix<double, 4> transformOf(const GxState& state);
};

class GxAgent : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxAgent)

 public:
  ~GxAgent() override = default;

  // A shape reached with its accumulated state, recorded under iState. An
  // agent that sets bKeep to false drops the shape: the agents after it are
  // not asked. False reports a failure and ends the traversal.
  virtual bool _visitShape(GxTraversal& trav, GxShape& shape, unsigned iState, GxState& state,
                           bool& bKeep);
  // At a GxLOD with its accumulated state: the child to descend into, as
  // chosen so far (0 unless an earlier agent chose otherwise).
  virtual bool _selectLOD(GxTraversal& trav, const GxLOD& lod, const GxState& state,
                          unsigned& iChild);

 protected:
  GxAgent() = default;
  GxAgent(const GxAgent&) = default;
};
