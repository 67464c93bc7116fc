// Progress phases: percentages, report throttling, phase order, the client's
// stop, and the callback that forwards an envelope run's progress.
#include <gtest/gtest.h>

#include "svs/SvsTestSupport.h"

namespace {

using Gx::SweptVolumeSimplifier;
using svstest::ProgressLog;
using svstest::SvsTest;
using Counts = GxFixedVec<int, 4>;

// Gives each test a simplifier with no phase open and the log as its client. The callback has to
// be registered here, because it is refused once a phase runs.
class ProgressTest : public SvsTest {
 protected:
  void SetUp() override {
    SvsTest::SetUp();
    ASSERT_TRUE(s.setProgressCB(&ProgressLog::cb, &log));
  }
  SweptVolumeSimplifier s;
  ProgressLog log;
};

// The percentage is the phase's start plus its span times done over expected, cut to a whole
// number. Phase 2 starts at 15 and spans 62 points.
TEST_F(ProgressTest, PercentOfAPhaseFollowsItsCounts) {
  struct Case {
    int iPhase;
    Counts expected, done;
    int iPercent;
  } cases[] = {
      {2, {10, 0, 0, 0}, {5, 0, 0, 0}, 46},  // 15 + 5 * 62 / 10
      {2, {20, 0, 0, 0}, {5, 0, 0, 0}, 30},  // 30.5 is cut to 30
      {2, {4, 6, 0, 0}, {2, 3, 0, 0}, 46},   // the four counts are summed
      {6, {0, 0, 0, 7}, {0, 0, 0, 7}, 99},   // the end of phase 6 is where phase 7 starts
      {9, {3, 0, 0, 0}, {1, 0, 0, 0}, 100},  // the last phase ends at 100
  };
  for (const Case& c : cases) {
    // A skip cannot go back to an earlier phase, so the open one is ended first and the rows do
    // not depend on their order.
    ASSERT_TRUE(s._beginNewProgressPhase(-1, {0, 0, 0, 0}));
    ASSERT_TRUE(s._skipToProgressPhase(c.iPhase, c.expected));
    // Entering the phase already reports its start percent; only the report of the tally below is
    // of interest.
    log.reports.clear();
    ASSERT_TRUE(s._tallyProgress(c.iPhase, c.done));
    ASSERT_FALSE(log.reports.empty()) << c.iPhase;
    EXPECT_EQ(log.reports.back().iPercent, c.iPercent) << c.iPhase;
  }
}

TEST_F(ProgressTest, ReportsComeWithTheTableAndOnlyEveryWholePoint) {
  // A phase with no expected work reports its start percent.
  ASSERT_TRUE(s._beginNewProgressPhase(0, {0, 0, 0, 0}));
  ASSERT_TRUE(s._beginNewProgressPhase(1, {0, 0, 0, 0}));
  ASSERT_EQ(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[1].iPercent, 10);
  EXPECT_EQ(log.reports[1].text, "Setting up and Tessellating Sweep Paths");
  EXPECT_EQ(log.reports[1].iCode, 2);
  EXPECT_EQ(log.reports[1].dReserved, 0.0);
  EXPECT_GE(log.reports[1].dElapsed, 0.0);

  // 620 units over 62 points: a tenth of a point per unit.
  ASSERT_TRUE(s._beginNewProgressPhase(2, {620, 0, 0, 0}));
  log.reports.clear();
  // The hundred units lead from 15 to 25 percent. A report is made only when a new whole point is
  // reached, which gives ten of them, 16 to 25.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(s._tallyProgress(2, {1, 0, 0, 0}));
  ASSERT_EQ(log.reports.size(), 10u);
  for (std::size_t i = 0; i < log.reports.size(); ++i)
    EXPECT_EQ(log.reports[i].iPercent, 16 + int(i));

  // 100 is reported whenever it is reached, also twice in a row.
  ASSERT_TRUE(s._skipToProgressPhase(8, {0, 0, 0, 0}));
  ASSERT_TRUE(s._skipToProgressPhase(9, {0, 0, 0, 0}));
  ASSERT_GE(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[log.reports.size() - 2].iPercent, 100);
  EXPECT_EQ(log.reports.back().iPercent, 100);
  EXPECT_EQ(log.reports.back().text, "Simplification Terminated");
  EXPECT_EQ(log.reports.back().iCode, 12);
}

// A normal start accepts only the next phase, a skip accepts the current or a later one, and both
// take -1 as the end of the run.
TEST_F(ProgressTest, PhasesMustComeInOrder) {
  ASSERT_TRUE(s._beginNewProgressPhase(0, {0, 0, 0, 0}));
  ASSERT_TRUE(s._beginNewProgressPhase(1, {0, 0, 0, 0}));
  struct Refusal {
    bool bSkip;
    int iPhase;
    const char* op;
    const char* text;
    int severity;
  } refusals[] = {
      {false, 3, "_beginNewProgressPhase", "iPhase == _iCurPhase + 1", 5},
      {false, 1, "_beginNewProgressPhase", "iPhase == _iCurPhase + 1", 5},
      {false, 10, "_beginNewProgressPhase", "iPhase >= 0 && iPhase < cProgPhases", 1},
      {true, -2, "_skipToProgressPhase", "iPhase >= 0 && iPhase < cProgPhases", 1},
      {true, 0, "_skipToProgressPhase", "iPhase >= _iCurPhase", 5},
  };
  for (const Refusal& r : refusals) {
    GxErrorState::clearError();
    EXPECT_FALSE(r.bSkip ? s._skipToProgressPhase(r.iPhase, {0, 0, 0, 0})
                         : s._beginNewProgressPhase(r.iPhase, {0, 0, 0, 0}));
    expectError("SweptVolumeSimplifier", r.op, r.text, r.severity);
    // A refusal must leave the open phase as it was, or the following rows would be tested against
    // a different one.
    EXPECT_EQ(s._iCurPhase, 1);
  }
  // Skipping forward, and re-entering the current phase, are allowed.
  EXPECT_TRUE(s._skipToProgressPhase(1, {0, 0, 0, 0}));
  EXPECT_TRUE(s._skipToProgressPhase(3, {0, 0, 0, 0}));
  EXPECT_EQ(s._iCurPhase, 3);

  GxErrorState::clearError();
  // A tally has to name the phase that is open, here 3, so work cannot be booked to another one.
  EXPECT_FALSE(s._tallyProgress(2, {1, 0, 0, 0}));
  expectError("SweptVolumeSimplifier", "_tallyProgress", "_iCurPhase == iPhase", 5);
  // A skip to -1 ends the run but keeps the last report.
  const float fLast = s._fLastProgress;
  EXPECT_TRUE(s._skipToProgressPhase(-1, {0, 0, 0, 0}));
  EXPECT_EQ(s._iCurPhase, -1);
  EXPECT_EQ(s._fLastProgress, fLast);
  // With no phase open this tally breaks two rules; the check for an open phase comes before the
  // comparison of the numbers.
  EXPECT_FALSE(s._tallyProgress(0, {1, 0, 0, 0}));
  expectError("SweptVolumeSimplifier", "_tallyProgress", "_iCurPhase >= 0", 5);
}

TEST_F(ProgressTest, CountMismatchesAreReportedButDoNotStopTheRun) {
  ASSERT_TRUE(s._beginNewProgressPhase(0, {2, 0, 0, 0}));
  // More work than expected: reported and clamped.
  EXPECT_TRUE(s._tallyProgress(0, {5, 0, 0, 0}));
  EXPECT_EQ(GxErrorState::lastError().text,
            "_viCountCurPhase[0] <= _vnCountCurPhase[0] && _viCountCurPhase[1] <= "
            "_vnCountCurPhase[1] && _viCountCurPhase[2] <= _vnCountCurPhase[2] && "
            "_viCountCurPhase[3] <= _vnCountCurPhase[3]");
  EXPECT_EQ(s._viCountCurPhase, (Counts{2, 0, 0, 0}));
  EXPECT_EQ(log.reports.back().iPercent, 10);

  // Leaving a phase whose work is not done is reported too.
  ASSERT_TRUE(s._beginNewProgressPhase(1, {3, 0, 0, 0}));
  GxErrorState::clearError();
  // None of the three expected units was done. The error is recorded, but the call returns true
  // and the phase changes, so callers cannot rely on the return value to notice this.
  EXPECT_TRUE(s._beginNewProgressPhase(2, {0, 0, 0, 0}));
  expectError("SweptVolumeSimplifier", "_beginNewProgressPhase",
              "_viCountCurPhase == _vnCountCurPhase", 5);
  EXPECT_EQ(s._iCurPhase, 2);
  // A skip does not compare.
  ASSERT_TRUE(s._beginNewProgressPhase(3, {3, 0, 0, 0}));
  GxErrorState::clearError();
  EXPECT_TRUE(s._skipToProgressPhase(5, {0, 0, 0, 0}));
  EXPECT_FALSE(GxErrorState::hasError());
}

TEST_F(ProgressTest, ACallbackAnsweringFalseStopsWithSeverity103) {
  // The log refuses the first report of phase 2 and accepts later ones, unless bStopForGood is
  // set.
  log.iStopPhase = 2;
  ASSERT_TRUE(s._beginNewProgressPhase(0, {0, 0, 0, 0}));
  ASSERT_TRUE(s._beginNewProgressPhase(1, {0, 0, 0, 0}));
  // The start report of a phase goes through the tally, which is why the error names
  // _tallyProgress.
  EXPECT_FALSE(s._beginNewProgressPhase(2, {10, 0, 0, 0}));
  expectError("SweptVolumeSimplifier", "_tallyProgress", "Simplifier aborted", 103);
  EXPECT_EQ(s._fLastProgress, 10.0f) << "a refused report is made again at the next tally";
  log.reports.clear();
  // Phase 2 is open despite the refusal, so the tally is accepted. It adds no work, but since the
  // last accepted value is still 10, the report of 15 percent is made again.
  EXPECT_TRUE(s._tallyProgress(2, {0, 0, 0, 0}));
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].iPercent, 15);
}

