#pragma once
// Gx::SweptVolumeSimplifier: the volume that moving parts (generators) sweep
// along their sweep paths, computed by rendering the motion slice by slice
// into a workspace grid and triangulating the grid's boundary.
//
// The class is implemented across the stages of its pipeline:
//   svs/setup   object, settings, progress, apply pipeline, generators,
//               initial-model simplification, sweep-path tessellation
//   svs/grid    slice camera, workspace grid, render target, grid population
//   svs/surface grid post-processing, classification, triangulation, final model
#include <cstdint>

#include "host/core/GxBox3.h"
#include "host/core/GxChron.h"
#include "host/core/GxFixedVec.h"
#include "host/core/GxMutex.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxThreadPool.h"
#include "host/core/GxVec.h"
#include "host/scene/GxSimplifier.h"
#include "host/core/GxTypeRegistration.h"
#include "svs/GxGridPoint.h"
#include "svs/GxSweepPerfCounters.h"
#include "svs/PgonPreTessTbl.h"

class GxGroup;
class GxShape;
class GxPath;
class GxRenderContext;
class GxPolygonTopoMesh;
class GxTopoMesh;

namespace Gx {

class SweepPath;
class SweptVolumeCamera;

class SweptVolumeSimplifier : public GxSimplifier {
  GX_LIB_DECLARE_TYPE(SweptVolumeSimplifier)

 public:
  // Progress callback: phase, overall percent, seconds since phase 0 began,
  // a reserved 0.0, the phase's text and code, the client's data. Returning
  // false stops the run.
  using ProgressCB = bool (*)(int iPhase, int iPercent, double dElapsed, double dReserved,
                              const char* szPhase, int iCode, void* pData);

  struct PhaseDescr {
    int iPhase;
    const char* szText;
    int iStartPercent;
    int iCode;
  };
  // Progress phases, in run order (s_aPhaseDescr holds their texts).
  enum ProgressPhase : int {
    kPhaseNone = -1,  // no phase open
    kPhaseSimplifyModel = 0,
    kPhaseSetupSweepPaths,
    kPhasePopulateGrid,
    kPhasePostprocessGrid,
    kPhaseClassifyGrid,
    kPhaseTriangulateGrid,
    kPhaseFinalModel,
    kPhaseCleanUp,
    kPhaseComplete,
    kPhaseTerminated,
    kNumPhases
  };
  static constexpr int cProgPhases = kNumPhases;
  static const PhaseDescr s_aPhaseDescr[cProgPhases];

  // The record that s_SubSimpCB receives for an envelope run.
  struct xSVSCase {
    SweptVolumeSimplifier* pParent;
    int nCBs;
  };

  using PgonPreTessTbl = Gx::PgonPreTessTbl;
  static constexpr int _cMaxProc = 16;

  SweptVolumeSimplifier();
  // A copy is in the state a default constructor gives: nothing of the
  // source is taken over.
  SweptVolumeSimplifier(const SweptVolumeSimplifier&);
  SweptVolumeSimplifier& operator=(const SweptVolumeSimplifier&) = delete;
  ~SweptVolumeSimplifier() override;

  bool _apply(const GxNode& src, GxNode*& result) override;

  // ---- settings (object) ----
  bool setMaxChordalError(float fTol);
  float maxChordalError() const { return _fMaxChordalError; }
  bool setRetainLargeAllocations(bool b);
  bool isRetainingLargeAllocations() const { return _bRetainLargeAllocs; }
  bool setLowResolutionLevel(int iLevel);
  bool setProgressCB(ProgressCB pfn, void* pData);
  bool _setMagicConstants(float a, float b, float c);
  bool _setRendSize(int w, int h);
  void _setblkSize(int cBlk, int cxBlk, int cyBlk);
  void _setBindMethod(short sMethod);
  void _setEnvTol(float fTol);
  void _setRenderMode(unsigned uMode);
  void _setGenEnvelope(bool b);
  void _setExportRuledSurface(bool b);
  void _setGenerateSliceImage(bool b);
  void _setGenerateWorkSpaceGridPointSet(bool b);
  void _setGenerateMultiResWSGPointSet(bool b);
  void _setGenerateClassificationPointSet(bool b);
  void _setGeneratePickParityPointTag(bool b);
  void _setGeneratePolylineSet(bool b);
  void _setRunLowResolution(bool b);
  void _setGeneratePatchedVis(bool b, unsigned uWhich);
  unsigned uWhichPatchPts() const { return _uWhichPatchPts; }
  void _setEnableProgCB(bool bEnable);
  bool _setGridSize(int nx, int ny, int nz);
  bool _setGridSize(const GxFixedVec<int, 3>& v);
  GxFixedVec<int, 3> gridSize() const { return _viGridSize; }
  bool _setLowGridSize(int nx, int ny, int nz);
  bool _setLowGridSize(const GxFixedVec<int, 3>& v);
  bool _setGridBbox(const GxBox3<float>& box);
  GxBox3<float> gridBox() const { return _xGridBbox; }
  bool _setRC(GxRenderContext* pRC);
  GxRenderContext* _RC() const;
  // Stores nothing; only _setRC stores a context.
  bool setRC(GxRenderContext* pRC);
  bool getPerfCounters(GxSweepPerfCounters& out) const;
  int _numTessPoints(int iGen) const;
  bool _ensureMemoryUsage() const;

