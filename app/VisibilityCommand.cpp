// gxsimp visibility: removes what no camera around the model sees.
//
//   gxsimp visibility MODEL -o OUT [--mode atom|primitive|facegroup|shape]
//       [--threshold N] [--cameras LEVEL | --cameras-file CAMS.json]
//       [--size WxH] [--dump-cameras CAMS.json] [--stats]
//
// The cameras are the default ones around the model's bounding sphere (one
// per point of a sphere tessellation at LEVEL, each looking at the centre)
// or those of CAMS.json (see CameraJson.h), rendered at WxH pixels; a camera
// of the file sees from its eye to the far side of the bounding sphere. The
// seed camera, which decides which shapes take part, sees the whole sphere.
// --dump-cameras writes the cameras the run used. The result keeps the
// model's hierarchy, transforms and materials as far as the output format
// can hold them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <nlohmann/json.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "CameraJson.h"
#include "CliSupport.h"
#include "ResultOutputs.h"
#include "Commands.h"
#include "host/core/GxErrorState.h"
#include "host/io/GxModelFormat.h"
#include "host/render/GxPerspectivePinholeCamera.h"
#include "host/render/GxRenderContextFactory.h"
#include "host/scene/GxGroup.h"
#include "visibility/GxVisibilitySimplifier.h"

