// The run: checks, the phases in order, termination by the client, clean-up
// of the run's resources and settings, and memory handed back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svs/SvsTestSupport.h"

namespace {

using Gx::SweptVolumeSimplifier;
using svstest::ProgressLog;
using svstest::Report;
using svstest::SvsTest;

// One expected phase: its text, its percentage range and the code sent to the client.
struct PhaseRow {
  const char* text;
  int iStart, iEnd, iCode;
};
// The index is the phase number, which differs from iCode: phase 2 reports code 5. Each range
// starts where the one before ends, and the last two rows are the alternative endings of a run,
// both at 100.
const PhaseRow kPhases[10] = {
    {"Simplifying Model", 0, 10, 0},
    {"Setting up and Tessellating Sweep Paths", 10, 15, 2},
    {"Populate Workspace Grid", 15, 77, 5},
    {"Postprocessing Workspace Grid", 77, 78, 6},
    {"Classifying Workspace Grid", 78, 79, 7},
    {"Triangulating Workspace Grid", 79, 80, 8},
    {"Simplifying Final Model", 80, 99, 9},
    {"Simplifier Cleanup", 99, 100, 10},
    {"Simplification Complete", 100, 100, 11},
    {"Simplification Terminated", 100, 100, 12},
};

// Every report carries its phase's text and code and a percentage within
// the phase; percentages never go down.
void expectWellFormed(const std::vector<Report>& reports) {
  // Starts below zero so that a first report of 0 % passes.
  int iLast = -1;
  for (const Report& r : reports) {
    // These two must stop the helper, since iPhase indexes the table next.
    ASSERT_GE(r.iPhase, 0);
    ASSERT_LT(r.iPhase, 10);
    const PhaseRow& row = kPhases[r.iPhase];
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(r.iCode, row.iCode);
    EXPECT_GE(r.iPercent, row.iStart) << r.text;
    EXPECT_LE(r.iPercent, row.iEnd) << r.text;
    // Equal percentages are allowed, as neighbouring phases share a boundary value.
    EXPECT_GE(r.iPercent, iLast) << r.text;
    EXPECT_EQ(r.dReserved, 0.0);
    iLast = r.iPercent;
  }
}

class ApplyTest : public SvsTest {
 protected:
  // Leaves each test with one generator and a listening log. A fatal failure here makes gtest skip
  // the test body.
  void SetUp() override {
    SvsTest::SetUp();
    ASSERT_TRUE(s.addGenerator(spBox.get(), spPath.get())) << GxErrorState::describe();
    ASSERT_TRUE(s.setProgressCB(&ProgressLog::cb, &log));
  }
  // Drops the reports of earlier runs so that each run is judged alone; the log's stop and probe
  // settings stay in force.
  bool run(Gx::SharedPtr<GxNode>& spResult) {
    log.reports.clear();
    return s.apply(*spBox, spResult);
  }

  Gx::SharedPtr<GxBoxShape> spBox = svstest::box({0, 0, 0}, {1, 2, 3});
  Gx::SharedPtr<Gx::SweepPath> spPath = svstest::translationPath(4, 0, 0);
  SweptVolumeSimplifier s;
  ProgressLog log;
};

TEST_F(ApplyTest, ARunPassesPhasesZeroToEightAndHandsOverItsResult) {
  // The second pass shows that a finished run leaves the simplifier ready for another, with its
  // phase and progress back at their idle value of -1.
  for (int iRun = 0; iRun < 2; ++iRun) {
    Gx::SharedPtr<GxNode> spResult;
    ASSERT_TRUE(run(spResult)) << GxErrorState::describe();
    // Phase 6 tallies up to 99 %, where clean-up starts, so the callback
    // (told only of a gain of a whole point) does not hear of clean-up.
    EXPECT_EQ(log.phases(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8})) << "run " << iRun;
    expectWellFormed(log.reports);
    ASSERT_FALSE(log.reports.empty());
    EXPECT_EQ(log.reports.back().iPercent, 100);
    // The caller holds the only reference; the simplifier none.
    ASSERT_TRUE(spResult);
    EXPECT_TRUE(spResult->isA(GxGroup::classTypeID()));
    EXPECT_EQ(spResult->refCount(), 1);
    EXPECT_FALSE(s._pNode);
    EXPECT_EQ(s._iCurPhase, -1);
    EXPECT_EQ(s._fLastProgress, -1.0f);
    // Generators survive the run.
    EXPECT_EQ(s._nGen, 1);
    EXPECT_EQ(s._vvspUsrShapes[0][0].get(), spBox.get());
  }
}

