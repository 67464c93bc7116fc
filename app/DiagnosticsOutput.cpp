// The swept-volume diagnostics of the gxsimp commands (see
// DiagnosticsOutput.h): names to switches, the pick-parity point set, and
// the GLB model with the slice images as PNG files beside it.
#include "DiagnosticsOutput.h"

#include <cstring>
#include <filesystem>

#include "host/core/GxErrorState.h"
#include "host/core/GxVec.h"
#include "host/io/GxModelExport.h"
#include "host/render/GxPngWriter.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxImage.h"
#include "host/scene/GxImageDescriptor.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPointStyle.h"
#include "host/scene/GxTexImage.h"
#include "host/scene/mesh/GxGeomBinding.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"

namespace gxcli {

namespace {

constexpr const char* kClass = "gxsimp";

using Switch = void (*)(Gx::SweptVolumeSimplifier&);

struct Diagnostic {
  const char* name;
  Switch on;
};

// The one list of diagnostics: names, error texts and "all" are derived from it, so a new entry
// needs no other change here. "patched" hands back the current uWhichPatchPts value, so switching
// it on leaves that choice alone.
const Diagnostic kDiagnostics[] = {
    {"slices", [](Gx::SweptVolumeSimplifier& s) { s._setGenerateSliceImage(true); }},
    {"grid", [](Gx::SweptVolumeSimplifier& s) { s._setGenerateWorkSpaceGridPointSet(true); }},
    {"patched",
     [](Gx::SweptVolumeSimplifier& s) { s._setGeneratePatchedVis(true, s.uWhichPatchPts()); }},
    {"multires", [](Gx::SweptVolumeSimplifier& s) { s._setGenerateMultiResWSGPointSet(true); }},
    {"classification",
     [](Gx::SweptVolumeSimplifier& s) { s._setGenerateClassificationPointSet(true); }},
    {"pickparity", [](Gx::SweptVolumeSimplifier& s) { s._setGeneratePickParityPointTag(true); }},
};

// Strips spaces and tabs at both ends; text of nothing else becomes empty, which enableDiagnostics
// refuses.
std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string knownNames() {
  std::string v;
  for (const std::string& n : diagnosticNames()) v += n + ", ";
  return v + "all";
}

// The grey level of pixel i of an image, by its pixel type.
unsigned char greyOf(const GxImage& img, std::size_t i) {
  // Pixels are taken as packed without padding between rows, which is also what the size test in
  // writeImage assumes.
  const GxUInt8* p = img.data() + i * std::size_t(img.bytesPerPixel());
  switch (img.pixelType()) {
    case GxImageDescriptor::GX_PIXEL_DEPTH24_STENCIL8:
      return p[3];  // the depth's high byte (the stencil is the low one)
    case GxImageDescriptor::GX_PIXEL_LUMINANCE16:
      // The high byte on a little-endian machine: 0x1234 is stored as 34 12 and gives 0x12.
      return p[1];
    case GxImageDescriptor::GX_PIXEL_FLOAT32: {
      float f;
      // Copied because the bytes need not be aligned for a float.
      std::memcpy(&f, p, 4);
      // Clamped to 0..1 and rounded down: 0.5 gives 127.
      return f <= 0 ? 0 : f >= 1 ? 255 : static_cast<unsigned char>(f * 255.0f);
    }
    default:
      return p[0];  // luminance, or the red of a colour image
  }
}

// Expands the image to opaque grey RGBA, the format the PNG writer takes.
bool writeImage(const GxImage& img, const std::string& path) {
  const int w = img.width(), h = img.height();
  const std::size_t n = std::size_t(w) * std::size_t(h);
  // Guarantees that greyOf finds a whole pixel for every i below n; without it a short buffer
  // would be read past its end.
  if (w <= 0 || h <= 0 || img.bytesPerPixel() <= 0 ||
      img.dataSize() < n * std::size_t(img.bytesPerPixel()))
    return GxErrorState::throwStdError(kClass, "writeDiagnostics",
                                       ("an empty slice image: " + path).c_str(), GX_SEV_INTERNAL);
  GxVec<unsigned char> vRGBA;
  if (!vRGBA.setLength(4 * n)) return GxErrorState::rethrowError();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char g = greyOf(img, i);
    unsigned char* q = vRGBA.data() + 4 * i;
    q[0] = q[1] = q[2] = g;
    q[3] = 255;
  }
  return gxWritePngRGBA(path.c_str(), w, h, vRGBA.data(), 4 * std::size_t(w), true);
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference may be held.
const std::vector<std::string>& diagnosticNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Diagnostic& d : kDiagnostics) v.push_back(d.name);
    return v;
  }();
  return names;
}

