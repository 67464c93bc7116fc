#pragma once
// Previews of gxsimp's results: the result drawn lit and translucent from a
// camera fitted to it, with nodes inside it (for a sweep, the generators at
// their first and last poses) drawn opaque in another colour, written as a
// PNG file. Drawing happens in a render context of its own, off screen.
#include <string>
#include <vector>

#include "MeshReport.h"
#include "host/core/GxSharedPtr.h"

class GxNode;

namespace gxcli {

// The result in a translucent blue-grey, the inner nodes in opaque orange
// (their own colours are not used: the two colours tell them apart); without
// inner nodes the result is opaque. Refused
// with the reason recorded: a result without triangles, a missing file name,
// a size that is not positive, a render context that cannot be made, a file
// that cannot be written.
bool renderPreview(const GxNode& result, const std::vector<Gx::SharedPtr<GxNode>>& inner,
                   const std::string& pngPath, int width, int height);

// The generators at their first and last poses (path parameters 0 and 1),
// one node each, for renderPreview's inner nodes.
bool endPoseNodes(const std::vector<GeneratorMotion>& generators,
                  std::vector<Gx::SharedPtr<GxNode>>& out);

// A triangle shape of the mesh (for previews and tests).
Gx::SharedPtr<GxNode> meshNode(const TriangleMesh& mesh);

}  // namespace gxcli
