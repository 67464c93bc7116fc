#pragma once
// Gx::KeyFrameSweepPath: a sweep path through rigid key frames K0 ... Kn-1,
// passed at equal steps of the parameter. Between two neighbouring frames it
// follows the constant-velocity screw motion that carries one into the other
// (matrix logarithm and exponential). The frames can be written to a file
// and read back.
#include "host/core/GxBox3.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxVec.h"
#include "sweep/SweepPath.h"

namespace Gx {

class KeyFrameSweepPath : public SweepPath {
 public:
  // The class name its error records carry.
  static constexpr const char kClassName[] = "KeyFrameSweepPath";

  // The working record of getExtents, also the context of s_SPathBBoxEval.
  struct BBoxEvalCtx {
    const KeyFrameSweepPath* _pPath = nullptr;
    double _dLower = 0.0;           // parameters below it are out of range
    GxSquareMatrix<double, 4> _xM;  // the transform at the last parameter evaluated
    GxBox3<float> _xBaseBox = GxBox3<float>::invalid();  // the extents grown so far
    GxBox3<float> _xInBox = GxBox3<float>::invalid();    // the box being moved
  };

  // Why setKeyFrames refuses a key frame, in the order it checks.
  enum class FrameDefect {
    kNone,
    kScaled,     // a row of the rotation part without unit length
    kMirrored,   // the rotation part has a negative determinant
    kNotAffine,  // column 3 is not (0, 0, 0, 1)
  };

  KeyFrameSweepPath() = default;
  KeyFrameSweepPath(const KeyFrameSweepPath& o);
  // Copies both the frames and their logarithms; when the copy cannot be
  // reserved the path keeps what it had.
  KeyFrameSweepPath& operator=(const KeyFrameSweepPath& o);
  ~KeyFrameSweepPath() override = default;

  // The number of key frames.
  int numPoints() const override;
  // Leaves the five vectors unchanged; true.
  bool evaluate(double t, GxFixedVec<double, 3>& a, GxFixedVec<double, 3>& b,
                GxFixedVec<double, 3>& c, GxFixedVec<double, 3>& d,
                GxFixedVec<double, 3>& e) const override;
  // The transform at fT, 0 <= fT <= 1 (else "fT >= 0.0 && fT <= 1.0",
  // severity 1, m unchanged). No frames: the identity; one: K0; n >= 2: with
  // s = n - 1 segments, segment i = min(floor(s*fT), n - 2) and
  // u = (fT - i/s)*s clamped to [0, 1], m = Ki * exp(u * log(Ki^-1 * Ki+1)).
  // Frame k is reached at fT = k/s.
  bool evaluate(double fT, GxSquareMatrix<double, 4>& m) const override;
  // A box containing iBBox carried along the whole motion, grown by sampling
  // the motion where a corner leaves the box grown so far by the most. Within
  // 1e-5 of the diagonal of the result. An invalid iBBox is refused.
  bool getExtents(const GxBox3<float>& iBBox, GxBox3<float>& out) const override;

  unsigned _numFrames() const { return static_cast<unsigned>(_vKeyFrames.length()); }
  // Copies key frame i; an i outside 0 to _numFrames() - 1 is refused.
  bool _getFrame(int i, GxSquareMatrix<float, 4>& m) const;

  // Replaces the key frames after checking each (first failure, severity 1):
  //   "!vMat[i].isScaled()", "!vMat[i].isMirrored()" and
  //   "vMat[i][0][3] == 0.0f && vMat[i][1][3] == 0.0f && vMat[i][2][3] == 0.0f
  //    && vMat[i][3][3] == 1.0f"
  // (see checkKeyFrame), and computes the relative logarithms; a frame whose
  // logarithm cannot be computed gives "Invalid matrix" (severity 1). On any
  // failure the path keeps its frames. An empty vMat gives an empty path.
  bool setKeyFrames(const GxVec<GxSquareMatrix<float, 4>>& vMat);
  // The same; on failure iRefused is the index of the refused frame (-1 when
  // the failure is not a frame's, such as memory).
  bool setKeyFrames(const GxVec<GxSquareMatrix<float, 4>>& vMat, int& iRefused);
  // The first check that m fails, kNone when it is a rigid transform: rows 0
  // to 2 over columns 0 to 2 of squared length within 1e-6 of 1, a
  // non-negative determinant of that block, and column 3 exactly (0, 0, 0, 1).
  static FrameDefect checkKeyFrame(const GxSquareMatrix<float, 4>& m);

  // The key-frame file: the writer's byte-order code (1 byte), the frame
  // count (32-bit signed) and the frames (16 floats each, row by row), values
  // in the writer's byte order. Reading keeps the path unchanged on failure;
  // a count larger than the frames in the file fails at the first missing
  // frame, without reserving memory for frames that are not there.
  bool _serialize(const char* pChar) const;
  bool _deserialize(const char* pChar);

  // E(t) for the extents context pCtx (a BBoxEvalCtx): minus the largest
  // distance by which a corner of _xInBox, placed by the path at t, lies
  // outside _xBaseBox (0 when all are inside); 1e30 for t outside _dLower
  // to 1. Sets _xM to the transform at t.
  static double s_SPathBBoxEval(double t, void* pCtx);

 private:
  GxVec<GxSquareMatrix<float, 4>> _vKeyFrames;
  GxVec<GxSquareMatrix<double, 4>> _vRelLogs;  // log(K0), then log(Ki-1^-1 * Ki)
};

}  // namespace Gx
