#pragma once
// Fixed-width scalar names used across the host and the library.
#include <cstddef>
#include <cstdint>

using GxInt8 = std::int8_t;
using GxUInt8 = std::uint8_t;
using GxInt16 = std::int16_t;
using GxUInt16 = std::uint16_t;
using GxInt32 = std::int32_t;
using GxUInt32 = std::uint32_t;
using GxInt64 = std::int64_t;
using GxUInt64 = std::uint64_t;
using GxFloat32 = float;
using GxFloat64 = double;