namespace gxcli {
namespace {

// The parser checks mode, size, threshold and level before the run starts, so runVisibility uses
// them without checking again. An empty camerasFile or dumpCameras means the option was not given.
struct VisibilityOptions {
  std::string model, out, mode = "atom", camerasFile, dumpCameras, size = "256x256";
  int threshold = 0;
  int level = 1;
  bool stats = false;
};

// The creation codes of the off-screen context (the same for every user of
// the factory's pixel format).
constexpr unsigned kFormatFlags = 5, kOptionFlags = 0xd0;
constexpr int kMaxImageSide = 8192;

// Gives the "cull_unit" text of --stats; the default branch serves CULL_ATOM.
const char* unitName(GxVisibilitySimplifier::CullMode m) {
  switch (m) {
    case GxVisibilitySimplifier::CULL_SHAPE:
      return "shape";
    case GxVisibilitySimplifier::CULL_FACE_GROUP:
      return "face group";
    case GxVisibilitySimplifier::CULL_PRIMITIVE:
      return "primitive (point, polyline, triangle strip)";
    default:
      return "atom (point, line segment, triangle)";
  }
}

// A camera of the file, clipping at the bounding sphere.
Gx::SharedPtr<GxPerspectivePinholeCamera> makeCamera(const CameraRecord& c, float fAspect,
                                                     const GxSphere3<float>& sphere) {
  // Any step that fails gives a null camera, which the caller treats as a failed set-up.
  Gx::SharedPtr<GxPerspectivePinholeCamera> cam(new GxPerspectivePinholeCamera());
  GxViewpoint* vp = nullptr;
  if (!cam || !cam->getViewpoint(vp) || !vp) return nullptr;
  if (!vp->setLookAt({c.target[0], c.target[1], c.target[2]}) ||
      !vp->setLookFrom({c.eye[0], c.eye[1], c.eye[2]}) ||
      !vp->setUpVec({c.up[0], c.up[1], c.up[2]}) || !vp->setUpVecLock(true) ||
      !cam->setPerspectiveProjection(0, c.fov, fAspect))
    return nullptr;
  // Distance from the eye to the sphere's centre, not to the camera's target: the target sets only
  // the viewing direction, while the clip planes must enclose the model.
  double d2 = 0;
  for (int k = 0; k < 3; ++k)
    d2 += double(c.eye[k] - sphere.center[k]) * (c.eye[k] - sphere.center[k]);
  const double d = std::sqrt(d2), r = std::max(0.0, double(sphere.radius));
  // The far plane lies 1% beyond the far side of the sphere. For an eye 10 from the centre of a
  // sphere of radius 2 it is 12 * 1.01 = 12.12. The lower limit keeps it positive when both
  // distance and radius are zero.
  const double fFar = std::max((d + r) * 1.01, 1e-3);
  // From outside, the near plane sits 1% before the sphere: 8 * 0.99 = 7.92 in the same example.
  // With the eye inside or on the sphere there is no such gap, so a small fraction of the far
  // distance is used. That fraction is also the lower limit outside, which holds far/near to about
  // 100000 and near above zero.
  const double fNear = d > r ? std::max((d - r) * 0.99, fFar * 1e-5) : fFar * 1e-5;
  if (!cam->setClipPlanes(float(fNear), float(fFar)) || !cam->update()) return nullptr;
  return cam;
}

// t0 is the start of the whole run, so the time shown while rendering continues from the loading
// stage instead of restarting at zero.
struct ProgressData {
  ProgressBar* bar;
  std::chrono::steady_clock::time_point t0;
};

// The fraction is scaled to percent for the bar, so 0.25 is reported as 25. The bar's answer is
// the return value; the bool parameter is left untouched.
bool onProgress(float fraction, void* p, bool&) {
  auto* d = static_cast<ProgressData*>(p);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - d->t0).count();
  return d->bar->report("Rendering cameras", fraction * 100.0, elapsed);
}

int runVisibility(const VisibilityOptions& o, const ResultOutputOptions& outputs) {
  using VS = GxVisibilitySimplifier;
  // Starts with no recorded error, so one found later belongs to this run.
  GxErrorState::clearError();
  const auto t0 = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  ProgressBar bar;
  ProgressData progress{&bar, t0};

  // Atom is the starting value and the parser admits just four names, so only the other three need
  // a test.
  VS::CullMode mode = VS::CULL_ATOM;
  if (o.mode == "shape") mode = VS::CULL_SHAPE;
  if (o.mode == "facegroup") mode = VS::CULL_FACE_GROUP;
  if (o.mode == "primitive") mode = VS::CULL_PRIMITIVE;
  int w = 0, h = 0;
  // The option's check has already matched the WxH form, so both numbers are read and lie between
  // 1 and kMaxImageSide. The aspect ratio below therefore never divides by zero.
  std::sscanf(o.size.c_str(), "%dx%d", &w, &h);

  // The cameras are read before the model, so an unreadable camera file ends the run without the
  // cost of loading the model.
  std::vector<CameraRecord> records;
  if (!o.camerasFile.empty() && !CameraJson::readFile(o.camerasFile.c_str(), records)) {
    bar.finish();
    return printError("reading the cameras");
  }
  if (!bar.report("Reading model", 0, elapsed())) return printError();
  Gx::SharedPtr<GxGroup> model;
  if (!loadModel(o.model, model)) {
    bar.finish();
    return printError("reading the model");
  }
  // The sphere, and through it every camera, is derived from this box, so a model without a valid
  // one cannot go further.
  GxBox3<float> box;
  if (!model->bBox(box) || !box.isValid()) {
    bar.finish();
    std::fprintf(stderr, "gxsimp: error: %s has no geometry to look at\n", o.model.c_str());
    return kExitFailure;
  }
  const GxSphere3<float> sphere = GxSphere3<float>::aroundBox(box);

  Gx::SharedPtr<GxRenderContext> rc(
      g_pInstanceGxRenderContextFactory->createOffScreenRC(w, h, kFormatFlags, kOptionFlags));
  Gx::SharedPtr<VS> simp(new VS());
  const float fAspect = float(w) / float(h);
  // Each step runs only while ok holds, so the first failure skips the remaining set-up calls and
  // a null context is never used.
  bool ok = rc && rc->setViewport(0, 0, w, h) && simp->setRenderContext(rc.get()) &&
            simp->setCullMode(mode) && simp->setThreshold(o.threshold);
  // The seed camera sees the whole model.
  Gx::SharedPtr<GxPerspectivePinholeCamera> seed(new GxPerspectivePinholeCamera());
  ok = ok && seed && seed->setPerspectiveProjection(0, 28.0f, fAspect) && seed->fitSphere(sphere) &&
       simp->setSeedCamera(seed.get());
  // The test is on the records and not on the option, so a camera file that read successfully but
  // gave no records would also lead to the default cameras.
  if (ok && records.empty()) ok = simp->addDefaultCullingCameras(sphere, o.level);
  for (std::size_t i = 0; ok && i < records.size(); ++i) {
    Gx::SharedPtr<GxPerspectivePinholeCamera> cam = makeCamera(records[i], fAspect, sphere);
    ok = cam && simp->addCullingCamera(cam.get());
  }
  if (!ok) {
    bar.finish();
    return printError("setting up the cameras");
  }
  // The cameras are read back from the simplifier, so the default ones are written too, in the
  // record form that --cameras-file reads. Clip planes are not part of a record; makeCamera works
  // them out again from the sphere. The file is written before rendering, so it exists even if the
  // run fails later.
  if (!o.dumpCameras.empty()) {
    std::vector<CameraRecord> used;
    for (unsigned i = 0; i < simp->numCullingCameras(); ++i) {
      auto* cam = static_cast<GxPerspectivePinholeCamera*>(simp->cullingCamera(i));
      const GxViewpoint* vp = cam->viewpoint();
      CameraRecord c;
      for (int k = 0; k < 3; ++k) {
        c.eye[k] = vp->lookFrom()[k];
        c.target[k] = vp->lookAt()[k];
        c.up[k] = vp->upVec()[k];
      }
      c.fov = cam->fieldOfView();
      used.push_back(c);
    }
    if (!CameraJson::writeFile(o.dumpCameras.c_str(), used)) {
      bar.finish();
      return printError("writing the cameras");
    }
  }

  if (!bar.report("Rendering cameras", 0, elapsed())) return printError();
  // The simplifier gets the address of a local, so progress and the bar it points to must outlive
  // apply below.
  simp->setGxVisSimpProgressCB(&onProgress, &progress);
  Gx::SharedPtr<GxNode> result;
  if (!simp->apply(*model, result)) {
    bar.finish();
    return printError("the visibility run");
  }
  // A cancelled run can get here even though apply returned true, so this is tested before saving
  // and no result file is written for it.
  if (g_cancelRequested.load() || simp->lastRunStats().bCancelled) {
    bar.finish();
    return printError();
  }
  if (!bar.report("Writing model", 100, elapsed())) return printError();
  if (!saveModel(*result, o.out)) {
    bar.finish();
    return printError("writing the result");
  }
  // The answer is ignored here, unlike in the earlier reports: the result is already saved and
  // there is nothing left to stop.
  bar.report("Done", 100, elapsed());
  bar.finish();
  // --stats: one JSON object, as the sweep command prints.
  const GxVisibilityStats& st = simp->lastRunStats();
  // "time" is taken here, so it covers loading, rendering and saving but not the preview.
  nlohmann::json stats = {{"cameras", st.cCameras},
                          {"image_size", {w, h}},
                          {"cull_unit", unitName(mode)},
                          {"atoms", static_cast<long long>(st.cAtoms)},
                          {"pixels_counted", static_cast<long long>(st.cPixelsCounted)},
                          {"atoms_kept", static_cast<long long>(st.cAtomsKept)},
                          {"atoms_removed", static_cast<long long>(st.cAtomsRemoved)},
                          {"transparent_shapes_kept_whole", st.cTransparentShapes},
                          {"time", elapsed()}};
  if (!finishResult(outputs, *result, o.stats ? &stats : nullptr)) return printError("the preview");
  if (o.stats) std::cout << stats.dump() << std::endl;
  return 0;
}

}  // namespace

