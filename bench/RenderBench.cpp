// Depth-only rendering of a 100k-triangle mesh into a 2048 x 2048 off-screen
// target, as the slice renderer draws: triangles per second, drawn directly
// from vertex arrays and replayed from a display list.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/core/GxSharedPtr.h"
#include "host/render/GxGAPIObjMgr.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxRenderContextFactory.h"

namespace {

constexpr int kTarget = 2048;
constexpr int kCols = 250, kRows = 200;  // 2 * 250 * 200 = 100000 triangles
constexpr int kTriangles = 2 * kCols * kRows;

// A rippled sheet over the whole target, so that every triangle is depth
// tested and written.
struct Mesh {
  std::vector<float> vXYZ;
  std::vector<unsigned int> vIndex;
  // Builds 251 x 201 = 50451 shared vertices. x and y span -1 to 1 and z stays within half a unit
  // of zero.
  Mesh() {
    for (int r = 0; r <= kRows; ++r)
      for (int c = 0; c <= kCols; ++c) {
        float x = -1.0f + 2.0f * c / kCols, y = -1.0f + 2.0f * r / kRows;
        vXYZ.insert(vXYZ.end(), {x, y, 0.5f * std::sin(7.0f * x) * std::cos(5.0f * y)});
      }
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        // i is a cell's first corner and j the same column one row on: r = 1, c = 0 gives i = 251
        // and j = 502.
        unsigned int i = static_cast<unsigned int>(r * (kCols + 1) + c), j = i + kCols + 1;
        vIndex.insert(vIndex.end(), {i, i + 1, j + 1, i, j + 1, j});
      }
  }
  // Needs a current context. The arrays stay in this object's own memory, so it has to outlive the
  // call.
  void draw() const {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vXYZ.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(vIndex.size()), GL_UNSIGNED_INT,
                   vIndex.data());
    glDisableClientState(GL_VERTEX_ARRAY);
  }
};

// A current context set up for depth-only rendering, or null.
Gx::SharedPtr<GxRenderContext> depthOnlyContext(benchmark::State& state) {
  Gx::SharedPtr<GxRenderContext> rc(
      g_pInstanceGxRenderContextFactory->createOffScreenRC(kTarget, kTarget, 5, 0xd0));
  // The chain stops at the first failure, and makeCurrent comes first because the state calls
  // after it act on the current context. With all four colour masks off, only depth is written.
  if (!rc || !rc->makeCurrent() || !rc->enableCapabilities(64) || !rc->setDepthFunc(3) ||
      !rc->setCullMode(0) || !rc->setBlendMode(0) ||
      !rc->setColorMask(false, false, false, false) || !rc->applyMatrices()) {
    state.SkipWithError(GxErrorState::describe().c_str());
    return nullptr;
  }
  return rc;
}

void BM_DepthOnlyVertexArrays(benchmark::State& state) {
  const Mesh mesh;
  Gx::SharedPtr<GxRenderContext> rc = depthOnlyContext(state);
  if (!rc) return;
  for (auto _ : state) {
    // Each pass starts from a cleared depth buffer, so that it is not tested against the depths of
    // the pass before.
    rc->clear(GxRenderContext::eDepthBuffer);
    mesh.draw();
    // OpenGL may only queue the commands. Waiting here puts the drawing itself into the measured
    // wall-clock time.
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  rc->release();
}
BENCHMARK(BM_DepthOnlyVertexArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DepthOnlyDisplayList(benchmark::State& state) {
  const Mesh mesh;
  Gx::SharedPtr<GxRenderContext> rc = depthOnlyContext(state);
  if (!rc) return;
  unsigned int hList = 0;
  if (!Gx::g_pInstanceGAPIObjMgr->createZRDlistHdl(hList) || !rc->beginDspList(hList)) {
    state.SkipWithError(GxErrorState::describe().c_str());
    return;
  }
  // Recorded once, outside the timed loop. OpenGL reads client vertex arrays while a list is being
  // compiled, so the replay does not go back to the mesh's vectors.
  mesh.draw();
  if (!rc->endDspList()) {
    state.SkipWithError(GxErrorState::describe().c_str());
    return;
  }
  for (auto _ : state) {
    rc->clear(GxRenderContext::eDepthBuffer);
    rc->callDspList(hList);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  // The list is deleted while its context is still current, hence before the release.
  Gx::g_pInstanceGAPIObjMgr->deleteZRDlistHdl(hList);
  rc->release();
}
BENCHMARK(BM_DepthOnlyDisplayList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