TEST_F(ApplyTest, AStopInPhaseOneTerminatesAfterCleanUp) {
  log.iStopPhase = 1;
  Gx::SharedPtr<GxNode> spResult;
  EXPECT_FALSE(run(spResult));
  // Clean-up and the termination report come after the abort, yet the abort must still be the last
  // error.
  expectError("SweptVolumeSimplifier", "_tallyProgress", "Simplifier aborted", 103);
  // Here clean-up is heard: going from phase 1, at most 15 %, to 99 % is a gain of more than a
  // whole point.
  EXPECT_EQ(log.phases(), (std::vector<int>{0, 1, 7, 9}));
  expectWellFormed(log.reports);
  EXPECT_EQ(log.reports.back().text, "Simplification Terminated");
  EXPECT_EQ(log.reports.back().iPercent, 100);
  EXPECT_FALSE(spResult);
  EXPECT_FALSE(s._pNode);
  EXPECT_EQ(s._iCurPhase, -1);
}

TEST_F(ApplyTest, AClientThatKeepsRefusingStillGetsItsRunCleanedUp) {
  log.iStopPhase = 1;
  log.bStopForGood = true;
  // Gives clean-up visible work: a size other than the default 2048 and a grid that holds storage.
  // Both must be undone although the client refuses the clean-up report too.
  s._setRendSize(1024, 1024);
  ASSERT_TRUE(s._vGrid.setLength(100));
  Gx::SharedPtr<GxNode> spResult;
  EXPECT_FALSE(run(spResult));
  expectError("SweptVolumeSimplifier", "_tallyProgress", "Simplifier aborted", 103);
  EXPECT_EQ(log.phases(), (std::vector<int>{0, 1, 7, 9}));
  EXPECT_EQ(s._w, 2048);
  EXPECT_EQ(s._h, 2048);
  EXPECT_EQ(s._vGrid.capacity(), 0u);
  EXPECT_EQ(s._iCurPhase, -1);
}

// Calls setProgressCB from inside the callback and records its answers.
struct Reentry {
  SweptVolumeSimplifier* pSimp;
  std::vector<bool> answers;
};
// Runs inside the callback, so it just records the answer; the test judges it once the run is
// over.
void tryToReplaceCallback(ProgressLog& log, int) {
  auto* pRe = static_cast<Reentry*>(log.pProbeData);
  pRe->answers.push_back(pRe->pSimp->setProgressCB(&ProgressLog::cb, &log));
}

TEST_F(ApplyTest, SetProgressCBIsRefusedDuringARunAndAcceptedAfterIt) {
  Reentry xRe{&s, {}};
  log.pfnProbe = &tryToReplaceCallback;
  log.pProbeData = &xRe;
  Gx::SharedPtr<GxNode> spResult;
  ASSERT_TRUE(run(spResult));
  // With no answers recorded, the loop below would pass without checking anything.
  ASSERT_FALSE(xRe.answers.empty());
  for (bool b : xRe.answers) EXPECT_FALSE(b);
  EXPECT_TRUE(s.setProgressCB(&ProgressLog::cb, &log));

  // The probe is still set during this stopped run and may add answers, which is fine because xRe
  // is still in scope.
  log.iStopPhase = 1;
  EXPECT_FALSE(run(spResult));
  EXPECT_TRUE(s.setProgressCB(nullptr, nullptr)) << "accepted after a failed run too";
}

