#include <gtest/gtest.h>

#include <cmath>

#include "host/scene/GxBasePtrPropAtom.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxInstance.h"
#include "host/scene/GxLOD.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxSceneCopy.h"
#include "host/scene/GxSimplifier.h"
#include "host/scene/GxStringPropAtom.h"
#include "host/scene/GxTessellateSphere.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/GxXform.h"

namespace {

class TestSimplifier : public GxSimplifier {
 public:
  bool _apply(const GxNode&, GxNode*& result) override {
    result = nullptr;
    return true;
  }
};

Gx::SharedPtr<GxXform> xform(const GxSquareMatrix<double, 4>& M) {
  return Gx::SharedPtr<GxXform>(new GxXform(M));
}

Gx::SharedPtr<GxTriStripSet> triangleShape() {
  Gx::SharedPtr<GxTriStripSet> s(new GxTriStripSet());
  GxTopoMesh* m = nullptr;
  s->getTopoMesh(m);
  const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int starts[] = {0, 3};
  m->addPrimitives(0, 1, starts, xyz);
  return s;
}

// root (moves by (100,0,0))
//   group a (moves by (0,10,0)) -> shape s (moves by (1,0,0)), polyline p
//   instance i (scales by 2)    -> group a (shared)
//   lod: level 0 box b0, level 1 box b1
struct Scene {
  Gx::SharedPtr<GxGroup> root{new GxGroup()}, a{new GxGroup()};
  Gx::SharedPtr<GxInstance> inst{new GxInstance()};
  Gx::SharedPtr<GxLOD> lod{new GxLOD()};
  Gx::SharedPtr<GxTriStripSet> s = triangleShape();
  Gx::SharedPtr<GxPolylineSet> p{new GxPolylineSet()};
  Gx::SharedPtr<GxBoxShape> b0{new GxBoxShape()}, b1{new GxBoxShape()};
  Scene() {
    root->appendAttribute(xform(GxSquareMatrix<double, 4>::translation(100, 0, 0)).get());
    a->appendAttribute(xform(GxSquareMatrix<double, 4>::translation(0, 10, 0)).get());
    s->appendAttribute(xform(GxSquareMatrix<double, 4>::translation(1, 0, 0)).get());
    inst->appendAttribute(xform(GxSquareMatrix<double, 4>::scaling(2, 2, 2)).get());
    a->addChild(s.get());
    a->addChild(p.get());
    inst->setInstancedNode(a.get());
    lod->addChild(b0.get());
    lod->addChild(b1.get());
    root->addChild(a.get());
    root->addChild(inst.get());
    root->addChild(lod.get());
  }
};

unsigned secondLevel(const GxNode&, void*) { return 1; }
bool noPolylines(GxSimplifier*, GxShape* pShape, void* pData, GxTriIter*&, GxNode*&) {
  ++*static_cast<int*>(pData);
  return !pShape->isA(GxPolylineSet::classTypeID());
}

GxBase* origOf(const GxNode& n) {
  Gx::SharedPtr<GxStringPropAtom> key(new GxStringPropAtom(g_szGxOrigKey));
  GxPropAtom* v = nullptr;
  if (!n.getProperty(key.get(), v) || !v || !v->isA(GxBasePtrPropAtom::classTypeID()))
    return nullptr;
  return static_cast<GxBasePtrPropAtom*>(v)->value();
}

}  // namespace

