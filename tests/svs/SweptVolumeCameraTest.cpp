#include "svs/SweptVolumeCamera.h"

#include <gtest/gtest.h>

#include <string>

#include <cmath>

#include "host/core/GxErrorState.h"

namespace {

using Gx::SweptVolumeCamera;
using Mat = GxSquareMatrix<float, 4>;
using Vec3 = GxFixedVec<float, 3>;

// Window coordinates of a world point: x and y in pixels of a width x height
// image (pixel i has its centre at i), depth in [0, 1].
struct Window {
  double x, y, depth;
};
Window toWindow(const Mat& view, const Mat& proj, const Vec3& p, int width, int height) {
  const GxFixedVec<float, 4> clip = (view * proj).multVec4Left({p[0], p[1], p[2], 1.0f});
  return {(clip[0] / clip[3] + 1.0) * 0.5 * width - 0.5,
          (clip[1] / clip[3] + 1.0) * 0.5 * height - 0.5, (clip[2] / clip[3] + 1.0) * 0.5};
}

SweptVolumeCamera cubeCamera(SweptVolumeCamera::SweepAxis axis) {
  SweptVolumeCamera cam;
  cam.setAxis(axis);
  cam.setBBox(GxBox3<float>({0, 0, 0}, {10, 10, 10}));
  cam.setGridSize({11, 11, 11});
  return cam;
}

TEST(SweptVolumeCamera, CubeGridSliceThreeFitsPixelsAndSlab) {
  const SweptVolumeCamera cam = cubeCamera(SweptVolumeCamera::PosX);
  Mat view, proj;
  ASSERT_TRUE(cam.getMatrices(3, view, proj));

  // Bounds -0.5 .. 10.5 across and down (half a cell of margin).
  const float* e = &proj.m[0][0];
  EXPECT_NEAR(e[0], 2.0f / 11.0f, 1e-6f);
  EXPECT_NEAR(e[5], 2.0f / 11.0f, 1e-6f);
  EXPECT_NEAR(e[12], -10.0f / 11.0f, 1e-6f);
  EXPECT_NEAR(e[13], -10.0f / 11.0f, 1e-6f);
  EXPECT_FLOAT_EQ(e[15], 1.0f);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11}) EXPECT_EQ(e[i], 0.0f) << "element " << i;

  // Near 0 and far 10 make slice 3 the slab 2.99999 .. 4.00390625.
  const double slabNear = 2.99999, slabFar = 4.00390625;
  EXPECT_NEAR(e[10], -2.0 / (slabFar - slabNear), 1e-5);
  EXPECT_NEAR(e[14], (slabFar + slabNear) / (slabNear - slabFar), 1e-5);

  // Looking along +X, plane x = 3 is at depth ~0 and plane x = 4 at
  // 254/255: one cell is 254 distance units, the cleared 1.0 is 255.
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    const Window w = toWindow(view, proj, {3.0f + t, 5, 5}, 11, 11);
    EXPECT_NEAR(w.depth * 255.0, 254.0 * t, 0.01) << "t = " << t;
  }
  // Pixel centres on grid points: image right is +Z, up is +Y.
  const Window w = toWindow(view, proj, {3, 2, 7}, 11, 11);
  EXPECT_NEAR(w.x, 7.0, 1e-4);
  EXPECT_NEAR(w.y, 2.0, 1e-4);
}

struct AxisCase {
  SweptVolumeCamera::SweepAxis axis;
  Vec3 look, right, up;
};

void PrintTo(const AxisCase& c, std::ostream* os) { *os << "axis " << static_cast<int>(c.axis); }

class SweptVolumeCameraAxis : public testing::TestWithParam<AxisCase> {};

