// Generators: which shapes join, their transforms into the generator's
// frame, boxes and polygon counts, refusals, replacement and clearing, and
// the grid-to-model transform.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "host/scene/GxPath.h"
#include "svs/SvsTestSupport.h"

namespace {

using Gx::SweptVolumeSimplifier;
using svstest::Box;
using svstest::Mat4;
using svstest::SvsTest;

// The tolerance absorbs float rounding and the tiny remainder of a turn by M_PI / 2, whose cosine
// is not exactly zero.
void expectNear(const GxFixedVec<float, 3>& a, const GxFixedVec<float, 3>& b) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-4) << "axis " << i;
}
void expectNear(const Box& a, const Box& b) {
  expectNear(a.min, b.min);
  expectNear(a.max, b.max);
}
// Points are row vectors here, so in a product of matrices the left factor acts first.
GxFixedVec<double, 3> place(const Mat4& M, GxFixedVec<double, 3> p) { return M.multVecLeft(p); }

class GeneratorsTest : public SvsTest {
 protected:
  SweptVolumeSimplifier s;
  Gx::SharedPtr<Gx::SweepPath> spPath = svstest::fixedPath();

  // The five lists run in parallel, with the generator's number as index. An addition or refusal
  // that left one of them longer would pair shapes with the wrong path or box.
  void expectListsOfLength(std::size_t n) {
    EXPECT_EQ(s._vvspUsrShapes.length(), n);
    EXPECT_EQ(s._vvUsrXforms.length(), n);
    EXPECT_EQ(s._vGenBBox.length(), n);
    EXPECT_EQ(s._vnGenPolys.length(), n);
    EXPECT_EQ(s._vspSweepPath.length(), n);
  }
};

TEST_F(GeneratorsTest, ANodeWithoutMeshShapesStillMakesAGenerator) {
  // A point set and a strip set with an empty mesh do not join; the points
  // still make the node's box.
  auto spPoints = svstest::pointSet({0, 0, 0, 1, 2, 3});
  Gx::SharedPtr<GxTriStripSet> spEmpty(new GxTriStripSet());
  auto spNode = svstest::group({spPoints.get(), spEmpty.get()});
  ASSERT_TRUE(s.addGenerator(spNode.get(), spPath.get())) << GxErrorState::describe();
  // The generator counts although it has no shapes: its entries exist in each list, and the inner
  // lists are empty.
  EXPECT_EQ(s._nGen, 1);
  expectListsOfLength(1);
  EXPECT_TRUE(s._vvspUsrShapes[0].isEmpty());
  EXPECT_TRUE(s._vvUsrXforms[0].isEmpty());
  EXPECT_EQ(s._vnGenPolys[0], 0);
  expectNear(s._vGenBBox[0], Box({0, 0, 0}, {1, 2, 3}));
  EXPECT_EQ(s._vspSweepPath[0], spPath);
}

