#pragma once
// GxVertexShape: a shape whose geometry is a mesh it holds by reference.
// Each concrete kind takes one mesh kind and is created with a geometry
// binding, which becomes the binding of its new mesh's vertex record pool.
#include "host/core/GxSharedPtr.h"
#include "host/core/GxTypes.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxTopoMesh.h"

class GxVertexShape : public GxShape {
  GX_DECLARE_ABSTRACT_TYPE(GxVertexShape)

 public:
  ~GxVertexShape() override = default;

  bool getTopoMesh(GxTopoMesh*& pTM) const override;
  // Takes pTM (held by reference; null removes the mesh). A mesh of a kind
  // the shape does not draw is refused.
  bool setTopoMesh(GxTopoMesh* pTM);
  // The binding of the mesh's vertex records; refused without a mesh.
  bool getBindings(GxUInt64& eBinding) const;
  // Checks that the shape has a mesh of its kind whose vertex indices all
  // lie within its pool.
  bool validate() const;
  // Whether the shape draws meshes of type t.
  virtual bool _acceptsMesh(const GxType& t) const = 0;

  bool _copyGeometryFrom(const GxShape& src, bool bCopyMeshData) override;
  std::size_t _memSize() const override;

 protected:
  GxVertexShape() = default;
  // Shares the mesh.
  GxVertexShape(const GxVertexShape&) = default;
  // Takes a newly made empty mesh (null when it could not be made: the
  // shape then has no mesh).
  void _makeMesh(GxTopoMesh* pNewMesh);

  Gx::SharedPtr<GxTopoMesh> _spMesh;
};
