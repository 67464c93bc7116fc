// The outputs a command adds to its result: preview, report and the
// triangles out (see ResultOutputs.h).
#include "ResultOutputs.h"

#include <cstdio>
#include <vector>

#include "MeshReport.h"
#include "Preview.h"
#include "host/core/GxErrorState.h"
#include "svs/SweptVolumeSimplifier.h"

namespace gxcli {
namespace {

// "WxH" as two positive numbers.
bool parseSize(const std::string& s, int& w, int& h) {
  // Exactly three conversions must succeed. "800x600" gives 3, "800" gives 1, and "800x600px"
  // gives 4 because the trailing character lands in rest. Each side may be 1 to 16384.
  char x = 0, rest = 0;
  return std::sscanf(s.c_str(), "%d%c%d%c", &w, &x, &h, &rest) == 3 && (x == 'x' || x == 'X') &&
         w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

bool writePreview(const ResultOutputOptions& o, const GxNode& result,
                  const std::vector<Gx::SharedPtr<GxNode>>& inner) {
  // An empty file name means no preview was asked for, which counts as success; the size is then
  // not looked at.
  if (o.preview.empty()) return true;
  int w = 0, h = 0;
  if (!parseSize(o.previewSize, w, h))
    return GxErrorState::throwStdError("gxsimp", "preview", "--preview-size must be WxH",
                                       GX_SEV_ARGUMENT);
  return renderPreview(result, inner, o.preview, w, h);
}

}  // namespace

void addPreviewOption(CLI::App& sub, const std::shared_ptr<ResultOutputOptions>& o) {
  // CLI11 binds to the member by reference and the shared pointer is not kept here, so the caller
  // must keep the options alive until parsing is done.
  sub.add_option("--preview", o->preview,
                 "writes a picture of the result as PNG (a sweep's generators at their first and "
                 "last poses inside it)");
  sub.add_option("--preview-size", o->previewSize, "the preview's size in pixels, WxH")
      ->capture_default_str()
      ->check([](const std::string& s) {
        int w = 0, h = 0;
        // CLI11 takes an empty string as acceptance and other text as the error message.
        return parseSize(s, w, h) ? std::string() : std::string("must be WxH, e.g. 800x600");
      });
}

void addReportOption(CLI::App& sub, const std::shared_ptr<ResultOutputOptions>& o) {
  sub.add_flag("--report", o->report,
               "measures the result against the motion (closed or not, shells, volume, and how "
               "far result and swept volume stray from each other) and prints it");
}

bool finishSweepResult(const ResultOutputOptions& o, const Gx::SweptVolumeSimplifier& svs,
                       const GxNode& result, nlohmann::json* pStats) {
  std::vector<GeneratorMotion> gens;
  // The motions are gathered once for both report and preview, and not at all when neither is
  // wanted.
  if ((o.report || !o.preview.empty()) && !generatorMotions(svs, gens)) return false;
  if (o.report) {
    TriangleMesh mesh;
    SweepReport r;
    if (!collectTriangles(result, mesh) || !measureSweep(mesh, gens, svs._fChordalTol, r))
      return false;
    // The report goes out before the preview is tried, so a failing preview leaves it printed and
    // in the stats, but without "triangles_out".
    std::fputs(formatReport(r).c_str(), stdout);
    if (pStats) (*pStats)["report"] = toJson(r);
  }
  std::vector<Gx::SharedPtr<GxNode>> inner;
  if (!o.preview.empty() && !endPoseNodes(gens, inner)) return false;
  if (!writePreview(o, result, inner)) return false;
  // countTriangles gives -1 when the meshes cannot be read; that value is stored as it is and the
  // call still succeeds.
  if (pStats) (*pStats)["triangles_out"] = countTriangles(result);
  return true;
}

bool finishResult(const ResultOutputOptions& o, const GxNode& result, nlohmann::json* pStats) {
  // Without inner nodes the result is drawn opaque.
  if (!writePreview(o, result, {})) return false;
  if (pStats) (*pStats)["triangles_out"] = countTriangles(result);
  return true;
}

}  // namespace gxcli