  // ---- progress ----
  bool _beginNewProgressPhase(int iPhase, const GxFixedVec<int, 4>& vnCount);
  bool _skipToProgressPhase(int iPhase, const GxFixedVec<int, 4>& vnCount);
  bool _tallyProgress(int iPhase, const GxFixedVec<int, 4>& viInc);
  static bool s_SubSimpCB(int iPhase, int iPercent, double dElapsed, double dReserved,
                          const char* szPhase, int iCode, void* pData);

  // ---- generators ----
  bool addGenerator(const GxNode* pNode, const Gx::SweepPath* pSweepPath,
                    const GxSquareMatrix<double, 4>& U = GxSquareMatrix<double, 4>());
  bool addGenerator(const Gx::SharedPtrVec<GxNode>& apvNode, const Gx::SweepPath* pSweepPath,
                    const GxSquareMatrix<double, 4>& U = GxSquareMatrix<double, 4>());
  bool addGenerator(const Gx::SharedPtrVec<GxNode>& apvNode, const Gx::SweepPath* pSweepPath,
                    const GxVec<GxSquareMatrix<double, 4>>& vU);
  bool addGenerators(const Gx::SharedPtrVec<GxNode>& apvNode,
                     const Gx::SharedPtrVec<Gx::SweepPath>& apvSweepPath,
                     const GxVec<GxSquareMatrix<double, 4>>& vU);
  bool addGenerators(const GxVec<GxPath>& vPaths,
                     const Gx::SharedPtrVec<Gx::SweepPath>& apvSweepPath);
  bool clearGenerators();
  bool _setGenerator(const Gx::SharedPtrVec<GxShape>& shapes,
                     const GxVec<GxSquareMatrix<double, 4>>& xforms, const GxBox3<float>& box,
                     int nPolys, const Gx::SweepPath* pPath);
  std::uint64_t _numGeneratorPolygons() const;
  bool _applyGCStoMCSXform(GxNode* pNode);

  // ---- stage 1: initial-model simplification ----
  bool _ensureRawSweepBbox();
  bool getSweptBBox(GxBox3<float>& box);
  bool _simplifyInitialModel();
  bool _mergeShapes(int g);

  // ---- stage 2: sweep-path set-up and tessellation ----
  bool _setupAndTessSweepPaths();

  // ---- workspace grid ----
  bool _computeGridParamsFromGauge();
  bool _computeGridParamsFromChordal();
  bool _allocateWSG();
  bool _allocateLowResWSG();
  bool _populateLowResWSG();

  // ---- render context and display lists ----
  bool _setupRenderTarget();
  bool _createRC(int w, int h, Gx::SharedPtr<GxRenderContext>& rc);
  bool _destroyRC();
  bool _prepareRenderableGeom();
  bool _prepareDispLists();
  bool _cleanUpDispLists();
  // -- drawing of a render batch's geometry (added with the display lists) --
  // A shape drawn into _pRC at the current model matrix; the same placed by
  // T first (p*T*current); generator g at its first pose and, when it has
  // more than one, its last, each active shape at its active transform.
  bool _drawShape(GxShape* pShape);
  bool _drawShapeAt(GxShape* pShape, const GxSquareMatrix<double, 4>& T);
  bool _drawGeneratorEndPoses(int g);