CommandRun addVisibilityCommand(CLI::App& app) {
  // The parser stores values through references to the fields of *o. The returned function holds a
  // share of it, which keeps the options alive after this function returns, through parsing and
  // the run.
  auto o = std::make_shared<VisibilityOptions>();
  CLI::App* cmd = app.add_subcommand("visibility", "removes what no camera around the model sees");
  cmd->add_option("MODEL", o->model, "the model file (OBJ, STL, PLY, glTF, 3MF or OFF)")
      ->required()
      ->check(CLI::ExistingFile);
  // An empty string from the check means the value is accepted. An unusable extension is thus
  // refused at parsing, before any model is loaded or rendered.
  cmd->add_option("-o,--output", o->out, "the result file (OBJ, STL, PLY or GLB, by extension)")
      ->required()
      ->check(
          [](const std::string& s) -> std::string {
            return gxModelFormatCanExport(gxModelFormatFromName(s.c_str()))
                       ? ""
                       : "the output must end in .obj, .stl, .ply or .glb";
          },
          "FILE");
  cmd->add_option("--mode", o->mode, "the unit that is kept or removed whole")
      ->check(CLI::IsMember({"atom", "primitive", "facegroup", "shape"}))
      ->capture_default_str();
  cmd->add_option("--threshold", o->threshold, "a unit is kept when seen in more pixels than this")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  // The camera counts in the help text fit 10 * 4^level + 2, which would make 40962 at level 6.
  // The pointer is kept so that --cameras-file can exclude this option.
  auto* levels =
      cmd->add_option("--cameras", o->level,
                      "default cameras around the bounding sphere: sphere tessellation level "
                      "(0: 12 cameras, 1: 42, 2: 162, ...)")
          ->check(CLI::Range(0, 6))
          ->capture_default_str();
  cmd->add_option("--cameras-file", o->camerasFile,
                  "the cameras as JSON: {\"cameras\": [{\"eye\", \"target\", \"up\", \"fov\"}]}")
      ->check(CLI::ExistingFile)
      ->excludes(levels);
  cmd->add_option("--size", o->size, "the image size of every camera, WxH pixels")
      ->check(
          [](const std::string& s) -> std::string {
            // The pattern must match the whole text. It refuses a leading zero, hence "0x256", and
            // allows at most five digits, so stoi cannot overflow. The limit is tested afterwards:
            // 9000x100 fits the pattern but exceeds 8192.
            static const std::regex re("([1-9][0-9]{0,4})x([1-9][0-9]{0,4})");
            std::smatch m;
            if (!std::regex_match(s, m, re)) return "the size must be WxH, as 512x512";
            if (std::stoi(m[1]) > kMaxImageSide || std::stoi(m[2]) > kMaxImageSide)
              return "the size must be at most " + std::to_string(kMaxImageSide) + " on each side";
            return "";
          },
          "WxH")
      ->capture_default_str();
  cmd->add_option("--dump-cameras", o->dumpCameras, "writes the cameras of the run as JSON");
  cmd->add_flag("--stats", o->stats, "print the figures of the run as one JSON object");
  auto outputs = std::make_shared<ResultOutputOptions>();
  addPreviewOption(*cmd, outputs);
  return [o, outputs] { return runVisibility(*o, *outputs); };
}

}  // namespace gxcli
