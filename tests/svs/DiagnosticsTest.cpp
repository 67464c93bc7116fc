// Diagnostic outputs on small hand-filled grids: the points and segments of
// each set counted by colour, the slice images' bytes and texture, the
// outputs switched off (nothing made, also without a result node), the
// result node required when on, and the pick-parity tags of a grid laid
// through a box generator.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/render/GxRenderContext.h"
#include "host/scene/GxImage.h"
#include "host/scene/GxImageDescriptor.h"
#include "host/scene/GxPointStyle.h"
#include "host/scene/GxTexImage.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/render/RenderTestSupport.h"
#include "svs/SvsTestSupport.h"
#include "svs/SweptVolumeCamera.h"

namespace {

using Gx::SweptVolumeSimplifier;
using Colour = std::array<float, 3>;
// One primitive's colours: one for a point, two for a segment.
using PrimColours = std::vector<Colour>;

constexpr Colour kBlack{0, 0, 0}, kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1},
    kPurple{0.5f, 0, 0.5f}, kYellow{1, 1, 0}, kOrange{1, 0.5f, 0}, kGrey{0.5f, 0.5f, 0.5f},
    kWhite{1, 1, 1};

// What one child set of the result node holds.
struct SetContents {
  bool bPoints = false;
  float fPointSize = 0;  // 0 without a point style
  bool bXform = false;
  std::map<PrimColours, int> counts;
  std::vector<std::vector<float>> coords;  // per primitive
};

SetContents contentsOf(const GxNode* pNode) {
  SetContents c;
  c.bPoints = pNode->isA(GxPointSet::classTypeID());
  EXPECT_TRUE(c.bPoints || pNode->isA(GxPolylineSet::classTypeID()));
  for (unsigned i = 0; i < pNode->numAttributes(); ++i) {
    const GxAttribute* pA = pNode->attribute(i);
    if (pA->isA(GxPointStyle::classTypeID()))
      c.fPointSize = static_cast<const GxPointStyle*>(pA)->pointSize();
    if (pA->isA(GxXform::classTypeID())) c.bXform = true;
  }
  GxTopoMesh* pTM = nullptr;
  EXPECT_TRUE(static_cast<const GxShape*>(pNode)->getTopoMesh(pTM));
  if (!pTM) return c;
  GxUInt64 eBinding = 0;
  EXPECT_TRUE(pTM->getBindings(eBinding));
  EXPECT_EQ(eBinding, 0x12u);
  for (int p = 0; p < pTM->numPrims(); ++p) {
    int nVtx = 0;
    GxVec<float> vCoords, vColours;
    EXPECT_TRUE(pTM->getPrimitive(p, nVtx, &vCoords, nullptr, &vColours));
    EXPECT_EQ(nVtx, c.bPoints ? 1 : 2);
    PrimColours pc;
    for (int v = 0; v < nVtx; ++v)
      pc.push_back({vColours[3 * v], vColours[3 * v + 1], vColours[3 * v + 2]});
    ++c.counts[pc];
    c.coords.emplace_back(vCoords.begin(), vCoords.end());
  }
  return c;
}

std::vector<SetContents> childrenOf(const GxGroup* pGroup) {
  std::vector<SetContents> v;
  for (unsigned i = 0; i < pGroup->numChildren(); ++i) v.push_back(contentsOf(pGroup->child(i)));
  return v;
}

class Diagnostics : public svstest::SvsTest {
 protected:
  // An nx x ny x nz grid without crossings over the box from `origin` with a
  // spacing of 1 (grid and model coordinates differ by the origin), and an
  // empty result node.
  void makeGrid(int nx, int ny, int nz, GxFixedVec<float, 3> origin = {0, 0, 0}) {
    s._viGridSize = {nx, ny, nz};
    s._fGridGauge = 1;
    s._xGridBbox =
        GxBox3<float>(origin, {origin[0] + nx - 1, origin[1] + ny - 1, origin[2] + nz - 1});
    ASSERT_TRUE(s._vGrid.setLength(std::size_t(nx) * ny * nz));
    for (Gx::GxGridPoint& gp : s._vGrid) gp.reset();
    s._pNode = new GxGroup();
  }
  Gx::GxGridPoint& at(int x, int y, int z) {
    return s._vGrid[std::size_t(x) +
                    std::size_t(s._viGridSize[0]) * (y + std::size_t(s._viGridSize[1]) * z)];
  }
  // Every switch of the outputs that attach to the node.
  void switchAll(bool b) {
    s._setGenerateSliceImage(b);
    s._setGenerateWorkSpaceGridPointSet(b);
    s._setGeneratePatchedVis(b, 350);
    s._setGenerateMultiResWSGPointSet(b);
    s._setGenerateClassificationPointSet(b);
    s._setGeneratePickParityPointTag(b);
  }
  SweptVolumeSimplifier s;
};

