// Model import of a 1M-triangle sheet as binary and text STL and PLY and as
// OBJ: the project's readers against the model reader library on the same
// file, side by side, and the whole import (reading, welding and strips)
// for scale.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/io/GxModelExport.h"
#include "host/io/GxModelImport.h"
#include "host/io/GxModelObjReader.h"
#include "host/io/GxModelReaders.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxTopoMesh.h"

namespace {

constexpr int kCols = 1000, kRows = 500;  // 2 * 1000 * 500 = 1M triangles

// An indexed grid of 1001 x 501 = 501501 vertices, numbered row by row, with neighbouring
// triangles sharing their corners.
struct Sheet {
  std::vector<float> xyz;
  std::vector<int> idx;  // 3 per triangle
  Sheet() {
    for (int r = 0; r <= kRows; ++r)
      for (int c = 0; c <= kCols; ++c)
        xyz.insert(xyz.end(),
                   {float(c), float(r), 0.5f * std::sin(0.1f * c) * std::cos(0.07f * r)});
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        // a is the cell's first corner and b the one a row further on. For r = 1, c = 2 that gives
        // a = 1003 and b = 2004, hence triangles (1003, 1004, 2005) and (1003, 2005, 2004), which
        // share the diagonal and wind the same way.
        const int a = r * (kCols + 1) + c, b = a + kCols + 1;
        idx.insert(idx.end(), {a, a + 1, b + 1, a, b + 1, b});
      }
  }
};

// The text forms, which the exporters do not write.
void writeText(const Sheet& s, const std::string& path, bool bStl) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  const std::size_t nTri = s.idx.size() / 3, nVtx = s.xyz.size() / 3;
  if (bStl) {
    std::fprintf(f, "solid sheet\n");
    for (std::size_t t = 0; t < nTri; ++t) {
      std::fprintf(f, "facet normal 0 0 1\nouter loop\n");
      for (int c = 0; c < 3; ++c) {
        // STL has no vertex table, so each corner is looked up through the index and written out
        // again: 3 million vertex lines for the 501501 distinct points.
        const float* p = &s.xyz[3 * std::size_t(s.idx[3 * t + c])];
        // Nine significant digits are enough to bring a float back exactly, so the text forms hold
        // the same coordinates as the arrays.
        std::fprintf(f, "vertex %.9g %.9g %.9g\n", double(p[0]), double(p[1]), double(p[2]));
      }
      std::fprintf(f, "endloop\nendfacet\n");
    }
    std::fprintf(f, "endsolid sheet\n");
  } else {
    std::fprintf(f,
                 "ply\nformat ascii 1.0\nelement vertex %zu\nproperty float x\nproperty float "
                 "y\nproperty float z\n"
                 "element face %zu\nproperty list uchar int vertex_indices\nend_header\n",
                 nVtx, nTri);
    for (std::size_t v = 0; v < nVtx; ++v)
      std::fprintf(f, "%.9g %.9g %.9g\n", double(s.xyz[3 * v]), double(s.xyz[3 * v + 1]),
                   double(s.xyz[3 * v + 2]));
    for (std::size_t t = 0; t < nTri; ++t)
      std::fprintf(f, "3 %d %d %d\n", s.idx[3 * t], s.idx[3 * t + 1], s.idx[3 * t + 2]);
  }
  std::fclose(f);
}

