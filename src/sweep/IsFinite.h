#pragma once
// Gx::Math::isFinite: neither infinite nor NaN.
#include <cmath>

namespace Gx::Math {

inline bool isFinite(double v) { return std::isfinite(v); }
inline bool isFinite(float v) { return std::isfinite(v); }

}  // namespace Gx::Math
