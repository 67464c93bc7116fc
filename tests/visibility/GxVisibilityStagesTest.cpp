// The stages one by one: the colouring of a seed view's render list (atom
// numbers, colours, windings, instances, transparency, the shape callback),
// the colour histogram, and the rebuild from given counts (surviving pieces
// with all their vertex data, empty results, face groups of point sets).
#include <gtest/gtest.h>

#include <vector>

#include "VisTestSupport.h"
#include "host/render/GxBasicView.h"
#include "host/render/GxModelContext.h"
#include "host/render/GxPartition.h"
#include "host/render/GxRenderList.h"
#include "host/scene/GxInstance.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxSceneCopy.h"
#include "host/scene/GxXform.h"
#include "host/scene/mesh/GxVertexRecordPool.h"

namespace {

using vistest::Strip;
using vistest::V3;
using VS = GxVisibilitySimplifier;

// The first `n` vertex colours of a painted shape as atom numbers.
std::vector<unsigned> atomNumbers(GxNode* shape) {
  GxTopoMesh* tm = nullptr;
  static_cast<GxShape*>(shape)->getTopoMesh(tm);
  std::vector<unsigned> out;
  if (!tm) return out;
  const GxVertexRecordPool* pool = tm->vtxRecPool();
  const int* idx = tm->vtxIndices();
  for (int i = 0; i < tm->numVtxIndices(); ++i) {
    const float* c = pool->vtxColors() + 3 * idx[i];
    out.push_back(unsigned(std::lround(c[0] * 255)) | unsigned(std::lround(c[1] * 255)) << 8 |
                  unsigned(std::lround(c[2] * 255)) << 16);
  }
  return out;
}

// The coordinates of a mesh's vertices in index order.
std::vector<float> indexedCoords(GxNode* shape) {
  GxTopoMesh* tm = nullptr;
  static_cast<GxShape*>(shape)->getTopoMesh(tm);
  std::vector<float> out;
  for (int i = 0; tm && i < tm->numVtxIndices(); ++i) {
    const float* p = tm->vtxRecPool()->vtxCoords() + 3 * tm->vtxIndices()[i];
    out.insert(out.end(), p, p + 3);
  }
  return out;
}

class VisibilityStagesTest : public vistest::VisibilityFixture {
 protected:
  // The working copy of `model`, its seed view's render list handed to the
  // simplifier, and the colouring of it.
  bool paint(GxNode& model, VS::CullMode mode) {
    simp->setCullMode(mode);
    GxBox3<float> b;
    EXPECT_TRUE(model.bBox(b));
    seedAround(GxSphere3<float>::aroundBox(b));
    copy = static_cast<GxNode*>(model.type().createInstance());
    unsigned flags = GX_CLONELG_SHARE_MESHES;
    EXPECT_TRUE(cloneLG(model, flags, 0, -1, copy.get(), true, nullptr));
    Gx::SharedPtr<GxPartition> partition(new GxPartition());
    Gx::SharedPtr<GxModelContext> mc(new GxModelContext());
    view = new GxBasicView(mc.get());
    partition->addChild(copy.get());
    mc->setModel(partition.get());
    view->setRenderContext(0, rc.get(), 0xFFFFFFFF);
    view->setCamera(simp->seedCamera());
    view->setup(0);
    EXPECT_TRUE(view->redraw()) << GxErrorState::describe();
    EXPECT_TRUE(view->getChannelRenderList(0, simp->_renderListRef()));
    group = new GxGroup();
    const bool ok = simp->_colorize(group.get(), atomCount, clones);
    EXPECT_TRUE(ok) << GxErrorState::describe();
    return ok;
  }
  void TearDown() override {
    VS::_dropRunLinks(group.get(), &clones, copy.get());
    simp->_renderListRef().release();
    VisibilityFixture::TearDown();
  }

