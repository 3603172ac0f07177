// The program's start. The full start-up (settings, engine, stores,
// dashboard and the modes) is wired here as its parts are built; for now
// the program reads its command line and ends.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/console.h"
#include "app/options.h"

#ifndef VANTOREL_VERSION
#define VANTOREL_VERSION "dev"
#endif

int main(int argc, char** argv) {
  using namespace vantorel;
  fmt::print("Vantorel {}\n", VANTOREL_VERSION);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto opts = app::ParseCommandLine(argc > 0 ? argv[0] : "vantorel", args);
  if (!opts) app::Exit(app::ExitCodeOf(opts.error()));
  app::Exit(0);
}
