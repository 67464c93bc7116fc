#include "host/render/GxViewFrustumCullAgent.h"

#include "host/core/GxBox3.h"
#include "host/scene/GxShape.h"

GX_DEFINE_TYPE(GxViewFrustumCullAgent, GxAgent)

namespace {
// Whether the box, placed in clip coordinates by M, lies wholly on the outer
// side of one of the six planes -w <= x, y, z <= w.
bool outsideFrustum(const GxBox3<float>& box, const GxSquareMatrix<double, 4>& M) {
  GxFixedVec<double, 4> clip[8];
  for (int i = 0; i < 8; ++i) {
    const GxFixedVec<float, 3> c = box.corner(i);
    clip[i] = M.multVec4Left({double(c[0]), double(c[1]), double(c[2]), 1.0});
  }
  for (int axis = 0; axis < 3; ++axis)
    for (double side : {-1.0, 1.0}) {
      bool bAllOut = true;
      for (int i = 0; i < 8 && bAllOut; ++i) bAllOut = side * clip[i][axis] > clip[i][3];
      if (bAllOut) return true;
    }
  return false;
}
}  // namespace

bool GxViewFrustumCullAgent::_visitShape(GxTraversal& trav, GxShape& shape, unsigned,
                                         GxState& state, bool& bKeep) {
  bKeep = true;
  if (!trav.pCamera || !trav.bPartitionChecked) return true;
  GxBox3<float> box = GxBox3<float>::invalid();
  shape._accumBBox(box, GxTraversal::transformOf(state), 1);
  if (box.isValid() && outsideFrustum(box, trav.xWorldToClip)) bKeep = false;
  return true;
}
