#pragma once
// GxPrimitiveShape: a shape given by parameters that makes its mesh when
// first asked (and again after a parameter changes).
#include <mutex>

#include "host/core/GxSharedPtr.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxTopoMesh.h"

class GxPrimitiveShape : public GxShape {
  GX_DECLARE_ABSTRACT_TYPE(GxPrimitiveShape)

 public:
  ~GxPrimitiveShape() override = default;

  // The generated mesh; a failure to make it is reported.
  bool getTopoMesh(GxTopoMesh*& pTM) const override;
  std::size_t _memSize() const override;

 protected:
  GxPrimitiveShape() = default;
  // The copy makes its own mesh.
  GxPrimitiveShape(const GxPrimitiveShape&) : GxShape() {}
  // Builds the mesh from the parameters.
  virtual bool _generateMesh(Gx::SharedPtr<GxTopoMesh>& spMesh) const = 0;
  // Drops the mesh after a parameter change.
  void _invalidateMesh();

 private:
  mutable std::mutex _meshMutex;
  mutable Gx::SharedPtr<GxTopoMesh> _spMesh;
};