// The node outputs, by name, each called with small arguments.
const std::vector<std::pair<const char*, std::function<bool(SweptVolumeSimplifier&)>>>
    kNodeOutputs = {
        {"_generateSliceImage",
         [](SweptVolumeSimplifier& s) {
           static const unsigned char px[4] = {0, 1, 2, 3};
           return s._generateSliceImage(4, 1, 0, 1, px);
         }},
        {"_generateAxisSliceImage",
         [](SweptVolumeSimplifier& s) { return s._generateAxisSliceImage(0, 4, 4); }},
        {"_generateWorkSpaceGridPointSet",
         [](SweptVolumeSimplifier& s) { return s._generateWorkSpaceGridPointSet(); }},
        {"_generatePatchedPointSet",
         [](SweptVolumeSimplifier& s) { return s._generatePatchedPointSet(); }},
        {"_generateMultiResWSGPointSet",
         [](SweptVolumeSimplifier& s) { return s._generateMultiResWSGPointSet(); }},
        {"_generateClassificationPointSet",
         [](SweptVolumeSimplifier& s) { return s._generateClassificationPointSet(); }},
};

TEST_F(Diagnostics, SwitchedOffTheyProduceNothingAlsoWithoutANode) {
  makeGrid(4, 4, 4);
  // A grid with something for every output to show.
  at(1, 1, 1).e[0] = 100;
  at(1, 1, 1).e[7] = 11;
  at(2, 2, 2).e[7] = 12;
  at(1, 2, 1).e[6] = 2;
  s._vPatchedEdges.append(GxFixedVec<int, 4>{int(s._viGridSize[0] + 1), 0, 0xFF, 0});
  s._vBadClassifyPts.append(GxFixedVec<int, 3>{1, 1, 1});
  auto words = [&] {
    std::vector<GxUInt64> v;
    for (const Gx::GxGridPoint& gp : s._vGrid) v.push_back(gp.word());
    return v;
  };
  const std::vector<GxUInt64> before = words();
  for (bool bNode : {true, false}) {
    SCOPED_TRACE(bNode ? "with a node" : "without a node");
    if (!bNode) s._pNode.release();
    for (const auto& [name, run] : kNodeOutputs) {
      EXPECT_TRUE(run(s)) << name << ": " << GxErrorState::describe();
    }
    EXPECT_TRUE(s._generatePickParityPointTag());
    if (bNode) {
      EXPECT_EQ(s._pNode->numChildren(), 0u);
      EXPECT_EQ(s._pNode->numAttributes(), 0u);
    }
    EXPECT_EQ(words(), before);
  }
  EXPECT_FALSE(GxErrorState::hasError());
}

TEST_F(Diagnostics, SwitchedOnTheyRefuseAMissingNode) {
  makeGrid(4, 4, 4);
  switchAll(true);
  s._pNode.release();
  for (const auto& [name, run] : kNodeOutputs) {
    GxErrorState::clearError();
    EXPECT_FALSE(run(s)) << name;
    expectError("SweptVolumeSimplifier", name, "_pNode", GX_SEV_INTERNAL);
  }
  // The tags go into the grid and need no node.
  GxErrorState::clearError();
  EXPECT_TRUE(s._generatePickParityPointTag()) << GxErrorState::describe();
}

TEST_F(Diagnostics, GridSetsOnAGridOfAnotherSizeAreRefused) {
  makeGrid(4, 4, 4);
  switchAll(true);
  s._viGridSize = {5, 4, 4};
  for (const auto& [name, run] : kNodeOutputs) {
    if (std::string(name).find("Slice") != std::string::npos) continue;
    GxErrorState::clearError();
    EXPECT_FALSE(run(s)) << name;
    expectError("SweptVolumeSimplifier", name, "_vGrid.length() == nx * ny * nz", GX_SEV_INTERNAL);
  }
  EXPECT_EQ(s._pNode->numChildren(), 0u);
}

