// The swept-volume simplifier object: construction, copying, destruction,
// settings and the memory check made before a run.
#include "svs/SweptVolumeSimplifier.h"

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/render/GxRenderContext.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SweptVolumeCamera.h"
#include "sweep/SweepPath.h"

namespace Gx {

namespace {}

// Sets up the simplifier object, stores its settings, and gives the pipeline its memory checks and
// per-stage measurements. Most setters only write a field that a later run reads, so they neither
// allocate anything nor compare one setting with another. The memory checks ask the platform
// object for a verdict and turn a refusal into a recorded error. The stage counters work in pairs:
// a start call saves the clock and resident memory in scratch arrays, and the finish call for the
// same stage index turns them into differences in _xPerfCounters.
GX_LIB_DEFINE_TYPE(SweptVolumeSimplifier, &GxSimplifier::classTypeID(), 0x09CA6615, 0xF961, 0x4D88,
                   0x81, 0x14, 0x3D, 0xBD, 0x46, 0xCA, 0x22, 0xB6)

SweptVolumeSimplifier::SweptVolumeSimplifier() {
  // The grid kernels rely on the flag bits' positions; check them once here.
  GxGridPoint gp{};
  gp.setConsistant(true);
  // Comparing the whole byte also requires its other bits to be clear in a value-initialised
  // point.
  if (gp.e[6] != 0x10)
    GxErrorState::throwStdError(
        kClassName, "ctor",
        "gp.e[6] == 0x10 && \"GxGridPoint::bConsistant Bit Postion is Incorrect\"",
        GX_SEV_INTERNAL);
  // The first flag is still set here, so the expected byte is the sum of both: 0x10 + 0x20 = 0x30.
  gp.setGridBndry(true);
  if (gp.e[6] != 0x30)
    GxErrorState::throwStdError(
        kClassName, "ctor",
        "gp.e[6] == 0x30 && \"GxGridPoint::bGridBndry Bit Postion is Incorrect\"", GX_SEV_INTERNAL);
}

// Nothing of the source is taken over: a copy starts as a new simplifier.
SweptVolumeSimplifier::SweptVolumeSimplifier(const SweptVolumeSimplifier&)
    : SweptVolumeSimplifier() {}

SweptVolumeSimplifier::~SweptVolumeSimplifier() { _destroyRC(); }

// Zero is refused before the store, so the earlier tolerance stays in force (0.01 on a new
// object).
bool SweptVolumeSimplifier::setMaxChordalError(float fTol) {
  if (fTol == 0.0f)
    return GxErrorState::throwStdError(kClassName, "setMaxChordalError", "fTol != 0.0f",
                                       GX_SEV_ARGUMENT);
  _fMaxChordalError = fTol;
  return true;
}

bool SweptVolumeSimplifier::setRetainLargeAllocations(bool b) {
  _bRetainLargeAllocs = b;
  return true;
}

bool SweptVolumeSimplifier::setLowResolutionLevel(int iLevel) {
  _iLowResLevel = iLevel;
  return true;
}

bool SweptVolumeSimplifier::_setMagicConstants(float a, float b, float c) {
  _afMagic[0] = a;
  _afMagic[1] = b;
  _afMagic[2] = c;
  return true;
}

bool SweptVolumeSimplifier::_setRendSize(int w, int h) {
  _w = w;
  _h = h;
  return true;
}

// The fields are single bytes, so arguments need to lie in 0 to 255; a larger one keeps only its
// low eight bits, 256 becoming 0.
void SweptVolumeSimplifier::_setblkSize(int cBlk, int cxBlk, int cyBlk) {
  _cBlk = static_cast<std::uint8_t>(cBlk);
  _cxBlk = static_cast<std::uint8_t>(cxBlk);
  _cyBlk = static_cast<std::uint8_t>(cyBlk);
}

void SweptVolumeSimplifier::_setBindMethod(short sMethod) { _sBindMethod = sMethod; }
void SweptVolumeSimplifier::_setEnvTol(float fTol) { _fEnvTol = fTol; }
// Stored without checks: 0 to 6 are the OpenGL renderers, 7
// (_cScanConversionMode) the scan conversion, all ones the automatic choice.
void SweptVolumeSimplifier::_setRenderMode(unsigned uMode) { _uRenderMode = uMode; }
void SweptVolumeSimplifier::_setGenEnvelope(bool b) { _bGenEnvelope = b; }
void SweptVolumeSimplifier::_setExportRuledSurface(bool b) { _bExportRuledSurface = b; }
void SweptVolumeSimplifier::_setGenerateSliceImage(bool b) { _bGenSliceImage = b; }
void SweptVolumeSimplifier::_setGenerateWorkSpaceGridPointSet(bool b) { _bGenWSGPointSet = b; }
void SweptVolumeSimplifier::_setGenerateMultiResWSGPointSet(bool b) {
  _bGenMultiResWSGPointSet = b;
}
void SweptVolumeSimplifier::_setGenerateClassificationPointSet(bool b) {
  _bGenClassifyPointSet = b;
}
void SweptVolumeSimplifier::_setGeneratePickParityPointTag(bool b) { _bGenPickParityPointTag = b; }
void SweptVolumeSimplifier::_setGeneratePolylineSet(bool b) { _bGenPolylineSet = b; }
void SweptVolumeSimplifier::_setRunLowResolution(bool b) { _bRunLowResolution = b; }

void SweptVolumeSimplifier::_setGeneratePatchedVis(bool b, unsigned uWhich) {
  _bGenPatchedVis = b;
  _uWhichPatchPts = uWhich;
}

// The field holds the opposite sense of the argument: enabling clears _bProgCBDisabled, which is
// also its initial state.
void SweptVolumeSimplifier::_setEnableProgCB(bool bEnable) { _bProgCBDisabled = !bEnable; }

bool SweptVolumeSimplifier::_setGridSize(int nx, int ny, int nz) {
  _viGridSize = {nx, ny, nz};
  return true;
}
bool SweptVolumeSimplifier::_setGridSize(const GxFixedVec<int, 3>& v) {
  _viGridSize = v;
  return true;
}
bool SweptVolumeSimplifier::_setLowGridSize(int nx, int ny, int nz) {
  _viLowGridSize = {nx, ny, nz};
  return true;
}
bool SweptVolumeSimplifier::_setLowGridSize(const GxFixedVec<int, 3>& v) {
  _viLowGridSize = v;
  return true;
}
bool SweptVolumeSimplifier::_setGridBbox(const GxBox3<float>& box) {
  _xGridBbox = box;
  return true;
}

bool SweptVolumeSimplifier::getPerfCounters(GxSweepPerfCounters& out) const {
  out = _xPerfCounters;
  return true;
}

// An index outside the table gives 0, so asking before the table has been filled is allowed.
int SweptVolumeSimplifier::_numTessPoints(int iGen) const {
  if (iGen < 0 || static_cast<std::size_t>(iGen) >= _vvfTessParams.length()) return 0;
  return static_cast<int>(_vvfTessParams[iGen].length());
}

bool SweptVolumeSimplifier::_memoryStillGranted(const char* op) const {
  // Starting from false makes a request that leaves the flag untouched count as a refusal.
  bool bGranted = false;
  g_pInstanceGxPlatform->requestMemory(0, bGranted);
  if (!bGranted) return GxErrorState::throwStdError(kClassName, op, "bGranted", GX_SEV_MEMORY);
  return true;
}

bool SweptVolumeSimplifier::_ensureMemoryUsage() const {
  bool bGranted = false;
  g_pInstanceGxPlatform->requestMemory(0, bGranted);
  if (!bGranted)
    return GxErrorState::throwStdError(kClassName, "_ensureMemoryUsage", "bGranted", GX_SEV_MEMORY);
  // A non-zero budget settles the matter once the request is granted. With a budget of 0, physical
  // memory must strictly exceed what the process has committed; equal figures fail.
  if (g_pInstanceGxPlatform->memoryBudget() != 0) return true;
  if (g_pInstanceGxPlatform->totalPhysicalMem() > g_pInstanceGxPlatform->processCommittedMem())
    return true;
  return GxErrorState::throwStdError(kClassName, "_ensureMemoryUsage", "uPhysMem > uCommitMem",
                                     GX_SEV_MEMORY);
}

// ---- stage counters ----
// Stages follow GxSweepPerfCounters::Stage: the nine stages and
// clean-up have times and peak memories, the last two a platform change only.

void SweptVolumeSimplifier::_startStageCounters(int iStage) {
  if (iStage < 0 || iStage >= GxSweepPerfCounters::kNumStages) return;
  _adStageStart[iStage] = _xStageChron.getTime();
  _auStagePlatformStart[iStage] = g_pInstanceGxPlatform->residentMemory();
}

void SweptVolumeSimplifier::_notePeakMemory(int iStage) {
  if (iStage < 0 || iStage >= GxSweepPerfCounters::kNumTimedStages) return;
  std::uint64_t inUse = g_pInstanceGxPlatform->memoryInUse();
  // Both readings are unsigned, so usage below the base must be caught before subtracting: base
  // 100 and in use 80 give 0, not a huge wrapped number.
  std::uint64_t above = inUse > _xPerfCounters.uBaseMemory ? inUse - _xPerfCounters.uBaseMemory : 0;
  // Only a larger reading replaces the stored one, so several calls during one stage keep the
  // highest.
  if (above > _xPerfCounters.auPeakMemory[iStage]) _xPerfCounters.auPeakMemory[iStage] = above;
}

void SweptVolumeSimplifier::_finishStageCounters(int iStage, double* pdTime) {
  if (iStage < 0 || iStage >= GxSweepPerfCounters::kNumStages) return;
  // Time is added, not assigned, so repeated start and finish pairs accumulate: a start at 2.0 and
  // a finish at 3.5 add 1.5 to the total. A null pointer skips the timing but still records the
  // memory figures.
  if (pdTime) *pdTime += _xStageChron.getTime() - _adStageStart[iStage];
  // This call has its own, tighter range check, so the stages without a timed slot pass through it
  // unchanged and get just the platform change below.
  _notePeakMemory(iStage);
  // The change is kept as an unsigned figure: a shrinking process wraps, as a
  // difference of two unsigned readings does (the two's complement of the
  // decrease).
  _xPerfCounters.auPlatformDelta[iStage] =
      g_pInstanceGxPlatform->residentMemory() - _auStagePlatformStart[iStage];
}

}  // namespace Gx
