// gxsimp batch: runs the sweep and visibility jobs of a job file, each in a
// process of its own, N at a time, and prints a summary (see BatchJobs.h).
//
//   gxsimp batch JOBS.json [-j N] [--only K] [--log-dir DIR]
//
// --only K runs job K alone (counted from 0, as a cluster scheduler's array
// task id: Slurm's SLURM_ARRAY_TASK_ID with --array=0-(N-1), HTCondor's
// $(Process)). Exit code 0 when every job succeeded, 1 when any failed or
// the batch could not run, 130 when cancelled.
#include <cstdio>
#include <memory>
#include <string>

#include "BatchJobs.h"
#include "CliSupport.h"
#include "Commands.h"

namespace gxcli {
namespace {

struct BatchCliOptions {
  std::string jobFile;
  int parallel = 0;
  int only = -1;
  std::string logDir;
};

int runBatchCommand(const CLI::App& app, const BatchCliOptions& o) {
  // Jobs may run any command of the program but batch itself.
  std::vector<std::string> commands;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    if (sub->get_name() != "batch") commands.push_back(sub->get_name());
  BatchJobFile file;
  if (!readJobFile(o.jobFile, commands, file)) return printError("reading the job file");
  BatchOptions options;
  options.parallel = o.parallel;
  options.only = o.only;
  options.logDir = o.logDir;
  std::vector<BatchJobResult> results;
  std::string logDir;
  if (!runBatch(file, options, results, &logDir)) return printError("the batch");
  std::fputs(formatBatchSummary(results).c_str(), stdout);
  std::printf("logs: %s\n", logDir.c_str());
  std::fflush(stdout);
  if (g_cancelRequested.load()) return kExitCancelled;
  for (const BatchJobResult& r : results)
    if (!r.ok) return kExitFailure;
  return 0;
}

}  // namespace

CommandRun addBatchCommand(CLI::App& app) {
  auto o = std::make_shared<BatchCliOptions>();
  CLI::App* sub = app.add_subcommand(
      "batch", "runs the jobs of a job file, each in its own process, N at a time");
  sub->add_option("JOBS", o->jobFile,
                  "the job file: {\"jobs\": [[\"sweep\", ARG, ...], [\"visibility\", ARG, ...]]}; "
                  "each job runs in the job file's folder")
      ->required();
  sub->add_option("-j,--jobs", o->parallel, "jobs at a time (default: the processor count)")
      ->check(CLI::PositiveNumber);
  sub->add_option("--only", o->only, "runs job K alone, counted from 0 (for job arrays)")
      ->check(CLI::NonNegativeNumber);
  sub->add_option("--log-dir", o->logDir,
                  "folder of the jobs' output (default: JOBS-stem.logs beside the job file)");
  const CLI::App* pApp = &app;
  return [o, pApp] { return runBatchCommand(*pApp, *o); };
}

}  // namespace gxcli
