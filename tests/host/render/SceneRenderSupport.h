#pragma once
// Helpers of the shape-drawing and view tests: small shapes and read-back of
// the whole target's colours.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "RenderTestSupport.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"

namespace rendertest {

using RGBA = std::array<unsigned char, 4>;

// A tri-strip set of the given strips (3 floats per vertex); with `rgb`, 3
// floats of colour per vertex of all strips in order.
inline Gx::SharedPtr<GxTriStripSet> stripSet(const std::vector<std::vector<float>>& strips,
                                             const std::vector<float>& rgb = {}) {
  const GxUInt64 binding = GX_GEOMBIND_VTXCOORD3 | (rgb.empty() ? 0 : GX_GEOMBIND_VTXCOLOR3);
  Gx::SharedPtr<GxTriStripSet> s(new GxTriStripSet(binding));
  GxTopoMesh* pTM = nullptr;
  EXPECT_TRUE(s->getTopoMesh(pTM) && pTM);
  std::vector<float> xyz;
  std::vector<int> starts{0};
  for (const auto& strip : strips) {
    xyz.insert(xyz.end(), strip.begin(), strip.end());
    starts.push_back(static_cast<int>(xyz.size() / 3));
  }
  EXPECT_TRUE(pTM->addPrimitives(0, static_cast<int>(strips.size()), starts.data(), xyz.data(),
                                 nullptr, rgb.empty() ? nullptr : rgb.data()))
      << GxErrorState::describe();
  return s;
}

// The square (x0, y0)-(x1, y1) at height z as one strip of 4 vertices,
// counter-clockwise seen from +z; with `rgb` one colour on every vertex.
inline Gx::SharedPtr<GxTriStripSet> square(float x0, float y0, float x1, float y1, float z,
                                           const std::vector<float>& rgb = {}) {
  std::vector<float> c;
  if (!rgb.empty())
    for (int i = 0; i < 4; ++i) c.insert(c.end(), rgb.begin(), rgb.end());
  return stripSet({{x0, y0, z, x1, y0, z, x0, y1, z, x1, y1, z}}, c);
}

// The colour of atom number n as painted: red n & 0xFF, green (n >> 8) &
// 0xFF, blue (n >> 16) & 0xFF, as floats.
inline std::vector<float> idColor(unsigned n) {
  return {float(n & 0xFF) / 255.0f, float((n >> 8) & 0xFF) / 255.0f,
          float((n >> 16) & 0xFF) / 255.0f};
}
inline RGBA idBytes(unsigned n) {
  return {static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>((n >> 8) & 0xFF),
          static_cast<unsigned char>((n >> 16) & 0xFF), 255};
}

// The whole target as RGBA pixels, bottom row first.
struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> v;
  RGBA at(int x, int y) const {
    const unsigned char* p = &v[(static_cast<std::size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  int count(const RGBA& c) const {
    int n = 0;
    for (std::size_t i = 0; i < v.size(); i += 4)
      n += v[i] == c[0] && v[i + 1] == c[1] && v[i + 2] == c[2] && v[i + 3] == c[3];
    return n;
  }
};

inline Image readColors(GxRenderContext& rc) {
  Image img;
  rc.getSize(img.w, img.h);
  img.v.resize(static_cast<std::size_t>(img.w) * img.h * 4);
  // The codes of the colour-ID read-back: colour of the current buffer,
  // RGBA, bytes.
  EXPECT_TRUE(rc.readPixels(0, 0, img.w, img.h, 17, 2, 3, img.v.data(), img.v.size()))
      << GxErrorState::describe();
  return img;
}

}  // namespace rendertest
