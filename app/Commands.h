#pragma once
// The gxsimp subcommands. Each add*Command registers its subcommand with
// the program and returns a function that runs it after parsing and gives
// the exit code.
#include <CLI/CLI.hpp>
#include <functional>

namespace gxcli {

using CommandRun = std::function<int()>;

CommandRun addSweepCommand(CLI::App& app);
// gxsimp resume FILE -o OUT: finishes a grid saved by `sweep --save-grid`.
CommandRun addResumeCommand(CLI::App& app);
CommandRun addVisibilityCommand(CLI::App& app);
// gxsimp batch: the jobs of a job file, each in a process of its own.
CommandRun addBatchCommand(CLI::App& app);

}  // namespace gxcli
