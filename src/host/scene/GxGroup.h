#pragma once
// GxGroup: a node with an ordered list of children, each held by reference.
// A child may appear more than once; a node that lies above the group is
// refused (no cycles).
#include <limits>

#include "host/scene/GxNode.h"

class GxGroup : public GxNode {
  GX_DECLARE_TYPE(GxGroup)

 public:
  // What indexOfChild answers for a node that is not a child.
  static constexpr unsigned _cNotFound = std::numeric_limits<unsigned>::max();

  GxGroup() = default;
  // Holds the same children (the copy becomes one more parent of each).
  GxGroup(const GxGroup& o);
  ~GxGroup() override;

  unsigned numChildren() const override { return unsigned(_vspChildren.length()); }
  GxNode* child(unsigned i) const override;
  // Position of the first occurrence of pChild, or _cNotFound.
  unsigned indexOfChild(const GxNode* pChild) const;
  bool addChild(GxNode* pChild);
  // Inserts at position i (i at or beyond the count appends).
  bool addChild(unsigned i, GxNode* pChild);
  bool replaceChild(GxNode* pOld, GxNode* pNew) override;
  bool replaceChild(int i, GxNode* pNew);
  bool removeChild(GxNode* pChild) override;
  bool removeChild(int i);
  bool removeAllChildren();

  std::size_t _memSize() const override;

 private:
  Gx::SharedPtrVec<GxNode> _vspChildren;
};
