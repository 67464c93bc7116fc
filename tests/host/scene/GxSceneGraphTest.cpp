#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/core/GxErrorState.h"
#include "host/scene/GxBasePtrPropAtom.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxInstance.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxState.h"
#include "host/scene/GxStringPropAtom.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/GxXform.h"

namespace {

Gx::SharedPtr<GxXform> xform(const GxSquareMatrix<double, 4>& M) {
  return Gx::SharedPtr<GxXform>(new GxXform(M));
}

}  // namespace

TEST(GxGroup, ChildOperationsKeepParentsInStep) {
  Gx::SharedPtr<GxGroup> g(new GxGroup()), a(new GxGroup()), b(new GxGroup()), c(new GxGroup());
  ASSERT_TRUE(g->addChild(a.get()));
  ASSERT_TRUE(g->addChild(b.get()));
  ASSERT_TRUE(g->addChild(0, c.get()));  // in front
  EXPECT_EQ(g->indexOfChild(c.get()), 0u);
  EXPECT_EQ(g->indexOfChild(a.get()), 1u);
  EXPECT_EQ(g->indexOfChild(g.get()), std::numeric_limits<unsigned>::max());
  EXPECT_EQ(g->indexOfChild(nullptr), std::numeric_limits<unsigned>::max());
  // A node held twice lists the parent twice.
  ASSERT_TRUE(g->addChild(a.get()));
  EXPECT_EQ(a->numParents(), 2u);
  ASSERT_TRUE(g->replaceChild(a.get(), b.get()));  // the first occurrence only
  EXPECT_EQ(g->child(1), b.get());
  EXPECT_EQ(a->numParents(), 1u);
  EXPECT_EQ(b->numParents(), 2u);
  ASSERT_TRUE(g->removeChild(3));
  EXPECT_EQ(a->numParents(), 0u);
  EXPECT_EQ(g->numChildren(), 3u);
  // Refused: null children, unknown children, out-of-range positions, cycles.
  EXPECT_FALSE(g->addChild(nullptr));
  EXPECT_FALSE(g->removeChild(a.get()));
  EXPECT_FALSE(g->replaceChild(7, a.get()));
  EXPECT_FALSE(g->removeChild(-1));
  ASSERT_TRUE(c->addChild(a.get()));
  EXPECT_FALSE(a->addChild(g.get()));
  EXPECT_FALSE(a->addChild(a.get()));
  Gx::SharedPtr<GxInstance> inst(new GxInstance(g.get()));
  EXPECT_FALSE(a->addChild(inst.get()));  // the instance lies above a
  EXPECT_EQ(g->numChildren(), 3u);
}

TEST(GxGroup, SharedSubgraphsLiveAsLongAsAParentHoldsThem) {
  Gx::SharedPtr<GxTriStripSet> shape(new GxTriStripSet());
  GxTriStripSet* raw = shape.get();
  GxTopoMesh* mesh = nullptr;
  raw->getTopoMesh(mesh);
  Gx::SharedPtr<GxTopoMesh> holdMesh(mesh);
  {
    Gx::SharedPtr<GxGroup> left(new GxGroup()), right(new GxGroup());
    ASSERT_TRUE(left->addChild(raw));
    ASSERT_TRUE(right->addChild(raw));
    Gx::SharedPtr<GxInstance> inst(new GxInstance(raw));
    EXPECT_EQ(raw->refCount(), 4);
    EXPECT_EQ(raw->numParents(), 3u);
    EXPECT_EQ(raw->parent(2), inst.get());
    shape.release();
    left.release();
    EXPECT_EQ(raw->refCount(), 2);
    ASSERT_EQ(raw->numParents(), 2u);
    EXPECT_EQ(raw->parent(0), right.get());
    EXPECT_EQ(mesh->refCount(), 2);
  }
  // The last parent is gone: the shape went with it and released its mesh.
  EXPECT_EQ(mesh->refCount(), 1);
}

TEST(GxNode, PropertiesAreKeyedByText) {
  Gx::SharedPtr<GxGroup> n(new GxGroup());
  Gx::SharedPtr<GxStringPropAtom> key(new GxStringPropAtom("GX_ORIG")),
      sameText(new GxStringPropAtom("GX_ORIG"));
  Gx::SharedPtr<GxGroup> target(new GxGroup());
  Gx::SharedPtr<GxBasePtrPropAtom> link(new GxBasePtrPropAtom(target.get()));
  GxPropAtom* value = nullptr;
  ASSERT_TRUE(n->getProperty(key.get(), value));
  EXPECT_EQ(value, nullptr);  // not set: no value, no failure
  ASSERT_TRUE(n->setProperty(key.get(), link.get(), true));
  ASSERT_TRUE(n->getProperty(sameText.get(), value));
  ASSERT_NE(value, nullptr);
  ASSERT_TRUE(value->isA(GxBasePtrPropAtom::classTypeID()));
  EXPECT_EQ(static_cast<GxBasePtrPropAtom*>(value)->value(), target.get());
  EXPECT_EQ(target->refCount(), 2);  // the link holds its target
  EXPECT_FALSE(n->setProperty(sameText.get(), link.get(), false));
  link.release();
  EXPECT_EQ(target->refCount(), 2);
  ASSERT_TRUE(n->removeProperty(sameText.get()));
  EXPECT_EQ(n->numProperties(), 0u);
  EXPECT_EQ(target->refCount(), 1);
  EXPECT_FALSE(n->getProperty(nullptr, value));
}

