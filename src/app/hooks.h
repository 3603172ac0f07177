#ifndef VANTOREL_APP_HOOKS_H_
#define VANTOREL_APP_HOOKS_H_

#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "config/config.h"
#include "regex/parser.h"

// The pieces of the program's wiring that stand on their own: settings
// held for the running program, the one routine that saves everything
// before the process ends, and the task that runs it on a signal.
namespace vantorel::app {

// Setting holds one value that the dashboard may change while the program
// runs; Get and Set take its lock.
template <typename T>
class Setting {
 public:
  explicit Setting(T v = T{}) : o_(std::move(v)) {}
  T Get() const {
    std::lock_guard lock(mu_);
    return o_;
  }
  void Set(T v) {
    std::lock_guard lock(mu_);
    o_ = std::move(v);
  }

 private:
  mutable std::mutex mu_;
  T o_;
};

// The line-parsing options in force, built from the settings at start.
using ParseOptionsSetting = Setting<regex::Options>;
// The auto-copy setting in force, built from the settings at start.
using AutoCopySetting = Setting<config::AutoCopyConfig>;

// SaveAndExit is the routine that saves everything before the process
// ends (the steps are given by the start-up code). It runs at most once:
// the first caller runs it, callers at the same time wait until it has
// finished, later calls do nothing.
class SaveAndExit {
 public:
  explicit SaveAndExit(std::function<void()> steps) : steps_(std::move(steps)) {}
  void Run() {
    std::call_once(once_, [this] {
      if (steps_) steps_();
    });
  }

 private:
  std::once_flag once_;
  std::function<void()> steps_;
};

// BlockExitSignals blocks the interrupt and terminate signals in the
// calling thread and every thread it starts afterwards, so that only the
// signal watcher takes them. Call it on the main thread before any other
// thread starts.
void BlockExitSignals();

// SignalWatcher waits on a task of its own for the first interrupt or
// terminate signal; then it prints "\nSaving and exiting...", runs the
// routine and ends the process with code 0. Destroying it stops the wait
// at once.
class SignalWatcher {
 public:
  explicit SignalWatcher(SaveAndExit& routine);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  // Written to when the watcher is stopped, so that the wait ends without
  // polling.
  int wake_ = -1;
  std::jthread task_;
};

}  // namespace vantorel::app

#endif  // VANTOREL_APP_HOOKS_H_
