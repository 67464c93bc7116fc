// gxsimp: the command-line front end of the simplifier library.
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/core/GxErrorState.h"
#include "lib/GxSimpOGLLib.h"

namespace {
// Starts the library for the lifetime of the program.
struct LibraryScope {
  LibraryScope() { GxSimpOGLLib::init(); }
  ~LibraryScope() { GxSimpOGLLib::fini(); }
};
}  // namespace

int main(int argc, char** argv) {
  LibraryScope library;
  CLI::App app{"gxsimp: swept-volume and visibility simplification of 3-D models"};
  app.set_version_flag("--version",
                       std::string("gxsimp version ") + GxSimpOGLLib::version() + ", build " +
                           GxSimpOGLLib::build());
  app.require_subcommand(0);
  CLI11_PARSE(app, argc, argv);
  if (argc == 1) std::cout << app.help();
  return 0;
}
