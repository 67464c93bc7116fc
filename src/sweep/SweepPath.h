#pragma once
// Gx::SweepPath: the motion of a generator over the sweep parameter t, from 0
// to 1, as a rigid transform for every t. It is both the interface of every
// path and the fixed path, which does not move.
#include "host/core/GxBase.h"
#include "host/core/GxBox3.h"
#include "host/core/GxFixedVec.h"
#include "host/core/GxSquareMatrix.h"

namespace Gx {

// Transforms are GxSquareMatrix<double,4>, indexed [row][column] and used
// with row vectors: a point p is placed as p*M, the translation is in row 3
// and column 3 is (0, 0, 0, 1).
//
// Paths are shared through Gx::SharedPtr<Gx::SweepPath>; a path is deleted
// when its last reference goes. The virtual operations below keep their
// order (it is the order of their slots).
class SweepPath : public GxRefCounted {
 public:
  SweepPath() = default;
  SweepPath(const SweepPath& o) : GxRefCounted(o) {}  // a reference count of its own
  SweepPath& operator=(const SweepPath&) { return *this; }
  ~SweepPath() override = default;

  // How many key positions the path has: 1 for the fixed path.
  virtual int numPoints() const;
  // A second form of evaluation with five vectors, read by no stage of the
  // library. The fixed path sets all five to (0, 0, 0).
  virtual bool evaluate(double t, GxFixedVec<double, 3>& a, GxFixedVec<double, 3>& b,
                        GxFixedVec<double, 3>& c, GxFixedVec<double, 3>& d,
                        GxFixedVec<double, 3>& e) const;
  // The transform at time t. The fixed path gives the identity for every t.
  virtual bool evaluate(double t, GxSquareMatrix<double, 4>& m) const;
  // A box that contains `box` transformed by every transform of the path.
  // The fixed path copies `box` unchanged, also when it is invalid.
  virtual bool getExtents(const GxBox3<float>& box, GxBox3<float>& out) const;
};

}  // namespace Gx
