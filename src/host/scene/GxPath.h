#pragma once
// GxPath: a path through the scene graph, from a root (level 0) down to a
// node, each node the child (or instanced node) of the one before. Holds a
// reference to every node on it.
#include "host/core/GxSharedPtr.h"
#include "host/core/GxSquareMatrix.h"
#include "host/scene/GxNode.h"

class GxPath {
 public:
  GxPath() = default;
  explicit GxPath(GxNode* pRoot);

  unsigned length() const { return unsigned(_vspNodes.length()); }
  // The node at level i (a negative i counts from the end: -1 the last), or
  // null.
  GxNode* node(int i) const;
  GxNode* tail() const { return node(-1); }
  // Appends a node; it must be a child of the current last node.
  bool append(GxNode* pNode);
  void removeLast() { _vspNodes.removeLast(); }
  void clear() { _vspNodes.clear(); }

  // The transform from the content of the node at level iTo to the frame
  // above level iFrom: the product of the local transforms of the nodes at
  // levels iFrom..iTo (clamped to the path), the deepest acting first. An
  // empty range gives the identity.
  bool accumulateTransforms(int iFrom, int iTo, GxSquareMatrix<double, 4>& M) const;

  bool operator==(const GxPath& o) const;
  bool operator!=(const GxPath& o) const { return !(*this == o); }

 private:
  Gx::SharedPtrVec<GxNode> _vspNodes;
};
