#pragma once
// GxVisibilitySimplifier: removes what no culling camera sees.
//
// A run copies the model, paints every atom of the copy (a shape, a face
// group, a primitive, or a single triangle, segment or point, by cull mode)
// in a colour of its own, renders the painted copy off screen from each
// culling camera, counts the pixels of each colour and rebuilds the copy from
// the atoms seen in more pixels than the threshold. The stages live in files
// of their own: settings and cameras (GxVisibilitySimplifier.cpp), colouring
// (GxVisColorize.cpp), rendering and histogram (GxVisRender.cpp) and rebuild
// (GxVisRebuild.cpp).
#include <cstdint>

#include "host/core/GxBox3.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxTypeRegistration.h"
#include "host/core/GxVec.h"
#include "host/scene/GxSimplifier.h"

class GxGroup;
class GxNode;
class GxRenderContext;
class GxRenderList;
class GxShape;
class GxViewingPlatform;

// Figures of the last run of a GxVisibilitySimplifier, for reporting.
struct GxVisibilityStats {
  int cCameras = 0;                 // culling cameras rendered
  std::int64_t cAtoms = 0;          // atoms painted
  std::int64_t cPixelsCounted = 0;  // pixels that named an atom, over all cameras
  std::int64_t cAtomsKept = 0;      // atoms whose count passed the threshold
  std::int64_t cAtomsRemoved = 0;   // painted atoms that did not
  int cTransparentShapes = 0;       // shapes kept whole for their transparency
  bool bCancelled = false;          // the progress callback stopped the run
};

class GxVisibilitySimplifier : public GxSimplifier {
  GX_LIB_DECLARE_TYPE(GxVisibilitySimplifier)

 public:
  // The unit that takes one colour.
  enum CullMode {
    CULL_SHAPE = 0,       // a whole shape
    CULL_FACE_GROUP = 1,  // one face group of a shape's mesh
    CULL_PRIMITIVE = 2,   // one point, polyline or triangle strip
    CULL_ATOM = 3         // one point, line segment or triangle
  };
  using ProgressCB = bool (*)(float fraction, void* clientData, bool& continueFlag);

  // The colour number of the first atom; numbers below it (black among
  // them) name nothing. The library only reads it.
  static int g_atomColorOffset;
  // Colour numbers the 24-bit encoding can tell apart (red, green, blue).
  static constexpr std::int64_t _cNumColors = std::int64_t(1) << 24;

  GxVisibilitySimplifier();
  // The base part in its default state (callbacks are not copied); every
  // setting, context and camera shared with `other`.
  GxVisibilitySimplifier(const GxVisibilitySimplifier& other);
  // Changes nothing.
  GxVisibilitySimplifier& operator=(const GxVisibilitySimplifier&) { return *this; }
  ~GxVisibilitySimplifier() override;

  // ---- settings
  bool setGxVisSimpProgressCB(ProgressCB cb, void* clientData);
  bool setKeepPLS(bool bKeep) {
    _bKeepPLS = bKeep;
    return true;
  }
  bool keepPLS() const { return _bKeepPLS; }
  bool setOrigTSShapeReuse(bool bReuse) {
    _bOrigTSShapeReuse = bReuse;
    return true;
  }
  bool origTSShapeReuse() const { return _bOrigTSShapeReuse; }
  bool setTravMask(unsigned int uMask) {
    _travMask = uMask;
    return true;
  }
  unsigned int traveMask() const { return _travMask; }
  bool setLod(int iLod) {
    _lod = iLod;
    return true;
  }
  int lod() const { return _lod; }
  bool setCullMode(CullMode eMode) {
    _cullMode = eMode;
    return true;
  }
  CullMode cullMode() const { return _cullMode; }
  // A unit survives when its pixel count is greater than nHits (>= 0).
  bool setThreshold(int nHits);
  int threshold() const { return _threshold; }

  // ---- render context and cameras (held by reference)
  bool setRenderContext(GxRenderContext* pCntxt);
  GxRenderContext* renderContext() const { return _spRenderContext.get(); }
  bool setSeedCamera(GxViewingPlatform* pSeedCamera);
  GxViewingPlatform* seedCamera() const { return _spSeedCamera.get(); }
  bool addCullingCamera(GxViewingPlatform* pCullCamera);
  bool removeAllCullingCameras();
  // One perspective camera per point of a sphere tessellation at `level`,
  // each looking at the sphere's centre from its surface and fitted to it.
  bool addDefaultCullingCameras(const GxSphere3<float>& sphere, int level);
  unsigned numCullingCameras() const { return unsigned(_vpCullingCameras.length()); }
  GxViewingPlatform* cullingCamera(unsigned i) const {
    return i < _vpCullingCameras.length() ? _vpCullingCameras[i].get() : nullptr;
  }

  // Figures of the last _apply (reset at its start).
  const GxVisibilityStats& lastRunStats() const { return _xStats; }

  bool _apply(const GxNode& src, GxNode*& result) override;

  // ---- stages (public for the tests of each stage)
  // Paints the shapes of _renderList into `group` (GxVisColorize.cpp).
  bool _colorize(GxNode* group, int& atomCount, Gx::SharedPtrVec<GxShape>& cloneShapes);
  // Adds the colour numbers of one RGBA image to the histogram
  // (GxVisRender.cpp).
  bool _histogramColors(const unsigned char* image, int size, GxVec<int>& histogram);
  // Rebuilds every painted shape of `group` from its source shape
  // (GxVisRebuild.cpp).
  bool _simplify(const GxVec<int>& histogram, GxNode* group);
  // Puts the rebuilt and the set-aside shapes in the place of their
  // working-copy shapes in `result` and drops the rest (GxVisRebuild.cpp).
  bool _assembleResult(GxNode* group, Gx::SharedPtrVec<GxShape>& cloneShapes, GxNode* result);
  // Takes the run's links ("GX_CLONE", "GX_ORIG") off every node below
  // `group`, the set-aside copies and the working copy `result` (any may be
  // null), so that nothing of the run keeps the source or the copy alive.
  static void _dropRunLinks(GxNode* group, Gx::SharedPtrVec<GxShape>* pCloneShapes, GxNode* result);

  // Whether the memory in use is still within the platform's budget
  // ("bGranted", severity 20, when not); asked after the stages that grow.
  static bool _stillGranted();

  // For the tests: the render list the colouring works from.
  Gx::SharedPtr<GxRenderList>& _renderListRef() { return _renderList; }

 private:
  ProgressCB _pProgressCB = nullptr;
  void* _pProgressCBData = nullptr;
  unsigned int _travMask = 0;
  int _lod = -1;
  Gx::SharedPtr<GxRenderList> _renderList;
  Gx::SharedPtr<GxRenderContext> _spRenderContext;
  Gx::SharedPtr<GxViewingPlatform> _spSeedCamera;
  Gx::SharedPtrVec<GxViewingPlatform> _vpCullingCameras;
  int _threshold = 0;
  CullMode _cullMode = CULL_ATOM;
  bool _bKeepPLS = true;
  bool _bOrigTSShapeReuse = false;

  GxVisibilityStats _xStats;
};
