#pragma once
// Pictures of scenes: a node drawn off screen, lit and shaded, and saved as a
// PNG file, for previews.
class GxNode;

// Draws `node` (with its own transforms) into a new off-screen render context
// of width by height pixels and writes it to `pngPath` as an 8-bit RGB PNG.
// The camera looks at the centre of the node's bounding sphere from the
// front right and above (z up), with a vertical field of view of 30 degrees,
// at the distance where the sphere just fits. Shapes are lit by a light at
// the eye, on both sides, unless their draw styles say otherwise, against a
// white background. Refused, with the reason recorded, for a missing file
// name, a size that is not positive, a node without geometry, a render
// context that cannot be made, or a file that cannot be written (nothing is
// left at the path then). The render context current on the calling thread,
// if any, is current again afterwards.
bool gxRenderPicture(const GxNode& node, const char* pngPath, int width, int height);

// A preview of a result with what lies inside it: `pInner` (may be null)
// drawn first, opaque, then `outer` blended over it by the alpha of its
// materials (the diffuse colour's fourth component), its far faces before
// its near ones, so that the inner node shows through it. Camera, light,
// background and refusals as gxRenderPicture; the camera is fitted to both
// nodes together.
bool gxRenderPreviewPicture(const GxNode& outer, const GxNode* pInner, const char* pngPath,
                            int width, int height);