TEST_F(GeneratorsTest, ShapesArePlacedAlongTheirPathThenByU) {
  // root (+100 x) -> a (+10 y) -> box s (+1 x, edge 2); root -> box b (edge 1)
  const Mat4 mRoot = Mat4::translation(100, 0, 0), mA = Mat4::translation(0, 10, 0);
  // The helper takes a centre and edge lengths, so this box spans -1 to 1 on each axis.
  auto spS = svstest::box({0, 0, 0}, {2, 2, 2});
  // The shape's own transform counts as part of the way down to it, along with those of the groups
  // above.
  ASSERT_TRUE(spS->appendAttribute(new GxXform(Mat4::translation(1, 0, 0))));
  auto spB = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spA = svstest::group({spS.get()}, &mA);
  auto spRoot = svstest::group({spA.get(), spB.get()}, &mRoot);
  // U turns by 90 degrees about z, (x, y) -> (-y, x), then lifts by 5.
  const Mat4 U = Mat4::rotation({0, 0, 1}, M_PI / 2) * Mat4::translation(0, 0, 5);

  ASSERT_TRUE(s.addGenerator(spRoot.get(), spPath.get(), U)) << GxErrorState::describe();
  ASSERT_EQ(s._vvspUsrShapes[0].length(), 2u);
  EXPECT_EQ(s._vvspUsrShapes[0][0].get(), spS.get());
  EXPECT_EQ(s._vvspUsrShapes[0][1].get(), spB.get());
  // The centre of s lies at (101, 10, 0) in the root's parent frame.
  const auto c0 = place(s._vvUsrXforms[0][0], {0, 0, 0});
  const auto c1 = place(s._vvUsrXforms[0][1], {0, 0, 0});
  for (int i = 0; i < 3; ++i) {
    // Turning (101, 10, 0) gives (-10, 101, 0), and the lift makes z 5. The centre of b goes from
    // (100, 0, 0) to (0, 100, 5).
    EXPECT_NEAR(c0[i], (GxFixedVec<double, 3>{-10, 101, 5})[i], 1e-9);
    EXPECT_NEAR(c1[i], (GxFixedVec<double, 3>{0, 100, 5})[i], 1e-9);
  }
  // A box counts as 12 polygons, two per face, so two boxes make 24.
  EXPECT_EQ(s._vnGenPolys[0], 24);
  // Root box x 99.5..102, y -0.5..11, z -1..1, turned and lifted.
  expectNear(s._vGenBBox[0], Box({-11, 99.5f, 4}, {0.5f, 102, 6}));

  // Added by itself, b brings 12 more polygons, hence the total of 36 below.
  ASSERT_TRUE(s.addGenerator(spB.get(), spPath.get()));
  EXPECT_EQ(s._nGen, 2);
  EXPECT_EQ(s._numGeneratorPolygons(), 36u);
  EXPECT_EQ(spPath->refCount(), 3) << "each generator holds its path";
}

TEST_F(GeneratorsTest, SeveralNodesMakeOneGeneratorWithTheirOwnMatrices) {
  auto spA = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spB = svstest::box({10, 0, 0}, {2, 2, 2});
  Gx::SharedPtrVec<GxNode> nodes;
  nodes.append(spA.get());
  nodes.append(spB.get());
  GxVec<Mat4> vU;
  vU.append(Mat4::translation(0, 5, 0));
  vU.append(Mat4());
  ASSERT_TRUE(s.addGenerator(nodes, spPath.get(), vU));
  EXPECT_EQ(s._nGen, 1);
  ASSERT_EQ(s._vvUsrXforms[0].length(), 2u);
  // The box has no transform of its own, so what is stored is exactly the matrix passed for its
  // node.
  EXPECT_EQ(s._vvUsrXforms[0][0], vU[0]);
  EXPECT_TRUE(s._vvUsrXforms[0][1].isIdentity());
  // The first box moves to y 4.5..5.5 and the second spans x 9..11 and y -1..1; the generator's
  // box is the union of both.
  expectNear(s._vGenBBox[0], Box({-0.5f, -1, -1}, {11, 5.5f, 1}));

  // The same nodes with one matrix for both.
  ASSERT_TRUE(s.addGenerator(nodes, spPath.get(), Mat4::translation(0, 0, 1)));
  EXPECT_EQ(s._nGen, 2);
  EXPECT_EQ(s._vvUsrXforms[1][1], Mat4::translation(0, 0, 1));
  // The single matrix lifts both boxes, so z goes from -1..1 to 0..2.
  expectNear(s._vGenBBox[1], Box({-0.5f, -1, 0}, {11, 1, 2}));
  EXPECT_EQ(s._vnGenPolys[1], 24);
}

