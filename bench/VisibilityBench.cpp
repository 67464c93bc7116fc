// The visibility simplifier on a model of 1M triangles (a rippled sheet of
// 1000 strips in 10 shapes) at 512 x 512: atoms coloured per second, camera
// renders of the painted model (draw and read-back) per second, histogram
// pixels per second, and one whole run with the 12 default cameras.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/core/GxSharedPtr.h"
#include "host/render/GxBasicView.h"
#include "host/render/GxModelContext.h"
#include "host/render/GxPartition.h"
#include "host/render/GxPerspectivePinholeCamera.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxRenderContextFactory.h"
#include "host/render/GxRenderList.h"
#include "host/scene/GxDrawStyle.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxSceneCopy.h"
#include "host/scene/GxTriStripSet.h"
#include "visibility/GxVisibilitySimplifier.h"

namespace {

constexpr int kImage = 512;
constexpr int kShapes = 10, kStripsPerShape = 100, kTrisPerStrip = 1000;
// The 1LL makes the whole product long long: 10 shapes x 100 strips x 1000 triangles = 1,000,000.
constexpr long long kTriangles = 1LL * kShapes * kStripsPerShape * kTrisPerStrip;

// Builds the sheet over x and y from -1 to 1, one strip per row. A strip of n vertices gives n - 2
// triangles, so the 501 columns of two vertices each (1002) give the 1000 of kTrisPerStrip.
Gx::SharedPtr<GxGroup> sheet() {
  Gx::SharedPtr<GxGroup> g(new GxGroup());
  const int nRows = kShapes * kStripsPerShape, nCols = kTrisPerStrip / 2;
  auto z = [](float x, float y) { return 0.2f * std::sin(9.0f * x) * std::cos(7.0f * y); };
  for (int s = 0; s < kShapes; ++s) {
    Gx::SharedPtr<GxTriStripSet> shape(new GxTriStripSet(GX_GEOMBIND_VTXCOORD3));
    GxTopoMesh* tm = nullptr;
    shape->getTopoMesh(tm);
    std::vector<float> xyz;
    std::vector<int> starts{0};
    for (int r = s * kStripsPerShape; r < (s + 1) * kStripsPerShape; ++r) {
      // A row's y1 is computed by the same expression as the next row's y0, so neighbouring strips
      // meet in identical coordinates, across shapes too.
      const float y0 = -1.0f + 2.0f * r / nRows, y1 = -1.0f + 2.0f * (r + 1) / nRows;
      for (int c = 0; c <= nCols; ++c) {
        const float x = -1.0f + 2.0f * c / nCols;
        xyz.insert(xyz.end(), {x, y0, z(x, y0), x, y1, z(x, y1)});
      }
      // Each entry is the vertex count so far (0, 1002, 2004 ... 100200), so a shape has one more
      // start than it has strips.
      starts.push_back(int(xyz.size() / 3));
    }
    tm->addPrimitives(0, kStripsPerShape, starts.data(), xyz.data());
    g->addChild(shape.get());
  }
  return g;
}

// A context, a simplifier with a seed camera over the sheet, the working
// copy and the seed view's render list: what _colorize starts from.
struct Setup {
  Gx::SharedPtr<GxRenderContext> rc;
  Gx::SharedPtr<GxVisibilitySimplifier> simp;
  Gx::SharedPtr<GxGroup> model, copy;
  Gx::SharedPtr<GxBasicView> view;
  Gx::SharedPtr<GxModelContext> mc;
  Gx::SharedPtr<GxPartition> partition;
  GxSphere3<float> sphere;

