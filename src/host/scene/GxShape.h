#pragma once
// GxShape: a leaf node with geometry.
#include "host/core/GxFixedVec.h"
#include "host/core/GxSharedPtr.h"
#include "host/scene/GxNode.h"

class GxTopoMesh;

class GxShape : public GxNode {
  GX_DECLARE_ABSTRACT_TYPE(GxShape)

 public:
  ~GxShape() override = default;

  // The mesh of the shape in pTM (null when it has none); a primitive shape
  // makes it on the first request.
  virtual bool getTopoMesh(GxTopoMesh*& pTM) const;
  // A new shape of the same type with copies of the attributes and the
  // properties; with bCopyMeshData the mesh and its vertex records are
  // copied, otherwise the mesh is shared.
  bool copy(Gx::SharedPtr<GxShape>& spCopy, bool bCopyMeshData) const;
  // Takes over the geometry of `src` (a shape of the same type), shared or
  // copied as above.
  virtual bool _copyGeometryFrom(const GxShape& src, bool bCopyMeshData) = 0;

  // Casts the ray from + t*dir (t >= 0) against the shape's triangles in
  // the coordinates of its mesh (the node's transforms are not applied). A
  // triangle is hit where the ray meets its plane within fTol of it. bHit
  // tells whether anything was hit and fDist gives the smallest t. Lines and
  // points are never hit. A zero or non-finite ray is refused.
  bool pick(const GxFixedVec<float, 3>& from, const GxFixedVec<float, 3>& dir, float fTol,
            bool& bHit, float& fDist) const;

  void _accumBBox(GxBox3<float>& box, const GxSquareMatrix<double, 4>& M,
                  unsigned mask) const override;
  double _accumArea(const GxSquareMatrix<double, 4>& M) const override;
  void _accumCounts(GxInt64& nVertices, GxInt64& nPolygons) const override;

 protected:
  GxShape() = default;
  GxShape(const GxShape&) = default;
};
