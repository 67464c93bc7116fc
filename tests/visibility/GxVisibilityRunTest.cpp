// Whole visibility runs: what is kept and removed in every cull mode, the
// threshold and the sum over cameras, progress and cancel, transparency,
// instancing, shared pools, the colour limit, and the links a run leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VisTestSupport.h"
#include "host/core/GxPlatform.h"
#include "host/scene/GxBasePtrPropAtom.h"
#include "host/scene/GxInstance.h"
#include "host/scene/GxLOD.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxSceneCopy.h"
#include "host/scene/GxStringPropAtom.h"
#include "host/scene/GxXform.h"
#include "host/scene/mesh/GxVertexRecordPool.h"

namespace {

using vistest::box;
using vistest::camera;
using vistest::points;
using vistest::polylines;
using vistest::worldTriangles;
using VS = GxVisibilitySimplifier;

// Takes the bounds from the node as it stands, so call it once the geometry is in place. The check
// is an EXPECT because a gtest ASSERT needs a function that returns void.
GxSphere3<float> sphereOf(const GxNode& n) {
  GxBox3<float> b;
  EXPECT_TRUE(n.bBox(b));
  return GxSphere3<float>::aroundBox(b);
}

// The answer is whether getProperty has set v, which starts as null; its return value is not
// looked at.
bool hasProperty(const GxNode& n, const char* key) {
  Gx::SharedPtr<GxStringPropAtom> k(new GxStringPropAtom(GxString(key)));
  GxPropAtom* v = nullptr;
  n.getProperty(k.get(), v);
  return v != nullptr;
}

// Whether any node below `root` carries the run's links.
bool anyRunLink(GxNode* root) {
  // Both lists die on return, so the references they hold do not disturb the reference counts that
  // some tests compare after calling this.
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  GxSimplifier::findShapes(GxPath(root), nullptr, nullptr, shapes, paths);
  for (const auto& s : shapes)
    if (hasProperty(*s, "GX_ORIG") || hasProperty(*s, "GX_CLONE")) return true;
  return false;
}

// Keeps the source scene in members, so that a test can compare the result with the source shapes
// and check their reference counts after a run. A test that does not call buildBoxScene has to set
// model itself before it calls defaultCameras.
class VisibilityRunTest : public vistest::VisibilityFixture {
 protected:
  // A closed box (each face its own face group) around a smaller box, a
  // point set and a polyline set, under a translated group.
  void buildBoxScene() {
    model = new GxGroup();
    placed = new GxGroup();
    Gx::SharedPtr<GxXform> xf(new GxXform(GxSquareMatrix<double, 4>::translation(2, 0, 0)));
    placed->appendAttribute(xf.get());
    // With a group for each face, face-group mode must find all six faces separately; a face that
    // no camera counted would show up as two missing triangles.
    outer = box({-1, -1, -1}, {1, 1, 1}, true);
    Gx::SharedPtr<GxMaterial> mat(new GxMaterial());
    mat->setDiffuseColor(0.2f, 0.6f, 0.3f, 1.0f);
    outer->appendAttribute(mat.get());
    // This box and the points and lines below stay within 0.5 of the group's origin, while the
    // outer box reaches 1 on each side, so a camera outside can see only the outer box. The scene
    // has four shapes, which is also its number of atoms in shape mode.
    inner = box({-0.3f, -0.3f, -0.3f}, {0.3f, 0.3f, 0.3f});
    model->addChild(placed.get());
    placed->addChild(outer.get());
    placed->addChild(inner.get());
    placed->addChild(
        points({{{0.1f, 0.2f, 0.0f}, {-0.2f, 0.1f, 0.4f}}, {{0.5f, 0.5f, 0.5f}}}).get());
    placed->addChild(polylines({{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.2f}}}).get());
  }
  // Call this when the model holds what the seed camera should see: the sphere is computed here
  // and does not follow later additions. A failed ASSERT in here leaves only this helper, not the
  // test that called it.
  void defaultCameras(int level = 0) {
    const GxSphere3<float> s = sphereOf(*model);
    seedAround(s);
    ASSERT_TRUE(simp->addDefaultCullingCameras(s, level));
  }

