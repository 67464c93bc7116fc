// The example cases: their paths read and move the parts as described, and
// the example job file is a valid batch whose models exist.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "BatchJobs.h"
#include "KeyFrameJson.h"
#include "host/core/GxErrorState.h"

namespace {

namespace fs = std::filesystem;
const fs::path kExamples = fs::path(GXSIMP_SOURCE_DIR) / "examples";

GxFixedVec<double, 3> placed(const Gx::KeyFrameSweepPath& path, double t, GxFixedVec<double, 3> p) {
  GxSquareMatrix<double, 4> M;
  EXPECT_TRUE(path.evaluate(t, M));
  return M.multVecLeft(p);
}

void expectNear(const GxFixedVec<double, 3>& a, const GxFixedVec<double, 3>& b) {
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[j], b[j], 1e-3) << "axis " << j;
}

TEST(ExamplesTest, PathsMoveThePartsAsDescribed) {
  GxErrorState::clearError();
  Gx::KeyFrameSweepPath arc;
  ASSERT_TRUE(Gx::KeyFrameJson::readFile((kExamples / "paths/bracket-arc.json").c_str(), arc))
      << GxErrorState::describe();
  EXPECT_EQ(arc.numPoints(), 7);
  // The hinge axis stays; the bracket's far end swings up a quarter turn.
  expectNear(placed(arc, 0.5, {-15, 10, 0}), {-15, 10, 0});
  expectNear(placed(arc, 0.0, {40, 0, 0}), {40, 0, 0});
  expectNear(placed(arc, 1.0, {40, 0, 0}), {-15, 0, 55});

  Gx::KeyFrameSweepPath lift;
  ASSERT_TRUE(Gx::KeyFrameJson::readFile((kExamples / "paths/pin-bracket-lift.json").c_str(), lift))
      << GxErrorState::describe();
  EXPECT_EQ(lift.numPoints(), 5);
  expectNear(placed(lift, 1.0, {10, 0, 0}), {10 * std::cos(M_PI / 4), 10 * std::sin(M_PI / 4), 20});
}

TEST(ExamplesTest, JobFileIsAValidBatchOfExistingModels) {
  GxErrorState::clearError();
  gxcli::BatchJobFile f;
  ASSERT_TRUE(gxcli::readJobFile((kExamples / "jobs.json").string(), {"sweep", "visibility"}, f))
      << GxErrorState::describe();
  EXPECT_EQ(f.jobs.size(), 3u);
  for (const auto& job : f.jobs)
    for (const std::string& a : job)
      if (a.rfind("models/", 0) == 0) {
        EXPECT_TRUE(fs::exists(kExamples / a)) << a;
      }
}

}  // namespace
