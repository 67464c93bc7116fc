#pragma once
// GxXform: a transform attribute, a 4x4 matrix used with row vectors (the
// translation in row 3).
#include "host/core/GxSquareMatrix.h"
#include "host/scene/GxAttribute.h"

class GxXform : public GxAttribute {
  GX_DECLARE_TYPE(GxXform)

 public:
  GxXform() = default;
  explicit GxXform(const GxSquareMatrix<double, 4>& M) : _xMatrix(M) {}
  GxXform(const GxXform&) = default;

  // A matrix with a non-finite element is refused and the old one kept.
  bool setMatrix(const GxSquareMatrix<double, 4>& M);
  bool setMatrix(const GxSquareMatrix<float, 4>& M);
  const GxSquareMatrix<double, 4>& matrix() const { return _xMatrix; }
  GxSquareMatrix<float, 4> matrixf() const { return GxSquareMatrix<float, 4>(_xMatrix); }
  bool isIdentity() const { return _xMatrix.isIdentity(); }

 private:
  GxSquareMatrix<double, 4> _xMatrix;
};
