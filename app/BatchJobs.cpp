// Batch runs: reading the job file, running the jobs as child processes and
// the summary (see BatchJobs.h).
#include "BatchJobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "CliSupport.h"
#include "host/core/GxErrorState.h"

namespace gxcli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Records the error and passes on throwStdError's result, so that a refusal can be written as one
// `return fail(...)`. Faults in the job file or options keep the default severity; trouble with
// the log folder or the program passes GX_SEV_INTERNAL.
bool fail(const std::string& text, int severity = GX_SEV_ARGUMENT) {
  return GxErrorState::throwStdError("gxsimp", "batch", text.c_str(), severity);
}

// A file that cannot be opened gives an empty string, so finishJob then finds no triangle count
// and no error line instead of failing.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The line a failed job's summary shows: its last "gxsimp: error:" line on
// stderr, else its last non-empty stderr line (the usage hint left out).
std::string errorLine(const std::string& stderrText) {
  std::string last, lastError;
  std::istringstream in(stderrText);
  for (std::string line; std::getline(in, line);) {
    // A progress bar redrawn in place leaves carriage returns; the text after
    // the last one is what the line shows.
    const std::size_t cr = line.find_last_of('\r');
    // The prefix tests below look at the start of the line, so "\r 40%\rgxsimp: error: x" has to
    // be cut to "gxsimp: error: x" first.
    if (cr != std::string::npos) line = line.substr(cr + 1);
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // The hint that follows a usage error says nothing of the error.
    if (line.rfind("Run with --help", 0) == 0) continue;
    last = line;
    if (line.rfind("gxsimp: error:", 0) == 0) lastError = line;
  }
  return lastError.empty() ? last : lastError;
}

// A child that has been started and not yet reaped. The start time is from the steady clock, so a
// change of the system time does not distort the job's duration.
struct Running {
  pid_t pid;
  std::size_t slot;  // index into results
  Clock::time_point start;
};

// Starts one job: a child with the job file's folder as working directory,
// stdin from /dev/null, stdout and stderr into the log files, running
// `program` with the job's arguments. Between fork and exec only
// async-signal-safe calls are made.
bool startJob(const std::string& program, const std::string& folder,
              const std::vector<std::string>& args, BatchJobResult& r, pid_t& pid) {
  // Everything that allocates is done before the fork. argvText owns the characters and must be
  // complete before argv takes pointers into it, as a later push_back could move the strings.
  std::vector<std::string> argvText;
  argvText.reserve(args.size() + 1);
  argvText.push_back(program);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvText) argv.push_back(s.data());
  argv.push_back(nullptr);
  // Opened in the parent, so a relative log path is resolved before the child changes folder.
  // O_CLOEXEC drops these descriptors at exec, while the dup2 copies on stdout and stderr stay
  // open. O_TRUNC discards the output of an earlier run.
  const int fdOut = ::open(r.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int fdErr = ::open(r.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fdOut < 0 || fdErr < 0) {
    // Saved before the close calls, which may overwrite errno.
    const int e = errno;
    if (fdOut >= 0) ::close(fdOut);
    if (fdErr >= 0) ::close(fdErr);
    r.error = "cannot write its log file (" + std::string(std::strerror(e)) + ")";
    return false;
  }
  pid = ::fork();
  if (pid == 0) {
    const int fdIn = ::open("/dev/null", O_RDONLY);
    if (fdIn >= 0) ::dup2(fdIn, STDIN_FILENO);
    ::dup2(fdOut, STDOUT_FILENO);
    ::dup2(fdErr, STDERR_FILENO);
    // Only the child changes folder; the parent's working directory is untouched. execv does no
    // PATH search and comes after this, so a relative program path would be looked up from the job
    // file's folder.
    if (::chdir(folder.c_str()) != 0) {
      // The prefix "gxsimp: error:" lets errorLine pick this text out of the log. `_exit` is used
      // because `exit` would run the parent's exit handlers and flush its copied stdio buffers in
      // the child.
      static const char msg[] = "gxsimp: error: cannot enter the job file's folder\n";
      (void)!::write(STDERR_FILENO, msg, sizeof msg - 1);
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    static const char msg[] = "gxsimp: error: cannot start the program\n";
    (void)!::write(STDERR_FILENO, msg, sizeof msg - 1);
    ::_exit(127);
  }
  // Reached by the parent alone. The value matters only when fork failed, and is taken before the
  // closes can change it.
  const int e = errno;
  ::close(fdOut);
  ::close(fdErr);
  if (pid < 0) {
    r.error = "cannot start a process (" + std::string(std::strerror(e)) + ")";
    return false;
  }
  // Means that the fork worked. A child that then fails at chdir or execv still counts as started
  // and ends as a failed job with exit code 127.
  r.started = true;
  return true;
}

// Turns the status from wait4 into the job's result. It must run after the child was reaped, since
// it reads the log files and these have to be complete.
void finishJob(BatchJobResult& r, int status, const rusage& ru, double seconds) {
  r.seconds = seconds;
  // Linux gives ru_maxrss in KiB, the unit formatBatchSummary converts from.
  r.peakKiB = ru.ru_maxrss;
  // A job either exited or was ended by a signal, so one of exitCode and signal is set and the
  // other keeps its default (-1 or 0).
  if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
    r.ok = r.exitCode == 0;
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
    r.ok = false;
  }
  // Read for failed jobs too: one that printed its count before failing still shows it in the
  // summary.
  r.triangles = trianglesFromStats(readText(r.stdoutPath));
  if (!r.ok) {
    // Signal 11 with "gxsimp: error: x" in the log gives "ended by signal 11: gxsimp: error: x";
    // exit code 2 with an empty log gives "exit code 2".
    r.error = errorLine(readText(r.stderrPath));
    if (r.signal)
      r.error =
          "ended by signal " + std::to_string(r.signal) + (r.error.empty() ? "" : ": " + r.error);
    else if (r.error.empty())
      r.error = "exit code " + std::to_string(r.exitCode);
  }
}