// Each call here would be refused or reported with progress enabled: a wrong order, a tally
// without a phase, a number out of range. Disabled, they return true at once and the phase stays
// at -1.
TEST_F(ProgressTest, DisabledProgressCallsNothingAndChecksNothing) {
  s._setEnableProgCB(false);
  EXPECT_TRUE(s._beginNewProgressPhase(5, {1, 0, 0, 0}));
  EXPECT_TRUE(s._tallyProgress(3, {9, 0, 0, 0}));
  EXPECT_TRUE(s._skipToProgressPhase(42, {0, 0, 0, 0}));
  EXPECT_TRUE(log.reports.empty());
  EXPECT_FALSE(GxErrorState::hasError());
  EXPECT_EQ(s._iCurPhase, -1);
}

TEST_F(ProgressTest, SetProgressCBIsRefusedWhileAPhaseIsOpen) {
  ASSERT_TRUE(s._beginNewProgressPhase(0, {0, 0, 0, 0}));
  // The refusal comes before anything is stored, so the old client data remains in use until the
  // phase is ended.
  EXPECT_FALSE(s.setProgressCB(nullptr, nullptr));
  expectError("SweptVolumeSimplifier", "setProgressCB", "_iCurPhase == -1", 5);
  EXPECT_EQ(s._pProgressCBData, &log);
  ASSERT_TRUE(s._beginNewProgressPhase(-1, {0, 0, 0, 0}));
  EXPECT_TRUE(s.setProgressCB(nullptr, nullptr));
}

