/*
 * Keeps a box as a centre and edge lengths and builds its triangle mesh from them. Both setters
 * check a value before storing it and then invalidate the mesh, so that one built from earlier
 * values is not used again. The value constructor and _copyGeometryFrom go through the setters and
 * so keep the same rule.
 */
#include "host/scene/GxBoxShape.h"

#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"

GX_DEFINE_TYPE(GxBoxShape, GxPrimitiveShape)

namespace {
bool finite(const GxFixedVec<float, 3>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
}  // namespace

GxBoxShape::GxBoxShape(const GxFixedVec<float, 3>& center, const GxFixedVec<float, 3>& size) {
  setCenter(center);
  setSize(size);
}

GxBoxShape::GxBoxShape(const GxBoxShape& o)
    : GxPrimitiveShape(o), _xCenter(o._xCenter), _xSize(o._xSize) {}

bool GxBoxShape::setCenter(const GxFixedVec<float, 3>& c) {
  if (!finite(c))
    return GxErrorState::throwStdError("GxBoxShape", "setCenter", "isfinite(center)",
                                       GX_SEV_ARGUMENT);
  _xCenter = c;
  _invalidateMesh();
  return true;
}

bool GxBoxShape::setSize(const GxFixedVec<float, 3>& s) {
  // The finite test must stand beside the sign tests, because a NaN compares false with 0 and
  // would pass them. An edge of 0 is accepted and gives a flat box.
  if (!finite(s) || s[0] < 0 || s[1] < 0 || s[2] < 0)
    return GxErrorState::throwStdError("GxBoxShape", "setSize", "size >= 0", GX_SEV_ARGUMENT);
  _xSize = s;
  _invalidateMesh();
  return true;
}

// The flag is ignored: only centre and size are taken over, and the setters invalidate the mesh.
// The type check must come before the static_cast, which checks nothing itself.
bool GxBoxShape::_copyGeometryFrom(const GxShape& src, bool) {
  if (!src.isA(GxBoxShape::classTypeID()))
    return GxErrorState::throwStdError("GxBoxShape", "_copyGeometryFrom",
                                       "src.isA(GxBoxShape::classTypeID())", GX_SEV_ARGUMENT);
  const auto& b = static_cast<const GxBoxShape&>(src);
  return setCenter(b._xCenter) && setSize(b._xSize);
}

bool GxBoxShape::_generateMesh(Gx::SharedPtr<GxTopoMesh>& spMesh) const {
  auto* pMesh = new GxPolygonTopoMesh(GX_GEOMBIND_VTXCOORD3);
  // Takes a reference at once, so that each early return below releases the unfinished mesh.
  Gx::SharedPtr<GxTopoMesh> spHold(pMesh);
  if (!pMesh || !pMesh->vtxRecPool())
    return GxErrorState::throwStdError("GxBoxShape", "_generateMesh",
                                       "Allocation failed: pMesh = new GxPolygonTopoMesh",
                                       GX_SEV_MEMORY);
  // Corner i: bit 0 x, bit 1 y, bit 2 z at the maximum.
  float xyz[8 * 3];
  // For example, i = 5 is binary 101: x and z at the maximum, y at the minimum. With centre (0, 0,
  // 0) and size (2, 4, 6) that corner is (1, -2, 3).
  for (int i = 0; i < 8; ++i)
    for (int a = 0; a < 3; ++a)
      xyz[3 * i + a] = _xCenter[a] + ((i >> a) & 1 ? 0.5f : -0.5f) * _xSize[a];
  // Two counter-clockwise triangles per face, seen from outside.
  static const int kTris[36] = {0, 2, 3, 0, 3, 1,   // -z
                                4, 5, 7, 4, 7, 6,   // +z
                                0, 1, 5, 0, 5, 4,   // -y
                                2, 6, 7, 2, 7, 3,   // +y
                                0, 4, 6, 0, 6, 2,   // -x
                                1, 3, 7, 1, 7, 5};  // +x
  // One entry more than there are triangles: triangle t uses kTris from starts[t] up to, not
  // including, starts[t + 1], so the last entry is the end, 36.
  int starts[13];
  for (int t = 0; t <= 12; ++t) starts[t] = 3 * t;
  if (!pMesh->setUniformPrimSize(3) || !pMesh->addPrimitives(0, 12, starts, kTris, 8, xyz, nullptr,
                                                             nullptr, nullptr, nullptr, false))
    return GxErrorState::rethrowError();
  // The caller's pointer is set only once the mesh is complete; a failure leaves it as it was.
  spMesh = spHold;
  return true;
}
