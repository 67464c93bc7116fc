#pragma once
// The points of an icosphere on the unit sphere.
#include "host/core/GxFixedVec.h"
#include "host/core/GxVec.h"

// Replaces `points` by the vertices of an icosahedron subdivided `level`
// times: 12 at level 0, then 10 * 4^level + 2 (42, 162, 642, ...). The 12
// corners come first, then the new points of each level in order. Levels
// below 0 or above 8 (655362 points) are refused.
bool tessellateSphere(GxVec<GxFixedVec<float, 3>>& points, int level);
