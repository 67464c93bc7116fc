/*
 * Default answers that a derived path can override: the time is ignored, no state is read, and
 * both evaluations and the extents return true whatever the input.
 */
#include "sweep/SweepPath.h"

namespace Gx {

int SweepPath::numPoints() const { return 1; }

bool SweepPath::evaluate(double, GxFixedVec<double, 3>& a, GxFixedVec<double, 3>& b,
                         GxFixedVec<double, 3>& c, GxFixedVec<double, 3>& d,
                         GxFixedVec<double, 3>& e) const {
  a = b = c = d = e = GxFixedVec<double, 3>();
  return true;
}

bool SweepPath::evaluate(double, GxSquareMatrix<double, 4>& m) const {
  m.setIdentity();
  return true;
}

bool SweepPath::getExtents(const GxBox3<float>& box, GxBox3<float>& out) const {
  out = box;
  return true;
}

}  // namespace Gx