TEST_F(GeneratorsTest, NodeAndScenePathFormsMakeOneGeneratorPerEntry) {
  auto spA = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spB = svstest::box({0, 0, 0}, {4, 4, 4});
  auto spOther = svstest::translationPath(1, 0, 0);
  Gx::SharedPtrVec<GxNode> nodes;
  nodes.append(spA.get());
  nodes.append(spB.get());
  Gx::SharedPtrVec<Gx::SweepPath> paths;
  paths.append(spPath.get());
  paths.append(spOther.get());
  GxVec<Mat4> vU;
  vU.append(Mat4());
  vU.append(Mat4::scaling(2, 2, 2));
  // Entry i of each list belongs together: the second node gets the second path and the second
  // matrix.
  ASSERT_TRUE(s.addGenerators(nodes, paths, vU));
  EXPECT_EQ(s._nGen, 2);
  EXPECT_EQ(s._vspSweepPath[1], spOther);
  // Edge 4 spans -2..2, and scaling by 2 doubles that.
  expectNear(s._vGenBBox[1], Box({-4, -4, -4}, {4, 4, 4}));

  // A scene-graph path: the shapes below its last node, placed from its
  // root on; the box is the root's, as the root's parent sees it.
  const Mat4 mRoot = Mat4::translation(0, 0, 7);
  auto spSub = svstest::group({spA.get()});
  auto spFar = svstest::box({50, 0, 0}, {1, 1, 1});
  auto spRoot = svstest::group({spSub.get(), spFar.get()}, &mRoot);
  GxVec<GxPath> vPaths;
  vPaths.setLength(1);
  // The path runs from the root to spSub. The far box hangs beside it and must not join as a
  // shape.
  vPaths[0] = GxPath(spRoot.get());
  ASSERT_TRUE(vPaths[0].append(spSub.get()));
  Gx::SharedPtrVec<Gx::SweepPath> onePath;
  onePath.append(spPath.get());
  ASSERT_TRUE(s.addGenerators(vPaths, onePath)) << GxErrorState::describe();
  EXPECT_EQ(s._nGen, 3);
  ASSERT_EQ(s._vvspUsrShapes[2].length(), 1u);
  EXPECT_EQ(s._vvspUsrShapes[2][0].get(), spA.get());
  // Neither spSub nor the box has a transform, so the root's matrix is all that remains.
  EXPECT_EQ(s._vvUsrXforms[2][0], mRoot);
  // The x range reaches 50.5 because the box is that of the whole root, including the far shape
  // that did not join.
  expectNear(s._vGenBBox[2], Box({-0.5f, -0.5f, 6.5f}, {50.5f, 0.5f, 7.5f}));
}