  Gx::SharedPtr<GxGroup> model, placed;
  Gx::SharedPtr<GxTriStripSet> outer, inner;
};

TEST_F(VisibilityRunTest, ClosedBoxHidesWhatIsInsideInEveryMode) {
  buildBoxScene();
  defaultCameras();
  Gx::SharedPtr<GxGroup> outerOnly(new GxGroup());
  // The expected triangles are compared in world space. Without the translation copied from placed
  // they would be centred on x = 0 instead of x = 2 and match nothing in the result.
  copyAttrProps(placed.get(), outerOnly.get());
  outerOnly->addChild(outer.get());
  const auto boxTriangles = worldTriangles(outerOnly.get());
  ASSERT_EQ(boxTriangles.size(), 12u);

  for (VS::CullMode mode :
       {VS::CULL_SHAPE, VS::CULL_FACE_GROUP, VS::CULL_PRIMITIVE, VS::CULL_ATOM}) {
    SCOPED_TRACE(int(mode));
    ASSERT_TRUE(simp->setCullMode(mode));
    Gx::SharedPtr<GxNode> out = run(*model);
    ASSERT_TRUE(out);
    EXPECT_EQ(worldTriangles(out.get()), boxTriangles);
    EXPECT_EQ(vistest::countShapes(out.get(), GxTriStripSet::classTypeID()), 1);
    EXPECT_EQ(vistest::countShapes(out.get(), GxPointSet::classTypeID()), 0);
    EXPECT_EQ(vistest::countShapes(out.get(), GxPolylineSet::classTypeID()), 0);
    // The hierarchy, the transform and the material are kept.
    ASSERT_EQ(out->numChildren(), 1u);
    GxNode* g = out->child(0);
    ASSERT_TRUE(g->isA(GxGroup::classTypeID()));
    ASSERT_EQ(g->numAttributes(), 1u);
    EXPECT_TRUE(g->attribute(0)->isA(GxXform::classTypeID()));
    ASSERT_EQ(g->numChildren(), 1u);
    GxNode* kept = g->child(0);
    ASSERT_EQ(kept->numAttributes(), 1u);
    ASSERT_TRUE(kept->attribute(0)->isA(GxMaterial::classTypeID()));
    EXPECT_FLOAT_EQ(static_cast<GxMaterial*>(kept->attribute(0))->diffuseColor()[1], 0.6f);
    EXPECT_FALSE(anyRunLink(out.get()));
    const GxVisibilityStats& st = simp->lastRunStats();
    EXPECT_EQ(st.cCameras, 12);
    EXPECT_GT(st.cPixelsCounted, 0);
    // The number of atoms changes with the mode, 4 for whole shapes and 29 for single atoms, but
    // in each mode kept and removed must add up to it.
    EXPECT_EQ(st.cAtomsKept + st.cAtomsRemoved, st.cAtoms);
  }
  // Atom mode: 12 + 12 triangles, 3 points, 2 segments.
  EXPECT_EQ(simp->lastRunStats().cAtoms, 29);
  EXPECT_EQ(simp->lastRunStats().cAtomsKept, 12);
}

