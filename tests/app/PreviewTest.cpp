// Previews: a PNG of the requested size showing the result, with the inner
// nodes' colour visible through it.
#include "Preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/scene/GxGroup.h"
#include "svs/SvsTestSupport.h"
#include "support/PngRead.h"

namespace {

using gxtest::Png;
using gxtest::readPng;

struct Counts {
  int notBackground = 0, orange = 0, blue = 0;
};

Counts countColours(const Png& png) {
  Counts c;
  for (std::size_t i = 0; i + 2 < png.rgb.size(); i += 3) {
    const int r = png.rgb[i], g = png.rgb[i + 1], b = png.rgb[i + 2];
    c.notBackground += !(r == 255 && g == 255 && b == 255);
    c.orange += r > b + 60 && r > g + 30;
    c.blue += b > r + 20;
  }
  return c;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    // One file per test and process: ctest runs the tests in parallel.
    path = ::testing::TempDir() + "gxsimp_preview_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(getpid()) + ".png";
    std::remove(path.c_str());
  }
  void TearDown() override { std::remove(path.c_str()); }
  std::string path;
};

TEST_F(PreviewTest, ResultWithItsGeneratorsInside) {
  // A long box as the result, a small cube at each end of it inside.
  auto result = svstest::box({5, 0, 0}, {12, 3, 3});
  auto a = svstest::box({0.5f, 0, 0}, {1.5f, 1.5f, 1.5f});
  auto b = svstest::box({9.5f, 0, 0}, {1.5f, 1.5f, 1.5f});
  const std::vector<Gx::SharedPtr<GxNode>> inner = {Gx::SharedPtr<GxNode>(a.get()),
                                                    Gx::SharedPtr<GxNode>(b.get())};
  ASSERT_TRUE(gxcli::renderPreview(*result, inner, path, 120, 80)) << GxErrorState::describe();
  const Png png = readPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.w, 120);
  EXPECT_EQ(png.h, 80);
  const Counts c = countColours(png);
  EXPECT_GT(c.notBackground, 120 * 80 / 10);
  EXPECT_GT(c.orange, 30) << "the inner cubes show through the result";
  EXPECT_GT(c.blue, 30) << "the result is drawn";

  // Without inner nodes: the result alone, no orange.
  ASSERT_TRUE(gxcli::renderPreview(*result, {}, path, 48, 40)) << GxErrorState::describe();
  const Png alone = readPng(path);
  ASSERT_TRUE(alone.ok);
  EXPECT_EQ(alone.w, 48);
  EXPECT_EQ(alone.h, 40);
  const Counts ca = countColours(alone);
  EXPECT_GT(ca.notBackground, 48 * 40 / 10);
  EXPECT_EQ(ca.orange, 0);
}

TEST_F(PreviewTest, EndPosesOfAGeneratorShowAtBothEnds) {
  // The generator at t = 0 and t = 1 of a translation: orange in the left
  // and in the right part of the picture.
  std::vector<gxcli::GeneratorMotion> gens(1);
  auto cube = svstest::box({0.5f, 0.5f, 0.5f}, {1, 1, 1});
  ASSERT_TRUE(gxcli::collectTriangles(*cube, gens[0].mesh));
  gens[0].path = svstest::translationPath(6, 0, 0);
  std::vector<Gx::SharedPtr<GxNode>> poses;
  ASSERT_TRUE(gxcli::endPoseNodes(gens, poses)) << GxErrorState::describe();
  ASSERT_EQ(poses.size(), 2u);
  auto result = svstest::box({3.5f, 0.5f, 0.5f}, {7.2f, 1.2f, 1.2f});
  ASSERT_TRUE(gxcli::renderPreview(*result, poses, path, 96, 48)) << GxErrorState::describe();
  const Png png = readPng(path);
  ASSERT_TRUE(png.ok);
  int left = 0, right = 0;
  for (int y = 0; y < png.h; ++y)
    for (int x = 0; x < png.w; ++x) {
      const unsigned char* p = &png.rgb[std::size_t(3 * (y * png.w + x))];
      if (p[0] > p[2] + 60 && p[0] > p[1] + 30) (x < png.w / 2 ? left : right)++;
    }
  EXPECT_GT(left, 10);
  EXPECT_GT(right, 10);
}

TEST_F(PreviewTest, RefusesAResultWithoutTriangles) {
  Gx::SharedPtr<GxGroup> empty(new GxGroup());
  EXPECT_FALSE(gxcli::renderPreview(*empty, {}, path, 32, 32));
  EXPECT_NE(GxErrorState::lastError().text.find("no triangles"), std::string::npos);
  auto box = svstest::box({0, 0, 0}, {1, 1, 1});
  EXPECT_FALSE(gxcli::renderPreview(*box, {}, path, 0, 32));
  EXPECT_FALSE(gxcli::renderPreview(*box, {}, "", 32, 32));
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
}

}  // namespace