TEST_F(ApplyTest, CleanUpResetsRenderSettingsAndFreesBuffersUnlessRetained) {
  // The freeing pass comes first, so the retaining pass starts from empty buffers and what it
  // finds afterwards was kept from its own run.
  for (bool bRetain : {false, true}) {
    SCOPED_TRACE(bRetain ? "retained" : "freed");
    s.setRetainLargeAllocations(bRetain);
    s._setRendSize(1024, 1024);
    s._setblkSize(9, 3, 3);
    s._bDrawEndPoses = false;
    // Storage only: a grid holding points would have to fit the grid size.
    ASSERT_TRUE(s._vGrid.reserve(1000));
    ASSERT_TRUE(s._vClassifyStack.setLength(10));
    ASSERT_TRUE(s._avTileBuf[0].setLength(64));
    ASSERT_TRUE(s._avSliceBuf[3].setLength(64));
    // Points into the slice buffer, so it has to become null when that buffer is freed or it would
    // dangle.
    s._apSlice[3] = s._avSliceBuf[3].data();

    Gx::SharedPtr<GxNode> spResult;
    ASSERT_TRUE(run(spResult)) << GxErrorState::describe();
    // Retaining concerns the large buffers; the render settings go back to their defaults either
    // way.
    svstest::expectDefaultRenderSettings(s);
    EXPECT_FALSE(s._pRC);
    // What only the run needed goes in any case.
    EXPECT_EQ(s._vvspActShapes.capacity(), 0u);
    EXPECT_EQ(s._vvActXforms.capacity(), 0u);
    EXPECT_EQ(s._vvspMrgShapes.capacity(), 0u);
    EXPECT_EQ(s._vspRuledShapes.capacity(), 0u);
    if (bRetain) {
      // A lower bound, because the run may have grown the grid beyond the 1000 reserved.
      EXPECT_GE(s._vGrid.capacity(), 1000u);
      EXPECT_GT(s._avTileBuf[0].capacity(), 0u);
      EXPECT_GT(s._avSliceBuf[3].capacity(), 0u);
    } else {
      EXPECT_EQ(s._vGrid.capacity(), 0u);
      EXPECT_EQ(s._vClassifyStack.capacity(), 0u);
      EXPECT_EQ(s._avTileBuf[0].capacity(), 0u);
      EXPECT_EQ(s._avSliceBuf[3].capacity(), 0u);
      EXPECT_EQ(s._apSlice[3], nullptr);
    }
  }
}

