// gxsimp visibility: removes what no camera around the model sees.
#include "CliSupport.h"
#include "Commands.h"

namespace gxcli {

CommandRun addVisibilityCommand(CLI::App& app) {
  app.add_subcommand("visibility", "removes what no camera around the model sees");
  return [] {
    std::fprintf(stderr, "gxsimp visibility: not available in this build\n");
    return kExitFailure;
  };
}

}  // namespace gxcli
