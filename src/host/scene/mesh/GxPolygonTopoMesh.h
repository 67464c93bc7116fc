#pragma once
// GxPolygonTopoMesh: a mesh of polygons (at least 3 vertices each, counter-
// clockwise seen from the front); with uniform primitive size 3 a triangle
// mesh.
#include "host/scene/mesh/GxTopoMesh.h"

class GxTriStripTopoMesh;

class GxPolygonTopoMesh : public GxTopoMesh {
  GX_DECLARE_TYPE(GxPolygonTopoMesh)

 public:
  explicit GxPolygonTopoMesh(GxUInt64 eBinding = GX_GEOMBIND_VTXCOORD3);
  GxPolygonTopoMesh(const GxPolygonTopoMesh&) = default;

  int atomsOfPrim(int nVtx) const override { return nVtx >= 3 ? nVtx - 2 : 0; }

  // Replaces the primitives by the triangles of the strips of `src`, in
  // strip order and with the winding the strips give (odd triangles have
  // their first two corners swapped back); degenerate triangles are left
  // out. Face groups are kept, the uniform size becomes 3, and the pool of
  // `src` is shared, so no vertex moves.
  bool convertFromTriStrips(const GxTriStripTopoMesh& src);

  bool prepareForStripping(float fCreaseAngle, bool bCreaseNormals) override;

 protected:
  int _triangleLayout() const override { return 1; }
  int _minPrimSize() const override { return 3; }
  bool _buildTopology() const override;
};
