#pragma once
// GxLOD: a group whose children are alternative levels of detail of one
// object, child 0 the finest. Traversals that choose a level (findShapes,
// cloneLG) descend into one child only; the geometric queries of GxNode take
// in every level.
#include "host/scene/GxGroup.h"

class GxLOD : public GxGroup {
  GX_DECLARE_TYPE(GxLOD)

 public:
  GxLOD() = default;
  GxLOD(const GxLOD&) = default;
};