TEST_F(VisibilityRunTest, RunLeavesNoLinkAndNoReferenceToSourceOrCopy) {
  buildBoxScene();
  defaultCameras();
  // Taken once the scene and cameras are complete. Each of the four passes has to come back to
  // these counts, so a reference leaked by one pass also fails the passes after it.
  const int outer0 = outer->refCount(), inner0 = inner->refCount(), model0 = model->refCount();
  for (bool bReuse : {false, true}) {
    for (bool bCancel : {false, true}) {
      SCOPED_TRACE(bReuse * 2 + bCancel);
      simp->setCullMode(bReuse ? VS::CULL_SHAPE : VS::CULL_ATOM);
      simp->setOrigTSShapeReuse(bReuse);
      // The cast is needed because a lambda and nullptr have no common type in a conditional
      // expression. Returning false from the first call is what cancels the run.
      simp->setGxVisSimpProgressCB(
          bCancel ? static_cast<VS::ProgressCB>([](float, void*, bool&) { return false; })
                  : nullptr,
          nullptr);
      GxNode* raw = nullptr;
      ASSERT_TRUE(simp->apply(*model, raw)) << GxErrorState::describe();
      Gx::SharedPtr<GxNode> out(raw);
      EXPECT_EQ(simp->lastRunStats().bCancelled, bCancel);
      EXPECT_FALSE(anyRunLink(out.get()));
      EXPECT_FALSE(anyRunLink(model.get()));
      // The result's shapes die with it: nothing else holds them.
      std::vector<Gx::SharedPtr<GxShape>> kept;
      Gx::SharedPtrVec<GxShape> shapes;
      GxVec<GxPath> paths;
      GxSimplifier::findShapes(GxPath(out.get()), nullptr, nullptr, shapes, paths);
      // A cancelled run gives back all four shapes of the scene; a completed one leaves the outer
      // box alone.
      EXPECT_EQ(shapes.length(), bCancel ? 4u : 1u);
      const int refsHeldHere = 2;  // the shapes vector and its path
      // The one reference added is that of the shape's parent in the result. Anything beyond three
      // means that a link or the simplifier still holds the shape.
      for (const auto& s : shapes) EXPECT_EQ(s->refCount(), refsHeldHere + 1) << s->type().name;
      // The lists have to let go before out does. Otherwise the result's shapes would outlive it,
      // and a link from them to the source would still count in the checks below.
      shapes.clear();
      paths.clear();
      out.release();
      EXPECT_EQ(outer->refCount(), outer0);
      EXPECT_EQ(inner->refCount(), inner0);
      EXPECT_EQ(model->refCount(), model0);
    }
  }
}

TEST_F(VisibilityRunTest, ThresholdAndTheSumOverCameras) {
  // One square, per-shape mode: the count is its pixels.
  model = new GxGroup();
  // A slab only 0.01 thick, seen face on by both cameras, so that its front face alone makes up
  // the count.
  model->addChild(box({-1, -1, 0}, {1, 1, 0.01f}).get());
  seedAround(sphereOf(*model));
  auto camA = camera({0, 0, 6}, {0, 0, 0}, {0, 1, 0});
  // Half as far away again as camA, so the same square covers fewer pixels and the two counts can
  // be told apart.
  auto camB = camera({0, 0, 9}, {0, 0, 0}, {0, 1, 0});
  simp->setCullMode(VS::CULL_SHAPE);
  auto pixelsFrom = [&](GxViewingPlatform* c) {
    // Clears the cameras first, so that the count returned belongs to c alone.
    simp->removeAllCullingCameras();
    simp->addCullingCamera(c);
    run(*model);
    return simp->lastRunStats().cPixelsCounted;
  };
  const auto nA = pixelsFrom(camA.get()), nB = pixelsFrom(camB.get());
  ASSERT_GT(nA, nB);
  ASSERT_GT(nB, 0);
  simp->removeAllCullingCameras();
  simp->addCullingCamera(camA.get());
  simp->addCullingCamera(camB.get());
  struct Case {
    long long threshold;
    bool kept;
  };
  // The sum over the cameras has to exceed the threshold, not just reach it. With counts of, say,
  // 300 and 200, a threshold of 499 keeps the square and 500 removes it. The case nA, here 300,
  // tells the sum from a test per camera: neither count alone is above 300, yet the square must
  // stay.
  for (const Case& c :
       {Case{0, true}, Case{nA, true}, Case{nA + nB - 1, true}, Case{nA + nB, false}}) {
    SCOPED_TRACE(c.threshold);
    ASSERT_TRUE(simp->setThreshold(int(c.threshold)));
    Gx::SharedPtr<GxNode> out = run(*model);
    EXPECT_EQ(simp->lastRunStats().cPixelsCounted, nA + nB);
    EXPECT_EQ(out->numChildren(), c.kept ? 1u : 0u);
  }
}