TEST_F(ProgressTest, SubSimplifierProgressForwardsIntoPhaseZero) {
  ASSERT_TRUE(s._beginNewProgressPhase(0, {100, 0, 0, 0}));
  SweptVolumeSimplifier::xSVSCase xCase{&s, 0};
  // Only a rise above the highest percentage so far is forwarded: 10, then 30, then 60 units,
  // together 100. The repeated 10 and the drop to 5 add nothing, so the parent's count cannot
  // exceed what it expects.
  for (int iPercent : {0, 10, 10, 5, 40, 100})
    EXPECT_TRUE(SweptVolumeSimplifier::s_SubSimpCB(1, iPercent, 0, 0, "", 0, &xCase));
  EXPECT_EQ(xCase.nCBs, 100);
  EXPECT_EQ(s._viCountCurPhase, (Counts{100, 0, 0, 0}));
  EXPECT_EQ(log.reports.back().iPercent, 10);

  // The smaller run goes on when the client asks to stop; the parent's own
  // next tally stops.
  ASSERT_TRUE(s._beginNewProgressPhase(-1, {0, 0, 0, 0}));
  ASSERT_TRUE(s._beginNewProgressPhase(0, {100, 0, 0, 0}));
  // Set only after phase 0 has begun, because the start report would otherwise be refused already.
  log.iStopPhase = 0;
  log.bStopForGood = true;
  // A fresh case is needed: the first one stands at 100, so a report of 50 would not count as a
  // rise.
  SweptVolumeSimplifier::xSVSCase xCase2{&s, 0};
  EXPECT_TRUE(SweptVolumeSimplifier::s_SubSimpCB(0, 50, 0, 0, "", 0, &xCase2));
  EXPECT_EQ(xCase2.nCBs, 50);
  // The tally adds no work but repeats the refused report, and this time the refusal reaches the
  // caller.
  EXPECT_FALSE(s._tallyProgress(0, {0, 0, 0, 0}));
  expectError("SweptVolumeSimplifier", "_tallyProgress", "Simplifier aborted", 103);
}

}  // namespace
