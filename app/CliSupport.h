#pragma once
// What every gxsimp command shares: the progress bar on stderr, cancel on
// Ctrl-C, printing the recorded error, and reading and writing models.
#include <CLI/CLI.hpp>
#include <atomic>
#include <string>

#include "host/core/GxSharedPtr.h"

class GxGroup;
class GxNode;

namespace gxcli {

// Exit codes: 0 success, 1 a failed run (the recorded error is printed),
// 2 a usage error (CLI11's own), 130 a run cancelled with Ctrl-C.
constexpr int kExitFailure = 1;
constexpr int kExitCancelled = 130;

// Set by SIGINT (and SIGTERM) once installCancelHandler has run; progress
// callbacks read it and stop the run.
extern std::atomic<bool> g_cancelRequested;
void installCancelHandler();

// A progress bar on stderr: on a terminal one line redrawn in place, else
// one line per phase. report() is called from the simplifiers' progress
// callbacks; it returns false once a cancel was requested.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled = true);
  ~ProgressBar();
  bool report(const char* phase, double percent, double elapsed);
  // Ends the bar's line (called before anything else is printed).
  void finish();

 private:
  bool _enabled;
  bool _tty;
  bool _open = false;
  std::string _lastPhase;
  int _lastPercent = -1;
};

// Prints the recorded error ("error: class::operation: text (severity N)")
// to stderr and returns kExitFailure, or kExitCancelled when the run was
// cancelled with Ctrl-C.
int printError(const char* context = nullptr);

// Model files through the host's import and export; false with the error
// recorded.
bool loadModel(const std::string& path, Gx::SharedPtr<GxGroup>& out);
bool saveModel(const GxNode& node, const std::string& path);

}  // namespace gxcli
