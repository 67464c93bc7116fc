/*
 * Checks the start and stop cycle of the simplifier library and the four types it registers.
 * GxSimpOGLLib::init and fini work on one static count, _refCount, which all the tests share, so
 * each test has to leave it at 0 for the next. Registration is read back through GxFactory, and
 * the order in which the host libraries start and stop through GxHostLibLog. The last test needs
 * no started library and exercises the capture simplifier alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/GxFactory.h"
#include "host/core/GxHostLibs.h"
#include "lib/GxERMCaptureSimplifier.h"
#include "lib/GxSimpOGLLib.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/SweptVolumeSimplifier.h"
#include "visibility/GxVisibilitySimplifier.h"

namespace {

// The records are held by address and looked at before, between and after starts, so the same four
// pointers serve in every state.
const GxType* libraryTypes[] = {
    &GxVisibilitySimplifier::classTypeID(), &GxERMCaptureSimplifier::classTypeID(),
    &Gx::SweptVolumeSimplifier::classTypeID(), &Gx::SweptVolumeCamera::classTypeID()};

bool allRegistered() {
  for (const GxType* t : libraryTypes)
    if (!GxFactory::isRegistered(*t)) return false;
  return true;
}
// Not the negation of allRegistered: with only some of the types registered both return false, so
// a half-finished start or stop fails either check.
bool noneRegistered() {
  for (const GxType* t : libraryTypes)
    if (GxFactory::isRegistered(*t)) return false;
  return true;
}

// The first three groups are stored low byte first, hence the swapped indices: bytes D9 33 7C 43
// print as 437C33D9. The last eight bytes print in stored order.
std::string guidText(const GxType& t) {
  std::uint8_t b[16];
  t.id.toBytes(b);
  char s[64];
  std::snprintf(s, sizeof s, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12],
                b[13], b[14], b[15]);
  return s;
}

TEST(GxSimpOGLLib, NestedStartsRegisterOnceAndStopInReverseOrder) {
  ASSERT_EQ(GxSimpOGLLib::_refCount, 0);
  GxHostLibLog::clear();
  GxSimpOGLLib::init();
  GxSimpOGLLib::init();
  EXPECT_TRUE(allRegistered());
  GxSimpOGLLib::fini();
  EXPECT_TRUE(allRegistered()) << "one fini of two inits keeps the types";
  // The second init only raised the count; the host library itself was started once.
  EXPECT_EQ(GxLib::activeCount(), 1);
  GxSimpOGLLib::fini();
  EXPECT_TRUE(noneRegistered());
  EXPECT_EQ(GxSimpOGLLib::_refCount, 0);

  // Seven starts and seven stops in mirrored order. The comparison is exact, so an entry logged by
  // the inner init or the inner fini would fail it.
  const std::vector<std::string> expected = {
      "GxSimpLib::init",       "GxBrepLib::init",       "GxBrep2Lib::init", "GxUtilLib::init",
      "GxWinSysLib::init",     "GxOGL::GxOGLLib::init", "GxLib::init",      "GxLib::fini",
      "GxOGL::GxOGLLib::fini", "GxWinSysLib::fini",     "GxUtilLib::fini",  "GxBrep2Lib::fini",
      "GxBrepLib::fini",       "GxSimpLib::fini"};
  EXPECT_EQ(GxHostLibLog::entries(), expected);
}

TEST(GxSimpOGLLib, UnmatchedFiniStopsAgainAndNextInitStartsEverything) {
  GxHostLibLog::clear();
  GxSimpOGLLib::fini();  // count -1
  // A fini at count 0 still runs all seven stops, and the count goes below zero instead of being
  // held at 0.
  EXPECT_EQ(GxSimpOGLLib::_refCount, -1);
  EXPECT_EQ(GxHostLibLog::entries().size(), 7u);
  GxSimpOGLLib::init();  // count 0: still at most 1, so everything starts
  EXPECT_TRUE(allRegistered());
  EXPECT_EQ(GxHostLibLog::entries().size(), 14u);
  GxSimpOGLLib::fini();
  GxSimpOGLLib::init();
  GxSimpOGLLib::fini();
  EXPECT_EQ(GxSimpOGLLib::_refCount, -1);
  // Put back by hand, since the calls above end at -1 and the following tests expect to begin at
  // 0.
  GxSimpOGLLib::_refCount = 0;
}

TEST(GxSimpOGLLib, TypeRecordsAfterStopKeepIdentityButLoseParentAndCreation) {
  GxSimpOGLLib::init();
  EXPECT_EQ(guidText(GxERMCaptureSimplifier::classTypeID()),
            "437C33D9-CE98-425E-94CD-85162CD682E8");
  EXPECT_EQ(guidText(Gx::SweptVolumeSimplifier::classTypeID()),
            "09CA6615-F961-4D88-8114-3DBD46CA22B6");
  EXPECT_EQ(guidText(GxVisibilitySimplifier::classTypeID()),
            "C3A07521-72D8-11D4-838B-00A0D2182F9D");
  EXPECT_EQ(guidText(Gx::SweptVolumeCamera::classTypeID()), "CA83E956-DC4A-443A-A0CB-F721A2436767");
  EXPECT_EQ(GxERMCaptureSimplifier::classTypeID().id.w[0], 0x437C33D9u);
  // The second word packs two groups, the third in its high half and the second in its low half:
  // 425E and CE98.
  EXPECT_EQ(GxERMCaptureSimplifier::classTypeID().id.w[1], 0x425ECE98u);
  EXPECT_TRUE(GxERMCaptureSimplifier::classTypeID().isA(GxSimplifier::classTypeID()));
  EXPECT_EQ(Gx::SweptVolumeCamera::classTypeID().parent, &GxBase::s_gxType);
  EXPECT_EQ(Gx::SweptVolumeSimplifier::classTypeID().instanceSize,
            sizeof(Gx::SweptVolumeSimplifier));
  GxSimpOGLLib::fini();

  // Built while the library is stopped: an object still finds its type record, whose name and id
  // outlast fini.
  GxERMCaptureSimplifier capture;
  EXPECT_EQ(&capture.type(), &GxERMCaptureSimplifier::classTypeID());
  EXPECT_STREQ(capture.type().name, "GxERMCaptureSimplifier");
  EXPECT_EQ(guidText(capture.type()), "437C33D9-CE98-425E-94CD-85162CD682E8");
  for (const GxType* t : libraryTypes) {
    EXPECT_EQ(t->parent, nullptr) << t->name;
    EXPECT_EQ(t->createFn, nullptr) << t->name;
    EXPECT_EQ(GxFactory::create(*t), nullptr) << t->name;
  }
  EXPECT_STREQ(Gx::SweptVolumeCamera::classTypeID().name, "SweptVolumeCamera");
  EXPECT_STREQ(Gx::SweptVolumeSimplifier::classTypeID().name, "SweptVolumeSimplifier");
  EXPECT_STREQ(GxVisibilitySimplifier::classTypeID().name, "GxVisibilitySimplifier");
}

TEST(GxSimpOGLLib, VersionBuildAndStatusAreTheValuesBehindTheMarkers) {
  EXPECT_STREQ(GxSimpOGLLib::version(), "7.3.6.2");
  EXPECT_STREQ(GxSimpOGLLib::build(), "100930");
  EXPECT_EQ(static_cast<int>(GxSimpOGLLib::status()), 82);
  // Comparing 32 characters covers just the marker, because the value follows it in the same
  // array. Of the 34 status bytes, 2 remain after the marker.
  EXPECT_EQ(std::strncmp(g_gxSimpOGLVersion, "_______VUR_VERSION_MARKER_______", 32), 0);
  EXPECT_EQ(std::strncmp(g_gxSimpOGLBuild, "________VUR_BUILD_MARKER________", 32), 0);
  EXPECT_EQ(std::strncmp(g_gxSimpOGLStatus, "_______VUR_STATUS_MARKER________", 32), 0);
  EXPECT_EQ(sizeof g_gxSimpOGLVersion, 132u);
  EXPECT_EQ(sizeof g_gxSimpOGLStatus, 34u);
}

TEST(GxSimpOGLLib, FactoryCreatesSimplifiersButNoCamera) {
  GxSimpOGLLib::init();
  // Null here although init has registered the camera type: being registered does not imply that
  // the factory can create it.
  GxBase* camera = GxFactory::create(Gx::SweptVolumeCamera::classTypeID());
  EXPECT_EQ(camera, nullptr);
  GxBase* capture = GxFactory::create(GxERMCaptureSimplifier::classTypeID().id);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(&capture->type(), &GxERMCaptureSimplifier::classTypeID());
  // The factory returns a raw pointer, so the object is let go by taking one reference and
  // dropping it, not by delete.
  capture->_ref();
  capture->_unref();
  Gx::SweptVolumeCamera cam;
  // Starts out non-null so that the null afterwards proves _clone wrote to it; true therefore does
  // not promise a copy.
  GxBase* clone = &cam;
  EXPECT_TRUE(cam._clone(clone));
  EXPECT_EQ(clone, nullptr);
  GxSimpOGLLib::fini();
}

TEST(GxERMCaptureSimplifier, AppliesWithoutANodeAndClonesTheBaseFields) {
  Gx::SharedPtr<GxERMCaptureSimplifier> simp(new GxERMCaptureSimplifier);
  EXPECT_EQ(simp->lodSelectCB(), &GxSimplifier::LODSelectCB_default);
  EXPECT_EQ(simp->shapeCB(), &GxSimplifier::shapeCB_default);
  EXPECT_EQ(simp->shapeCBData(), nullptr);
  EXPECT_FLOAT_EQ(simp->lodThreshold(), 1.0f);
  EXPECT_NE(simp->lodSelectCBData(), nullptr);
  EXPECT_FLOAT_EQ(*static_cast<float*>(simp->lodSelectCBData()), 1.0f)
      << "the LOD data is the simplifier's own threshold";

  GxBase* copy = nullptr;
  EXPECT_TRUE(simp->_clone(copy));
  ASSERT_NE(copy, nullptr);
  // Takes over the raw copy. Declared after simp, it is destroyed first, while the threshold its
  // LOD data points at still exists.
  Gx::SharedPtr<GxERMCaptureSimplifier> clone(static_cast<GxERMCaptureSimplifier*>(copy));
  EXPECT_EQ(clone->lodSelectCBData(), simp->lodSelectCBData())
      << "the copy's LOD data keeps pointing at the source's threshold";

  // A node stands in for the source; the capture simplifier never reads it.
  Gx::SharedPtr<GxNode> holder;
  GxERMCaptureSimplifier& ref = *simp;
  struct Dummy : GxNode {};
  Dummy src;
  EXPECT_TRUE(ref.apply(src, holder));
  EXPECT_FALSE(holder);
  // Preset to the source, so the null below shows that this overload clears its result.
  GxNode* raw = &src;
  EXPECT_TRUE(ref.apply(src, raw));
  EXPECT_EQ(raw, nullptr);
}

}  // namespace