TEST_F(GeneratorsTest, RefusedArgumentsChangeNothing) {
  auto spA = svstest::box({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(s.addGenerator(spA.get(), spPath.get()));
  // The same node twice, which gives a list of two valid entries for the length checks.
  Gx::SharedPtrVec<GxNode> two;
  two.append(spA.get());
  two.append(spA.get());
  Gx::SharedPtrVec<Gx::SweepPath> onePath, nullPath;
  onePath.append(spPath.get());
  // One entry that is null: its length matches a list of one node, so the refusal has to come from
  // looking at the entry.
  nullPath.setLength(1);
  GxVec<Mat4> oneU, twoU;
  oneU.setLength(1);
  twoU.setLength(2);
  GxVec<GxPath> vPaths;
  vPaths.setLength(1);

  // Each call breaks one argument rule, and text is the condition expected to fail. There must be
  // at least as many matrices as nodes, while nodes and paths must match exactly.
  struct Refusal {
    std::function<bool()> call;
    const char* op;
    const char* text;
  } refusals[] = {
      {[&] { return s.addGenerator(static_cast<GxNode*>(nullptr), spPath.get()); }, "addGenerator",
       "pNode && pSweepPath"},
      {[&] { return s.addGenerator(spA.get(), nullptr); }, "addGenerator", "pNode && pSweepPath"},
      {[&] { return s.addGenerator(two, nullptr, Mat4()); }, "addGenerator", "pSweepPath"},
      {[&] { return s.addGenerator(two, nullptr, twoU); }, "addGenerator", "pSweepPath"},
      {[&] { return s.addGenerator(two, spPath.get(), oneU); }, "addGenerator",
       "vU.length() >= apvNode.length()"},
      {[&] { return s.addGenerators(two, onePath, twoU); }, "addGenerators",
       "apvNode.length() == apvSweepPath.length()"},
      {[&] { return s.addGenerators(Gx::SharedPtrVec<GxNode>(), onePath, oneU); }, "addGenerators",
       "apvNode.length() == apvSweepPath.length()"},
      {[&] { return s.addGenerators(vPaths, Gx::SharedPtrVec<Gx::SweepPath>()); }, "addGenerators",
       "vPaths.length() == apvSweepPath.length()"},
      {[&] {
         Gx::SharedPtrVec<GxNode> one;
         one.append(spA.get());
         return s.addGenerators(one, nullPath, oneU);
       },
       "addGenerators", "apvSweepPath[i]"},
  };
  for (const Refusal& r : refusals) {
    // Cleared so that the error of the previous refusal cannot satisfy this check.
    GxErrorState::clearError();
    EXPECT_FALSE(r.call()) << r.text;
    expectError("SweptVolumeSimplifier", r.op, r.text, 1);
    EXPECT_EQ(s._nGen, 1);
    // The generator added at the start must be left alone, and no list may keep part of a refused
    // one.
    expectListsOfLength(1);
  }
  EXPECT_EQ(spA->refCount(), 4) << "the test's, two in `two`, the generator's";
}

TEST_F(GeneratorsTest, AFailedAdditionKeepsTheGeneratorsHeld) {
  auto spA = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spB = svstest::box({0, 0, 0}, {2, 2, 2});
  ASSERT_TRUE(s.addGenerator(spA.get(), spPath.get()));

  // The second node is missing: the host refuses it after the first joined.
  Gx::SharedPtrVec<GxNode> nodes;
  nodes.append(spB.get());
  // Lengthening the list leaves its second entry null.
  nodes.setLength(2);
  Gx::SharedPtrVec<Gx::SweepPath> paths;
  paths.append(spPath.get());
  paths.append(spPath.get());
  GxVec<Mat4> vU;
  vU.setLength(2);
  EXPECT_FALSE(s.addGenerators(nodes, paths, vU));
  EXPECT_EQ(GxErrorState::lastError().text, "pNode");
  // The call is all or nothing: the first node had already made a generator, which is taken back,
  // reference included.
  EXPECT_EQ(s._nGen, 1);
  expectListsOfLength(1);
  EXPECT_EQ(spB->refCount(), 2) << "the test's and the node list's only";

  // Memory refused while the lists grow.
  allowOnly(0);
  EXPECT_FALSE(s.addGenerator(spB.get(), spPath.get()));
  EXPECT_EQ(GxErrorState::lastError().className, "GxVecBase");
  // The limit applies to the whole process and has to be lifted before other code needs memory.
  g_pInstanceGxPlatform->setAllocationLimit(0);
  EXPECT_EQ(s._nGen, 1);
  expectListsOfLength(1);
  EXPECT_EQ(s._vvspUsrShapes[0][0].get(), spA.get());
}

TEST_F(GeneratorsTest, ClearingReleasesEverythingAndLeavesNothingToApply) {
  auto spA = svstest::box({0, 0, 0}, {1, 1, 1});
  // The same node and path go in twice, so clearing must release two references to each.
  ASSERT_TRUE(s.addGenerator(spA.get(), spPath.get()));
  ASSERT_TRUE(s.addGenerator(spA.get(), spPath.get()));
  EXPECT_EQ(s._nGen, 2);
  EXPECT_TRUE(s.clearGenerators());
  EXPECT_EQ(s._nGen, 0);
  expectListsOfLength(0);
  // The storage itself is given back; emptying the list alone would leave its capacity.
  EXPECT_EQ(s._vvspUsrShapes.capacity(), 0u);
  EXPECT_EQ(spA->refCount(), 1);
  EXPECT_EQ(spPath->refCount(), 1);
  GxNode* pResult = nullptr;
  GxErrorState::clearError();
  EXPECT_FALSE(s._apply(*spA, pResult));
  expectError("SweptVolumeSimplifier", "apply", "_nGen > 0", 5);
}

TEST_F(GeneratorsTest, SetGeneratorReplacesAllByOneAsGiven) {
  auto spA = svstest::box({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(s.addGenerator(spA.get(), spPath.get()));
  ASSERT_TRUE(s.addGenerator(spA.get(), spPath.get()));
  auto spB = svstest::box({0, 0, 0}, {2, 2, 2});
  auto spOther = svstest::translationPath(0, 1, 0);
  Gx::SharedPtrVec<GxShape> shapes;
  shapes.append(spB.get());
  GxVec<Mat4> xforms;
  xforms.append(Mat4::scaling(3, 3, 3));  // kept as given, not recomputed
  const Box box({1, 2, 3}, {4, 5, 6});
  // The box and the count of 77 do not fit the shape, so finding them stored shows that nothing is
  // derived from it.
  ASSERT_TRUE(s._setGenerator(shapes, xforms, box, 77, spOther.get()));
  EXPECT_EQ(s._nGen, 1);
  expectListsOfLength(1);
  EXPECT_EQ(s._vvspUsrShapes[0][0].get(), spB.get());
  EXPECT_EQ(s._vvUsrXforms[0][0], xforms[0]);
  EXPECT_EQ(s._vGenBBox[0], box);
  EXPECT_EQ(s._vnGenPolys[0], 77);
  EXPECT_EQ(s._vspSweepPath[0], spOther);
  // The two generators replaced have let go of their shape.
  EXPECT_EQ(spA->refCount(), 1);

  // One shape now faces two matrices. The lengths are compared before the old generator is
  // dropped, so its path must still be there.
  xforms.append(Mat4());
  EXPECT_FALSE(s._setGenerator(shapes, xforms, box, 1, spPath.get()));
  expectError("SweptVolumeSimplifier", "_setGenerator", "shapes.length() == xforms.length()", 1);
  EXPECT_EQ(s._vspSweepPath[0], spOther);
}

// The spacing on an axis is the box's extent divided by its points less one. In the second box
// that is 20 / 10 = 2 on x, 10 / 5 = 2 on y and 2 / 1 = 2 on z, so grid point (1, 1, 0) lands on
// (1 + 2, 2 + 2, 3) = (3, 4, 3).
TEST_F(GeneratorsTest, GridToModelTransformPlacesGridPoints) {
  struct Case {
    GxFixedVec<int, 3> size;
    Box box;
    GxFixedVec<double, 3> gridPoint, model;
  } cases[] = {
      {{128, 128, 128}, Box({0, 0, 0}, {127, 127, 127}), {5, 6, 7}, {5, 6, 7}},
      {{11, 6, 2}, Box({1, 2, 3}, {21, 12, 5}), {10, 5, 1}, {21, 12, 5}},
      {{11, 6, 2}, Box({1, 2, 3}, {21, 12, 5}), {1, 1, 0}, {3, 4, 3}},
  };
  for (const Case& c : cases) {
    Gx::SharedPtr<GxGroup> spNode(new GxGroup());
    s._setGridSize(c.size);
    s._setGridBbox(c.box);
    ASSERT_TRUE(s._applyGCStoMCSXform(spNode.get())) << GxErrorState::describe();
    // The matrix arrives as an attribute on the node, so the points below it can stay in grid
    // coordinates.
    ASSERT_EQ(spNode->numAttributes(), 1u);
    ASSERT_TRUE(spNode->attribute(0)->isA(GxXform::classTypeID()));
    const Mat4& M = static_cast<GxXform*>(spNode->attribute(0))->matrix();
    // The first case has 127 steps over an extent of 127 from the origin, which leaves nothing to
    // transform.
    if (c.size[0] == 128) {
      EXPECT_TRUE(M.isIdentity());
    }
    const auto p = M.multVecLeft(c.gridPoint);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(p[i], c.model[i]);
  }

  // A one-point axis has no spacing: no finite matrix, nothing appended.
  Gx::SharedPtr<GxGroup> spNode(new GxGroup());
  // One point on x makes the divisor 1 - 1 = 0.
  s._setGridSize(1, 4, 4);
  EXPECT_FALSE(s._applyGCStoMCSXform(spNode.get()));
  EXPECT_EQ(spNode->numAttributes(), 0u);
  GxErrorState::clearError();
  EXPECT_FALSE(s._applyGCStoMCSXform(nullptr));
  expectError("SweptVolumeSimplifier", "_applyGCStoMCSXform", "pNode", 1);
}

}  // namespace
