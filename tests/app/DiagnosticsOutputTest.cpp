// The diagnostics output of the gxsimp commands: names to switches, the
// pick-parity point set, and the GLB model with the slice images as PNG
// files beside it.
#include "DiagnosticsOutput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/SweepPath.h"
#include "support/PngRead.h"

namespace {

using Gx::SweptVolumeSimplifier;
namespace fs = std::filesystem;

// The six switches, in the order of diagnosticNames().
std::vector<bool> switches(const SweptVolumeSimplifier& s) {
  return {s._bGenSliceImage,          s._bGenWSGPointSet,      s._bGenPatchedVis,
          s._bGenMultiResWSGPointSet, s._bGenClassifyPointSet, s._bGenPickParityPointTag};
}

TEST(DiagnosticNames, AreTheSixOutputs) {
  EXPECT_EQ(gxcli::diagnosticNames(),
            (std::vector<std::string>{"slices", "grid", "patched", "multires", "classification",
                                      "pickparity"}));
}

TEST(EnableDiagnostics, NamesSwitchTheirOutputsOnAndBadListsSwitchNothing) {
  struct Case {
    const char* list;
    bool bOk;
    std::vector<bool> on;
    const char* errorPart;
  };
  const std::vector<Case> cases = {
      {"grid", true, {false, true, false, false, false, false}, ""},
      {" slices , classification", true, {true, false, false, false, true, false}, ""},
      {"patched,multires,pickparity,patched", true, {false, false, true, true, false, true}, ""},
      {"all", true, {true, true, true, true, true, true}, ""},
      {"grid,all", true, {true, true, true, true, true, true}, ""},
      {"grid,bogus",
       false,
       {false, false, false, false, false, false},
       "unknown diagnostic 'bogus'"},
      {"Grid", false, {false, false, false, false, false, false}, "unknown diagnostic 'Grid'"},
      {"grid,,slices", false, {false, false, false, false, false, false}, "empty diagnostic name"},
      {"grid,", false, {false, false, false, false, false, false}, "empty diagnostic name"},
      {"  ", false, {false, false, false, false, false, false}, "no diagnostic named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    SweptVolumeSimplifier s;
    std::string error;
    EXPECT_EQ(gxcli::enableDiagnostics(s, c.list, error), c.bOk);
    EXPECT_EQ(switches(s), c.on);
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    if (!c.bOk) {
      EXPECT_NE(error.find("pickparity, all"), std::string::npos) << error;
    }
  }
  // The patched points keep the simplifier's selection.
  SweptVolumeSimplifier s;
  std::string error;
  ASSERT_TRUE(gxcli::enableDiagnostics(s, "patched", error));
  EXPECT_EQ(s.uWhichPatchPts(), 350u);
}

TEST(SliceImagePath, IsBesideTheModelUnderItsStem) {
  EXPECT_EQ(gxcli::sliceImagePath("out/result.glb", "R2C5"),
            (fs::path("out/result").string() + ".R2C5.png"));
  EXPECT_EQ(gxcli::sliceImagePath("result", "R0C0"), "result.R0C0.png");
  EXPECT_EQ(gxcli::sliceImagePath("a.b.glb", "x/y z"), "a.b.x_y_z.png");
  EXPECT_EQ(gxcli::sliceImagePath("a.glb", ""), "a.image.png");
}

using gxtest::Png;
using gxtest::readPng;

class WriteDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    dir = fs::temp_directory_path() / ("gxsimp_diag_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// A result with a coloured grid point set and two slice images, written
// out: the model as GLB (with the colours), each image as a PNG named by it.
TEST_F(WriteDiagnostics, WritesTheModelAsGlbAndEachSliceImageBesideIt) {
  SweptVolumeSimplifier s;
  s._viGridSize = {3, 3, 3};
  s._xGridBbox = GxBox3<float>({0, 0, 0}, {2, 2, 2});
  ASSERT_TRUE(s._vGrid.setLength(27));
  for (Gx::GxGridPoint& gp : s._vGrid) gp.reset();
  s._vGrid[13].e[0] = 127;
  s._pNode = new GxGroup();
  s._setGenerateWorkSpaceGridPointSet(true);
  s._setGenerateSliceImage(true);
  s._uRenderMode = 2;
  ASSERT_TRUE(s._generateWorkSpaceGridPointSet()) << GxErrorState::describe();
  // Bottom row 0, 254; top row 255, 127 (rows padded to 4 bytes).
  const unsigned char lum[8] = {0, 254, 0, 0, 255, 127, 0, 0};
  ASSERT_TRUE(s._generateSliceImage(2, 2, 1, 3, lum));
  s._uRenderMode = 1;  // depth in the high byte of 4-byte pixels
  const unsigned char ds[4] = {9, 0, 0, 128};
  ASSERT_TRUE(s._generateSliceImage(1, 1, 4, 1, ds));

  const std::string out = (dir / "result.obj").string();  // written as GLB all the same
  ASSERT_TRUE(gxcli::writeDiagnostics(*s._pNode, out)) << GxErrorState::describe();

  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(bytes.substr(0, 4), "glTF");
  std::uint32_t jsonLen = 0;
  std::memcpy(&jsonLen, bytes.data() + 12, 4);
  const nlohmann::json doc = nlohmann::json::parse(bytes.substr(20, jsonLen));
  ASSERT_EQ(doc["meshes"].size(), 2u);  // the points and the segments
  EXPECT_TRUE(doc["meshes"][0]["primitives"][0]["attributes"].contains("COLOR_0"));
  EXPECT_EQ(doc["meshes"][0]["primitives"][0]["mode"], 0);
  EXPECT_EQ(doc["meshes"][1]["primitives"][0]["mode"], 1);

  const Png a = readPng((dir / "result.R1C3.png").string());
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.w, 2);
  ASSERT_EQ(a.h, 2);
  // Top row first in the file: 255 stays, 127 darkens to 111; then 0 and 222.
  EXPECT_EQ(a.rgb,
            (std::vector<unsigned char>{255, 255, 255, 111, 111, 111, 0, 0, 0, 222, 222, 222}));
  const Png b = readPng((dir / "result.R4C1.png").string());
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.rgb, (std::vector<unsigned char>{112, 112, 112}));
}

TEST_F(WriteDiagnostics, AnUnwritableModelIsReported) {
  Gx::SharedPtr<GxGroup> spEmpty(new GxGroup());
  EXPECT_FALSE(gxcli::writeDiagnostics(*spEmpty, (dir / "empty.glb").string()));
  EXPECT_TRUE(GxErrorState::hasError());
  EXPECT_FALSE(fs::exists(dir / "empty.glb"));
}

// The tags of a grid through a box generator become a point set of the
// points found inside.
TEST(ApplyPickParity, AddsThePointsFoundInside) {
  GxErrorState::clearError();
  SweptVolumeSimplifier s;
  s._setGeneratePickParityPointTag(true);
  EXPECT_FALSE(gxcli::applyPickParity(s));  // no node

  s._viGridSize = {8, 3, 3};
  s._xGridBbox = GxBox3<float>({-3.5f, -1, -1}, {3.5f, 1, 1});
  ASSERT_TRUE(s._vGrid.setLength(72));
  for (Gx::GxGridPoint& gp : s._vGrid) gp.reset();
  s._vGrid[8 + 24 + 4].e[7] = 1;  // (4, 1, 1) tagged by insertion: not a parity point
  s._pNode = new GxGroup();
  Gx::SharedPtr<GxBoxShape> spBox(new GxBoxShape({0, 0, 0}, {4, 4, 4}));
  s._nGen = 1;
  ASSERT_TRUE(s._vspSweepPath.append(Gx::SharedPtr<Gx::SweepPath>(new Gx::SweepPath())));
  ASSERT_TRUE(s._vvspActShapes.setLength(1));
  ASSERT_TRUE(s._vvspActShapes[0].append(Gx::SharedPtr<GxShape>(spBox.get())));
  ASSERT_TRUE(s._vvActXforms.setLength(1));
  ASSERT_TRUE(s._vvActXforms[0].append(GxSquareMatrix<double, 4>()));
  ASSERT_TRUE(s._vvfTessParams.setLength(1));
  ASSERT_TRUE(s._vvfTessParams[0].append(0.0f));
  ASSERT_TRUE(gxcli::applyPickParity(s)) << GxErrorState::describe();

  ASSERT_EQ(s._pNode->numChildren(), 1u);
  const GxNode* pSet = s._pNode->child(0);
  ASSERT_TRUE(pSet->isA(GxPointSet::classTypeID()));
  GxTopoMesh* pTM = nullptr;
  ASSERT_TRUE(static_cast<const GxShape*>(pSet)->getTopoMesh(pTM));
  ASSERT_TRUE(pTM);
  // Inside: x = 2 .. 5 of the middle row, less the one tagged before.
  ASSERT_EQ(pTM->numPrims(), 3);
  std::vector<float> xs;
  for (int p = 0; p < 3; ++p) {
    int n = 0;
    GxVec<float> xyz;
    ASSERT_TRUE(pTM->getPrimitive(p, n, &xyz));
    xs.push_back(xyz[0]);
    EXPECT_EQ(xyz[1], 1);
    EXPECT_EQ(xyz[2], 1);
  }
  EXPECT_EQ(xs, (std::vector<float>{2, 3, 5}));

  // Switched off: nothing happens.
  SweptVolumeSimplifier off;
  EXPECT_TRUE(gxcli::applyPickParity(off));
}

}  // namespace
