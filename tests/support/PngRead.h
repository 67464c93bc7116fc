#pragma once
// Reading a PNG file back in tests, as RGB bytes, top row first.
#include <png.h>

#include <string>
#include <vector>

namespace gxtest {

struct Png {
  bool ok = false;
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;  // top row first
};

inline Png readPng(const std::string& path) {
  Png out;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  img.format = PNG_FORMAT_RGB;
  out.w = static_cast<int>(img.width);
  out.h = static_cast<int>(img.height);
  out.rgb.resize(PNG_IMAGE_SIZE(img));
  out.ok = png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr) != 0;
  return out;
}

}  // namespace gxtest
