#pragma once
// gxsimp resume FILE -o OUT [--stats] [--threads N]: finishes a workspace
// grid saved by a sweep (--save-grid) into a model: classification,
// triangulation and the final model, with the sweep's progress bar, exit
// codes and --stats output.
#include <CLI/CLI.hpp>

#include "Commands.h"

namespace gxcli {

// Registers the subcommand with `app` and returns the function that runs it
// once parsed.
CommandRun addResumeCommand(CLI::App& app);

}  // namespace gxcli
