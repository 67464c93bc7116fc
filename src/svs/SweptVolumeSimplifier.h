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
#include <atomic>
#include <cstdint>

#include "host/core/GxBox3.h"
#include "host/core/GxChron.h"
#include "host/core/GxErrorState.h"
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
#include "svs/SweptVolumeCamera.h"

class GxGroup;
class GxShape;
class GxPath;
class GxRenderContext;
class GxOGLRenderContext;
class GxPolygonTopoMesh;
class GxLineStripTopoMesh;
class GxTopoMesh;
class GxBitVec;

namespace Gx {

class SweepPath;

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
  // A client's hook, called by a run after each stage that succeeded with
  // that stage's progress phase (0 to 6), while the stage's data (the grid
  // after post-processing, say) is still there: to save the grid or to add
  // diagnostics. Returning false ends the run as a failure (with the
  // hook's recorded error, or "stage hook" with severity 103). Null: none.
  using StageHook = bool (*)(int iPhase, SweptVolumeSimplifier& simp, void* pData);
  bool setStageHook(StageHook pfn, void* pData) {
    _pfnStageHook = pfn;
    _pStageHookData = pData;
    return true;
  }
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
  // Every stage ends by asking whether the memory in use is still granted:
  // "bGranted" (severity 20) with operation op when it is not.
  bool _memoryStillGranted(const char* op) const;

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

  // ---- grid to surface (svs/surface): post-processing, classification,
  // triangulation, surface simplification and the final model ----
  // A work-stack entry of the classification fill.
  struct ClassifySeed {
    short x, y, z;
    GxGridPoint* pPt;
  };
  // One post-processing worker's record, in a cache line of its own. Only the
  // main thread writes command and abort while the worker is idle (command
  // 0); only the worker writes its current block and sets the command back
  // to 0. iColour is the block colour of the pass round being run.
  struct alignas(64) PostProcessWorker {
    SweptVolumeSimplifier* pSimplifier;
    GxGridPoint* pGrid;
    int aiSize[3];
    int iLog2Block;
    int aiBlocks[3];
    std::atomic<unsigned char> uAbort;
    std::atomic<int> iCommand;  // 0 idle, 1 pass 1, 2 pass 2, 3 exit
    std::atomic<int> aiCurBlock[3];
    int iColour;
    unsigned nActive;  // the workers that take part; the others leave at once
  };
  static const float s_afDirTable[6][3];
  static const int s_aiDirTable[6][3];
  static const char s_iOppAxisLUT[2][10];
  static const int s_aiCornerDirTable[8][3];

  bool _postProcessWSGKernel(GxGridPoint* const pGrid, const GxFixedVec<int, 3>& size);
  bool _postProcessBlockPass1(GxGridPoint* const pGrid, const GxFixedVec<int, 3>& size,
                              const GxFixedVec<int, 3>& lo, const GxFixedVec<int, 3>& hi);
  bool _postProcessBlockPass2(GxGridPoint* const pGrid, const GxFixedVec<int, 3>& size,
                              const GxFixedVec<int, 3>& lo, const GxFixedVec<int, 3>& hi);
  static void s_TPostProcessWSG(unsigned nWorkers, unsigned iWorker, void* pData);
  bool _consistencyKernel1(GxGridPoint* const pGrid, GxGridPoint* const pPt,
                           const int* const aiNbrOffsets);
  bool _consistencyKernel2(GxGridPoint* const pGrid, GxGridPoint* const pPt,
                           const int* const aiNbrOffsets);
  bool _updateWSGFromLowResWSG();
  bool _classifyWSGKernel(GxGridPoint* pGrid, const GxFixedVec<int, 3>& size);
  bool _minimizeDihedral(const GxFixedVec<float, 3>* paPolyPts, int nPts, int* paiIndices,
                         GxTopoMesh* pPTM, GxFixedVec<float, 2>* pEnergy);
  GxFixedVec<float, 2> _dihedralEnergy(const PgonPreTessTbl& tbl,
                                       const GxFixedVec<float, 3>* paPolyPts);
  bool _simplifySurface(Gx::SharedPtr<GxPolygonTopoMesh>& spMesh);
  bool _buildTopology(GxVec<int>& viOppHEdges, GxVec<float>& vfTriNorms) const;
  // Outlines region iRegion: its border half-edges (viBorder from
  // viBorderStart[iRegion], ascending) chained into loops appended to
  // viLoopVtx / viLoopStart, the region's first loop to viPrimStart;
  // straight border vertices touching two sides (viSides) are left out and
  // recorded in bDropped.
  bool _extractPolygons(const int* paiVtxIndices, const int* paiOppHEdges,
                        const float* pafVtxCoords, const GxVec<int>& viRegion,
                        const GxVec<int>& viBorderStart, const GxVec<int>& viBorder,
                        const GxVec<int>& viSides, GxBitVec& bDropped, int iRegion,
                        GxVec<int>& viLoopVtx, GxVec<int>& viLoopStart,
                        GxVec<int>& viPrimStart) const;
  bool _isCollinear(const float* pafVtxCoords, int a, int b, int c) const;
  bool _isCoplanar(const int* paiOppCoded, const int* paiOppOrig, int g, int h) const;
  // Smoothing of the output mesh; the pipeline does not call it.
  bool _lowPassFilter();
  // ---- end of grid to surface ----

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
  bool _accumulateShapes(int g, const Gx::SharedPtrVec<GxShape>& shapes, const GxVec<GxPath>& paths,
                         const GxSquareMatrix<double, 4>& U);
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