TEST_F(ApplyTest, BrokenPreconditionsRefuseBeforeAnyStage) {
  // Each case breaks one precondition of an otherwise complete simplifier. The lambdas capture
  // nothing, as they must convert to plain function pointers.
  struct Case {
    const char* what;
    void (*prepare)(SweptVolumeSimplifier&);
    const char* op;
    const char* text;
    int severity;
  } cases[] = {
      {"no generators", [](SweptVolumeSimplifier& x) { x.clearGenerators(); }, "apply", "_nGen > 0",
       5},
      {"shape lists short", [](SweptVolumeSimplifier& x) { x._vvspUsrShapes.setLength(0); },
       "apply", "_nGen == _vvspUsrShapes.length()", 5},
      {"path list short", [](SweptVolumeSimplifier& x) { x._vspSweepPath.setLength(0); }, "apply",
       "_nGen == _vspSweepPath.length()", 5},
      {"memory budget exhausted",
       [](SweptVolumeSimplifier&) { g_pInstanceGxPlatform->setMemoryBudget(1); },
       "_ensureMemoryUsage", "bGranted", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new simplifier per case, since prepare leaves the previous one damaged.
    SweptVolumeSimplifier x;
    ASSERT_TRUE(x.addGenerator(spBox.get(), spPath.get()));
    ASSERT_TRUE(x.setProgressCB(&ProgressLog::cb, &log));
    GxVec<char> held;  // something accounted, above a budget of 1 byte
    ASSERT_TRUE(held.setLength(4096));
    c.prepare(x);
    log.reports.clear();
    GxErrorState::clearError();
    // Starts non-null so that the null afterwards proves the refused call cleared it.
    GxNode* pResult = spBox.get();
    EXPECT_FALSE(x._apply(*spBox, pResult));
    // The budget belongs to the whole process; left at 1 byte it would make the later cases fail
    // for the wrong reason.
    g_pInstanceGxPlatform->setMemoryBudget(0);
    expectError("SweptVolumeSimplifier", c.op, c.text, c.severity);
    EXPECT_EQ(pResult, nullptr);
    EXPECT_TRUE(log.reports.empty()) << "no stage ran, nothing was reported";
    EXPECT_EQ(x._iCurPhase, -1);
  }
}

TEST_F(ApplyTest, AStageFailureIsWhatTheRunReports) {
  // The generator's box is gone: the first stage fails. The client then
  // refuses every report; clean-up and the termination report record their
  // own refusals, but the run reports the stage's failure.
  s._vGenBBox.setLength(0);
  log.iStopPhase = 0;
  log.bStopForGood = true;
  Gx::SharedPtr<GxNode> spResult;
  EXPECT_FALSE(run(spResult));
  expectError("SweptVolumeSimplifier", "_ensureRawSweepBbox", "pBBox", 5);
  // Phase 0 is missing because its stage fails before it reports anything.
  EXPECT_EQ(log.phases(), (std::vector<int>{7, 9}));
}

TEST_F(ApplyTest, CleanUpPastItsPhaseIsRefusedAndDoesNothing) {
  // Phases move forward only. Clean-up is phase 7, so from phase 8 its own skip is refused, and it
  // must return before resetting the size or freeing the grid.
  ASSERT_TRUE(s._skipToProgressPhase(8, {0, 0, 0, 0}));
  s._setRendSize(100, 100);
  ASSERT_TRUE(s._vGrid.setLength(10));
  GxErrorState::clearError();
  EXPECT_FALSE(s._cleanUp());
  expectError("SweptVolumeSimplifier", "_skipToProgressPhase", "iPhase >= _iCurPhase", 5);
  EXPECT_EQ(s._w, 100);
  EXPECT_GT(s._vGrid.capacity(), 0u);
}

TEST_F(ApplyTest, EveryByteAndReferenceComesBackAfterDestruction) {
  // A warm-up run lets whatever the host keeps for the process (its render
  // layer, say) be made before the count starts.
  {
    Gx::SharedPtr<GxNode> spResult;
    ASSERT_TRUE(run(spResult)) << GxErrorState::describe();
  }
  auto spOther = svstest::box({3, 0, 0}, {1, 1, 1});
  auto spNode = svstest::group({spBox.get(), spOther.get()});
  GxTopoMesh* pTM = nullptr;
  ASSERT_TRUE(spOther->getTopoMesh(pTM));  // a box makes its mesh when first asked
  // Taken once the nodes and the lazily made mesh exist, so that what is compared later belongs to
  // the simplifier and its result.
  const std::uint64_t uBefore = g_pInstanceGxPlatform->memoryInUse();
  const int nBoxRefs = spBox->refCount(), nPathRefs = spPath->refCount();
  {
    Gx::SharedPtr<SweptVolumeSimplifier> spSimp(new SweptVolumeSimplifier());
    ASSERT_TRUE(spSimp->addGenerator(spNode.get(), spPath.get()));
    ASSERT_TRUE(spSimp->addGenerator(spOther.get(), spPath.get()));
    spSimp->_vGrid.reserve(4096);
    // With buffers retained, clean-up leaves the grid allocated, so its bytes can come back only
    // through the destructor at the end of this block.
    spSimp->setRetainLargeAllocations(true);
    Gx::SharedPtr<GxNode> spResult;
    ASSERT_TRUE(spSimp->apply(*spNode, spResult)) << GxErrorState::describe();
    EXPECT_GT(g_pInstanceGxPlatform->memoryInUse(), uBefore);
  }
  EXPECT_EQ(g_pInstanceGxPlatform->memoryInUse(), uBefore);
  EXPECT_EQ(spBox->refCount(), nBoxRefs);
  EXPECT_EQ(spPath->refCount(), nPathRefs);
  EXPECT_EQ(spOther->refCount(), 2) << "the test's and the group's";
  EXPECT_EQ(spNode->refCount(), 1);
}

}  // namespace
