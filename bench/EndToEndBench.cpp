// End to end: every job of examples/jobs.json run as a gxsimp process, as a
// user runs it. Per case it reports the whole process's wall-clock time (the
// benchmark's time), each stage's time from the run's performance counters
// (the "times" member of --stats, counters t_<stage> in seconds), the
// process's peak resident memory, and the triangles in (the input models)
// and out (from --stats). Results go to a temporary folder; --report is left
// out of the timed run, --stats is added when missing. A case whose process
// fails is skipped with its error line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "BatchJobs.h"
#include "CliSupport.h"
#include "MeshReport.h"
#include "host/core/GxErrorState.h"
#include "host/scene/GxGroup.h"
#include "lib/GxSimpOGLLib.h"

namespace {

namespace fs = std::filesystem;
const fs::path kExamples = fs::path(GXSIMP_SOURCE_DIR) / "examples";

bool isModelFile(const std::string& a) {
  static const char* const kExt[] = {".obj", ".stl", ".ply", ".glb", ".gltf", ".off", ".3mf"};
  const std::string ext = fs::path(a).extension().string();
  for (const char* e : kExt)
    if (ext == e) return true;
  return false;
}

// The job's arguments for the timed run, and its input models.
std::vector<std::string> timedArguments(const std::vector<std::string>& job, const fs::path& outDir,
                                        std::vector<std::string>& models) {
  std::vector<std::string> args;
  bool bStats = false;
  for (std::size_t i = 0; i < job.size(); ++i) {
    const std::string& a = job[i];
    // The report and the preview are measured apart: the figures are the run's.
    if (a == "--report") continue;
    if (a == "--preview") {
      ++i;
      continue;
    }
    bStats = bStats || a == "--stats";
    args.push_back(a);
    const bool bOutput = a == "-o" || a == "--output";
    if (bOutput && i + 1 < job.size()) {
      args.push_back((outDir / fs::path(job[++i]).filename()).string());
    } else if (a.rfind("-", 0) != 0 && i > 0 && isModelFile(a) && job[i - 1] != "--path") {
      models.push_back((kExamples / a).string());
    }
  }
  if (!bStats) args.push_back("--stats");
  return args;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void BM_EndToEnd(benchmark::State& state, std::vector<std::string> job) {
  static const bool bLib = (GxSimpOGLLib::init(), true);
  (void)bLib;
  const fs::path outDir =
      fs::temp_directory_path() / ("gxsimp_e2e_bench_" + std::to_string(getpid()));
  fs::create_directories(outDir);
  std::vector<std::string> models;
  gxcli::BatchJobFile file;
  file.path = (outDir / "bench.json").string();
  file.folder = kExamples.string();
  file.jobs.push_back(timedArguments(job, outDir, models));

  long long trisIn = 0;
  for (const std::string& m : models) {
    Gx::SharedPtr<GxGroup> sp;
    gxcli::TriangleMesh mesh;
    if (gxcli::loadModel(m, sp) && gxcli::collectTriangles(*sp, mesh))
      trisIn += static_cast<long long>(mesh.triangles.size());
  }

  gxcli::BatchOptions options;
  options.program = GXSIMP_PROGRAM;
  options.parallel = 1;
  options.logDir = (outDir / "logs").string();
  options.progress = false;
  gxcli::BatchJobResult last;
  for (auto _ : state) {
    std::vector<gxcli::BatchJobResult> results;
    if (!gxcli::runBatch(file, options, results) || results.size() != 1) {
      state.SkipWithError(GxErrorState::describe().c_str());
      break;
    }
    last = results[0];
    if (!last.ok) {
      state.SkipWithError(("the job failed: " + last.error).c_str());
      break;
    }
    state.SetIterationTime(last.seconds);
  }
  if (last.ok) {
    const std::string out = readText(last.stdoutPath);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] != '{') continue;
      const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_discarded() || !j.contains("times") || !j["times"].is_object()) continue;
      for (const auto& [name, value] : j["times"].items())
        if (value.is_number()) state.counters["t_" + name] = value.get<double>();
    }
    state.counters["process_s"] = last.seconds;
    state.counters["peak_MiB"] = static_cast<double>(last.peakKiB) / 1024.0;
    state.counters["tris_in"] = static_cast<double>(trisIn);
    state.counters["tris_out"] = static_cast<double>(last.triangles);
  }
  fs::remove_all(outDir);
}

// One benchmark per job of the example job file, named after its result.
const bool g_registered = [] {
  gxcli::BatchJobFile file;
  if (!gxcli::readJobFile((kExamples / "jobs.json").string(), {"sweep", "visibility"}, file))
    return false;
  for (const auto& job : file.jobs) {
    std::string name = job[0];
    for (std::size_t i = 0; i + 1 < job.size(); ++i)
      if (job[i] == "-o" || job[i] == "--output") name = fs::path(job[i + 1]).stem().string();
    benchmark::RegisterBenchmark(("BM_EndToEnd/" + name).c_str(), BM_EndToEnd, job)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