// Asks the Linux /proc link for the absolute path of this executable, which stays valid after the
// child's chdir. An empty result makes runBatch refuse the batch.
std::string runningProgram() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace

// Builds the result in a local and moves it to `out` at the very end, so a refused file leaves the
// caller's object as it was.
bool readJobFile(const std::string& path, const std::vector<std::string>& commands,
                 BatchJobFile& out) {
  const std::string where = "job file " + path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(where + ": cannot be read (" + std::strerror(errno) + ")");
  std::ostringstream ss;
  ss << in.rdbuf();
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested next.
  const Json j = Json::parse(ss.str(), nullptr, false);
  if (j.is_discarded()) return fail(where + ": not valid JSON");
  // The order of the tests matters: operator[] on a const object requires that the key exists, so
  // contains() has to come first.
  if (!j.is_object() || !j.contains("jobs") || !j["jobs"].is_array())
    return fail(where + ": needs a member \"jobs\" that is a list of jobs");
  const Json& jobs = j["jobs"];
  if (jobs.empty()) return fail(where + ": lists no jobs");
  BatchJobFile f;
  f.path = path;
  std::error_code ec;
  // Made absolute before the parent folder is taken: for plain "jobs.json" the parent would
  // otherwise be an empty path, which chdir refuses.
  f.folder = fs::absolute(fs::path(path), ec).parent_path().string();
  if (ec) return fail(where + ": its folder cannot be found (" + ec.message() + ")");
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    const std::string job = where + ": job " + std::to_string(k);
    const Json& a = jobs[k];
    // Refusing empty lists here is what allows args[0] below and element 0 in runBatch to be read
    // without a further test.
    if (!a.is_array() || a.empty()) return fail(job + " is not a non-empty list of strings");
    std::vector<std::string> args;
    for (const Json& s : a) {
      if (!s.is_string()) return fail(job + " is not a non-empty list of strings");
      args.push_back(s.get<std::string>());
    }
    if (std::find(commands.begin(), commands.end(), args[0]) == commands.end()) {
      std::string known;
      for (const std::string& c : commands) known += (known.empty() ? "" : ", ") + c;
      return fail(job + ": unknown command '" + args[0] + "' (jobs run " + known + ")");
    }
    f.jobs.push_back(std::move(args));
  }
  out = std::move(f);
  return true;
}

