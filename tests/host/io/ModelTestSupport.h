#pragma once
// Helpers of the model file tests: a scratch directory, file contents, and
// the triangles of a scene in the frame of its root for comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxPath.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxSimplifier.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxVertexRecordPool.h"

namespace gxtest {

// A directory of its own for one test, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> s_n{0};
    _dir = std::filesystem::temp_directory_path() /
           ("gxmodel_" + std::to_string(::getpid()) + "_" + std::to_string(s_n++));
    std::filesystem::create_directories(_dir);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(_dir, ec);
  }
  std::string path(const std::string& name) const { return (_dir / name).string(); }

 private:
  std::filesystem::path _dir;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string base64(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = unsigned(std::uint8_t(bytes[i])) << 16 |
                       unsigned(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = unsigned(std::uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= unsigned(std::uint8_t(bytes[i + 1])) << 8;
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A triangle as its three corners, each three floats.
using Tri = std::array<float, 9>;

// The same triangle started at its smallest corner, winding kept, so that
// lists of triangles can be sorted and compared.
inline Tri canonical(const Tri& t) {
  int best = 0;
  for (int c = 1; c < 3; ++c)
    if (std::lexicographical_compare(t.begin() + 3 * c, t.begin() + 3 * c + 3, t.begin() + 3 * best,
                                     t.begin() + 3 * best + 3))
      best = c;
  Tri r;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) r[3 * c + k] = t[3 * ((best + c) % 3) + k];
  return r;
}

// The shapes below `root` (root itself when it is a shape), once per path.
inline Gx::SharedPtrVec<GxShape> shapesBelow(GxNode& root) {
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  EXPECT_TRUE(GxSimplifier::findShapes(GxPath(&root), nullptr, nullptr, shapes, paths));
  return shapes;
}

// Every non-degenerate triangle below `root` in root's parent frame (the
// transforms of root and below applied in double precision, as p*M), facing
// outward: under a mirroring transform two corners are swapped. Sorted in
// canonical form.
inline std::vector<Tri> worldTriangles(GxNode& root) {
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  EXPECT_TRUE(GxSimplifier::findShapes(GxPath(&root), nullptr, nullptr, shapes, paths));
  std::vector<Tri> out;
  for (std::size_t i = 0; i < shapes.length(); ++i) {
    GxTopoMesh* pTM = nullptr;
    shapes[i]->getTopoMesh(pTM);
    if (!pTM) continue;
    GxSquareMatrix<double, 4> M;
    paths[i].accumulateTransforms(0, int(paths[i].length()) - 1, M);
    GxVec<int> corners;
    EXPECT_TRUE(pTM->getTriangles(corners, nullptr, true));
    const float* xyz = pTM->vtxRecPool()->vtxCoords();
    for (std::size_t t = 0; t + 2 < corners.length(); t += 3) {
      Tri tri;
      for (int c = 0; c < 3; ++c) {
        const float* p = xyz + 3 * corners[t + c];
        for (int j = 0; j < 3; ++j)
          tri[3 * c + j] =
              float(p[0] * M.m[0][j] + p[1] * M.m[1][j] + p[2] * M.m[2][j] + M.m[3][j]);
      }
      if (M.det3() < 0)
        for (int k = 0; k < 3; ++k) std::swap(tri[3 + k], tri[6 + k]);
      out.push_back(canonical(tri));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Six times the volume that the triangles enclose, positive when they face
// outward.
inline double signedVolume6(const std::vector<Tri>& tris) {
  double v = 0;
  for (const Tri& t : tris)
    v += double(t[0]) * (double(t[4]) * t[8] - double(t[5]) * t[7]) -
         double(t[1]) * (double(t[3]) * t[8] - double(t[5]) * t[6]) +
         double(t[2]) * (double(t[3]) * t[7] - double(t[4]) * t[6]);
  return v;
}

// Checks that the last error is a failure of `className` whose text names
// `path` and contains `what`, at `severity`.
inline ::testing::AssertionResult failedWith(const char* className, const std::string& path,
                                             const std::string& what, int severity) {
  const GxErrorRecord& e = GxErrorState::lastError();
  if (!e.isSet) return ::testing::AssertionFailure() << "no error recorded";
  if (e.className != className || e.severity != severity ||
      e.text.find(path) == std::string::npos || e.text.find(what) == std::string::npos)
    return ::testing::AssertionFailure() << "recorded: " << GxErrorState::describe();
  return ::testing::AssertionSuccess();
}

}  // namespace gxtest
