#pragma once
// Batch runs of gxsimp: a job file lists commands of the program, each job
// runs as a process of its own (one render context each), N at a time, and a
// summary tells each job's status, time, triangles out and peak memory.
//
// Job file (JSON):
//
//   {"jobs": [["sweep", ARG, ...], ["visibility", ARG, ...], ...]}
//
// each job the arguments of one gxsimp command. Every job runs with the job
// file's folder as its working directory, so every relative path in it (a
// model, a path file, -o, --cameras-file, ...) is relative to that folder,
// and nothing else in the arguments is touched. Jobs are started with an
// argument vector (fork and execv of the running program), never through a
// shell, so nothing in a job file is interpreted. Jobs are numbered from 0 in
// the order of the file.
//
// Failures are recorded through GxErrorState with class "gxsimp" and
// operation "batch".
#include <string>
#include <vector>

namespace gxcli {

struct BatchJobFile {
  std::string path;                            // the job file as given
  std::string folder;                          // its folder, absolute: the jobs' working directory
  std::vector<std::vector<std::string>> jobs;  // element 0 the command
};

// Reads and checks a job file: it must exist, be JSON, have a member "jobs"
// that is a non-empty list of non-empty lists of strings, each starting with
// one of `commands`. A refusal names the file and, for a bad job, its number.
bool readJobFile(const std::string& path, const std::vector<std::string>& commands,
                 BatchJobFile& out);

struct BatchOptions {
  std::string program;   // the program each job runs; empty: the running one
  int parallel = 0;      // jobs at a time; 0: the processor count
  std::string logDir;    // empty: JOBFILE-stem.logs beside the job file
  int only = -1;         // >= 0: run this job alone
  bool progress = true;  // a line on stderr as each job ends
};

struct BatchJobResult {
  int index = 0;
  std::string command;
  bool started = false;
  bool ok = false;
  int exitCode = -1;         // when it exited
  int signal = 0;            // when a signal ended it
  double seconds = 0;        // wall-clock time
  long long triangles = -1;  // from the job's --stats output; -1 when none
  long peakKiB = 0;          // the job's peak resident memory (ru_maxrss)
  std::string error;         // the job's error line, when it failed
  std::string stdoutPath, stderrPath;
};

// Runs the jobs (or the one named by options.only) and fills one result per
// job run. False, with the error recorded, only when the batch itself cannot
// run (a log folder that cannot be made, a job number out of range, a
// program that cannot be found); failed jobs are reported in their results.
// Stops starting jobs once a cancel was requested (Ctrl-C) and passes the
// request on to the running ones.
// pLogDir, when given, gets the log folder used.
bool runBatch(const BatchJobFile& file, const BatchOptions& options,
              std::vector<BatchJobResult>& results, std::string* pLogDir = nullptr);

// The summary table: job, command, status, time, triangles out, peak memory
// and the error of every failed job, then a line of totals.
std::string formatBatchSummary(const std::vector<BatchJobResult>& results);

// The triangle count in a job's standard output: the member "triangles_out"
// (an integer) of the last line that is a JSON object with it, or else
// "result": {"triangles": N} of such a line; -1 when there is none.
long long trianglesFromStats(const std::string& stdoutText);

}  // namespace gxcli
