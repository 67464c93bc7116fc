#pragma once
// GxAttribute: the base of what a node carries besides its children:
// transforms, materials, draw and point styles, textures. Attributes apply to
// the node they are appended to and to everything below it; one attribute may
// be shared by several nodes.
#include "host/core/GxBase.h"

class GxAttribute : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxAttribute)

 public:
  ~GxAttribute() override = default;

 protected:
  GxAttribute() = default;
  GxAttribute(const GxAttribute&) = default;
};
