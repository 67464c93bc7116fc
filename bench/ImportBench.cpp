// Model import of a 1M-triangle sheet as binary STL, binary PLY and OBJ (as
// the exporters write them): the project's readers against the model reader
// library on the same file, side by side, and the whole import (reading,
// welding and strips) for scale.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/io/GxModelExport.h"
#include "host/io/GxModelImport.h"
#include "host/io/GxModelReaders.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxTopoMesh.h"

namespace {

constexpr int kCols = 1000, kRows = 500;  // 2 * 1000 * 500 = 1M triangles

// The sheet written once per format into a scratch folder.
const std::string& sheetFile(const char* ext) {
  static const std::string dir = [] {
    const auto d = std::filesystem::temp_directory_path() / ("gxsimp_import_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  static std::string paths[3];
  const int i = std::string(ext) == "stl" ? 0 : std::string(ext) == "ply" ? 1 : 2;
  if (!paths[i].empty()) return paths[i];
  std::vector<float> xyz;
  for (int r = 0; r <= kRows; ++r)
    for (int c = 0; c <= kCols; ++c)
      xyz.insert(xyz.end(), {float(c), float(r), 0.5f * std::sin(0.1f * c) * std::cos(0.07f * r)});
  std::vector<int> starts{0}, idx;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const int a = r * (kCols + 1) + c, b = a + kCols + 1;
      idx.insert(idx.end(), {a, a + 1, b + 1});
      starts.push_back(int(idx.size()));
      idx.insert(idx.end(), {a, b + 1, b});
      starts.push_back(int(idx.size()));
    }
  Gx::SharedPtr<GxTriStripSet> shape = new GxTriStripSet();
  GxTopoMesh* pTM = nullptr;
  shape->getTopoMesh(pTM);
  // One strip per triangle: the exporters write triangles either way.
  pTM->addPrimitives(0, int(starts.size()) - 1, starts.data(), idx.data(), int(xyz.size() / 3), xyz.data(),
                     nullptr, nullptr, nullptr, nullptr, true);
  paths[i] = dir + "/sheet." + ext;
  if (!gxExportModel(*shape, paths[i].c_str())) std::fprintf(stderr, "%s\n", GxErrorState::describe().c_str());
  return paths[i];
}

std::vector<unsigned char> fileBytes(const std::string& path) {
  std::vector<unsigned char> b(std::filesystem::file_size(path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) {
    if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    std::fclose(f);
  }
  return b;
}

// The project's reader: the file read whole and parsed into one mesh.
void BM_ReadOurs(benchmark::State& state, const char* ext) {
  const std::string& path = sheetFile(ext);
  for (auto _ : state) {
    const std::vector<unsigned char> bytes = fileBytes(path);
    GxModelMesh mesh;
    GxModelImportOptions opt;
    const bool ok = std::string(ext) == "stl" ? gxReadStlModel(path.c_str(), bytes.data(), bytes.size(), opt, mesh)
                                              : gxReadPlyModel(path.c_str(), bytes.data(), bytes.size(), opt, mesh);
    if (!ok) state.SkipWithError(GxErrorState::describe().c_str());
    benchmark::DoNotOptimize(mesh.polys.numPrims());
  }
}

// The model reader library, as the import called it: read, then
// triangulated.
void BM_ReadLibrary(benchmark::State& state, const char* ext) {
  const std::string& path = sheetFile(ext);
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(path, aiProcess_Triangulate);
    if (!s) state.SkipWithError(importer.GetErrorString());
    benchmark::DoNotOptimize(s);
  }
}

// The whole import: checks, reading, welding and strips.
void BM_Import(benchmark::State& state, const char* ext) {
  const std::string& path = sheetFile(ext);
  for (auto _ : state) {
    Gx::SharedPtr<GxGroup> sp;
    if (!gxImportModel(path.c_str(), sp)) state.SkipWithError(GxErrorState::describe().c_str());
    benchmark::DoNotOptimize(sp.get());
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_ReadOurs, stl, "stl")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadLibrary, stl, "stl")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadOurs, ply, "ply")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadLibrary, ply, "ply")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadLibrary, obj, "obj")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, stl, "stl")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Import, ply, "ply")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Import, obj, "obj")->Unit(benchmark::kMillisecond)->Iterations(1);
