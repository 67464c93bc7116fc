#pragma once
// GxInstance: a node that shows one other node (its instanced node, held by
// reference) under the instance's own attributes. The instance is a parent of
// that node.
#include "host/scene/GxNode.h"

class GxInstance : public GxNode {
  GX_DECLARE_TYPE(GxInstance)

 public:
  GxInstance() = default;
  explicit GxInstance(GxNode* pNode);
  GxInstance(const GxInstance& o);
  ~GxInstance() override;

  GxNode* instancedNode() const { return _spNode.get(); }
  // Null clears it; a node above the instance is refused.
  bool setInstancedNode(GxNode* pNode);

  // Whether the rendering layer checks the instance against its spatial
  // partition (true by default).
  bool setPartitionCheck(bool bCheck) {
    _bPartitionCheck = bCheck;
    return true;
  }
  bool partitionCheck() const { return _bPartitionCheck; }

  unsigned numChildren() const override { return _spNode ? 1u : 0u; }
  GxNode* child(unsigned i) const override { return i == 0 ? _spNode.get() : nullptr; }
  bool replaceChild(GxNode* pOld, GxNode* pNew) override;
  bool removeChild(GxNode* pChild) override;

 private:
  Gx::SharedPtr<GxNode> _spNode;
  bool _bPartitionCheck = true;
};