  // ==== grid population: ruled surfaces, slice renderers, slice insertion
  // (svs/grid) ====
  // Ruled shapes per render batch, and bytes of vertex data per ruled shape.
  static constexpr int _cRuledShapesPerRenderPass = 8;
  static constexpr std::uint64_t _cMaxTempShapeSize = 67108864;
  bool _populateWorkspaceGrid();
  bool _createMinimalPolylineSet(const GxPolygonTopoMesh* pPolyMesh, GxVec<int>& viEdges,
                                 GxVec<GxFixedVec<float, 3>>& vNormals);
  bool _createMinimalPolylineSet(const GxLineStripTopoMesh* pLSMesh, GxVec<int>& viEdges,
                                 GxVec<GxFixedVec<float, 3>>& vNormals);
  bool _transformNormals(GxVec<GxFixedVec<float, 3>>& out, const GxVec<GxFixedVec<float, 3>>& in,
                         const GxSquareMatrix<float, 4>& m);
  // The seven slice renderers (render modes 0 to 6) and the drawing of one
  // slice of the current direction.
  bool _renderTiled();
  bool _renderTiledPBO();
  bool _render();
  bool _renderPBO();
  bool _renderFBO();
  bool _renderFloat();
  bool _renderFloatPBO();
  bool _renderSlice(int s);
  bool _renderSliceDispList(int s);
  // Inserts the pass on the insert side (_iInsBuf) into the grid.
  bool _insertSlices(SweptVolumeCamera::SweepAxis a, int first, int count);
  static void _sliceThreadFunction(void* pSimp);
  static void _sliceThreadFunctionPBO(void* pSimp);
  static void _sliceThreadFunctionTiledPBO(void* pSimp);
  // The loop the seven renderers share (op: the renderer's name).
  bool _renderPasses(const char* op, unsigned uMode);
  // Maps (or unmaps) the pixel buffers of the insert side into _apSlice, on
  // the context current on the calling thread.
  bool _mapInsertSide(GxOGLRenderContext* pGL, bool bMap);
  // One ruled shape from pDstMesh into the batch (copies the mesh).
  bool _finishRuledShape(GxTopoMesh* pDstMesh);

  // Mode 4: depth-stencil render buffers 0 to 2, colour render buffers 3 to
  // 5 (the frame buffers are _auFBO[0..2]).
  unsigned _auRBO[6] = {};
  // Bytes of the ruled shapes of the batch being built.
  std::uint64_t _uBatchRuledBytes = 0;
  // A slice thread that could not make its context or map a buffer sets
  // the flag and leaves its error here (both under _xMutex); the renderer
  // then fails with that error instead of waiting for insertions.
  bool _bSliceThreadFailed = false;
  GxErrorRecord _xSliceThreadError;
  // ==== end of grid population ====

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
  GxVec<ClassifySeed> _vClassifyStack;  // classification work stack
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
  StageHook _pfnStageHook = nullptr;
  void* _pStageHookData = nullptr;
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

  // ---- state file: the workspace grid saved and loaded (StateFile.cpp) ----
  // _serialize writes the grid with its boxes, render size and grid size;
  // _deserialize reads such a file back so that the stages from
  // classification onwards can run on it. A failed load leaves the grid
  // empty, the other fields and the progress phase as they were, and the
  // grid not ready.
  bool _serialize(const char* pChar) const;
  bool _deserialize(const char* pChar);
  // Whether _vGrid holds a grid that a run populated or a load read in full:
  // set by a successful load and by grid population, cleared at the start of
  // a load or a run and by clean-up. The stages that read the grid (from
  // post-processing on) call _checkGridReady first: false, with "_bGridReady"
  // (severity 5) under operation `op`, while it is not.
  bool _checkGridReady(const char* op) const;
  bool _bGridReady = false;

  // ---- diagnostic outputs (Diagnostics.cpp) ----
  // Extra geometry and textures attached to _pNode for inspecting a run,
  // each switched by its _bGen* flag above: with the flag clear an output
  // does nothing and succeeds, also without a _pNode. Point and polyline
  // sets are built in grid coordinates and carry the grid-to-model
  // transform (_applyGCStoMCSXform).
  //
  // The depth image of one read-back (width w, height h, rows starting at
  // multiples of 4 bytes, bottom up), named "R<axis>C<index>", as a
  // post-image texture of _pNode. Called by the renderers.
  bool _generateSliceImage(int w, int h, int iAxis, int iIndex, const unsigned char* pData);
  // The whole grid box along direction iAxis drawn as one slice into the
  // current render context (_pRC) and emitted as slice image index 0.
  bool _generateAxisSliceImage(int iAxis, int w, int h);
  // Crossings of the grid (post-processing).
  bool _generateWorkSpaceGridPointSet();
  // The edges that post-processing patched, from _vPatchedEdges, whose
  // entries are (grid index, direction, mask, unused).
  bool _generatePatchedPointSet();
  // The points filled from the low-resolution grid (classification).
  bool _generateMultiResWSGPointSet();
  // The classes of the grid points and the badly classified points
  // recorded in _vBadClassifyPts as (x, y, z) (classification).
  bool _generateClassificationPointSet();
  // Inside/outside parity tags in the uTag byte of untagged interior points,
  // by rays along +X and -X against the run's generators at their poses.
  bool _generatePickParityPointTag();
};

}  // namespace Gx