  // ---- scan-conversion render mode ----
  // Render mode 7 gives the grid that drawing every slab of the six slice
  // directions and inserting the depth images gives, without drawing: each
  // triangle's projection across each grid axis is scan-converted at the
  // grid lines it covers, and the crossing lowers the distance bytes of the
  // grid edge it falls in, mapped through the slice camera's slab depth
  // ranges as the OpenGL modes map it. No render context is needed.
  static constexpr unsigned _cScanConversionMode = 7;
  // Scan-converts the triangles of every shape in `shapes` (each placed by
  // the matching matrix of `xforms` when given, p*T, else by the identity)
  // into _vGrid along all three axes, lowering crossing distances as slice
  // insertion does. Runs on _xThreadPool. Needs the grid allocated and
  // _xGridBbox, _viGridSize, _fGridGauge and _pCamera (the slice camera's
  // near-plane offset and far-plane stretch) set as the set-up stage leaves them.
  bool _scanConvertShapes(const Gx::SharedPtrVec<GxShape>& shapes,
                          const GxVec<GxSquareMatrix<double, 4>>* xforms);
  // The renderer of mode 7 for one render batch, in the place of the OpenGL
  // renderers: the generators at their end poses when _bDrawEndPoses is set
  // and the shapes of _vspRuledShapes, scan-converted in one call; its time
  // goes to dRenderSlices, the slabs the OpenGL modes would have drawn to
  // nSlicesRead and to the third progress count of phase 2, one per slab.
  bool _renderScanConversion();

  // ---- later stages ----
  bool _createRuledSurfaces();
  bool _postprocessWorkSpaceGrid();
  bool _classifyWorkSpaceGrid();
  bool _triangulateWorkSpaceGrid();
  bool _postProcessFinalModel();
  bool _cleanUp();

  // ---- polygon pre-tessellation tables ----
  static int s_numUniqTessellations(int n);
  bool _ensurePgonPreTess();

 protected:
  // Stage counters: start records the time and the platform's second memory
  // figure; finish adds the elapsed time to *pdTime and records the peak
  // memory and platform change of the stage.
  void _startStageCounters(int iStage);
  void _finishStageCounters(int iStage, double* pdTime);
  void _notePeakMemory(int iStage);

 public:
  // ---- helpers of the generator and first-stage code ----
  // New entries for nNew generators in the per-generator lists; a failed
  // addition takes them out again (_endGenerators), so the generators
  // already held stay usable.
  bool _beginGenerators(int nNew);
  bool _endGenerators(bool bOk, int nNew);
  // The shapes below pNode join generator g, placed by U; the node's box,
  // placed by U, is merged into the generator's box.
  bool _addNodeToGenerator(int g, const GxNode* pNode, const GxSquareMatrix<double, 4>& U);
  // Keeps the shapes with a non-empty triangle, polygon or polyline mesh:
  // each with its transform A*U (A accumulated along its path) and its
  // polygons counted.
  bool _accumulateShapes(int g, const Gx::SharedPtrVec<GxShape>& shapes,
                         const GxVec<GxPath>& paths, const GxSquareMatrix<double, 4>& U);
  // The polygon budget of a relative tolerance r: int(0.522 * r^-2.08),
  // clamped to [0, INT_MAX].
  static int _polygonBudget(float fRelTol);
  // Whether generator g is replaced by an envelope (first stage).
  bool _qualifiesForEnvelope(int g, int nTarget) const;
  // Takes the first child of an envelope run's result as generator g's only
  // merged shape when it is a vertex shape with at most half the
  // generator's polygons; bUsed tells whether it did.
  bool _useEnvelope(int g, const GxNode* pResult, bool& bUsed);
  // Active shapes and transforms of every generator from the user's and the
  // merged shapes.
  bool _setActiveShapes();