TEST_F(VisibilityRunTest, ProgressFractionsAndCancelAfterTheFirstCamera) {
  buildBoxScene();
  const GxSphere3<float> s = sphereOf(*model);
  seedAround(s);
  simp->addCullingCamera(camera({2, 0, 8}, {2, 0, 0}, {0, 1, 0}).get());
  // This camera looks along y, so y cannot serve as its up direction and z is used instead.
  simp->addCullingCamera(camera({2, 8, 0}, {2, 0, 0}, {0, 0, 1}).get());
  simp->addCullingCamera(camera({10, 0, 0}, {2, 0, 0}, {0, 0, 1}).get());
  struct Log {
    std::vector<float> fractions;
    bool bStopAfterFirst = false;
  } log;
  simp->setGxVisSimpProgressCB(
      [](float f, void* p, bool&) {
        auto* l = static_cast<Log*>(p);
        l->fractions.push_back(f);
        return !l->bStopAfterFirst;
      },
      &log);
  Gx::SharedPtr<GxNode> out = run(*model);
  // The callback runs after each camera with the share of cameras done: 1/3, 2/3 and 3/3. The
  // floats are compared exactly.
  EXPECT_EQ(log.fractions, (std::vector<float>{0.33333334f, 0.6666667f, 1.0f}));
  // The three cameras see the +z, +y and +x faces of the box only.
  EXPECT_EQ(worldTriangles(out.get()).size(), 6u);

  // Stopped after the first camera: one image counted, the full copy back.
  log = Log{{}, true};
  // log was assigned in place, so the address registered with the callback is still good and no
  // new registration is needed.
  out = run(*model);
  EXPECT_EQ(log.fractions, (std::vector<float>{0.33333334f}));
  EXPECT_EQ(simp->lastRunStats().cCameras, 1);
  EXPECT_TRUE(simp->lastRunStats().bCancelled);
  EXPECT_EQ(worldTriangles(out.get()), worldTriangles(model.get()));
  // The points and lines hidden in the box are back too: a cancelled run removes nothing on the
  // strength of the cameras already counted.
  EXPECT_EQ(vistest::countShapes(out.get(), GxPointSet::classTypeID()), 1);
  EXPECT_EQ(vistest::countShapes(out.get(), GxPolylineSet::classTypeID()), 1);
  EXPECT_NE(out.get(), model.get());

  // A callback may also stop the run through the flag.
  log = Log{};
  simp->setGxVisSimpProgressCB(
      [](float f, void* p, bool& bContinue) {
        static_cast<Log*>(p)->fractions.push_back(f);
        // As the return value below says to go on, only this flag can end the run; the single
        // fraction logged shows that it did.
        bContinue = false;
        return true;
      },
      &log);
  out = run(*model);
  EXPECT_EQ(log.fractions.size(), 1u);
  EXPECT_EQ(worldTriangles(out.get()), worldTriangles(model.get()));
}

TEST_F(VisibilityRunTest, RefusalsAndTheRenderContextLeftAsFound) {
  buildBoxScene();
  seedAround(sphereOf(*model));
  // Both settings are read back twice, after a refused run and after a completed one, so neither
  // way out of apply may leave them changed.
  rc->setBackgroundColor(0.2f, 0.3f, 0.4f, 1.0f);
  rc->setBackgroundRampEnable(true);
  GxNode* raw = nullptr;
  // The seed camera is set but no culling camera is, and the error text is the condition that
  // failed.
  EXPECT_FALSE(simp->apply(*model, raw));
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(GxErrorState::lastError().text, "_vpCullingCameras.length()");
  EXPECT_EQ(GxErrorState::lastError().operation, "apply");
  float c[4];
  rc->getBackgroundColor(c[0], c[1], c[2], c[3]);
  EXPECT_FLOAT_EQ(c[0], 0.2f);
  EXPECT_FLOAT_EQ(c[2], 0.4f);
  EXPECT_TRUE(rc->getBackgroundRampEnable());

  simp->addDefaultCullingCameras(sphereOf(*model), 0);
  ASSERT_TRUE(run(*model));
  rc->getBackgroundColor(c[0], c[1], c[2], c[3]);
  EXPECT_FLOAT_EQ(c[1], 0.3f);
  EXPECT_TRUE(rc->getBackgroundRampEnable());
  EXPECT_FALSE(anyRunLink(model.get()));

  // Without a render context or a seed camera nothing runs.
  GxVisibilitySimplifier bare;
  // bare lacks the render context, the seed camera and the culling cameras alike, so the error
  // texts also fix the order of the checks: context first, then seed camera, both ahead of the
  // culling cameras.
  EXPECT_FALSE(bare.apply(*model, raw));
  EXPECT_EQ(GxErrorState::lastError().text, "_spRenderContext");
  bare.setRenderContext(rc.get());
  EXPECT_FALSE(bare.apply(*model, raw));
  EXPECT_EQ(GxErrorState::lastError().text, "_spSeedCamera");
}

