/*
 * Turns SIGINT and SIGTERM into an ordered shutdown: a task takes the blocked signals from a
 * signalfd, runs the shared save routine and then calls Exit. Destroying the watcher requests a
 * stop, whose callback writes to an eventfd that the same poll watches.
 */
#include "app/hooks.h"

#include <csignal>
#include <cstdio>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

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
    : wake_(eventfd(0, EFD_CLOEXEC)), task_([this, &routine](std::stop_token stop) {
        const sigset_t set = exitSignals();
        // The signals are blocked here too, whatever the starting thread
        // did, so that they wait for this task.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        const int signals = signalfd(-1, &set, SFD_CLOEXEC);
        std::stop_callback wake(stop, [this] {
          const uint64_t one = 1;
          // Nothing reads this counter back, so the descriptor stays readable and a stop requested
          // just before poll begins still ends it.
          if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
        });
        while (!stop.stop_requested()) {
          if (signals >= 0 && wake_ >= 0) {
            pollfd fds[2] = {{signals, POLLIN, 0}, {wake_, POLLIN, 0}};
            // When only the eventfd woke the poll, the loop returns to its condition and sees the
            // stop there.
            if (poll(fds, 2, -1) < 0 || !(fds[0].revents & POLLIN)) continue;
            signalfd_siginfo info;
            if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
          } else {
            // Without the descriptors, wait in short slices so that a stop
            // is still noticed.
            const timespec pause{0, 200'000'000};
            if (sigtimedwait(&set, nullptr, &pause) < 0) continue;
          }
          std::fputs("\nSaving and exiting...\n", stdout);
          routine.Run();
          Exit(0);
        }
        if (signals >= 0) close(signals);
      }) {}

SignalWatcher::~SignalWatcher() {
  task_.request_stop();
  if (task_.joinable()) task_.join();
  // Closed only after the join, because the task polls this descriptor until it ends.
  if (wake_ >= 0) close(wake_);
}

}  // namespace vantorel::app