// The sheet written once per form into a scratch folder: "stl", "ply" and
// "obj" by the exporters, "text.stl" and "text.ply".
const std::string& sheetFile(const std::string& form) {
  // Made on the first call only. The process id in the name keeps two bench runs at the same time
  // from writing over each other's files.
  static const std::string dir = [] {
    const auto d = std::filesystem::temp_directory_path() /
                   ("gxsimp_import_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  // Callers keep a reference to the returned path. That works because a std::map does not move its
  // elements when later forms are inserted.
  static std::map<std::string, std::string> paths;
  auto it = paths.find(form);
  if (it != paths.end()) return it->second;
  static const Sheet sheet;
  const std::string path = dir + "/sheet." + form;
  if (form == "text.stl" || form == "text.ply") {
    writeText(sheet, path, form == "text.stl");
  } else {
    std::vector<int> starts;
    // The offsets run 0, 3, 6 up to the index count, one more than there are triangles, so that
    // the last strip has an end too. The strip count passed below is therefore the size less one.
    for (std::size_t i = 0; i <= sheet.idx.size(); i += 3) starts.push_back(int(i));
    Gx::SharedPtr<GxTriStripSet> shape = new GxTriStripSet();
    GxTopoMesh* pTM = nullptr;
    shape->getTopoMesh(pTM);
    // One strip per triangle: the exporters write triangles either way.
    pTM->addPrimitives(0, int(starts.size()) - 1, starts.data(), sheet.idx.data(),
                       int(sheet.xyz.size() / 3), sheet.xyz.data(), nullptr, nullptr, nullptr,
                       nullptr, true);
    // The form reaches the exporter only through the path's ending. A failure is printed, and the
    // path is still remembered, so the export is not tried again.
    if (!gxExportModel(*shape, path.c_str()))
      std::fprintf(stderr, "%s\n", GxErrorState::describe().c_str());
  }
  return paths[form] = path;
}

// The size is taken before the file is opened, and file_size throws if there is no such file. A
// short read yields an empty vector instead of a partly filled one.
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
  // Fetched ahead of the loop, so that writing the sheet on first use is not timed.
  const std::string& path = sheetFile(ext);
  for (auto _ : state) {
    // Reading from disk is inside the timed loop because the library's ReadFile does it as well;
    // without it the two figures would not compare.
    const std::vector<unsigned char> bytes = fileBytes(path);
    GxModelMesh mesh;
    GxModelImportOptions opt;
    // The last four characters give ".stl" for both "stl" and "text.stl", so the binary and the
    // text form go to the same reader. Whatever is neither STL nor PLY goes to the OBJ reader.
    const std::string ext = path.substr(path.size() - 4);
    std::vector<GxModelObjPart> parts;
    const bool ok =
        ext == ".stl" ? gxReadStlModel(path.c_str(), bytes.data(), bytes.size(), opt, mesh)
        : ext == ".ply"
            ? gxReadPlyModel(path.c_str(), bytes.data(), bytes.size(), opt, mesh)
            : gxReadObjModel(path.c_str(), bytes.data(), bytes.size(), opt, ~0ull, parts);
    if (!ok) state.SkipWithError(GxErrorState::describe().c_str());
    // The OBJ reader fills parts and not mesh, so this count says nothing about an OBJ file. It is
    // here to keep the result in use.
    benchmark::DoNotOptimize(mesh.polys.numPrims());
  }
}

// The model reader library, as the import called it: read, then
// triangulated.
void BM_ReadLibrary(benchmark::State& state, const char* ext) {
  const std::string& path = sheetFile(ext);
  for (auto _ : state) {
    // The importer owns the scene it returns. A new one per pass starts without an earlier scene,
    // and freeing the scene counts towards the time.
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
    // Declared inside the loop, so each pass begins with an empty pointer and drops its reference
    // to the model before the next.
    Gx::SharedPtr<GxGroup> sp;
    if (!gxImportModel(path.c_str(), sp)) state.SkipWithError(GxErrorState::describe().c_str());
    benchmark::DoNotOptimize(sp.get());
  }
}

}  // namespace

// The name becomes the part after the slash in the benchmark's name, as in BM_ReadOurs/text_stl,
// while form is the key given to sheetFile. The iteration count is fixed, which keeps these slow
// cases from being repeated until a minimum time is reached.
#define GX_IMPORT_BENCH(fn, name, form, n) \
  BENCHMARK_CAPTURE(fn, name, form)->Unit(benchmark::kMillisecond)->Iterations(n)
GX_IMPORT_BENCH(BM_ReadOurs, stl, "stl", 3);
GX_IMPORT_BENCH(BM_ReadLibrary, stl, "stl", 3);
GX_IMPORT_BENCH(BM_ReadOurs, text_stl, "text.stl", 3);
GX_IMPORT_BENCH(BM_ReadLibrary, text_stl, "text.stl", 3);
GX_IMPORT_BENCH(BM_ReadOurs, ply, "ply", 3);
GX_IMPORT_BENCH(BM_ReadLibrary, ply, "ply", 3);
GX_IMPORT_BENCH(BM_ReadOurs, text_ply, "text.ply", 3);
GX_IMPORT_BENCH(BM_ReadLibrary, text_ply, "text.ply", 3);
GX_IMPORT_BENCH(BM_ReadOurs, obj, "obj", 3);
GX_IMPORT_BENCH(BM_ReadLibrary, obj, "obj", 3);
GX_IMPORT_BENCH(BM_Import, stl, "stl", 1);
GX_IMPORT_BENCH(BM_Import, ply, "ply", 1);
GX_IMPORT_BENCH(BM_Import, obj, "obj", 1);