TEST_F(VisibilityRunTest, MoreAtomsThanColoursAreRefused) {
  buildBoxScene();
  defaultCameras();
  // Numbering from near the top of the 24-bit range: 29 atoms do not fit,
  // 4 shapes do.
  struct OffsetScope {
    // The offset is static and outlives the test. Restoring it in a destructor also covers a
    // failed ASSERT, which returns early and would otherwise leave later tests numbering from
    // here.
    int saved = VS::g_atomColorOffset;
    ~OffsetScope() { VS::g_atomColorOffset = saved; }
  } scope;
  // 2^24 is 16777216, so numbering starts at 16777206 and about ten colours remain.
  VS::g_atomColorOffset = (1 << 24) - 10;
  GxNode* raw = nullptr;
  EXPECT_FALSE(simp->apply(*model, raw));
  EXPECT_EQ(raw, nullptr);
  EXPECT_NE(GxErrorState::lastError().text.find("Too many atoms for the colour encoding"),
            std::string::npos)
      << GxErrorState::describe();
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_ARGUMENT);
  // The refusal must clean up as well: no link may stay behind on the source shapes.
  EXPECT_FALSE(anyRunLink(model.get()));

  simp->setCullMode(VS::CULL_SHAPE);
  Gx::SharedPtr<GxNode> out = run(*model);
  ASSERT_TRUE(out);
  EXPECT_EQ(worldTriangles(out.get()).size(), 12u);
}

TEST_F(VisibilityRunTest, TransparentShapeComesBackWhole) {
  buildBoxScene();
  Gx::SharedPtr<GxMaterial> glass(new GxMaterial());
  // The last component, 0.5 against the 1.0 of the outer box, makes this shape transparent. It
  // lies inside the closed box, so if it were opaque it would be removed.
  glass->setDiffuseColor(0.5f, 0.5f, 0.9f, 0.5f);
  inner->appendAttribute(glass.get());
  defaultCameras();
  const auto before = worldTriangles(model.get());
  Gx::SharedPtr<GxNode> out = run(*model);
  EXPECT_EQ(worldTriangles(out.get()), before);  // the box and the hidden, transparent box
  // The transparent box is not numbered at all, which takes its 12 triangles off the usual 29
  // atoms.
  EXPECT_EQ(simp->lastRunStats().cTransparentShapes, 1);
  EXPECT_EQ(simp->lastRunStats().cAtoms, 17);  // 12 + 3 points + 2 segments
  EXPECT_FALSE(anyRunLink(out.get()));
}

TEST_F(VisibilityRunTest, SharedShapeIsRebuiltOnceForAllItsParents) {
  // One strip set under two groups: one inside a closed box, one outside.
  model = new GxGroup();
  // Under a this box sits at the origin inside the closed box and cannot be seen; under b it is
  // moved to x = 3, in the open. Being seen in one place is enough to keep it in both.
  auto shared = box({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f});
  Gx::SharedPtr<GxGroup> a(new GxGroup()), b(new GxGroup());
  Gx::SharedPtr<GxXform> xb(new GxXform(GxSquareMatrix<double, 4>::translation(3, 0, 0)));
  b->appendAttribute(xb.get());
  a->addChild(shared.get());
  b->addChild(shared.get());
  model->addChild(box({-1, -1, -1}, {1, 1, 1}).get());
  model->addChild(a.get());
  model->addChild(b.get());
  defaultCameras();
  struct Case {
    VS::CullMode mode;
    bool bReuse;
  };
  for (const Case& c :
       {Case{VS::CULL_SHAPE, false}, Case{VS::CULL_SHAPE, true}, Case{VS::CULL_ATOM, false}}) {
    const VS::CullMode mode = c.mode;
    SCOPED_TRACE(int(mode) * 2 + c.bReuse);
    simp->setCullMode(mode);
    simp->setOrigTSShapeReuse(c.bReuse);
    Gx::SharedPtr<GxNode> out = run(*model);
    ASSERT_EQ(out->numChildren(), 3u);
    // Children 1 and 2 are a and b, in the order in which they were added to the model.
    GxNode* ra = out->child(1)->child(0);
    GxNode* rb = out->child(2)->child(0);
    ASSERT_TRUE(ra && rb);
    // One node under both groups: the copy keeps the instancing and does not split into a shape
    // for each parent. With reuse on it must still be a new node and not the source shape.
    EXPECT_EQ(ra, rb);
    EXPECT_NE(ra, shared.get());
    EXPECT_EQ(ra->numParents(), 2u);
    // Painted once: 12 + 12 triangles, or two shapes.
    EXPECT_EQ(simp->lastRunStats().cAtoms, mode == VS::CULL_SHAPE ? 2 : 24);
    EXPECT_FALSE(anyRunLink(model.get()));
    EXPECT_EQ(shared->numParents(), 2u);
  }
}

