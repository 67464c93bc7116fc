#pragma once
// Sizing checks shared by everything that makes a workspace grid (the grid
// stage's allocation and the state file's load): the number of points of a
// grid size, and whether the platform lets a grid of that many bytes be
// reserved. Both report through the error state under the simplifier's class
// name and the caller's operation name, and neither reserves anything.
#include <cstdint>

#include "host/core/GxFixedVec.h"

namespace Gx {

// Points of a grid of the given size, in 64 bits; the largest value when the
// product overflows (so that the memory check refuses it). False, with
// nothing reported, for a negative size.
bool gridPointCount(const GxFixedVec<int, 3>& size, std::uint64_t& n);

// Bytes of n grid points; the largest value when that overflows.
std::uint64_t gridBytes(std::uint64_t n);

// Asks whether a grid of `bytes` may be reserved: within the budget when the
// platform has one ("uMemBudget > uCommitMem", severity 5, when the process
// has already used it up; "uWSGSize < uMemBudget - uCommitMem", severity 20),
// within physical memory otherwise ("uWSGSize < uPhysMem - uCommitMem",
// severity 20), and granted by the platform ("bGranted", severity 20).
bool grantGridMemory(std::uint64_t bytes, const char* op);

}  // namespace Gx