// Reports a bad list through `error` and not through GxErrorState, so the caller has to print that
// text itself.
bool enableDiagnostics(Gx::SweptVolumeSimplifier& s, const std::string& commaList,
                       std::string& error) {
  // The switches are collected first and thrown only when the whole list is valid: "grid,foo" is
  // refused and leaves the simplifier unchanged.
  std::vector<Switch> chosen;
  if (trim(commaList).empty()) {
    error = "no diagnostic named (known: " + knownNames() + ")";
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = commaList.find(',', start);
    const std::string name = trim(
        commaList.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // Catches doubled and trailing commas: "grid," yields "grid" and then an empty name.
    if (name.empty()) {
      error = "an empty diagnostic name in '" + commaList + "' (known: " + knownNames() + ")";
      return false;
    }
    bool bKnown = false;
    // No break after a match, because "all" has to select every entry. A name given twice only
    // sets its switch again.
    for (const Diagnostic& d : kDiagnostics)
      if (name == "all" || name == d.name) {
        chosen.push_back(d.on);
        bKnown = true;
      }
    if (!bKnown) {
      error = "unknown diagnostic '" + name + "' (known: " + knownNames() + ")";
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (Switch on : chosen) on(s);
  return true;
}

// Runs the tagging on the simplifier's grid and adds the newly tagged points to its node as a cyan
// point set. It needs the grid and the node to exist already, and does nothing when the diagnostic
// is off.
bool applyPickParity(Gx::SweptVolumeSimplifier& s) {
  const char* const op = "applyPickParity";
  if (!s._bGenPickParityPointTag) return true;
  if (!s._pNode) return GxErrorState::throwStdError(kClass, op, "_pNode", GX_SEV_INTERNAL);
  // The tags are compared before and after, so e[7] of every grid point is saved ahead of the
  // call.
  GxVec<GxUInt8> vBefore;
  if (!vBefore.setLength(s._vGrid.length())) return GxErrorState::rethrowError();
  for (std::size_t i = 0; i < s._vGrid.length(); ++i) vBefore[i] = s._vGrid[i].e[7];
  if (!s._generatePickParityPointTag()) return GxErrorState::rethrowError();

  // The points the tags found inside: untagged before, tag 1 now.
  GxVec<float> vCoords, vColours;
  // Grid points are stored with x running fastest, then y, then z. On a grid 4 wide and 3 high, i
  // = 17 gives x = 17 % 4 = 1, y = (17 % 12) / 4 = 1 and z = 17 / 12 = 1.
  const std::size_t nx = std::size_t(s._viGridSize[0]), nxy = nx * std::size_t(s._viGridSize[1]);
  const float cyan[3] = {0, 1, 1};
  for (std::size_t i = 0; i < s._vGrid.length(); ++i) {
    if (vBefore[i] != 0 || s._vGrid[i].e[7] != 1) continue;
    const float p[3] = {float(i % nx), float((i % nxy) / nx), float(i / nxy)};
    // Both arrays grow together, so every point has its colour at the same index.
    if (!vCoords.append(p, 3) || !vColours.append(cyan, 3)) return GxErrorState::rethrowError();
  }
  Gx::SharedPtr<GxPointSet> spSet(new GxPointSet(GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXCOLOR3));
  Gx::SharedPtr<GxPointStyle> spStyle(new GxPointStyle());
  GxTopoMesh* pTM = nullptr;
  if (!spSet->getTopoMesh(pTM)) return GxErrorState::rethrowError();
  if (!pTM) return GxErrorState::throwStdError(kClass, op, "pPtTM", GX_SEV_INTERNAL);
  const int nPts = int(vCoords.length() / 3);
  // With no such points the set stays empty but is still added to the node.
  if (nPts > 0) {
    // Entry k is where point k starts and the extra last one closes the list: 3 points need 0, 1,
    // 2, 3, one vertex each.
    GxVec<int> viStarts;
    if (!viStarts.setLength(std::size_t(nPts) + 1)) return GxErrorState::rethrowError();
    for (int k = 0; k <= nPts; ++k) viStarts[std::size_t(k)] = k;
    if (!pTM->addPrimitives(0, nPts, viStarts.data(), vCoords.data(), nullptr, vColours.data()))
      return GxErrorState::rethrowError();
  }
  // The coordinates are grid indices until the transform is applied. Adding to the node comes
  // last, so a failure in an earlier step leaves the node without a half-finished set.
  if (!spStyle->setPointSize(3.0f) || !spSet->appendAttribute(spStyle.get()) ||
      !s._applyGCStoMCSXform(spSet.get()) || !s._pNode->addChild(spSet.get()))
    return GxErrorState::rethrowError();
  return true;
}

// For "out/part.glb" and the image "slice 1/x" the result is "out/part.slice_1_x.png". Replacing
// slashes and dots keeps the file beside the model, and only the last extension of outPath is
// dropped.
std::string sliceImagePath(const std::string& outPath, const std::string& imageName) {
  std::string name = imageName.empty() ? "image" : imageName;
  for (char& c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_'))
      c = '_';
  std::filesystem::path p(outPath);
  p.replace_extension();
  return p.string() + "." + name + ".png";
}

// The model is written first, as GLB whatever the extension of outPath. If an image then fails,
// the model and the earlier images stay on disk.
bool writeDiagnostics(const GxNode& result, const std::string& outPath) {
  if (!gxExportModel(result, outPath.c_str(), "glb")) return GxErrorState::rethrowError();
  // Looks at the attributes of the result node itself, not at those of its children.
  for (unsigned i = 0; i < result.numAttributes(); ++i) {
    const GxAttribute* pA = result.attribute(i);
    // The type test has to come before the static_cast, which checks nothing.
    if (!pA || !pA->isA(GxTexImage::classTypeID())) continue;
    const GxImage* pImage = static_cast<const GxTexImage*>(pA)->image();
    // A texture without an image is passed over and is no failure.
    if (!pImage) continue;
    if (!writeImage(*pImage, sliceImagePath(outPath, pImage->name().c_str())))
      return GxErrorState::rethrowError();
  }
  return true;
}

}  // namespace gxcli