 public:
  // ---- fields, in declaration order ----
  // They are public so that the stages' tests and the diagnostics can
  // inspect a run's state.
  Gx::SharedPtr<GxGroup> _pNode;
  Gx::ThreadPool _xThreadPool;
  GxVec<GxVec<GxSquareMatrix<double, 4>>> _vvUsrXforms;
  GxVec<Gx::SharedPtrVec<GxShape>> _vvspUsrShapes;
  GxVec<GxVec<GxSquareMatrix<double, 4>>> _vvActXforms;
  GxVec<Gx::SharedPtrVec<GxShape>> _vvspActShapes;
  float _fMaxChordalError = 0.01f;
  int _nGen = 0;
  GxVec<GxBox3<float>> _vGenBBox;
  GxVec<int> _vnGenPolys;
  Gx::SharedPtrVec<Gx::SweepPath> _vspSweepPath;
  GxVec<Gx::SharedPtrVec<GxShape>> _vvspMrgShapes;
  Gx::SharedPtrVec<GxShape> _vspRuledShapes;
  GxVec<GxVec<float>> _vvfTessParams;
  float _fChordalTol = 0, _fGridTol = 0, _fPathTol = 0;
  GxBox3<float> _xRawBbox = GxBox3<float>::indeterminate();
  GxBox3<float> _xGridBbox = GxBox3<float>::indeterminate();
  GxFixedVec<int, 3> _viGridSize{128, 128, 128};
  float _fGridGauge = 0;
  GxVec<GxGridPoint> _vGrid;
  GxVec<GxFixedVec<int, 3>> _vClassifyStack;  // classification work stack
  GxFixedVec<int, 3> _viLowGridSize{0, 0, 0};
  GxVec<GxGridPoint> _vLowResGrid;
  int _iLowResLevel = 0;
  float _afMagic[3] = {1.0f, 35.0f, 3.0f};
  GxVec<GxVec<PgonPreTessTbl>> _vvPreTessTbls;
  Gx::SharedPtr<GxPolygonTopoMesh> _pOutPTM;
  std::uint8_t _cBlk = 16, _cxBlk = 4, _cyBlk = 4;
  int _h = 2048, _w = 2048;
  Gx::SharedPtr<SweptVolumeCamera> _pCamera;
  Gx::SharedPtr<GxRenderContext> _pRC;
  GxVec<unsigned char> _avSliceBuf[32];
  unsigned char* _apSlice[32] = {};
  GxVec<unsigned char> _avTileBuf[2];
  unsigned _auPBO[32] = {};
  unsigned _auFBO[4] = {};  // frame buffer, colour, depth-stencil render buffers
  GxVec<unsigned> _vhZRDspList;
  unsigned _hDynZRDspList = 0;
  ProgressCB _pfnProgressCB = nullptr;
  void* _pProgressCBData = nullptr;
  int _iCurPhase = -1;
  GxFixedVec<int, 4> _viCountCurPhase{0, 0, 0, 0};
  GxFixedVec<int, 4> _vnCountCurPhase{0, 0, 0, 0};
  float _fLastProgress = -1.0f;
  GxChron _xChron;
  GxSweepPerfCounters _xPerfCounters;
  // Diagnostic records: badly classified points and patched edges.
  GxVec<GxFixedVec<int, 3>> _vBadClassifyPts;
  unsigned _uWhichPatchPts = 350;
  GxVec<GxFixedVec<int, 4>> _vPatchedEdges;
  GxMutex _xMutex;
  // Slice hand-over between the renderer and a slice thread.
  unsigned _cbSlice = 0;
  int _eInsAxis = 0;
  int _cxSlice = 0, _cySlice = 0;
  int _iInsFirst = 0, _nInsCount = 0;
  std::uint8_t _iRendBuf = 0, _iInsBuf = 0;
  std::uint8_t _bSliceThreadRun = 0;
  bool _bReadyForInsert = false;
  float _fEnvTol = 5.0f;
  unsigned _uRenderMode = 0xFFFFFFFFu;
  short _sBindMethod = 3;
  // Stage-counter scratch: a clock of their own (the progress stopwatch
  // restarts at phase 0), and per counter stage the start time and platform
  // figure (stages nest: the population times lie inside the ruled-surface
  // stage).
  GxChron _xStageChron;
  double _adStageStart[GxSweepPerfCounters::kNumStages] = {};
  std::uint64_t _auStagePlatformStart[GxSweepPerfCounters::kNumStages] = {};

  // Boolean settings.
  bool _bGenEnvelope = true;
  bool _bMergeShapes = true;
  bool _bDrawEndPoses = true;
  bool _bUseDspLists = true;
  bool _bRetainLargeAllocs = false;
  bool _bProgCBDisabled = false;
  bool _bGenSliceImage = false;
  bool _bGenWSGPointSet = false;
  bool _bGenClassifyPointSet = false;
  bool _bGenPatchedVis = false;
  bool _bExportRuledSurface = false;
  bool _bGenPickParityPointTag = false;
  bool _bGenPolylineSet = false;
  bool _bRunLowResolution = false;
  bool _bGenMultiResWSGPointSet = false;
};

}  // namespace Gx
