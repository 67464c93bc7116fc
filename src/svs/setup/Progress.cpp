// Progress phases of a run and the client's progress callback.
#include "host/core/GxErrorState.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {}

// Turns work counts into percentages for the client's callback and keeps the run's phases in
// order. Entering a phase stores the four expected counts and makes an opening tally; later
// tallies add finished units and place their share between this phase's start percent in the table
// and the next one's. The table is indexed by phase number, so its rows must stay in phase order.
// A callback that returns false makes the tally fail, which is how a client stops the run.
const SweptVolumeSimplifier::PhaseDescr SweptVolumeSimplifier::s_aPhaseDescr[cProgPhases] = {
    {0, "Simplifying Model", 0, 0},           {1, "Setting up and Tessellating Sweep Paths", 10, 2},
    {2, "Populate Workspace Grid", 15, 5},    {3, "Postprocessing Workspace Grid", 77, 6},
    {4, "Classifying Workspace Grid", 78, 7}, {5, "Triangulating Workspace Grid", 79, 8},
    {6, "Simplifying Final Model", 80, 9},    {7, "Simplifier Cleanup", 99, 10},
    {8, "Simplification Complete", 100, 11},  {9, "Simplification Terminated", 100, 12},
};

// The callback can be changed only while no phase is open, so one run never reports to two
// clients.
bool SweptVolumeSimplifier::setProgressCB(ProgressCB pfn, void* pData) {
  if (_iCurPhase != -1)
    return GxErrorState::throwStdError(kClassName, "setProgressCB", "_iCurPhase == -1",
                                       GX_SEV_INTERNAL);
  _pfnProgressCB = pfn;
  _pProgressCBData = pData;
  return true;
}

namespace {

// Enters phase iPhase expecting vnCount, after the caller's checks: the done
// counts start at -1 so that the opening tally of one unit brings them to 0
// and reports the phase's start.
bool enterPhase(SweptVolumeSimplifier& s, int iPhase, const GxFixedVec<int, 4>& vnCount) {
  // The phase number and counts must be set before the tally, which refuses any phase but the
  // current one. The clock starts first too, because the opening report already passes its time.
  s._vnCountCurPhase = vnCount;
  s._viCountCurPhase = {-1, -1, -1, -1};
  s._iCurPhase = iPhase;
  if (iPhase == SweptVolumeSimplifier::kPhaseSimplifyModel) s._xChron.start();
  if (!s._tallyProgress(iPhase, {1, 1, 1, 1})) return GxErrorState::rethrowError();
  return true;
}

bool checkPhaseNumber(int iPhase, const char* op) {
  if (iPhase < 0 || iPhase >= SweptVolumeSimplifier::cProgPhases)
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                       "iPhase >= 0 && iPhase < cProgPhases", GX_SEV_ARGUMENT);
  return true;
}

}  // namespace

// Phase -1 closes the run and resets the last report to -1, so that phase 0, starting at 0
// percent, passes the one-point test and is reported.
bool SweptVolumeSimplifier::_beginNewProgressPhase(int iPhase, const GxFixedVec<int, 4>& vnCount) {
  if (_bProgCBDisabled) return true;
  const char* const op = "_beginNewProgressPhase";
  if (iPhase == -1) {
    _iCurPhase = -1;
    _fLastProgress = -1.0f;
    _viCountCurPhase = {0, 0, 0, 0};
    _vnCountCurPhase = {0, 0, 0, 0};
    return true;
  }
  if (!checkPhaseNumber(iPhase, op)) return false;
  if (iPhase != _iCurPhase + 1)
    return GxErrorState::throwStdError(kClassName, op, "iPhase == _iCurPhase + 1", GX_SEV_INTERNAL);
  // Unfinished counts are recorded as an error, but the new phase is still entered.
  if (_viCountCurPhase != _vnCountCurPhase)
    GxErrorState::throwStdError(kClassName, op, "_viCountCurPhase == _vnCountCurPhase",
                                GX_SEV_INTERNAL);
  return enterPhase(*this, iPhase, vnCount);
}

