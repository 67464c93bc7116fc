// Pictures of nodes written as PNG files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SceneRenderSupport.h"
#include "host/render/GxPicture.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxXform.h"
#include "support/PngRead.h"

namespace {

using gxtest::Png;
using gxtest::readPng;

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    dir = ::testing::TempDir();
  }
  std::string dir;
};

TEST_F(PictureTest, SmallModelGivesAShadedPngOfTheRightSize) {
  // A reddish box beside a square, both under a group with a transform.
  Gx::SharedPtr<GxGroup> model(new GxGroup());
  model->appendAttribute(new GxXform(GxMatrix4d::translation(10, 20, 30)));
  Gx::SharedPtr<GxBoxShape> box(new GxBoxShape({0, 0, 0.5f}, {1, 1, 1}));
  GxMaterial* red = new GxMaterial();
  red->setDiffuseColor(0.9f, 0.2f, 0.1f);
  box->appendAttribute(red);
  auto floor = rendertest::square(-2, -2, 2, 2, 0);
  ASSERT_TRUE(model->addChild(box.get()) && model->addChild(floor.get()));

  // The caller's current context is current again afterwards.
  auto callerRC = rendertest::makeContext(8, 8);
  ASSERT_TRUE(callerRC && callerRC->makeCurrent());
  const std::string path = dir + "gx_picture_model.png";
  ASSERT_TRUE(gxRenderPicture(*model, path.c_str(), 96, 64)) << GxErrorState::describe();
  EXPECT_EQ(GxOGLRenderContext::currentOnThisThread(), callerRC.get());
  EXPECT_TRUE(callerRC->release());

  const Png png = readPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.w, 96);
  EXPECT_EQ(png.h, 64);
  int cModel = 0, cRed = 0, cBlack = 0;
  for (std::size_t i = 0; i < png.rgb.size(); i += 3) {
    const unsigned char r = png.rgb[i], g = png.rgb[i + 1], b = png.rgb[i + 2];
    cModel += !(r == 255 && g == 255 && b == 255);
    cRed += r > 2 * g && r > 100;
    cBlack += r < 20 && g < 20 && b < 20;
  }
  // The model fills a good part of the picture, lit: the box shows its red,
  // and no face is left unlit black (both sides are lit).
  EXPECT_GT(cModel, 96 * 64 / 10);
  EXPECT_LT(cModel, 96 * 64);
  EXPECT_GT(cRed, 50);
  EXPECT_EQ(cBlack, 0);
  // The centre of the bounding sphere is in the middle of the picture.
  const unsigned char* mid = &png.rgb[(32 * 96 + 48) * 3];
  EXPECT_FALSE(mid[0] == 255 && mid[1] == 255 && mid[2] == 255);

  // A shape alone works as well.
  const std::string boxPath = dir + "gx_picture_box.png";
  ASSERT_TRUE(gxRenderPicture(*box, boxPath.c_str(), 32, 32)) << GxErrorState::describe();
  EXPECT_TRUE(readPng(boxPath).ok);
  std::remove(path.c_str());
  std::remove(boxPath.c_str());
}

TEST_F(PictureTest, RefusalsNameTheReasonAndLeaveNoFile) {
  Gx::SharedPtr<GxBoxShape> box(new GxBoxShape());
  Gx::SharedPtr<GxGroup> empty(new GxGroup());
  const std::string missingDir = dir + "gx_no_such_dir/picture.png";
  const std::string ok = dir + "gx_picture_refused.png";
  struct Case {
    const char* name;
    const GxNode* node;
    const char* path;
    int w, h;
    std::string text;  // part of the error text
  };
  const Case cases[] = {
      {"no file name", box.get(), nullptr, 16, 16, "No PNG file name"},
      {"empty file name", box.get(), "", 16, 16, "No PNG file name"},
      {"directory missing", box.get(), missingDir.c_str(), 16, 16, missingDir},
      {"zero width", box.get(), ok.c_str(), 0, 16, "width > 0"},
      {"nothing to draw", empty.get(), ok.c_str(), 16, 16, "no geometry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GxErrorState::clearError();
    EXPECT_FALSE(gxRenderPicture(*c.node, c.path, c.w, c.h));
    EXPECT_NE(GxErrorState::lastError().text.find(c.text), std::string::npos)
        << GxErrorState::describe();
    EXPECT_FALSE(fileExists(ok));
    EXPECT_FALSE(fileExists(missingDir));
  }
}

}  // namespace