TEST_F(VisibilityRunTest, ReusedSourceShapesAreCountedByTheirMaterialColour) {
  // Shapes without attributes of their own are drawn through an identifying
  // material on the source shape itself: a visible one stays, a hidden one
  // goes, and the source keeps no link.
  buildBoxScene();
  // Stands clear of the closed box and, like inner, has no attributes, whereas outer carries a
  // material. One run therefore covers shapes with and without attributes of their own.
  auto visible = box({-1, -1, 3}, {1, 1, 4});
  model->addChild(visible.get());
  defaultCameras();
  simp->setCullMode(VS::CULL_SHAPE);
  simp->setOrigTSShapeReuse(true);
  Gx::SharedPtr<GxNode> out = run(*model);
  EXPECT_EQ(vistest::countShapes(out.get(), GxTriStripSet::classTypeID()), 2);
  EXPECT_EQ(worldTriangles(out.get()).size(), 24u);
  ASSERT_EQ(out->numChildren(), 2u);
  EXPECT_NE(out->child(1), visible.get());
  EXPECT_EQ(worldTriangles(out->child(1)), worldTriangles(visible.get()));
  // The model must be the only parent left; a run that drew the source shape from its own tree has
  // to detach it again.
  EXPECT_EQ(visible->numParents(), 1u);
  EXPECT_FALSE(anyRunLink(model.get()));
}