TEST(GxNode, TransformsComposeAlongTheGraph) {
  // A box of size 2 around the origin under a group that scales by 3 and a
  // child xform that moves by (1, 0, 0): the later attribute acts first.
  Gx::SharedPtr<GxGroup> root(new GxGroup());
  Gx::SharedPtr<GxBoxShape> box(new GxBoxShape({0, 0, 0}, {2, 2, 2}));
  ASSERT_TRUE(root->appendAttribute(xform(GxSquareMatrix<double, 4>::translation(10, 0, 0)).get()));
  ASSERT_TRUE(root->appendAttribute(xform(GxSquareMatrix<double, 4>::scaling(3, 3, 3)).get()));
  ASSERT_TRUE(box->appendAttribute(xform(GxSquareMatrix<double, 4>::translation(1, 0, 0)).get()));
  ASSERT_TRUE(root->addChild(box.get()));
  GxBox3<float> bb;
  ASSERT_TRUE(root->bBox(bb, 1));
  // x: ((-1..1) + 1) * 3 + 10 = 10..16; y, z: -3..3.
  EXPECT_FLOAT_EQ(bb.min[0], 10.0f);
  EXPECT_FLOAT_EQ(bb.max[0], 16.0f);
  EXPECT_FLOAT_EQ(bb.min[1], -3.0f);
  EXPECT_FLOAT_EQ(bb.max[2], 3.0f);
  EXPECT_NEAR(root->area(), 6 * 36.0f, 1e-3);
  GxInt64 nv = 0, np = 0;
  ASSERT_TRUE(root->numVertices(nv, np));
  EXPECT_EQ(nv, 36);
  EXPECT_EQ(np, 12);
  EXPECT_EQ(root->numPolygons(), 12);
  // A group without shapes has an invalid (empty, not indeterminate) box.
  Gx::SharedPtr<GxGroup> empty(new GxGroup());
  ASSERT_TRUE(empty->bBox(bb));
  EXPECT_FALSE(bb.isValid());
  EXPECT_FALSE(bb.isIndeterminate());
  // NaN matrices are refused.
  GxSquareMatrix<double, 4> bad;
  bad.m[0][0] = std::nan("");
  Gx::SharedPtr<GxXform> x(new GxXform());
  EXPECT_FALSE(x->setMatrix(bad));
  EXPECT_TRUE(x->isIdentity());
}

TEST(GxState, AccumulatesTransformsAndMaterials) {
  Gx::SharedPtr<GxGroup> top(new GxGroup()), mid(new GxGroup());
  Gx::SharedPtr<GxMaterial> red(new GxMaterial()), seeThrough(new GxMaterial());
  red->setDiffuseColor(1, 0, 0, 1);
  red->setAmbientColor(0.5f, 0, 0, 1);
  // Only the diffuse colour (with alpha 0.5) is enabled: ambient comes from
  // above.
  seeThrough->setDiffuseColor(0, 0, 1, 0.5f);
  top->appendAttribute(red.get());
  top->appendAttribute(xform(GxSquareMatrix<double, 4>::translation(0, 5, 0)).get());
  mid->appendAttribute(seeThrough.get());
  mid->appendAttribute(xform(GxSquareMatrix<double, 4>::scaling(2, 2, 2)).get());
  Gx::SharedPtr<GxState> s(new GxState());
  ASSERT_TRUE(s->accumulate(*top));
  EXPECT_EQ(s->get(GxState::_matPos), red.get());
  ASSERT_TRUE(s->accumulate(*mid));
  auto* m = static_cast<GxMaterial*>(s->get(GxState::_matPos));
  ASSERT_TRUE(m && m->isA(GxMaterial::classTypeID()));
  EXPECT_TRUE(m->isMixedAccum() && m->isDynamicAccum());
  EXPECT_EQ(m->alpha(), 0.5f);
  EXPECT_EQ(m->ambientColor()[0], 0.5f);
  // A later change of a source shows after _accumDynState.
  red->setAmbientColor(0.25f, 0, 0, 1);
  ASSERT_TRUE(m->_accumDynState());
  EXPECT_EQ(m->ambientColor()[0], 0.25f);
  auto* x = static_cast<GxXform*>(s->get(GxState::_xformPos));
  ASSERT_TRUE(x && x->isA(GxXform::classTypeID()));
  // Scale first, then move: (1, 1, 1) -> (2, 7, 2).
  GxFixedVec<double, 3> p = x->matrix().multVecLeft({1, 1, 1});
  EXPECT_DOUBLE_EQ(p[0], 2.0);
  EXPECT_DOUBLE_EQ(p[1], 7.0);
  // States recorded on a node are found again by their index.
  ASSERT_TRUE(mid->setState(2, s.get()));
  GxState* got = nullptr;
  ASSERT_TRUE(mid->getState(2, got));
  EXPECT_EQ(got, s.get());
  EXPECT_FALSE(mid->getState(1, got));
  EXPECT_EQ(got, nullptr);
}
