// gxsimp: the command-line front end of the simplifier library.
#include <CLI/CLI.hpp>
#include <iostream>
#include <utility>
#include <vector>

#include "CliSupport.h"
#include "Commands.h"
#include "lib/GxSimpOGLLib.h"

namespace {
// Starts the library for the lifetime of the program.
struct LibraryScope {
  LibraryScope() { GxSimpOGLLib::init(); }
  ~LibraryScope() { GxSimpOGLLib::fini(); }
};
}  // namespace

int main(int argc, char** argv) {
  // The first local is destroyed last, so the library is up before version() and build() are read
  // below and goes down after run() has returned, also when CLI11_PARSE leaves main early.
  LibraryScope library;
  CLI::App app{"gxsimp: swept-volume and visibility simplification of 3-D models"};
  app.set_version_flag("--version", std::string("gxsimp version ") + GxSimpOGLLib::version() +
                                        ", build " + GxSimpOGLLib::build());
  app.require_subcommand(0, 1);
  // Each add call registers its subcommand on app and hands back the function that runs it, so the
  // table has to be built before parsing.
  const std::vector<std::pair<const char*, gxcli::CommandRun>> commands = {
      {"sweep", gxcli::addSweepCommand(app)},
      {"resume", gxcli::addResumeCommand(app)},
      {"visibility", gxcli::addVisibilityCommand(app)},
      {"batch", gxcli::addBatchCommand(app)},
  };
  CLI11_PARSE(app, argc, argv);
  // At most one subcommand can be parsed, so the first match is the only one. The names here must
  // equal the registered ones, since get_subcommand throws for an unknown name.
  for (auto& [name, run] : commands)
    if (app.get_subcommand(name)->parsed()) {
      gxcli::installCancelHandler();
      return run();
    }
  std::cout << app.help();
  return 0;
}