TEST_F(VisibilityRunTest, ShapeModeKeepsSharedVertexPoolsShared) {
  // Two strip sets over one pool, side by side.
  Gx::SharedPtr<GxVertexRecordPool> pool(
      new GxVertexRecordPool(GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXNORMAL3));
  // Two squares of four records each: 0 to 3 span x from -2 to -1, and 4 to 7 span x from 1 to 2.
  const float xyz[] = {-2, -1, 0, -1, -1, 0, -2, 1, 0, -1, 1, 0,
                       1,  -1, 0, 2,  -1, 0, 1,  1, 0, 2,  1, 0};
  const float nrm[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  int idx[8];
  ASSERT_TRUE(pool->_appendRecords(8, xyz, nrm, nullptr, nullptr, nullptr, false, idx));
  model = new GxGroup();
  std::vector<Gx::SharedPtr<GxTriStripSet>> sets;
  for (int k = 0; k < 2; ++k) {
    Gx::SharedPtr<GxTriStripSet> s(
        new GxTriStripSet(GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXNORMAL3));
    GxTopoMesh* tm = nullptr;
    ASSERT_TRUE(s->getTopoMesh(tm) && tm->setVtxRecPool(pool.get()));
    // One strip needs two offsets, its start and its end. For k = 1 the strip uses records 4, 5, 6
    // and 7 of the pool.
    const int starts[] = {0, 4};
    const int v[] = {4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3};
    ASSERT_TRUE(tm->addPrimitives(0, 1, starts, v));
    model->addChild(s.get());
    sets.push_back(s);
  }
  seedAround(sphereOf(*model));
  simp->addCullingCamera(camera({0, 0, 8}, {0, 0, 0}, {0, 1, 0}).get());
  simp->setCullMode(VS::CULL_SHAPE);
  Gx::SharedPtr<GxNode> out = run(*model);
  ASSERT_EQ(out->numChildren(), 2u);
  GxTopoMesh *m0 = nullptr, *m1 = nullptr;
  static_cast<GxShape*>(out->child(0))->getTopoMesh(m0);
  static_cast<GxShape*>(out->child(1))->getTopoMesh(m1);
  ASSERT_TRUE(m0 && m1);
  // Both results must point to one new pool. Comparing all eight normals shows that the records
  // were neither dropped nor reordered, so the indices of both sets still fit.
  EXPECT_EQ(m0->vtxRecPool(), m1->vtxRecPool());
  EXPECT_NE(m0->vtxRecPool(), pool.get());
  EXPECT_EQ(m0->vtxRecPool()->bindings(), pool->bindings());
  EXPECT_EQ(std::memcmp(m0->vtxRecPool()->vtxNormals(), nrm, sizeof nrm), 0);
}

TEST_F(VisibilityRunTest, ShapeCallbackAndSeedViewDecideWhatTakesPart) {
  buildBoxScene();
  // A shape the seed camera does not see is gone, whatever the culling
  // cameras see; one the callback refuses too.
  Gx::SharedPtr<GxTriStripSet> refused = box({-1, -1, 3}, {1, 1, 3.5f});
  model->addChild(refused.get());
  defaultCameras();
  // Added after defaultCameras, so the seed camera's view was set up without it. The culling
  // camera below looks straight at this box, which leaves the seed view as the only reason for it
  // to be missing.
  Gx::SharedPtr<GxTriStripSet> far = box({40, 40, 40}, {41, 41, 41});
  model->addChild(far.get());
  simp->addCullingCamera(camera({40.5f, 40.5f, 45}, {40.5f, 40.5f, 40.5f}, {0, 1, 0}).get());
  simp->setShapeCB(
      [](GxSimplifier*, GxShape* s, void* p, GxTriIter*&, GxNode*&) {
        // The callback is handed the working copy, not the source shape, so it follows the GX_ORIG
        // link to find out which source shape it has. A shape without the link leaves orig null,
        // which differs from p, and is accepted.
        GxBase* orig = nullptr;
        Gx::SharedPtr<GxStringPropAtom> k(new GxStringPropAtom(GxString("GX_ORIG")));
        GxPropAtom* v = nullptr;
        s->getProperty(k.get(), v);
        if (v) orig = static_cast<GxBasePtrPropAtom*>(v)->value();
        return orig != p;
      },
      refused.get());
  Gx::SharedPtr<GxNode> out = run(*model);
  // The outer box alone makes 12; letting in either of the other two boxes would add 12 more.
  EXPECT_EQ(worldTriangles(out.get()).size(), 12u);
  EXPECT_FALSE(anyRunLink(out.get()));
}

TEST_F(VisibilityRunTest, AShapesOwnTransformIsAppliedOnce) {
  // The inner box is placed inside the closed box by a transform of its
  // own; drawn with it twice, it would stand outside and be seen.
  buildBoxScene();
  // The vertices lie at x from -3.3 to -2.7. Moved by 3 once they span -0.3 to 0.3, inside the
  // closed box; moved twice they span 2.7 to 3.3, outside it, and would add 12 triangles to the
  // result.
  Gx::SharedPtr<GxXform> shift(new GxXform(GxSquareMatrix<double, 4>::translation(3, 0, 0)));
  auto moved = box({-3.3f, -0.3f, -0.3f}, {-2.7f, 0.3f, 0.3f});
  moved->appendAttribute(shift.get());
  placed->addChild(moved.get());
  defaultCameras();
  for (VS::CullMode mode : {VS::CULL_SHAPE, VS::CULL_ATOM}) {
    SCOPED_TRACE(int(mode));
    simp->setCullMode(mode);
    Gx::SharedPtr<GxNode> out = run(*model);
    EXPECT_EQ(worldTriangles(out.get()).size(), 12u);
  }
}

TEST_F(VisibilityRunTest, FaceGroupCopyStartsAtItsOwnFirstPrimitive) {
  // Face group 0 holds an empty strip and no atom; face group 1 the square
  // that the camera sees.
  model = new GxGroup();
  auto s = vistest::strips(
      {{vistest::Strip{}}, {vistest::quad({-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0})}});
  GxTopoMesh* tm = nullptr;
  s->getTopoMesh(tm);
  // The empty strip still counts as a primitive, so face group 1 starts at primitive 1. A copy
  // that began at primitive 0 would take the empty strip and lose the square.
  ASSERT_EQ(tm->numPrims(), 2);
  model->addChild(s.get());
  seedAround(sphereOf(*model));
  simp->addCullingCamera(camera({0, 0, 6}, {0, 0, 0}, {0, 1, 0}).get());
  simp->setCullMode(VS::CULL_FACE_GROUP);
  Gx::SharedPtr<GxNode> out = run(*model);
  EXPECT_EQ(simp->lastRunStats().cAtoms, 1);
  EXPECT_EQ(worldTriangles(out.get()), worldTriangles(model.get()));
}

TEST_F(VisibilityRunTest, ARefusedMemoryBudgetEndsTheRun) {
  buildBoxScene();
  defaultCameras();
  struct BudgetScope {
    // The budget belongs to the platform object behind a global pointer, so a value left in place
    // would also limit the tests that run afterwards.
    std::uint64_t saved = g_pInstanceGxPlatform->memoryBudget();
    ~BudgetScope() { g_pInstanceGxPlatform->setMemoryBudget(saved); }
  } scope;
  // Too little for the image buffer of one camera.
  g_pInstanceGxPlatform->setMemoryBudget(g_pInstanceGxPlatform->memoryInUse() + 4096);
  GxNode* raw = nullptr;
  EXPECT_FALSE(simp->apply(*model, raw));
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(GxErrorState::lastError().text, "bGranted");
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_MEMORY);
  EXPECT_FALSE(anyRunLink(model.get()));
}