  // Returns false as soon as there is no context, with the later members still null. The
  // benchmarks then skip with the recorded error, and the destructor must cope with the
  // half-filled object.
  bool init() {
    rc = g_pInstanceGxRenderContextFactory->createOffScreenRC(kImage, kImage, 5, 0xd0);
    if (!rc) return false;
    rc->setViewport(0, 0, kImage, kImage);
    model = sheet();
    GxBox3<float> b;
    model->bBox(b);
    sphere = GxSphere3<float>::aroundBox(b);
    simp = new GxVisibilitySimplifier();
    Gx::SharedPtr<GxPerspectivePinholeCamera> seed(new GxPerspectivePinholeCamera());
    seed->fitSphere(sphere);
    simp->setRenderContext(rc.get());
    simp->setSeedCamera(seed.get());
    simp->addDefaultCullingCameras(sphere, 0);
    copy = new GxGroup();
    unsigned flags = GX_CLONELG_SHARE_MESHES;
    cloneLG(*model, flags, 0, -1, copy.get(), true, nullptr);
    partition = new GxPartition();
    mc = new GxModelContext();
    view = new GxBasicView(mc.get());
    partition->addChild(copy.get());
    mc->setModel(partition.get());
    view->setRenderContext(0, rc.get(), 0xFFFFFFFF);
    view->setCamera(seed.get());
    view->setup(0);
    // The view has to be drawn before its render list is fetched; a failed redraw leaves the list
    // unread.
    return view->redraw() && view->getChannelRenderList(0, simp->_renderListRef());
  }
  // The links, the simplifier's render list and the view go while the context still exists. The
  // last call is the context's own release(), not the pointer's, so rc keeps its reference until
  // the members are destroyed.
  ~Setup() {
    GxVisibilitySimplifier::_dropRunLinks(nullptr, nullptr, copy.get());
    if (simp) simp->_renderListRef().release();
    view.release();
    if (rc) rc->release();
  }
};

void BM_VisColorizeAtoms(benchmark::State& state) {
  Setup s;
  if (!s.init()) return state.SkipWithError(GxErrorState::describe().c_str());
  long long atoms = 0;
  for (auto _ : state) {
    Gx::SharedPtr<GxGroup> group(new GxGroup());
    Gx::SharedPtrVec<GxShape> clones;
    int atomCount = 0;
    if (!s.simp->_colorize(group.get(), atomCount, clones))
      return state.SkipWithError(GxErrorState::describe().c_str());
    // The reported count includes the colour offset, which is taken off so that only atoms enter
    // the rate.
    atoms += atomCount - GxVisibilitySimplifier::g_atomColorOffset;
    // Undoing the links and freeing the painted group are kept out of the measured time.
    state.PauseTiming();
    GxVisibilitySimplifier::_dropRunLinks(group.get(), &clones, nullptr);
    group.release();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(atoms);
}
BENCHMARK(BM_VisColorizeAtoms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VisCameraRenders(benchmark::State& state) {
  Setup s;
  if (!s.init()) return state.SkipWithError(GxErrorState::describe().c_str());
  Gx::SharedPtr<GxGroup> group(new GxGroup());
  Gx::SharedPtrVec<GxShape> clones;
  int atomCount = 0;
  // Painting happens once, before the timed loop, so the loop measures only drawing and read-back.
  if (!s.simp->_colorize(group.get(), atomCount, clones))
    return state.SkipWithError(GxErrorState::describe().c_str());
  // The painted group takes the place of the unpainted copy below the same partition, so the view
  // set up by init() draws it.
  s.partition->removeChild(s.copy.get());
  s.partition->addChild(group.get());
  Gx::SharedPtr<GxDrawStyle> ds(new GxDrawStyle());
  // The colours identify atoms, so shading must not alter them before they are read back.
  ds->setLightingEnable(false);
  s.partition->appendAttribute(ds.get());
  s.mc->setModel(s.partition.get());
  s.view->setRenderOpt(unsigned(state.range(0)), 0);
  std::vector<unsigned char> image(std::size_t(kImage) * kImage * 4);
  unsigned i = 0;
  for (auto _ : state) {
    // Cameras are taken in turn: with 12 of them, iteration 13 (counting from 0) uses camera 1.
    // The mean therefore covers different views of the sheet.
    s.view->setCamera(s.simp->cullingCamera(i++ % s.simp->numCullingCameras()));
    if (!s.view->redraw() ||
        !s.rc->readPixels(0, 0, kImage, kImage, 17, 2, 3, image.data(), image.size()))
      return state.SkipWithError(GxErrorState::describe().c_str());
  }
  state.SetItemsProcessed(state.iterations());
  // kIsRate divides the total by the elapsed time, which is wall time here because of UseRealTime.
  state.counters["triangles/s"] = benchmark::Counter(
      double(kTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
  GxVisibilitySimplifier::_dropRunLinks(group.get(), &clones, nullptr);
}
// Direct drawing, and replay of display lists (the option of runs with 60
// cameras or more).
BENCHMARK(BM_VisCameraRenders)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Times the histogram alone on a synthetic image, without a render context. The fixed seed gives
// the same pixels in each run of one build.
void BM_VisHistogramPixels(benchmark::State& state) {
  std::vector<unsigned char> image(std::size_t(kImage) * kImage * 4);
  std::mt19937 gen(1);
  std::uniform_int_distribution<unsigned> u(0, unsigned(kTriangles) + 20);
  for (std::size_t p = 0; p < image.size(); p += 4) {
    const unsigned n = u(gen);
    // The number is spread over three bytes, lowest first: 70000 (0x011170) becomes 0x70, 0x11,
    // 0x01. The largest, 1,000,020, fits in 24 bits.
    image[p] = n & 0xFF;
    image[p + 1] = (n >> 8) & 0xFF;
    image[p + 2] = (n >> 16) & 0xFF;
    image[p + 3] = 255;
  }
  GxVisibilitySimplifier simp;
  GxVec<int> hist;
  hist.setLength(std::size_t(kTriangles), 0);
  for (auto _ : state) {
    simp._histogramColors(image.data(), int(image.size()), hist);
    benchmark::DoNotOptimize(hist.data());
  }
  state.SetItemsProcessed(state.iterations() * kImage * kImage);
}
BENCHMARK(BM_VisHistogramPixels)->Unit(benchmark::kMicrosecond);

void BM_VisWholeRun12Cameras(benchmark::State& state) {
  Setup s;
  if (!s.init()) return state.SkipWithError(GxErrorState::describe().c_str());
  // The render list filled by init() is let go first, as apply() is to be measured as a whole run
  // from the model.
  s.simp->_renderListRef().release();
  for (auto _ : state) {
    Gx::SharedPtr<GxNode> out;
    // The run gets the original model, not the working copy. Its result is dropped at the end of
    // each iteration, inside the measured time.
    if (!s.simp->apply(*s.model, out)) return state.SkipWithError(GxErrorState::describe().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_VisWholeRun12Cameras)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
