#pragma once
// GxNode: the base of every scene-graph node.
#include "host/core/GxBase.h"

class GxNode : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxNode)

 public:
  ~GxNode() override = default;

 protected:
  GxNode() = default;
  GxNode(const GxNode&) = default;
};