// Unlike the strict step by one, this may jump ahead or re-enter the current phase, and it accepts
// unfinished counts.
bool SweptVolumeSimplifier::_skipToProgressPhase(int iPhase, const GxFixedVec<int, 4>& vnCount) {
  if (_bProgCBDisabled) return true;
  const char* const op = "_skipToProgressPhase";
  if (iPhase == -1) {
    // The last report stays.
    _iCurPhase = -1;
    _viCountCurPhase = {0, 0, 0, 0};
    _vnCountCurPhase = {0, 0, 0, 0};
    return true;
  }
  if (!checkPhaseNumber(iPhase, op)) return false;
  if (iPhase < _iCurPhase)
    return GxErrorState::throwStdError(kClassName, op, "iPhase >= _iCurPhase", GX_SEV_INTERNAL);
  return enterPhase(*this, iPhase, vnCount);
}

bool SweptVolumeSimplifier::_tallyProgress(int iPhase, const GxFixedVec<int, 4>& viInc) {
  if (_bProgCBDisabled) return true;
  const char* const op = "_tallyProgress";
  if (_iCurPhase < 0)
    return GxErrorState::throwStdError(kClassName, op, "_iCurPhase >= 0", GX_SEV_INTERNAL);
  if (iPhase != _iCurPhase)
    return GxErrorState::throwStdError(kClassName, op, "_iCurPhase == iPhase", GX_SEV_INTERNAL);

  bool bOver = false;
  for (int i = 0; i < 4; ++i) {
    _viCountCurPhase[i] += viInc[i];
    if (_viCountCurPhase[i] > _vnCountCurPhase[i]) bOver = true;
  }
  if (bOver)
    GxErrorState::throwStdError(
        kClassName, op,
        "_viCountCurPhase[0] <= _vnCountCurPhase[0] && _viCountCurPhase[1] <= _vnCountCurPhase[1] "
        "&& _viCountCurPhase[2] <= _vnCountCurPhase[2] && _viCountCurPhase[3] <= "
        "_vnCountCurPhase[3]",
        GX_SEV_INTERNAL);
  // Clamping keeps the percentage within the phase's span after an overrun, which is recorded but
  // does not stop the run.
  for (int i = 0; i < 4; ++i)
    if (_viCountCurPhase[i] > _vnCountCurPhase[i]) _viCountCurPhase[i] = _vnCountCurPhase[i];

  if (!_pfnProgressCB) return true;

  const PhaseDescr& phase = s_aPhaseDescr[iPhase];
  const int iNextStart = iPhase + 1 < cProgPhases ? s_aPhaseDescr[iPhase + 1].iStartPercent : 100;
  float p = static_cast<float>(phase.iStartPercent);
  int nExpected = 0, nDone = 0;
  for (int i = 0; i < 4; ++i) {
    nExpected += _vnCountCurPhase[i];
    nDone += _viCountCurPhase[i];
  }
  // With counts {2, 0, 0, 0} in phase 1, one finished unit gives 10 + 1 * (15 - 10) / 2 = 12.5. A
  // phase expecting nothing stays at its start percent, without a division by zero.
  if (nExpected > 0)
    p += static_cast<float>(nDone) * static_cast<float>(iNextStart - phase.iStartPercent) /
         static_cast<float>(nExpected);
  // Reports need a gain of at least one point, except that 100 is always sent. A phase opening at
  // the percent last reported is therefore silent.
  if (!(p - _fLastProgress >= 1.0f || p == 100.0f)) return true;

  const int iPercent = static_cast<int>(p);
  if (!_pfnProgressCB(iPhase, iPercent, _xChron.getTime(), 0.0, phase.szText, phase.iCode,
                      _pProgressCBData))
    return GxErrorState::throwStdError(kClassName, op, "Simplifier aborted", GX_SEV_ABORTED);
  // The truncated value is stored: after 12.5 is reported as 12, the next report is due at 13.
  _fLastProgress = static_cast<float>(iPercent);
  return true;
}

bool SweptVolumeSimplifier::s_SubSimpCB(int, int iPercent, double, double, const char*, int,
                                        void* pData) {
  auto* pCase = static_cast<xSVSCase*>(pData);
  if (!pCase || !pCase->pParent) return true;
  // The smaller run reports running totals while the parent tallies increments: with nCBs at 15, a
  // report of 40 adds 25. Repeated or lower percentages add nothing.
  if (iPercent > pCase->nCBs) {
    // The parent's tally result is not passed on: the smaller run always
    // finishes. A stop the client asked for meanwhile takes effect at the
    // parent's next own tally, since the refused report is made again then.
    pCase->pParent->_tallyProgress(kPhaseSimplifyModel, {iPercent - pCase->nCBs, 0, 0, 0});
    pCase->nCBs = iPercent;
  }
  return true;
}

}  // namespace Gx
