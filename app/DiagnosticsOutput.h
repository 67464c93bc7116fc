#pragma once
// The swept-volume diagnostics of the gxsimp commands: the names that
// --diagnostics takes and the simplifier switches they set, the pick-parity
// tags made visible, and writing a result with its diagnostic output: the
// model (its point sets and polylines with their vertex colours) as GLB, and
// each slice image of the result node as a PNG file beside it.
#include <string>
#include <vector>

class GxNode;

namespace Gx {
class SweptVolumeSimplifier;
}

namespace gxcli {

// The diagnostic names, in the order --help lists them: slices, grid,
// patched, multires, classification, pickparity. "all" names every one.
const std::vector<std::string>& diagnosticNames();

// Switches on the diagnostics of a comma-separated list of names (blanks
// around a name are ignored; "all" switches on all). An empty list, an empty
// name or an unknown name switches nothing on and gives false with a message
// in `error`.
bool enableDiagnostics(Gx::SweptVolumeSimplifier& s, const std::string& commaList,
                       std::string& error);

// When the pick-parity diagnostic is on: tags the grid
// (_generatePickParityPointTag) and adds to _pNode a point set, in the
// grid's placement, of the points that the tags found inside (cyan, point
// size 3), so that the tags reach the written result. Call it while the
// grid and the generators' poses are still held, after grid population or
// post-processing and before classification. True at once when the
// diagnostic is off; false with the error recorded otherwise (also without
// a _pNode: "_pNode").
bool applyPickParity(Gx::SweptVolumeSimplifier& s);

// Where the slice image named `imageName` of the result written to outPath
// goes: beside it, as OUT-stem.<name>.png (characters other than letters,
// digits, '-' and '_' in the name become '_').
std::string sliceImagePath(const std::string& outPath, const std::string& imageName);

// Writes `result` to outPath as GLB, whatever its extension, then every
// slice image (GxTexImage attribute of `result`) as a grey-level PNG file at
// sliceImagePath. False with the error recorded when a file cannot be
// written; images written before the failure stay.
bool writeDiagnostics(const GxNode& result, const std::string& outPath);

}  // namespace gxcli