  Gx::SharedPtr<GxNode> copy;
  Gx::SharedPtr<GxBasicView> view;
  Gx::SharedPtr<GxGroup> group;
  Gx::SharedPtrVec<GxShape> clones;
  int atomCount = 0;
};

// Two opaque shapes of 3 and 2 triangles, one strip each.
Gx::SharedPtr<GxGroup> twoStrips() {
  Gx::SharedPtr<GxGroup> g(new GxGroup());
  g->addChild(
      vistest::strips({{Strip{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}}}}).get());
  g->addChild(vistest::strips({{Strip{{2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {3, 1, 0}}}}).get());
  return g;
}

TEST_F(VisibilityStagesTest, AtomNumbersAndColoursInEveryMode) {
  auto model = twoStrips();
  struct Case {
    VS::CullMode mode;
    int atomCount;
    std::vector<unsigned> first, second;  // per drawn vertex
  };
  const Case cases[] = {
      {VS::CULL_ATOM, 15, {10, 10, 10, 11, 11, 11, 12, 12, 12}, {13, 13, 13, 14, 14, 14}},
      {VS::CULL_PRIMITIVE, 12, {10, 10, 10, 10, 10}, {11, 11, 11, 11}},
      {VS::CULL_FACE_GROUP, 12, {10, 10, 10, 10, 10}, {11, 11, 11, 11}},
      {VS::CULL_SHAPE, 12, {10, 10, 10, 10, 10}, {11, 11, 11, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    ASSERT_TRUE(paint(*model, c.mode));
    EXPECT_EQ(atomCount, c.atomCount);
    ASSERT_EQ(group->numChildren(), 2u);
    EXPECT_EQ(atomNumbers(group->child(0)), c.first);
    EXPECT_EQ(atomNumbers(group->child(1)), c.second);
    // Painted shapes carry coordinates and three-float colours, and are
    // marked as colour identifiers.
    GxTopoMesh* tm = nullptr;
    static_cast<GxShape*>(group->child(0))->getTopoMesh(tm);
    EXPECT_EQ(tm->vtxRecPool()->bindings(), GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXCOLOR3);
    EXPECT_TRUE(tm->vtxRecPool()->flags() & 0x2);
    VS::_dropRunLinks(group.get(), &clones, copy.get());
  }
  // Atom 12 is red 12/255; colour numbers above 255 carry into green.
  ASSERT_TRUE(paint(*model, VS::CULL_ATOM));
  GxTopoMesh* tm = nullptr;
  static_cast<GxShape*>(group->child(0))->getTopoMesh(tm);
  const float* c = tm->vtxRecPool()->vtxColors() + 3 * tm->vtxIndices()[6];
  EXPECT_FLOAT_EQ(c[0], 12.0f / 255.0f);
  EXPECT_FLOAT_EQ(c[1], 0.0f);
  EXPECT_FLOAT_EQ(c[2], 0.0f);
}

TEST_F(VisibilityStagesTest, TrianglesOfAStripKeepTheirWinding) {
  Gx::SharedPtr<GxGroup> model(new GxGroup());
  model->addChild(
      vistest::strips({{Strip{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}}}}).get());
  ASSERT_TRUE(paint(*model, VS::CULL_ATOM));
  // (0,1,2), (2,1,3), (2,3,4).
  EXPECT_EQ(indexedCoords(group->child(0)),
            (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0,
                                0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0}));
}

TEST_F(VisibilityStagesTest, InstancesTransparencyAndTheShapeCallback) {
  Gx::SharedPtr<GxGroup> model(new GxGroup());
  auto shared = vistest::strips({{Strip{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}});
  for (double dx : {0.0, 2.0}) {
    Gx::SharedPtr<GxGroup> g(new GxGroup());
    Gx::SharedPtr<GxXform> xf(new GxXform(GxSquareMatrix<double, 4>::translation(dx, 0.5, 0)));
    g->appendAttribute(xf.get());
    g->addChild(shared.get());
    model->addChild(g.get());
  }
  auto glass = vistest::strips({{Strip{{0, 3, 0}, {1, 3, 0}, {0, 4, 0}}}});
  Gx::SharedPtr<GxMaterial> mat(new GxMaterial());
  mat->setDiffuseColor(1, 1, 1, 0.5f);
  glass->appendAttribute(mat.get());
  model->addChild(glass.get());
  auto refused = vistest::points({{{3, 3, 0}}});
  model->addChild(refused.get());
  simp->setShapeCB([](GxSimplifier*, GxShape* s, void*, GxTriIter*&,
                      GxNode*&) { return !s->isA(GxPointSet::classTypeID()); },
                   nullptr);

  ASSERT_TRUE(paint(*model, VS::CULL_ATOM));
  // The shared shape is painted once (2 atoms); the colour group holds one
  // instance per path, each with its own transform.
  EXPECT_EQ(atomCount, 12);
  ASSERT_EQ(group->numChildren(), 2u);
  GxNode* painted = nullptr;
  for (unsigned i = 0; i < 2; ++i) {
    GxNode* c = group->child(i);
    ASSERT_TRUE(c->isA(GxInstance::classTypeID()));
    ASSERT_EQ(c->numAttributes(), 1u);
    ASSERT_TRUE(c->attribute(0)->isA(GxXform::classTypeID()));
    EXPECT_DOUBLE_EQ(static_cast<GxXform*>(c->attribute(0))->matrix().m[3][0], 2.0 * i);
    GxNode* p = static_cast<GxInstance*>(c)->instancedNode();
    if (painted) {
      EXPECT_EQ(p, painted);
    }
    painted = p;
  }
  EXPECT_EQ(painted->numAttributes(), 0u);  // its transform moved to the first instance
  // The transparent shape is set aside whole and takes no atom.
  ASSERT_EQ(clones.length(), 1u);
  EXPECT_EQ(vistest::worldTriangles(clones[0].get()), vistest::worldTriangles(glass.get()));
}

TEST_F(VisibilityStagesTest, EmptyFaceGroupOfAPointSetTakesNoNumber) {
  Gx::SharedPtr<GxGroup> model(new GxGroup());
  model->addChild(vistest::points({{{0, 0, 0}, {1, 0, 0}}, {}, {{0, 1, 0}}}).get());
  ASSERT_TRUE(paint(*model, VS::CULL_FACE_GROUP));
  EXPECT_EQ(atomCount, 12);
  EXPECT_EQ(atomNumbers(group->child(0)), (std::vector<unsigned>{10, 10, 11}));
}

TEST_F(VisibilityStagesTest, HistogramCountsNamedColoursOnly) {
  GxVec<int> h;
  ASSERT_TRUE(h.setLength(300, 0));
  const unsigned char img[] = {10, 0, 0, 255, 9,  0, 0, 255, 0,  0, 0, 255, 10,  1,   0,   255,
                               10, 0, 0, 0,   53, 1, 0, 255, 54, 1, 0, 255, 255, 255, 255, 255};
  EXPECT_TRUE(simp->_histogramColors(img, int(sizeof img), h));
  EXPECT_EQ(h[0], 2);    // (10, 0, 0), the alpha byte ignored
  EXPECT_EQ(h[256], 1);  // 266 = 10 + 256
  EXPECT_EQ(h[299], 1);  // 309, the last counter
  int total = 0;
  for (int c : h) total += c;
  EXPECT_EQ(total, 4);  // 9, 0, 310 (beyond the counters) and white name nothing
  // Counts add up over images.
  EXPECT_TRUE(simp->_histogramColors(img, 8, h));
  EXPECT_EQ(h[0], 3);
}

TEST_F(VisibilityStagesTest, RebuildKeepsTheSurvivingTriangleWithAllItsData) {
  // A strip of 4 vertices with normals, four-float colours, a texture unit
  // of 2 components and flags.
  const GxUInt64 bind = GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXNORMAL3 | GX_GEOMBIND_VTXCOLOR4 |
                        GX_GEOMBIND_TEXCOORD(1, 2) | GX_GEOMBIND_VTXFLAG;
  Gx::SharedPtr<GxTriStripSet> s(new GxTriStripSet(bind));
  GxTopoMesh* tm = nullptr;
  ASSERT_TRUE(s->getTopoMesh(tm));
  const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const float nrm[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float rgba[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
  const float uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
  const float* tex[8] = {nullptr, uv};
  const bool flags[] = {true, false, true, false};
  const int starts[] = {0, 4};
  ASSERT_TRUE(tm->addPrimitives(0, 1, starts, xyz, nrm, rgba, tex, flags));
  Gx::SharedPtr<GxGroup> model(new GxGroup());
  model->addChild(s.get());

  struct Case {
    int threshold;
    int nTriangles;
  };
  for (const Case& c : {Case{0, 1}, Case{5, 0}}) {
    SCOPED_TRACE(c.threshold);
    ASSERT_TRUE(paint(*model, VS::CULL_ATOM));
    ASSERT_EQ(atomCount, 12);
    simp->setThreshold(c.threshold);
    GxVec<int> hist;
    hist.append(5);
    hist.append(0);
    ASSERT_TRUE(simp->_simplify(hist, group.get())) << GxErrorState::describe();
    GxNode* R = group->child(0);
    ASSERT_TRUE(R && R->isA(GxTriStripSet::classTypeID()));
    GxTopoMesh* rtm = nullptr;
    static_cast<GxShape*>(R)->getTopoMesh(rtm);
    GxUInt64 rb = 0;
    ASSERT_TRUE(rtm->getBindings(rb));
    EXPECT_EQ(rb, bind);
    EXPECT_EQ(rtm->numAtoms(), c.nTriangles);
    if (c.nTriangles == 1) {
      // Vertices 0, 1, 2 with every datum.
      GxVec<int> corners;
      ASSERT_TRUE(rtm->getTriangles(corners));
      ASSERT_EQ(corners.length(), 3u);
      const GxVertexRecordPool* pool = rtm->vtxRecPool();
      for (int k = 0; k < 3; ++k) {
        const int v = corners[k];
        for (int q = 0; q < 3; ++q) EXPECT_EQ(pool->vtxCoords()[3 * v + q], xyz[3 * k + q]);
        for (int q = 0; q < 4; ++q) EXPECT_EQ(pool->vtxColors()[4 * v + q], rgba[4 * k + q]);
        for (int q = 0; q < 2; ++q) EXPECT_EQ(pool->texCoords(1)[2 * v + q], uv[2 * k + q]);
        EXPECT_EQ(pool->vtxNormals()[3 * v + 2], 1.0f);
        EXPECT_EQ(pool->vtxFlags()[v], flags[k]);
      }
    }
    // The assembly puts R in the copy, or drops the shape when R is empty.
    ASSERT_TRUE(simp->_assembleResult(group.get(), clones, copy.get())) << GxErrorState::describe();
    EXPECT_EQ(copy->numChildren(), unsigned(c.nTriangles));
    if (c.nTriangles) {
      EXPECT_EQ(copy->child(0), R);
    }
    VS::_dropRunLinks(group.get(), &clones, copy.get());
  }
}

TEST_F(VisibilityStagesTest, FaceGroupModeCopiesAPointSetWhole) {
  Gx::SharedPtr<GxGroup> model(new GxGroup());
  model->addChild(vistest::points({{{0, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}}).get());
  ASSERT_TRUE(paint(*model, VS::CULL_FACE_GROUP));
  ASSERT_EQ(atomCount, 12);
  GxVec<int> hist;
  hist.append(0);
  hist.append(3);  // only the second face group was seen
  ASSERT_TRUE(simp->_simplify(hist, group.get()));
  GxTopoMesh* rtm = nullptr;
  static_cast<GxShape*>(group->child(0))->getTopoMesh(rtm);
  EXPECT_EQ(rtm->numAtoms(), 3);
  EXPECT_EQ(rtm->numFaceGroups(), 2);
}

}  // namespace