TEST_F(Diagnostics, GridPointSetShowsEachPointByItsCrossings) {
  makeGrid(4, 4, 4, {10, 0, 0});
  // A crossing whose neighbour has none back: black.
  at(1, 1, 1).e[0] = 100;
  // Crossings at the point in both X directions, both answered: red; the
  // answering neighbours are plain crossings: purple.
  at(1, 2, 2).e[0] = 0;
  at(1, 2, 2).e[1] = 0;
  at(2, 2, 2).e[1] = 254;
  at(0, 2, 2).e[0] = 254;
  s._setGenerateWorkSpaceGridPointSet(true);
  ASSERT_TRUE(s._generateWorkSpaceGridPointSet()) << GxErrorState::describe();

  const std::vector<SetContents> sets = childrenOf(s._pNode.get());
  ASSERT_EQ(sets.size(), 2u);
  const SetContents& pts = sets[0];
  const SetContents& segs = sets[1];
  ASSERT_TRUE(pts.bPoints);
  ASSERT_FALSE(segs.bPoints);
  EXPECT_EQ(pts.fPointSize, 5.0f);
  EXPECT_TRUE(pts.bXform);
  EXPECT_TRUE(segs.bXform);
  const std::map<PrimColours, int> expectedPts = {
      {{kBlack}, 1}, {{kRed}, 1}, {{kPurple}, 2}, {{kGreen}, 3}};
  EXPECT_EQ(pts.counts, expectedPts);
  // One segment per crossing, a stub per crossing at its point, the axes.
  const std::map<PrimColours, int> expectedSegs = {{{kGrey, kWhite}, 5},
                                                   {{kGreen, kGrey}, 2},
                                                   {{kRed, kRed}, 1},
                                                   {{kGreen, kGreen}, 1},
                                                   {{kBlue, kBlue}, 1}};
  EXPECT_EQ(segs.counts, expectedSegs);
  // In grid coordinates: the black point first, the green points after all
  // the coloured ones, the first of them where the crossing of 100 lies.
  EXPECT_EQ(pts.coords[0], (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(pts.coords[4], (std::vector<float>{1 + 100 / 254.0f, 1, 1}));
}

TEST_F(Diagnostics, GridPointSetOfAnEmptyGridHoldsOnlyTheAxes) {
  makeGrid(3, 3, 3);
  s._setGenerateWorkSpaceGridPointSet(true);
  ASSERT_TRUE(s._generateWorkSpaceGridPointSet());
  const std::vector<SetContents> sets = childrenOf(s._pNode.get());
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_TRUE(sets[0].counts.empty());
  EXPECT_EQ(sets[1].counts.size(), 3u);
}

TEST_F(Diagnostics, AFailedAllocationLeavesTheNodeAsItWas) {
  makeGrid(8, 8, 8);
  for (Gx::GxGridPoint& gp : s._vGrid) gp.e[0] = 10;
  s._setGenerateWorkSpaceGridPointSet(true);
  allowOnly(1024);
  EXPECT_FALSE(s._generateWorkSpaceGridPointSet());
  EXPECT_TRUE(GxErrorState::hasError());
  EXPECT_EQ(s._pNode->numChildren(), 0u);
}

TEST_F(Diagnostics, PatchedSetShowsTheChosenRecordsAndTheirCrossings) {
  makeGrid(4, 4, 4);
  auto index = [&](int x, int y, int z) { return x + 4 * (y + 4 * z); };
  at(1, 1, 1).e[2] = 127;
  at(2, 1, 1).e[0] = 0;
  s._vPatchedEdges.append(GxFixedVec<int, 4>{index(1, 1, 1), 2, 0x2, 0});  // chosen, crossing
  s._vPatchedEdges.append(GxFixedVec<int, 4>{index(2, 1, 1), 0, 0x1, 0});  // not chosen, crossing
  s._vPatchedEdges.append(GxFixedVec<int, 4>{index(3, 3, 3), 4, 0x4, 0});  // chosen, no crossing
  s._vPatchedEdges.append(GxFixedVec<int, 4>{64, 0, 0xFF, 0});             // beyond the grid
  s._vPatchedEdges.append(GxFixedVec<int, 4>{0, 6, 0xFF, 0});              // no direction
  s._setGeneratePatchedVis(true, 350);                                     // bits 1, 2, 3, 4, 6, 8
  ASSERT_TRUE(s._generatePatchedPointSet()) << GxErrorState::describe();
  const std::vector<SetContents> sets = childrenOf(s._pNode.get());
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].fPointSize, 5.0f);
  EXPECT_EQ(sets[0].counts, (std::map<PrimColours, int>{{{kOrange}, 2}}));
  EXPECT_EQ(sets[1].counts, (std::map<PrimColours, int>{{{kOrange, kWhite}, 2}}));
  EXPECT_EQ(sets[1].coords[0], (std::vector<float>{1, 1, 1, 1, 1.5f, 1}));
}

