// gxsimp sweep: the swept volume of moving parts.
#include "CliSupport.h"
#include "Commands.h"

namespace gxcli {

CommandRun addSweepCommand(CLI::App& app) {
  app.add_subcommand("sweep", "the volume that moving parts sweep along their paths");
  return [] {
    std::fprintf(stderr, "gxsimp sweep: not available in this build\n");
    return kExitFailure;
  };
}

}  // namespace gxcli