TEST(GxSimplifierFindShapes, PathsAndAccumulatedTransforms) {
  Scene sc;
  TestSimplifier simp;
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  ASSERT_TRUE(simp.findShapes(sc.root.get(), shapes, paths));
  // s and p twice (directly and through the instance), then LOD level 0.
  ASSERT_EQ(shapes.length(), 5u);
  ASSERT_EQ(paths.length(), 5u);
  EXPECT_EQ(shapes[0].get(), sc.s.get());
  EXPECT_EQ(shapes[2].get(), sc.s.get());
  EXPECT_EQ(shapes[4].get(), sc.b0.get());
  EXPECT_EQ(paths[2].length(), 4u);
  EXPECT_EQ(paths[2].node(1), sc.inst.get());
  EXPECT_EQ(paths[2].tail(), sc.s.get());
  struct Case {
    int path;
    GxFixedVec<double, 3> expect;  // where the shape's origin lands
  } cases[] = {{0, {101, 10, 0}}, {2, {102, 20, 0}}, {4, {100, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GxSquareMatrix<double, 4> M;
    ASSERT_TRUE(paths[c.path].accumulateTransforms(0, 0x7FFFFFFF, M));
    EXPECT_EQ(M.multVecLeft({0, 0, 0}), c.expect);
  }
  // Part of a path: levels 1..2 of path 2 are the instance and a.
  GxSquareMatrix<double, 4> part;
  paths[2].accumulateTransforms(1, 2, part);
  EXPECT_EQ(part.multVecLeft({0, 0, 0}), (GxFixedVec<double, 3>{0, 20, 0}));
  // The callbacks choose the LOD level and drop the polylines.
  int calls = 0;
  simp.setLODSelectCB(&secondLevel, nullptr);
  simp.setShapeCB(&noPolylines, &calls);
  ASSERT_TRUE(simp.findShapes(sc.root.get(), shapes, paths));
  ASSERT_EQ(shapes.length(), 3u);
  EXPECT_EQ(shapes[2].get(), sc.b1.get());
  EXPECT_EQ(calls, 5);
}

TEST(GxSimplifierFindShapes, StaticFormStartsFromAPath) {
  Scene sc;
  GxPath start(sc.root.get());
  ASSERT_TRUE(start.append(sc.inst.get()));
  EXPECT_FALSE(start.append(sc.s.get()));  // not a child of the instance
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  ASSERT_TRUE(GxSimplifier::findShapes(start, nullptr, nullptr, shapes, paths));
  ASSERT_EQ(shapes.length(), 2u);
  EXPECT_EQ(paths[0].node(0), sc.root.get());
  GxSquareMatrix<double, 4> M;
  paths[0].accumulateTransforms(0, 0x7FFFFFFF, M);
  EXPECT_EQ(M.multVecLeft({0, 0, 0}), (GxFixedVec<double, 3>{102, 20, 0}));
  // A shape on its own is found with a path of one node.
  ASSERT_TRUE(GxSimplifier::findShapes(GxPath(sc.s.get()), nullptr, nullptr, shapes, paths));
  ASSERT_EQ(shapes.length(), 1u);
  EXPECT_EQ(paths[0].length(), 1u);
  EXPECT_FALSE(GxSimplifier::findShapes(GxPath(), nullptr, nullptr, shapes, paths));
}

TEST(CloneLG, CopiesTheSceneWithLinksToTheSourceShapes) {
  Scene sc;
  Gx::SharedPtr<GxMaterial> mat(new GxMaterial());
  sc.s->appendAttribute(mat.get());
  Gx::SharedPtr<GxGroup> dst(new GxGroup());
  Gx::SharedPtrVec<GxShape> copied;
  unsigned flags = GX_CLONELG_SHARE_MESHES;
  ASSERT_TRUE(cloneLG(*sc.root, flags, 0, -1, dst.get(), true, &copied));
  EXPECT_EQ(flags, GX_CLONELG_SHARE_MESHES);
  ASSERT_EQ(dst->numChildren(), 3u);
  // Shared subgraph a stays shared: the instance shows the same copy.
  GxNode* a2 = dst->child(0);
  ASSERT_TRUE(dst->child(1)->isA(GxInstance::classTypeID()));
  EXPECT_EQ(static_cast<GxInstance*>(dst->child(1))->instancedNode(), a2);
  EXPECT_NE(a2, sc.a.get());
  // Every copied shape links to its source; meshes are shared as asked.
  ASSERT_EQ(copied.length(), 4u);  // s, p, b0, b1: each copied once
  GxShape* s2 = static_cast<GxShape*>(a2->child(0));
  EXPECT_EQ(origOf(*s2), sc.s.get());
  EXPECT_EQ(origOf(*dst->child(2)->child(1)), sc.b1.get());
  GxTopoMesh *m1 = nullptr, *m2 = nullptr;
  sc.s->getTopoMesh(m1);
  s2->getTopoMesh(m2);
  EXPECT_EQ(m1, m2);
  // Attributes are copies: changing the copy's material leaves the source's.
  ASSERT_EQ(s2->numAttributes(), 2u);
  auto* mat2 = static_cast<GxMaterial*>(s2->attribute(1));
  ASSERT_NE(mat2, mat.get());
  mat2->setOverrideVertexColors(true);
  EXPECT_FALSE(mat->overrideVertexColors());
  // The copy's transforms are those of the source.
  GxBox3<float> bbSrc, bbDst;
  sc.root->bBox(bbSrc);
  dst->bBox(bbDst);
  EXPECT_EQ(bbDst.min,
            (bbSrc.min - GxFixedVec<float, 3>{100, 0, 0}));  // root's own xform is the caller's
}

TEST(CloneLG, MaskLevelAndPolylinesDecideWhatIsCopied) {
  Scene sc;
  sc.inst->setTravMask(0x2);
  Gx::SharedPtr<GxGroup> dst(new GxGroup());
  unsigned flags = 0;  // copy meshes
  ASSERT_TRUE(cloneLG(*sc.root, flags, 0x1, 1, dst.get(), false, nullptr));
  ASSERT_EQ(dst->numChildren(), 2u);  // the instance is masked out
  GxNode* a2 = dst->child(0);
  ASSERT_EQ(a2->numChildren(), 1u);  // no polyline set
  GxTopoMesh *m1 = nullptr, *m2 = nullptr;
  sc.s->getTopoMesh(m1);
  static_cast<GxShape*>(a2->child(0))->getTopoMesh(m2);
  EXPECT_NE(m1, m2);
  EXPECT_NE(m1->vtxRecPool(), m2->vtxRecPool());
  EXPECT_EQ(m2->numAtoms(), 1);
  ASSERT_EQ(dst->child(1)->numChildren(), 1u);  // LOD level 1 only
  EXPECT_EQ(origOf(*dst->child(1)->child(0)), sc.b1.get());
  // A shape copied onto a shape of its type takes its geometry and link.
  Gx::SharedPtr<GxTriStripSet> one(new GxTriStripSet());
  ASSERT_TRUE(cloneLG(*sc.s, flags, 0, -1, one.get(), true, nullptr));
  EXPECT_EQ(origOf(*one), sc.s.get());
  EXPECT_EQ(one->numPolygons(), 1);
  // Another type is refused.
  EXPECT_FALSE(cloneLG(*sc.root, flags, 0, -1, one.get(), true, nullptr));
}

TEST(CopyAttrProps, ReplacesAttributesAndMergesProperties) {
  Gx::SharedPtr<GxGroup> from(new GxGroup()), to(new GxGroup());
  Gx::SharedPtr<GxStringPropAtom> k1(new GxStringPropAtom("a")), k2(new GxStringPropAtom("b"));
  Gx::SharedPtr<GxStringPropAtom> v1(new GxStringPropAtom("from")),
      v2(new GxStringPropAtom("kept"));
  from->appendAttribute(xform(GxSquareMatrix<double, 4>::translation(1, 2, 3)).get());
  from->setProperty(k1.get(), v1.get());
  to->appendAttribute(xform(GxSquareMatrix<double, 4>::scaling(5, 5, 5)).get());
  to->setProperty(k2.get(), v2.get());
  ASSERT_TRUE(copyAttrProps(from.get(), to.get()));
  ASSERT_EQ(to->numAttributes(), 1u);
  EXPECT_NE(to->attribute(0), from->attribute(0));
  EXPECT_EQ(static_cast<GxXform*>(to->attribute(0))->matrix(),
            (GxSquareMatrix<double, 4>::translation(1, 2, 3)));
  EXPECT_EQ(to->numProperties(), 2u);
  GxPropAtom* v = nullptr;
  to->getProperty(k1.get(), v);
  EXPECT_EQ(v, v1.get());
  EXPECT_FALSE(copyAttrProps(nullptr, to.get()));
}

TEST(GxShape, PickFindsTheNearestTriangleWithinTolerance) {
  Gx::SharedPtr<GxBoxShape> box(new GxBoxShape({0, 0, 0}, {2, 2, 2}));
  struct Case {
    GxFixedVec<float, 3> from, dir;
    float tol;
    bool hit;
    float dist;
  } cases[] = {
      {{-5, 0, 0}, {1, 0, 0}, 0.01f, true, 4.0f},       // front face
      {{0, 0, 0}, {0, 0, 2}, 0.01f, true, 0.5f},        // from inside, t in units of dir
      {{-5, 1.005f, 0}, {1, 0, 0}, 0.01f, true, 4.0f},  // just outside an edge, within tolerance
      {{-5, 1.05f, 0}, {1, 0, 0}, 0.01f, false, 0.0f},  // beyond the tolerance
      {{-5, 0, 0}, {-1, 0, 0}, 0.01f, false, 0.0f},     // pointing away
  };
  for (const Case& c : cases) {
    bool hit = false;
    float dist = -1;
    ASSERT_TRUE(box->pick(c.from, c.dir, c.tol, hit, dist));
    EXPECT_EQ(hit, c.hit);
    if (c.hit) {
      EXPECT_NEAR(dist, c.dist, 1e-5);
    }
  }
  bool hit;
  float dist;
  EXPECT_FALSE(box->pick({0, 0, 0}, {0, 0, 0}, 0.01f, hit, dist));
  // Shapes without triangles are never hit; an empty strip set neither.
  Gx::SharedPtr<GxTriStripSet> empty(new GxTriStripSet());
  ASSERT_TRUE(empty->pick({0, 0, 0}, {1, 0, 0}, 0.01f, hit, dist));
  EXPECT_FALSE(hit);
}

TEST(GxVertexShape, ShapesTakeOnlyTheirMeshKindAndReportTheirBinding) {
  Gx::SharedPtr<GxPointSet> points(new GxPointSet(GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXCOLOR3));
  GxUInt64 b = 0;
  ASSERT_TRUE(points->getBindings(b));
  EXPECT_EQ(b, 0x12u);
  Gx::SharedPtr<GxTriStripSet> strips(new GxTriStripSet());
  GxTopoMesh* pointMesh = nullptr;
  points->getTopoMesh(pointMesh);
  EXPECT_FALSE(strips->setTopoMesh(pointMesh));
  EXPECT_TRUE(strips->validate());
  // A pool cleared under its mesh is caught, not read.
  GxTopoMesh* m = nullptr;
  Gx::SharedPtr<GxTriStripSet> tri = triangleShape();
  tri->getTopoMesh(m);
  m->vtxRecPool()->clear();
  EXPECT_FALSE(tri->validate());
  GxBox3<float> bb;
  EXPECT_TRUE(tri->bBox(bb));
  EXPECT_FALSE(bb.isValid());
  // A copy through the type record is a shape of the same kind.
  GxBase* made = strips->type().createInstance();
  Gx::SharedPtr<GxBase> hold(made);
  ASSERT_TRUE(made && made->isA(GxTriStripSet::classTypeID()));
}

TEST(TessellateSphere, IcospherePointsOnTheUnitSphere) {
  GxVec<GxFixedVec<float, 3>> pts;
  const std::size_t counts[] = {12, 42, 162, 642};
  for (int level = 0; level < 4; ++level) {
    ASSERT_TRUE(tessellateSphere(pts, level));
    ASSERT_EQ(pts.length(), counts[level]);
    for (const auto& p : pts) EXPECT_NEAR(p.norm(), 1.0f, 1e-6);
    // No point twice.
    for (std::size_t i = 0; i < pts.length(); ++i)
      for (std::size_t j = i + 1; j < pts.length(); ++j) ASSERT_GT((pts[i] - pts[j]).norm(), 1e-3f);
  }
  EXPECT_FALSE(tessellateSphere(pts, -1));
  EXPECT_FALSE(tessellateSphere(pts, 9));
  EXPECT_EQ(pts.length(), 642u);
}