TEST_P(SweptVolumeCameraAxis, ViewRotationTakesWorldAxesToTheImage) {
  const AxisCase& c = GetParam();
  Mat view, proj;
  ASSERT_TRUE(cubeCamera(c.axis).getMatrices(0, view, proj));
  const Vec3 eyeLook = view.multDirLeft(c.look), eyeRight = view.multDirLeft(c.right),
             eyeUp = view.multDirLeft(c.up);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(eyeLook[i], i == 2 ? -1.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(eyeRight[i], i == 0 ? 1.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(eyeUp[i], i == 1 ? 1.0f : 0.0f, 1e-6f);
  }
  if (c.axis == SweptVolumeCamera::NegZ) {
    EXPECT_TRUE(view.isIdentity());
  }
}

// A box that is not a cube, with different grid sizes per axis, so that any
// mix-up of axes shows. Plane s is counted from the face the camera looks from.
TEST_P(SweptVolumeCameraAxis, SlabsAndPixelsFollowTheGridOnEveryAxis) {
  const AxisCase& c = GetParam();
  const float gauge = 0.5f;
  const GxFixedVec<int, 3> size{5, 7, 9};
  const Vec3 lo{1, 2, 3};
  const Vec3 hi{lo[0] + 4 * gauge, lo[1] + 6 * gauge, lo[2] + 8 * gauge};
  SweptVolumeCamera cam;
  cam.setAxis(c.axis);
  cam.setBBox(GxBox3<float>(lo, hi));
  cam.setGridSize(size);

  const int a = c.axis / 2;
  const int nCells = size[a] - 1;
  // Image size from the two axes across and down.
  int width = 0, height = 0;
  for (int k = 0; k < 3; ++k) {
    if (c.right[k] != 0) width = size[k];
    if (c.up[k] != 0) height = size[k];
  }
  for (int s = 0; s < nCells; ++s) {
    Mat view, proj;
    ASSERT_TRUE(cam.getMatrices(s, view, proj));
    // Grid point (i, j, k) at lo + gauge * (i, j, k); step along the view.
    for (float t : {0.0f, 0.5f, 1.0f}) {
      GxFixedVec<int, 3> g{1, 2, 3};
      Vec3 p{lo[0] + g[0] * gauge, lo[1] + g[1] * gauge, lo[2] + g[2] * gauge};
      const float plane = c.look[a] > 0 ? lo[a] + (s + t) * gauge : hi[a] - (s + t) * gauge;
      p[a] = plane;
      const Window w = toWindow(view, proj, p, width, height);
      EXPECT_NEAR(w.depth * 255.0, 254.0 * t, 0.02) << "slice " << s << " t " << t;
      // Pixel index = the point's grid index along image right / up, counted
      // from the side that is on the image's left / bottom.
      for (int k = 0; k < 3; ++k) {
        if (c.right[k] != 0) {
          const double expect = c.right[k] > 0 ? g[k] : size[k] - 1 - g[k];
          EXPECT_NEAR(w.x, expect, 1e-3) << "slice " << s;
        }
        if (c.up[k] != 0) {
          const double expect = c.up[k] > 0 ? g[k] : size[k] - 1 - g[k];
          EXPECT_NEAR(w.y, expect, 1e-3) << "slice " << s;
        }
      }
    }
  }
}

std::string axisCaseName(const testing::TestParamInfo<AxisCase>& i) {
  static const char* const kNames[] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
  return kNames[static_cast<int>(i.param.axis)];
}

INSTANTIATE_TEST_SUITE_P(
    AllAxes, SweptVolumeCameraAxis,
    testing::Values(AxisCase{SweptVolumeCamera::PosX, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                    AxisCase{SweptVolumeCamera::NegX, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                    AxisCase{SweptVolumeCamera::PosY, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
                    AxisCase{SweptVolumeCamera::NegY, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
                    AxisCase{SweptVolumeCamera::PosZ, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                    AxisCase{SweptVolumeCamera::NegZ, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}}),
    axisCaseName);

// Each setter after a first getMatrices must reach the next one: the cached
// bounds and projection are recomputed.
TEST(SweptVolumeCamera, EveryInputChangeRefreshesTheCaches) {
  struct Change {
    const char* what;
    void (*apply)(SweptVolumeCamera&);
  };
  const Change changes[] = {
      {"box",
       [](SweptVolumeCamera& c) {
         c.setBBox(GxBox3<float>({0, 0, 0}, {20, 20, 20}));
       }},
      {"grid size",
       [](SweptVolumeCamera& c) {
         c.setGridSize({21, 21, 21});
       }},
      {"axis", [](SweptVolumeCamera& c) { c.setAxis(SweptVolumeCamera::NegZ); }},
  };
  for (const Change& ch : changes) {
    SweptVolumeCamera cam = cubeCamera(SweptVolumeCamera::PosX);
    Mat view0, proj0, view1, proj1, fresh, freshProj;
    ASSERT_TRUE(cam.getMatrices(3, view0, proj0));
    ch.apply(cam);
    ASSERT_TRUE(cam.getMatrices(3, view1, proj1));
    EXPECT_TRUE(view1 != view0 || proj1 != proj0) << ch.what;

    // The same result as a camera that never had the old inputs.
    SweptVolumeCamera other;
    other.setAxis(cam.axis());
    other.setBBox(cam.bbox());
    other.setGridSize(cam.gridSize());
    ASSERT_TRUE(other.getMatrices(3, fresh, freshProj));
    EXPECT_EQ(view1, fresh) << ch.what;
    EXPECT_EQ(proj1, freshProj) << ch.what;
  }
}

TEST(SweptVolumeCamera, UnusableInputsAreRefusedAndLeaveTheOutputs) {
  struct Case {
    const char* what;
    int axis;
    GxFixedVec<int, 3> size;
    GxBox3<float> box;
    const char* text;
  };
  const GxBox3<float> cube({0, 0, 0}, {10, 10, 10});
  const Case cases[] = {
      {"axis 6", 6, {11, 11, 11}, cube, "(_eAxis >= PosX) && (_eAxis <= NegZ)"},
      {"axis -1", -1, {11, 11, 11}, cube, "(_eAxis >= PosX) && (_eAxis <= NegZ)"},
      {"one point along the view", 0, {1, 11, 11}, cube, "nCells > 0"},
      {"box never set", 0, {11, 11, 11}, GxBox3<float>::invalid(), "xProjMtx.isFinite()"},
  };
  for (const Case& c : cases) {
    SweptVolumeCamera cam;
    cam.setAxis(static_cast<SweptVolumeCamera::SweepAxis>(c.axis));
    cam.setGridSize(c.size);
    cam.setBBox(c.box);
    GxErrorState::clearError();
    Mat view = Mat::scaling(2, 2, 2), proj = Mat::scaling(3, 3, 3);
    EXPECT_FALSE(cam.getMatrices(0, view, proj)) << c.what;
    EXPECT_EQ(GxErrorState::lastError().className, "SweptVolumeCamera") << c.what;
    EXPECT_EQ(GxErrorState::lastError().text, c.text) << c.what;
    EXPECT_EQ(view, Mat::scaling(2, 2, 2)) << c.what;
    EXPECT_EQ(proj, Mat::scaling(3, 3, 3)) << c.what;
  }
  GxErrorState::clearError();
}

}  // namespace