TEST_F(Diagnostics, LowResolutionSetShowsTheFilledPoints) {
  makeGrid(4, 4, 4);
  at(1, 1, 1).e[7] = 11;
  at(2, 1, 1).e[7] = 11;
  at(1, 2, 1).e[7] = 12;
  at(1, 1, 2).e[7] = 1;  // lowered by insertion only
  s._setGenerateMultiResWSGPointSet(true);
  ASSERT_TRUE(s._generateMultiResWSGPointSet()) << GxErrorState::describe();
  const std::vector<SetContents> sets = childrenOf(s._pNode.get());
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].fPointSize, 3.0f);
  EXPECT_EQ(sets[0].counts, (std::map<PrimColours, int>{{{kRed}, 2}, {{kYellow}, 1}}));
}

TEST_F(Diagnostics, ClassificationSetShowsSurfaceAndUnreachedPointsAndTheBadOnes) {
  makeGrid(3, 3, 3);
  // 27 points: 20 outside, 5 next to the surface, 2 never reached.
  for (Gx::GxGridPoint& gp : s._vGrid) gp.e[6] = Gx::GxGridPoint::_cOutside;
  for (int x = 0; x < 3; ++x) at(x, 1, 1).e[6] = 2;
  at(1, 0, 1).e[6] = 2 | 0x20;  // a face point keeps its other flags
  at(1, 2, 1).e[6] = 3;         // both bits: no class drawn
  at(0, 0, 0).e[6] = 0;
  at(2, 2, 2).e[6] = 0x20;
  s._setGenerateClassificationPointSet(true);
  ASSERT_TRUE(s._generateClassificationPointSet()) << GxErrorState::describe();
  std::vector<SetContents> sets = childrenOf(s._pNode.get());
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].fPointSize, 3.0f);
  EXPECT_EQ(sets[0].counts, (std::map<PrimColours, int>{{{kYellow}, 4}, {{kRed}, 2}}));

  // Badly classified points come in a set of their own.
  s._pNode = new GxGroup();
  s._vBadClassifyPts.append(GxFixedVec<int, 3>{1, 1, 1});
  s._vBadClassifyPts.append(GxFixedVec<int, 3>{2, 0, 1});
  ASSERT_TRUE(s._generateClassificationPointSet()) << GxErrorState::describe();
  sets = childrenOf(s._pNode.get());
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1].fPointSize, 5.0f);
  EXPECT_EQ(sets[1].counts, (std::map<PrimColours, int>{{{kRed}, 2}}));
  EXPECT_EQ(sets[1].coords[1], (std::vector<float>{2, 0, 1}));
}

// The texture attributes of the node, in order.
std::vector<const GxTexImage*> texturesOf(const GxNode* pNode) {
  std::vector<const GxTexImage*> v;
  for (unsigned i = 0; i < pNode->numAttributes(); ++i)
    if (pNode->attribute(i)->isA(GxTexImage::classTypeID()))
      v.push_back(static_cast<const GxTexImage*>(pNode->attribute(i)));
  return v;
}

