#pragma once
// Culling cameras as JSON, read and written by gxsimp visibility:
//
//   {"cameras": [{"eye": [x, y, z], "target": [x, y, z], "up": [x, y, z],
//                 "fov": DEGREES}, ...]}
//
// Perspective pinhole cameras: the eye looks at the target, `up` gives the
// picture's upward direction and `fov` is the vertical field of view in
// degrees; the image's aspect ratio is not part of a camera. Other members
// are ignored.
//
// Failures go through GxErrorState with class "CameraJson" and the
// operation's name: bad JSON, a missing or empty "cameras" array, a camera
// that is not an object with the four members, a vector that is not 3
// finite numbers, a field of view outside (0, 180) degrees, an eye on its
// target or a zero up vector, each naming the camera (counted from 0)
// (severity 1); files that cannot be opened, read or written, or larger than
// _cMaxFileBytes (severity 5). A failed read leaves the output unchanged.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gxcli {

struct CameraRecord {
  std::array<float, 3> eye{0, 0, 1};
  std::array<float, 3> target{0, 0, 0};
  std::array<float, 3> up{0, 1, 0};
  float fov = 28.0f;
};

namespace CameraJson {

constexpr std::size_t _cMaxFileBytes = std::size_t(64) << 20;

bool readString(std::string_view text, std::vector<CameraRecord>& cameras);
bool readFile(const char* pPath, std::vector<CameraRecord>& cameras);
// One camera per line; values in the shortest form that reads back to the
// same float.
bool writeString(const std::vector<CameraRecord>& cameras, std::string& text);
bool writeFile(const char* pPath, const std::vector<CameraRecord>& cameras);

}  // namespace CameraJson
}  // namespace gxcli
