/*
 * Holds the state and helpers the commands have in common. A signal only sets the shared cancel
 * flag; the progress report then returns false, which asks the running work to stop, and the error
 * printer turns the same flag into the cancelled exit code. Model reading and writing pass
 * straight through to the host library.
 */
#include "CliSupport.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "host/core/GxErrorState.h"
#include "host/io/GxModelExport.h"
#include "host/io/GxModelImport.h"
#include "host/scene/GxGroup.h"

namespace gxcli {

std::atomic<bool> g_cancelRequested{false};

namespace {
// Does nothing but set the flag, since little else is allowed in a signal handler.
extern "C" void onSignal(int) { g_cancelRequested.store(true); }
}  // namespace

void installCancelHandler() {
  // The flags stay zero, without SA_RESTART, so a blocking system call may return with EINTR after
  // a signal.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

ProgressBar::ProgressBar(bool enabled) : _enabled(enabled), _tty(isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() { finish(); }

bool ProgressBar::report(const char* phase, double percent, double elapsed) {
  if (g_cancelRequested.load()) return false;
  if (!_enabled) return true;
  const std::string text = phase ? phase : "";
  const int pct = percent < 0 ? 0 : percent > 100 ? 100 : int(percent);
  if (_tty) {
    // Redrawn only when the phase or the whole percent changes, however often it is called.
    if (text == _lastPhase && pct == _lastPercent) return true;
    constexpr int kWidth = 30;
    // 50 percent fills 15 of the 30 places; the rest is padded with blanks.
    const int filled = pct * kWidth / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %6.1fs  %-40.40s", filled,
                 "##############################", kWidth - filled, "", pct, elapsed, text.c_str());
    std::fflush(stderr);
    _open = true;
  } else if (text != _lastPhase) {
    std::fprintf(stderr, "%3d%%  %6.1fs  %s\n", pct, elapsed, text.c_str());
  }
  _lastPhase = text;
  _lastPercent = pct;
  return true;
}

void ProgressBar::finish() {
  if (_open) std::fputc('\n', stderr);
  _open = false;
}

int printError(const char* context) {
  // Tested first, so an error recorded while the run was stopping is not shown as a failure.
  if (g_cancelRequested.load()) {
    std::fprintf(stderr, "gxsimp: cancelled\n");
    return kExitCancelled;
  }
  const GxErrorRecord& e = GxErrorState::lastError();
  if (!e.isSet) {
    std::fprintf(stderr, "gxsimp: error: %s failed\n", context ? context : "the run");
    return kExitFailure;
  }
  // The batch summary finds a failed job's message by the prefix "gxsimp: error:", so the two must
  // stay in step.
  std::fprintf(stderr, "gxsimp: error: %s::%s: %s (severity %d)\n", e.className.c_str(),
               e.operation.c_str(), e.text.c_str(), e.severity);
  return kExitFailure;
}

bool loadModel(const std::string& path, Gx::SharedPtr<GxGroup>& out) {
  return gxImportModel(path.c_str(), out);
}

bool saveModel(const GxNode& node, const std::string& path) {
  return gxExportModel(node, path.c_str());
}

}  // namespace gxcli