TEST_F(VisibilityRunTest, LevelsOfDetailNotDrawnLeaveTheResult) {
  // The views draw the finest level; the coarse one was never painted and
  // goes too, so that nothing in the result links to the source.
  model = new GxGroup();
  Gx::SharedPtr<GxLOD> lod(new GxLOD());
  auto fine = box({-1, -1, -1}, {1, 1, 1});
  // Slightly taller than the fine level, so that the triangles in the result show which of the two
  // was kept.
  auto coarse = box({-1, -1, -1}, {1, 1, 1.2f});
  lod->addChild(fine.get());
  lod->addChild(coarse.get());
  model->addChild(lod.get());
  defaultCameras();
  const int coarse0 = coarse->refCount();
  Gx::SharedPtr<GxNode> out = run(*model);
  ASSERT_EQ(out->numChildren(), 1u);
  GxNode* outLod = out->child(0);
  ASSERT_TRUE(outLod->isA(GxLOD::classTypeID()));
  ASSERT_EQ(outLod->numChildren(), 1u);
  EXPECT_EQ(worldTriangles(outLod->child(0)), worldTriangles(fine.get()));
  EXPECT_FALSE(anyRunLink(out.get()));
  // Checked while the result is still alive, so the result itself may not hold a reference to the
  // level that was dropped.
  EXPECT_EQ(coarse->refCount(), coarse0);
}

TEST_F(VisibilityRunTest, AShapeAsTheSourceComesBackWholeWithoutLinks) {
  auto shape = box({-1, -1, -1}, {1, 1, 1});
  // defaultCameras cannot be used here: it measures model, which this test leaves empty.
  const GxSphere3<float> s = sphereOf(*shape);
  seedAround(s);
  simp->addDefaultCullingCameras(s, 0);
  const int ref0 = shape->refCount();
  Gx::SharedPtr<GxNode> out = run(*shape);
  ASSERT_TRUE(out && out->isA(GxTriStripSet::classTypeID()));
  EXPECT_EQ(worldTriangles(out.get()), worldTriangles(shape.get()));
  // The result is itself the shape, so the property is looked up on it directly instead of on
  // shapes below a group.
  EXPECT_FALSE(hasProperty(*out, "GX_ORIG"));
  out.release();
  EXPECT_EQ(shape->refCount(), ref0);
}

}  // namespace
