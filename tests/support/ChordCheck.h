#pragma once
// The chord-deviation check of pose tessellations, independent of the
// library's own sampling: every chord between neighbouring poses is sampled
// at evenly spaced parameters of its own, and each sample of each box corner
// is measured against the straight line between the corner's positions at
// the chord's ends.
#include <algorithm>
#include <functional>
#include <vector>

#include "host/core/GxBox3.h"
#include "support/RigidMotion.h"

namespace gxtest {

using Motion = std::function<rigid_motion::Mat4(double)>;

// The largest distance of a corner of `box`, placed by the motion at a
// parameter inside a chord, from its chord; `samples` evenly spaced
// parameters strictly inside each chord.
inline double worstChordDeviation(const Motion& f, const GxBox3<float>& box,
                                  const std::vector<float>& poses, int samples = 64) {
  using rigid_motion::Vec3;
  double worst = 0.0;
  for (std::size_t k = 0; k + 1 < poses.size(); ++k) {
    const double t0 = poses[k], t1 = poses[k + 1];
    for (int i = 0; i < 8; ++i) {
      const Vec3 c(box.corner(i));
      const Vec3 a = f(t0).multVecLeft(c), b = f(t1).multVecLeft(c);
      const Vec3 ab = b - a;
      for (int s = 1; s <= samples; ++s) {
        const double t = t0 + (t1 - t0) * s / (samples + 1);
        const Vec3 q = f(t).multVecLeft(c);
        const double d = ab.norm() > 0 ? gxCross(q - a, ab).norm() / ab.norm() : (q - a).norm();
        worst = std::max(worst, d);
      }
    }
  }
  return worst;
}

}  // namespace gxtest
