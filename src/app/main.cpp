// The program's start: main owns every part the start-up phases build,
// prints a fatal error and ends the process with the run's exit code.

#include <malloc.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/hooks.h"
#include "app/startup.h"
#include "plat/x11.h"

#ifndef VANTOREL_VERSION
#define VANTOREL_VERSION "dev"
#endif

int main(int argc, char** argv) {
  namespace app = vantorel::app;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Only the signal watcher takes interrupts: block them before any task
  // starts, so that every later thread inherits the mask.
  app::BlockExitSignals();
  // A write past a file-size limit then fails with EFBIG and is reported
  // like any other write error, instead of ending the process silently.
  std::signal(SIGXFSZ, SIG_IGN);
  // glibc gives each thread that allocates an arena of its own, up to eight
  // per core, and keeps what a fight's save freed in it: two arenas hold the
  // peak of a long night near that of a short one at the same speed (the
  // environment's MALLOC_ARENA_MAX still wins).
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 2);
  int code = 0;
  {
    // Every task that holds a reference into the program has been stopped
    // by the time the run ends, so the program can go before the process.
    app::Program program(VANTOREL_VERSION);
    // A test stands in for the desktop's tray and dialogs, where its
    // display has none, through the entry it names.
    program.desktop.newX11 = [] {
      const char* entry = std::getenv("VANTOREL_UI_TEST_ENTRY");
      return vantorel::plat::NewX11Ui({.TestEntry = entry != nullptr ? entry : ""});
    };
    const app::Ending end = app::RunProgram(program, args);
    if (end.FatalMessage.empty()) {
      code = end.Code;
    } else {
      code = app::PrintFatal(end.FatalMessage);
      // Started from a desktop, the player may have no console to read it
      // in.
      vantorel::plat::X11ErrorBox(end.FatalMessage);
    }
  }
  app::FlushConsole();
  return code;
}
