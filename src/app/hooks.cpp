#include "app/hooks.h"

#include <csignal>
#include <cstdio>
#include <ctime>

#include <pthread.h>

#include "app/console.h"

namespace vantorel::app {

namespace {

sigset_t exitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockExitSignals() {
  const sigset_t set = exitSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(SaveAndExit& routine)
    : task_([&routine](std::stop_token stop) {
        const sigset_t set = exitSignals();
        // The signals are blocked here too, whatever the starting thread
        // did, so that they wait for this task.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        const timespec pause{0, 200'000'000};
        while (!stop.stop_requested()) {
          if (sigtimedwait(&set, nullptr, &pause) < 0) continue;
          std::fputs("\nSaving and exiting...\n", stdout);
          routine.Run();
          Exit(0);
        }
      }) {}

}  // namespace vantorel::app
