// Views of a model context's partition: traversal, render lists, culling and
// colour-ID rendering as the visibility simplifier uses them.
#include <gtest/gtest.h>

#include <vector>

#include "SceneRenderSupport.h"
#include "host/render/GxBasicView.h"
#include "host/render/GxPerspectivePinholeCamera.h"
#include "host/render/GxRangeLODAgent.h"
#include "host/render/GxRenderListAgent.h"
#include "host/render/GxViewFrustumCullAgent.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxDrawStyle.h"
#include "host/scene/GxInstance.h"
#include "host/scene/GxLOD.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxXform.h"
#include "host/scene/mesh/GxVertexRecordPool.h"

namespace {

using rendertest::idBytes;
using rendertest::idColor;

// A 64 x 64 context, a camera at (0, 0, 5) looking at the origin (45 degrees,
// clipping from 1 to 20) and a view of an empty partition.
class BasicViewTest : public ::testing::Test {
 protected:
  // The order matters at the end: setup(0) is refused while channel 0 has no render context, so
  // the contexts and the camera go in first. Clearing the error state keeps an earlier test's
  // failure text out of this one.
  void SetUp() override {
    GxErrorState::clearError();
    rc = rendertest::makeContext(64, 64);
    ASSERT_TRUE(rc);
    camera = new GxPerspectivePinholeCamera();
    GxViewpoint* vp = nullptr;
    ASSERT_TRUE(camera->getViewpoint(vp));
    // The eye looks down -z, so the near plane lies at z = 5 - 1 = 4 and the far plane at z = 5 -
    // 20 = -15. At the origin the view reaches 5 * tan(22.5 degrees), about 2.07, to each side;
    // the tests place their shapes by these numbers.
    ASSERT_TRUE(vp->setLookFrom({0, 0, 5}) && vp->setLookAt({0, 0, 0}) && vp->setUpVec({0, 1, 0}));
    ASSERT_TRUE(camera->setPerspectiveProjection(0, 45.0f, 1.0f) && camera->setClipPlanes(1, 20));
    partition = new GxPartition();
    modelContext = new GxModelContext();
    view = new GxBasicView();
    ASSERT_TRUE(view->setModelContext(modelContext.get()));
    ASSERT_TRUE(view->setRenderContext(0, rc.get(), 0xFFFFFFFF));
    ASSERT_TRUE(view->setCamera(camera.get()));
    ASSERT_TRUE(modelContext->setModel(partition.get()));
    ASSERT_TRUE(view->setup(0));
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when rc may still be null.
    if (rc) {
      EXPECT_TRUE(rc->release());
    }
  }
  // The shapes of the last redraw's render list with their state indices.
  std::vector<std::pair<GxShape*, unsigned>> listed() {
    Gx::SharedPtr<GxRenderList> list;
    EXPECT_TRUE(view->getChannelRenderList(0, list));
    std::vector<std::pair<GxShape*, unsigned>> v;
    // A null list gives an empty vector, so a failed fetch shows up as a mismatch in the caller
    // instead of a crash.
    for (unsigned i = 0; list && i < list->length(); ++i)
      v.emplace_back(list->entry(i).shape(), list->entry(i).stateIndex());
    return v;
  }
  // The agents of the visibility simplifier's view.
  void visibilityAgents(GxRangeLODAgent* lod) {
    GxStrategy* s = view->strategy();
    // A failing ASSERT leaves only this helper, not the test that called it; the test then runs on
    // with an incomplete set of agents.
    ASSERT_TRUE(s->prepare());
    ASSERT_TRUE(s->addAgent(new GxViewFrustumCullAgent(), true));
    ASSERT_TRUE(s->addAgent(new GxRenderListAgent(), true));
    // The caller passes this agent in and keeps its own pointer, so that it can change the quality
    // factor between redraws.
    ASSERT_TRUE(s->addAgent(lod, true));
    ASSERT_TRUE(s->setTravMask(0));
  }
  static GxXform* translate(double x, double y, double z) {
    return new GxXform(GxMatrix4d::translation(x, y, z));
  }

