#include "host/render/GxViewpoint.h"

#include <cmath>

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxViewpoint, GxBase)

namespace {
using V3 = GxFixedVec<double, 3>;

bool isFinite(const GxFixedVec<float, 3>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// v normalised, or the zero vector when v has no length.
V3 unit(const V3& v) {
  const double l = v.norm();
  return l > 0 && std::isfinite(l) ? v * (1.0 / l) : V3{0, 0, 0};
}

// The world axis least aligned with the unit vector d.
V3 leastAlignedAxis(const V3& d) {
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(d[i]) < std::fabs(d[k])) k = i;
  V3 a{0, 0, 0};
  a[k] = 1;
  return a;
}
}  // namespace

bool GxViewpoint::setLookFrom(const GxFixedVec<float, 3>& from) {
  return _moveTo(_xFrom, from, "setLookFrom", "isfinite(from)");
}

bool GxViewpoint::setLookAt(const GxFixedVec<float, 3>& at) {
  return _moveTo(_xAt, at, "setLookAt", "isfinite(at)");
}

bool GxViewpoint::_moveTo(GxFixedVec<float, 3>& point, const GxFixedVec<float, 3>& p,
                          const char* op, const char* text) {
  if (!isFinite(p)) return GxErrorState::throwStdError("GxViewpoint", op, text, GX_SEV_ARGUMENT);
  const GxFixedVec<float, 3> oldFrom = _xFrom, oldAt = _xAt;
  point = p;
  _followDirection(oldFrom, oldAt);
  return true;
}

bool GxViewpoint::setUpVec(const GxFixedVec<float, 3>& up) {
  const V3 u = unit(V3(up));
  if (!isFinite(up) || u.lengthSquared() == 0)
    return GxErrorState::throwStdError("GxViewpoint", "setUpVec", "up is finite and not zero",
                                       GX_SEV_ARGUMENT);
  _xUp = GxFixedVec<float, 3>(u);
  return true;
}

void GxViewpoint::_followDirection(const GxFixedVec<float, 3>& oldFrom,
                                   const GxFixedVec<float, 3>& oldAt) {
  if (_bUpVecLock) return;
  const V3 d0 = unit(V3(oldAt) - V3(oldFrom)), d1 = unit(V3(_xAt) - V3(_xFrom));
  const V3 axis = gxCross(d0, d1);
  const double s = axis.norm(), c = d0.dot(d1);
  // No turn, no defined direction, or a half turn about no particular axis.
  if (!(s > 1e-12)) return;
  // Rodrigues' rotation of the up vector about the unit axis k by the angle
  // between the two directions.
  const V3 k = axis * (1.0 / s), u(_xUp);
  const V3 r = u * c + gxCross(k, u) * s + k * (k.dot(u) * (1.0 - c));
  const V3 ru = unit(r);
  if (ru.lengthSquared() > 0) _xUp = GxFixedVec<float, 3>(ru);
}

bool GxViewpoint::getViewMatrix(GxSquareMatrix<float, 4>& xView) const {
  const V3 eye(_xFrom);
  const V3 f = unit(V3(_xAt) - eye);
  if (f.lengthSquared() == 0)
    return GxErrorState::throwStdError("GxViewpoint", "getViewMatrix", "lookFrom != lookAt",
                                       GX_SEV_INTERNAL);
  V3 s = unit(gxCross(f, V3(_xUp)));
  if (s.lengthSquared() == 0 || std::fabs(V3(_xUp).dot(f)) > 1.0 - 1e-9)
    s = unit(gxCross(f, leastAlignedAxis(f)));
  const V3 u = gxCross(s, f);
  // Eye axes in the columns: x = s, y = u, z = -f; the translation in row 3.
  GxSquareMatrix<float, 4> M;
  for (int i = 0; i < 3; ++i) {
    M.m[i][0] = float(s[i]);
    M.m[i][1] = float(u[i]);
    M.m[i][2] = float(-f[i]);
    M.m[i][3] = 0.0f;
  }
  M.m[3][0] = float(-s.dot(eye));
  M.m[3][1] = float(-u.dot(eye));
  M.m[3][2] = float(f.dot(eye));
  M.m[3][3] = 1.0f;
  xView = M;
  return true;
}
