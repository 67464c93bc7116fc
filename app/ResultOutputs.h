#pragma once
// What the sweep, resume and visibility commands add to a result once it is
// made: --preview FILE.png (a picture of the result, the generators at their
// first and last poses inside it for a sweep), --report (the sweep measured
// against its motion, printed and put into --stats as "report") and the
// "triangles_out" member of --stats.
//
// A command registers the options with addPreviewOption / addReportOption
// and, after a successful run and before printing its --stats JSON, calls
// finishSweepResult or finishResult with the JSON it is about to print.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

class GxNode;
namespace Gx {
class SweptVolumeSimplifier;
}

namespace gxcli {

struct ResultOutputOptions {
  std::string preview;  // PNG file; empty: no preview
  std::string previewSize = "800x600";
  bool report = false;
};

// --preview FILE.png and --preview-size WxH.
void addPreviewOption(CLI::App& sub, const std::shared_ptr<ResultOutputOptions>& o);
// --report.
void addReportOption(CLI::App& sub, const std::shared_ptr<ResultOutputOptions>& o);

// After a sweep (or a resumed sweep): the report when asked (printed on
// stdout, and as "report" in *pStats), the preview when asked (with the
// simplifier's generators at their end poses inside; none when it holds no
// generators), and "triangles_out" in *pStats. pStats may be null. False,
// with the error recorded, when the report or the preview fails; the result
// file is already written then.
bool finishSweepResult(const ResultOutputOptions& o, const Gx::SweptVolumeSimplifier& svs,
                       const GxNode& result, nlohmann::json* pStats);
// The same for a result without a motion (visibility): the preview of the
// result alone and "triangles_out".
bool finishResult(const ResultOutputOptions& o, const GxNode& result, nlohmann::json* pStats);

}  // namespace gxcli