TEST_F(Diagnostics, SliceImageKeepsTheBackgroundAndDarkensTheRest) {
  makeGrid(3, 3, 3);
  s._setGenerateSliceImage(true);
  s._uRenderMode = 2;
  const unsigned char px[4] = {0, 127, 254, 255};
  ASSERT_TRUE(s._generateSliceImage(4, 1, 3, 7, px)) << GxErrorState::describe();
  // Modes reading packed depth and stencil give 4-byte pixels.
  s._uRenderMode = 1;
  ASSERT_TRUE(s._generateSliceImage(1, 1, 0, 1, px)) << GxErrorState::describe();
  // Sides that are not powers of two are enlarged (rows of 3 bytes padded to 4).
  s._uRenderMode = 0;
  const unsigned char rows[8] = {10, 20, 30, 0, 40, 50, 60, 0};
  ASSERT_TRUE(s._generateSliceImage(3, 2, 5, 2, rows)) << GxErrorState::describe();

  const std::vector<const GxTexImage*> tex = texturesOf(s._pNode.get());
  ASSERT_EQ(tex.size(), 3u);
  EXPECT_EQ(s._pNode->numChildren(), 0u);
  for (const GxTexImage* t : tex) {
    EXPECT_EQ(t->textureType(), GxTexImage::GX_TEX_2D_POST_IMAGE);
    EXPECT_EQ(t->blendType(), 2);
    EXPECT_EQ(t->borderMode(), 1);
    EXPECT_EQ(t->wrapMode(0), 5);
    EXPECT_EQ(t->minFilter(), 2);
    EXPECT_EQ(t->magFilter(), 1);
    EXPECT_EQ(t->textureChannel(), 0);
    ASSERT_TRUE(t->image());
  }
  const GxImage& a = *tex[0]->image();
  EXPECT_STREQ(a.name().c_str(), "R3C7");
  EXPECT_EQ(a.pixelType(), GxImageDescriptor::GX_PIXEL_LUMINANCE8);
  ASSERT_EQ(a.dataSize(), 4u);
  EXPECT_EQ(std::vector<int>(a.data(), a.data() + 4), (std::vector<int>{0, 111, 222, 255}));

  const GxImage& b = *tex[1]->image();
  EXPECT_STREQ(b.name().c_str(), "R0C1");
  EXPECT_EQ(b.pixelType(), GxImageDescriptor::GX_PIXEL_DEPTH24_STENCIL8);
  ASSERT_EQ(b.dataSize(), 4u);
  EXPECT_EQ(std::vector<int>(b.data(), b.data() + 4), (std::vector<int>{0, 111, 222, 255}));

  const GxImage& c = *tex[2]->image();
  EXPECT_EQ(c.width(), 4);
  EXPECT_EQ(c.height(), 2);
  ASSERT_EQ(c.dataSize(), 8u);
  for (std::size_t i = 0; i < c.dataSize(); ++i) {
    EXPECT_NE(c.data()[i], 255);
    EXPECT_LE(c.data()[i], 52);
  }
}

// A unit box generator drawn at its pose into a real context: the
// whole-direction image shows it in front of the cleared background.
TEST_F(Diagnostics, AxisSliceImageShowsTheGeneratorsAlongTheView) {
  Gx::SharedPtr<GxOGLRenderContext> rc = rendertest::makeContext(16, 16);
  ASSERT_TRUE(rc);
  ASSERT_TRUE(rc->makeCurrent()) << GxErrorState::describe();
  makeGrid(5, 5, 5, {-2, -2, -2});
  s._setRC(rc.get());
  s._pCamera = new Gx::SweptVolumeCamera();
  ASSERT_TRUE(s._pCamera->setBBox(s._xGridBbox));
  ASSERT_TRUE(s._pCamera->setGridSize(s._viGridSize));
  ASSERT_TRUE(rc->enableCapabilities(GxRenderContext::eCapDepth));
  Gx::SharedPtr<GxBoxShape> spBox = svstest::box({0, 0, 0}, {1, 1, 1});
  s._nGen = 1;
  ASSERT_TRUE(s._vspSweepPath.append(svstest::fixedPath()));
  ASSERT_TRUE(s._vvspActShapes.setLength(1));
  ASSERT_TRUE(s._vvspActShapes[0].append(Gx::SharedPtr<GxShape>(spBox.get())));
  ASSERT_TRUE(s._vvActXforms.setLength(1));
  ASSERT_TRUE(s._vvActXforms[0].append(GxSquareMatrix<double, 4>()));
  ASSERT_TRUE(s._vvfTessParams.setLength(1));
  ASSERT_TRUE(s._vvfTessParams[0].append(0.0f));
  s._setGenerateSliceImage(true);
  s._uRenderMode = 3;  // the image is of bytes whatever the mode

  const bool bOk = s._generateAxisSliceImage(Gx::SweptVolumeCamera::PosZ, 16, 16);
  EXPECT_TRUE(rc->release());
  s._setRC(nullptr);
  ASSERT_TRUE(bOk) << GxErrorState::describe();
  // The camera keeps its own grid size.
  EXPECT_TRUE(s._pCamera->gridSize() == s._viGridSize);

  const std::vector<const GxTexImage*> tex = texturesOf(s._pNode.get());
  ASSERT_EQ(tex.size(), 1u);
  const GxImage& img = *tex[0]->image();
  EXPECT_STREQ(img.name().c_str(), "R4C0");
  EXPECT_EQ(img.pixelType(), GxImageDescriptor::GX_PIXEL_LUMINANCE8);
  ASSERT_EQ(img.width(), 16);
  ASSERT_EQ(img.height(), 16);
  ASSERT_EQ(img.dataSize(), 256u);
  int nBackground = 0, nBox = 0;
  for (std::size_t i = 0; i < img.dataSize(); ++i) (img.data()[i] == 255 ? nBackground : nBox)++;
  // The box covers the middle quarter of the 4-unit-wide box's view.
  EXPECT_GT(nBox, 0);
  EXPECT_GT(nBackground, nBox);
  EXPECT_EQ(img.data()[8 * 16 + 8] == 255, false);
  EXPECT_EQ(img.data()[0], 255);
}