// Every matching line overwrites n, so the last one wins: {"triangles_out": 500} followed by
// {"result": {"triangles": 120}} gives 120.
long long trianglesFromStats(const std::string& stdoutText) {
  long long n = -1;
  std::istringstream in(stdoutText);
  for (std::string line; std::getline(in, line);) {
    // Lines that do not begin with a brace are passed over without parsing. An object spread over
    // several lines is not recognised, as each line is parsed alone.
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] != '{') continue;
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;
    // A number such as 12.0 is not an integer to the JSON library, so it does not match and the
    // "result" form is tried instead.
    if (j.contains("triangles_out") && j["triangles_out"].is_number_integer())
      n = j["triangles_out"].get<long long>();
    else if (j.contains("result") && j["result"].is_object() && j["result"].contains("triangles") &&
             j["result"]["triangles"].is_number_integer())
      n = j["result"]["triangles"].get<long long>();
  }
  return n;
}

// Sets up one result slot per job to run, then loops: start jobs up to the limit, handle a cancel,
// reap what has ended, sleep. It works in one thread, so results and running need no lock.
bool runBatch(const BatchJobFile& file, const BatchOptions& options,
              std::vector<BatchJobResult>& results, std::string* pLogDir) {
  results.clear();
  const int nJobs = int(file.jobs.size());
  // Negative values mean all jobs. With 3 jobs, 2 is the highest number accepted.
  if (options.only >= nJobs)
    return fail("--only " + std::to_string(options.only) + ": the job file has jobs 0 to " +
                std::to_string(nJobs - 1));
  const std::string program = options.program.empty() ? runningProgram() : options.program;
  if (program.empty()) return fail("the running program cannot be found", GX_SEV_INTERNAL);

  fs::path logDir = options.logDir;
  // For /work/night.json the default is /work/night.logs.
  if (logDir.empty())
    logDir = fs::path(file.folder) / (fs::path(file.path).stem().string() + ".logs");
  std::error_code ec;
  // A folder that already exists is no error, so a batch can be repeated with the same log folder.
  fs::create_directories(logDir, ec);
  if (ec || !fs::is_directory(logDir))
    return fail("the log folder " + logDir.string() + " cannot be made" +
                    (ec ? " (" + ec.message() + ")" : ""),
                GX_SEV_INTERNAL);
  if (pLogDir) *pLogDir = logDir.string();

  // Maps a slot in results to a job number. With only = 5 there is one slot, holding job 5.
  std::vector<int> order;
  if (options.only >= 0) {
    order.push_back(options.only);
  } else {
    for (int k = 0; k < nJobs; ++k) order.push_back(k);
  }
  // hardware_concurrency may return 0 when the count is unknown; the max keeps at least one job
  // running.
  int parallel = options.parallel > 0 ? options.parallel
                                      : int(std::max(1u, std::thread::hardware_concurrency()));
  parallel = std::min(parallel, int(order.size()));

  // Sized once before any job starts. Log files are named by job number, not by slot, so runs with
  // different --only values can share a folder: job 7 writes job-7.out and job-7.err.
  results.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    BatchJobResult& r = results[i];
    r.index = order[i];
    r.command = file.jobs[std::size_t(r.index)][0];
    const std::string stem = "job-" + std::to_string(r.index);
    r.stdoutPath = (logDir / (stem + ".out")).string();
    r.stderrPath = (logDir / (stem + ".err")).string();
  }

  std::vector<Running> running;
  // `next` is the first slot not yet handled and `done` counts the finished ones. At the top of
  // each pass next equals done plus running.size(), so the loop ends once every slot is settled
  // and no child is left.
  std::size_t next = 0, done = 0;
  bool bForwarded = false;
  while (done < order.size()) {
    // Read once per pass, so that starting jobs and the cancel branch below act on the same
    // answer. A signal that arrives later is seen in the next pass.
    const bool bCancel = g_cancelRequested.load();
    while (!bCancel && int(running.size()) < parallel && next < order.size()) {
      BatchJobResult& r = results[next];
      pid_t pid = -1;
      if (startJob(program, file.folder, file.jobs[std::size_t(r.index)], r, pid)) {
        running.push_back({pid, next, Clock::now()});
      } else {
        // A job that could not be started is finished at once, with its error already set by
        // startJob.
        ++done;
      }
      ++next;
    }
    if (bCancel) {
      // Jobs not yet started stay so; the running ones are asked to stop.
      for (; next < order.size(); ++next, ++done) results[next].error = "not started (cancelled)";
      // Sent once per batch. A pid in `running` has not been reaped, so the system cannot have
      // given it to another process.
      if (!bForwarded)
        for (const Running& run : running) ::kill(run.pid, SIGINT);
      bForwarded = true;
    }
    if (running.empty()) continue;
    // Each running job is asked by its own pid, so that no other child of
    // the process is ever reaped here.
    bool bReaped = false;
    // The index advances only when an entry stays: erasing moves the next entry into position i.
    for (std::size_t i = 0; i < running.size();) {
      int status = 0;
      rusage ru{};
      const pid_t pid = ::wait4(running[i].pid, &status, WNOHANG, &ru);
      // 0 means the child is still running. An interrupted call is simply tried again in the next
      // pass.
      if (pid == 0 || (pid < 0 && errno == EINTR)) {
        ++i;
        continue;
      }
      BatchJobResult& r = results[running[i].slot];
      if (pid < 0) {
        // `ok` is still false here, so the job counts as failed; its entry is removed like any
        // other, or the loop would never end.
        r.error = "lost track of the job (" + std::string(std::strerror(errno)) + ")";
      } else {
        finishJob(r, status, ru,
                  std::chrono::duration<double>(Clock::now() - running[i].start).count());
      }
      running.erase(running.begin() + std::ptrdiff_t(i));
      ++done;
      bReaped = true;
      if (options.progress)
        std::fprintf(stderr, "[%zu/%zu] job %d %s: %s (%.1f s)\n", done, order.size(), r.index,
                     r.command.c_str(), r.ok ? "ok" : "FAILED", r.seconds);
    }
    // Polled every 2 ms: a job's wall-clock time is then known to 2 ms (the
    // end-to-end benchmark times short sweeps through this), at a cost of a
    // few hundred wake-ups a second while jobs run.
    if (!bReaped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Rows use the same column widths as the heading, and a value that is not known is shown as "-".
std::string formatBatchSummary(const std::vector<BatchJobResult>& results) {
  std::string s;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%-5s %-12s %-8s %9s %12s %10s\n", "job", "command", "status",
                "time (s)", "triangles", "peak MiB");
  s += buf;
  int nOk = 0;
  for (const BatchJobResult& r : results) {
    nOk += r.ok;
    const std::string tris = r.triangles >= 0 ? std::to_string(r.triangles) : "-";
    char mem[32] = "-";
    // KiB to MiB: 51200 is printed as 50.0.
    if (r.started && r.peakKiB > 0)
      std::snprintf(mem, sizeof mem, "%.1f", double(r.peakKiB) / 1024.0);
    char time[32] = "-";
    if (r.started) std::snprintf(time, sizeof time, "%.2f", r.seconds);
    std::snprintf(buf, sizeof buf, "%-5d %-12s %-8s %9s %12s %10s\n", r.index, r.command.c_str(),
                  r.ok        ? "ok"
                  : r.started ? "FAILED"
                              : "not run",
                  time, tris.c_str(), mem);
    s += buf;
    if (!r.ok && !r.error.empty()) s += "      " + r.error + "\n";
  }
  // Jobs that were never started count as failed here: one ok, one failed and one cancelled give
  // "1 of 3 jobs ok, 2 failed".
  std::snprintf(buf, sizeof buf, "%d of %zu jobs ok, %zu failed\n", nOk, results.size(),
                results.size() - std::size_t(nOk));
  s += buf;
  return s;
}

}  // namespace gxcli