  // Members are destroyed in reverse order, so the view's pointer goes first and the render
  // context's last.
  Gx::SharedPtr<GxOGLRenderContext> rc;
  Gx::SharedPtr<GxPerspectivePinholeCamera> camera;
  Gx::SharedPtr<GxPartition> partition;
  Gx::SharedPtr<GxModelContext> modelContext;
  Gx::SharedPtr<GxBasicView> view;
};

TEST_F(BasicViewTest, ColourIdRenderingReadsBackExactlyTheShapesColours) {
  // Atom 10 painted on the vertices of a copy, atom 266 (red 10, green 1)
  // given to an unpainted shape by an overriding material on an instance.
  auto painted = rendertest::square(-1.5f, -1.5f, -0.2f, -0.2f, 0.0f, idColor(10));
  GxTopoMesh* pTM = nullptr;
  ASSERT_TRUE(painted->getTopoMesh(pTM));
  pTM->vtxRecPool()->setFlags(0x2);
  auto plain = rendertest::square(0.2f, 0.2f, 1.5f, 1.5f, 0.0f);
  Gx::SharedPtr<GxInstance> inst(new GxInstance(plain.get()));
  // An instance without the partition check is not culled, so the pixel count below depends on the
  // drawing alone.
  inst->setPartitionCheck(false);
  GxMaterial* mat = new GxMaterial();
  const std::vector<float> c266 = idColor(266);
  // Diffuse and ambient get the same ID colour, so it doesn't matter which of the two the renderer
  // takes for unlit drawing.
  mat->setDiffuseColor(c266[0], c266[1], c266[2], 1.0f);
  mat->setAmbientColor(c266[0], c266[1], c266[2], 1.0f);
  mat->setOverrideVertexColors(true);
  inst->appendAttribute(mat);
  ASSERT_TRUE(partition->addChild(painted.get()) && partition->addChild(inst.get()));
  GxDrawStyle* unlit = new GxDrawStyle();
  // Shading would scale the colours and the pixels would no longer hold the exact ID bytes. Set on
  // the partition, the style reaches both squares.
  unlit->setLightingEnable(false);
  partition->appendAttribute(unlit);
  ASSERT_TRUE(modelContext->setModel(partition.get()));
  // The background is counted as ID 0 below, so it has to be one flat black; a ramp would leave
  // pixels that match none of the three counts.
  ASSERT_TRUE(rc->setBackgroundRampEnable(false) && rc->setBackgroundColor(0, 0, 0, 1));

  // Both options run on the same view, so the second pass also covers switching an already drawn
  // view.
  for (unsigned opt : {0u, 2u}) {
    SCOPED_TRACE(opt);
    ASSERT_TRUE(view->setRenderOpt(opt, 0));
    ASSERT_TRUE(view->redraw()) << GxErrorState::describe();
    const rendertest::Image first = rendertest::readColors(*rc);
    const int cA = first.count(idBytes(10)), cB = first.count(idBytes(266));
    // Each square is 1.3 units wide, and 64 pixels cover about 4.14 units at its depth: roughly 20
    // x 20 = 400 pixels. Half of that leaves room for rasterization differences.
    EXPECT_GT(cA, 200);
    EXPECT_GT(cB, 200);
    // Nothing in between: every pixel is one of the colours or the background.
    EXPECT_EQ(cA + cB + first.count(idBytes(0)), 64 * 64);
    // Drawn again (replayed from display lists with option 2): the same.
    ASSERT_TRUE(view->redraw()) << GxErrorState::describe();
    // Compares the whole image, so a shape that moved but kept its pixel count would also be
    // noticed.
    EXPECT_EQ(rendertest::readColors(*rc).v, first.v);
  }
}

TEST_F(BasicViewTest, RenderListHoldsShapesInTraversalOrderWithTheirPathStates) {
  auto a = rendertest::square(0, 0, 0.5f, 0.5f, 0);
  auto b = rendertest::square(0, 0, 0.5f, 0.5f, 0);
  auto c = rendertest::square(0, 0, 0.5f, 0.5f, 0);
  // The transform sits on the shape itself, while those of b sit on the instances above it; both
  // have to end up in the path state.
  a->appendAttribute(translate(-1, 0, 0));
  Gx::SharedPtr<GxGroup> g(new GxGroup());
  GxMaterial* mat = new GxMaterial();
  mat->setDiffuseColor(0.5f, 0.25f, 1.0f);
  g->appendAttribute(mat);
  Gx::SharedPtr<GxInstance> i1(new GxInstance(b.get())), i2(new GxInstance(b.get()));
  i1->appendAttribute(translate(0, 1, 0));
  i2->appendAttribute(translate(0, -1, 0));
  ASSERT_TRUE(g->addChild(i1.get()) && g->addChild(i2.get()));
  // The order of the children is the order expected in the list: a, then b through i1 and i2, then
  // c.
  ASSERT_TRUE(partition->addChild(a.get()) && partition->addChild(g.get()) &&
              partition->addChild(c.get()));

  ASSERT_TRUE(view->redraw()) << GxErrorState::describe();
  using E = std::pair<GxShape*, unsigned>;
  // State indices count per shape, not per list: b is reached by two paths and gets 0 and 1, while
  // a and c each have only 0.
  EXPECT_EQ(listed(), (std::vector<E>{{a.get(), 0}, {b.get(), 0}, {b.get(), 1}, {c.get(), 0}}));
  Gx::SharedPtr<GxRenderList> list;
  ASSERT_TRUE(view->getChannelRenderList(0, list));
  EXPECT_TRUE(list->prepare());
  // Each entry's state is the one recorded on its shape under its index.
  for (unsigned i = 0; i < list->length(); ++i) {
    GxState* recorded = nullptr;
    ASSERT_TRUE(list->entry(i).shape()->getState(list->entry(i).stateIndex(), recorded));
    EXPECT_EQ(recorded, list->entry(i).state());
  }
  auto translationOf = [](const GxState* s) {
    return GxTraversal::transformOf(*s).translationPart();
  };
  // Exact comparison works because each path holds at most one translation, by whole numbers.
  EXPECT_EQ(translationOf(list->entry(0).state()), (GxFixedVec<double, 3>{-1, 0, 0}));
  EXPECT_EQ(translationOf(list->entry(1).state()), (GxFixedVec<double, 3>{0, 1, 0}));
  EXPECT_EQ(translationOf(list->entry(2).state()), (GxFixedVec<double, 3>{0, -1, 0}));
  // c follows a and g but has no transform on its own path, so nothing may leak from its earlier
  // siblings.
  EXPECT_TRUE(GxTraversal::transformOf(*list->entry(3).state()).isIdentity());
  EXPECT_EQ(list->entry(1).state()->get(GxState::_matPos), mat);
  // The material belongs to g, and a lies outside it.
  EXPECT_EQ(list->entry(0).state()->get(GxState::_matPos), nullptr);
  EXPECT_EQ(list->entry(4).shape(), nullptr);  // beyond the end

  // A second redraw records the states afresh and makes a new list; the
  // list handed out keeps its entries.
  ASSERT_TRUE(view->redraw());
  // Still 2, one per path; states added to the old ones would give 4.
  EXPECT_EQ(b->numStates(), 2u);
  EXPECT_EQ(list->length(), 4u);
  Gx::SharedPtr<GxRenderList> next;
  ASSERT_TRUE(view->getChannelRenderList(0, next));
  EXPECT_NE(next.get(), list.get());
}

TEST_F(BasicViewTest, FrustumCullingDropsShapesTheCameraCannotSee) {
  struct Case {
    const char* name;
    float x, y, z;
    bool bUnchecked;  // below an instance without partition check
    bool bListed;
  };
  // With the planes at z = 4 and z = -15, a square at 4.5 lies before the near plane and one at
  // -30 past the far plane. At z = 0 the view ends near x = 2.07, far short of 10. The last case
  // repeats the position behind the camera, so only the flag can explain its being listed.
  const Case cases[] = {
      {"in front", 0, 0, 0, false, true},
      {"behind the camera", 0, 0, 8, false, false},
      {"between the eye and the near plane", 0, 0, 4.5f, false, false},
      {"beyond the far plane", 0, 0, -30, false, false},
      {"off to the side", 10, 0, 0, false, false},
      {"behind, but not checked", 0, 0, 8, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view is shared by all cases, so the previous case's square has to go first.
    ASSERT_TRUE(partition->removeAllChildren());
    auto sq = rendertest::square(c.x - 0.2f, c.y - 0.2f, c.x + 0.2f, c.y + 0.2f, c.z);
    Gx::SharedPtr<GxInstance> inst(new GxInstance(sq.get()));
    inst->setPartitionCheck(!c.bUnchecked);
    ASSERT_TRUE(partition->addChild(inst.get()));
    ASSERT_TRUE(view->redraw()) << GxErrorState::describe();
    EXPECT_EQ(listed().size(), c.bListed ? 1u : 0u);
  }
  // A box through the eye lies on both sides of every plane: kept.
  ASSERT_TRUE(partition->removeAllChildren());
  Gx::SharedPtr<GxBoxShape> box(new GxBoxShape({0, 0, 4.5f}, {1, 1, 11}));
  ASSERT_TRUE(partition->addChild(box.get()));
  ASSERT_TRUE(view->redraw());
  EXPECT_EQ(listed().size(), 1u);
}

TEST_F(BasicViewTest, StrategyChoosesLevelsOfDetailAndFollowsTheMask) {
  // Both levels have the same geometry; only the pointer in the list tells which was chosen.
  auto fine = rendertest::square(-0.5f, -0.5f, 0.5f, 0.5f, 0);
  auto coarse = rendertest::square(-0.5f, -0.5f, 0.5f, 0.5f, 0);
  auto masked = rendertest::square(1, 1, 1.5f, 1.5f, 0);
  masked->setTravMask(0x4);
  Gx::SharedPtr<GxLOD> lod(new GxLOD());
  // Children run from finest to coarsest, so the first one is the level expected at quality 0.
  ASSERT_TRUE(lod->addChild(fine.get()) && lod->addChild(coarse.get()));
  ASSERT_TRUE(partition->addChild(lod.get()) && partition->addChild(masked.get()));
  Gx::SharedPtr<GxRangeLODAgent> lodAgent(new GxRangeLODAgent());
  visibilityAgents(lodAgent.get());
  using E = std::pair<GxShape*, unsigned>;

  // Quality 0: always the finest level; mask 0: every node.
  ASSERT_TRUE(lodAgent->setLodQualityFactor(0.0f));
  ASSERT_TRUE(view->redraw()) << GxErrorState::describe();
  EXPECT_EQ(listed(), (std::vector<E>{{fine.get(), 0}, {masked.get(), 0}}));
  // A small object at a high quality factor: the coarsest level.
  ASSERT_TRUE(lodAgent->setLodQualityFactor(100.0f));
  // 0x1 & 0x4 is 0, so the masked square drops out, whereas under mask 0 it was listed.
  ASSERT_TRUE(view->strategy()->setTravMask(0x1));
  ASSERT_TRUE(view->redraw());
  EXPECT_EQ(listed(), (std::vector<E>{{coarse.get(), 0}}));
  EXPECT_FALSE(lodAgent->setLodQualityFactor(-1.0f));
  // The refused negative factor leaves the earlier value in place.
  EXPECT_EQ(lodAgent->lodQualityFactor(), 100.0f);
}

TEST_F(BasicViewTest, RefusesWhatItCannotDraw) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Where a call chains
    // two steps with &&, either could return false; the expected text shows that the second one
    // refused.
    bool (*call)(GxBasicView&);
    const char* text;
  };
  const Case cases[] = {
      {"unknown render option", [](GxBasicView& v) { return v.setRenderOpt(1, 0); },
       "Unknown render option"},
      {"channel 1", [](GxBasicView& v) { return v.setRenderOpt(0, 1); }, "iChannel == 0"},
      {"no camera", [](GxBasicView& v) { return v.setCamera(nullptr) && v.redraw(); },
       "camera() != 0"},
      {"no model context", [](GxBasicView& v) { return v.setModelContext(nullptr) && v.redraw(); },
       "modelContext() != 0"},
      {"no render context",
       [](GxBasicView& v) { return v.setRenderContext(0, nullptr, 0) && v.setup(0); },
       "renderContext(iChannel) != 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on a copy, so a camera or context taken away is back for the next case.
    Gx::SharedPtr<GxBasicView> v(new GxBasicView(*view));
    GxErrorState::clearError();
    EXPECT_FALSE(c.call(*v));
    EXPECT_EQ(GxErrorState::lastError().text, c.text);
  }
  Gx::SharedPtr<GxRenderList> list;
  EXPECT_FALSE(view->getChannelRenderList(1, list));
  // Read from the fixture's own view, which none of the cases touched.
  EXPECT_EQ(view->renderOpt(0), GxView::defaultRenderOpt());
}

}  // namespace
