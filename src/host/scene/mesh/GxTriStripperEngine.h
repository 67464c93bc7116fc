#pragma once
// GxTriStripperEngine: turns the triangles of a mesh into triangle strips.
#include "host/core/GxBase.h"

class GxTopoMesh;

class GxTriStripperEngine : public GxBase {
  GX_DECLARE_TYPE(GxTriStripperEngine)

 public:
  GxTriStripperEngine() = default;
  GxTriStripperEngine(const GxTriStripperEngine&) = default;

  // Replaces the primitives of `pTarget` (a GxTriStripTopoMesh) by strips
  // holding every non-degenerate triangle of `pSource` (a polygon or strip
  // mesh) with its winding; each face group is stripped on its own and
  // stays a face group. The target takes the source's vertex record pool.
  // Source and target may be the same mesh.
  bool apply(GxTopoMesh* pSource, GxTopoMesh* pTarget);
};
