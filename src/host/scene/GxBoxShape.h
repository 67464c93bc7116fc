#pragma once
// GxBoxShape: an axis-aligned box given by its centre and its edge lengths.
// Its mesh is a closed GxPolygonTopoMesh of 12 triangles over 8 shared
// vertices, counter-clockwise seen from outside, binding coordinates only.
#include "host/core/GxFixedVec.h"
#include "host/scene/GxPrimitiveShape.h"

class GxBoxShape : public GxPrimitiveShape {
  GX_DECLARE_TYPE(GxBoxShape)

 public:
  GxBoxShape() = default;
  GxBoxShape(const GxFixedVec<float, 3>& center, const GxFixedVec<float, 3>& size);
  GxBoxShape(const GxBoxShape& o);

  // Non-finite values and negative sizes are refused.
  bool setCenter(const GxFixedVec<float, 3>& center);
  bool setSize(const GxFixedVec<float, 3>& size);
  const GxFixedVec<float, 3>& center() const { return _xCenter; }
  const GxFixedVec<float, 3>& size() const { return _xSize; }

  bool _copyGeometryFrom(const GxShape& src, bool bCopyMeshData) override;

 protected:
  bool _generateMesh(Gx::SharedPtr<GxTopoMesh>& spMesh) const override;

 private:
  GxFixedVec<float, 3> _xCenter{0.0f, 0.0f, 0.0f};
  GxFixedVec<float, 3> _xSize{1.0f, 1.0f, 1.0f};
};