// Rows of 8 points along x at model x = -3.5 ... 3.5 through a box of side 4
// centred on the origin (model x from -2 to 2), at the pose given.
struct ParityCase {
  const char* name;
  bool bGenerator;
  float fShift;               // the pose moves the box by this along x
  std::vector<int> expected;  // uTag of x = 0 .. 7
};

class PickParity : public Diagnostics, public ::testing::WithParamInterface<ParityCase> {};

TEST_P(PickParity, TagsTellInsideFromOutside) {
  const ParityCase& c = GetParam();
  makeGrid(8, 3, 3, {-3.5f, -1, -1});
  Gx::SharedPtr<GxBoxShape> spBox = svstest::box({0, 0, 0}, {4, 4, 4});
  if (c.bGenerator) {
    s._nGen = 1;
    ASSERT_TRUE(s._vspSweepPath.append(svstest::translationPath(c.fShift, 0, 0)));
    ASSERT_TRUE(s._vvspActShapes.setLength(1));
    ASSERT_TRUE(s._vvspActShapes[0].append(Gx::SharedPtr<GxShape>(spBox.get())));
    ASSERT_TRUE(s._vvActXforms.setLength(1));
    ASSERT_TRUE(s._vvActXforms[0].append(GxSquareMatrix<double, 4>()));
    ASSERT_TRUE(s._vvfTessParams.setLength(1));
    ASSERT_TRUE(s._vvfTessParams[0].append(1.0f));  // the path's end: moved by fShift
  }
  s._pNode.release();  // the tags need no node
  s._setGeneratePickParityPointTag(true);
  ASSERT_TRUE(s._generatePickParityPointTag()) << GxErrorState::describe();
  std::vector<int> tags;
  for (int x = 0; x < 8; ++x) tags.push_back(at(x, 1, 1).e[7]);
  EXPECT_EQ(tags, c.expected);
  // Only the interior row is tagged.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 0, 1).e[7], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Diagnostics, PickParity,
    ::testing::Values(
        // Left of the box two hits (even), inside one each way, right of it none.
        ParityCase{"BoxAtTheOrigin", true, 0, {0, 0, 1, 1, 1, 1, 3, 0}},
        // Moved to x from -1 to 3: only the leftmost two interior points are outside.
        ParityCase{"BoxMovedByItsPose", true, 1, {0, 0, 0, 1, 1, 1, 1, 0}},
        // Nothing to pick: the whole interior row is tagged outside.
        ParityCase{"NoGenerators", false, 0, {0, 3, 3, 3, 3, 3, 3, 0}}),
    [](const ::testing::TestParamInfo<ParityCase>& i) { return std::string(i.param.name); });

TEST_F(Diagnostics, PickParitySkipsTaggedPoints) {
  makeGrid(8, 3, 3, {-3.5f, -1, -1});
  at(1, 1, 1).e[7] = 1;
  s._setGeneratePickParityPointTag(true);
  ASSERT_TRUE(s._generatePickParityPointTag());
  // No target: the first untagged point ends the row, tagging the rest.
  EXPECT_EQ(at(1, 1, 1).e[7], 1);
  for (int x = 2; x < 7; ++x) EXPECT_EQ(at(x, 1, 1).e[7], 3);
}

}  // namespace
