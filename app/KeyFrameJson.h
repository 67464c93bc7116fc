#pragma once
// Key frames of a key-frame sweep path as JSON:
//
//   {"keyframes": [[16 numbers], [16 numbers], ...]}
//
// Each key frame is a transform for row vectors, written row by row: the
// rotation in elements 0-2, 4-6 and 8-10, the translation in elements 12-14;
// elements 3, 7 and 11 are 0 and element 15 is 1. Other members of the
// top-level object are ignored.
//
// Failures go through GxErrorState with class "KeyFrameJson" and the
// operation's name: bad JSON, a key frame that is not an array of 16 numbers,
// a value outside the single-precision range, or a frame that the path
// refuses, each naming the key frame (counted from 0) and the problem
// (severity 1); files that cannot be opened, read or written (severity 5).
// A failed read leaves the path unchanged.
#include <string>
#include <string_view>

#include "sweep/KeyFrameSweepPath.h"

namespace Gx::KeyFrameJson {

bool readString(std::string_view text, KeyFrameSweepPath& path);
bool readFile(const char* pPath, KeyFrameSweepPath& path);

// One key frame per line, each value in the shortest form that reads back to
// the same float.
bool writeString(const KeyFrameSweepPath& path, std::string& text);
bool writeFile(const char* pPath, const KeyFrameSweepPath& path);

}  // namespace Gx::KeyFrameJson
