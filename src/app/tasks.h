#ifndef VANTOREL_APP_TASKS_H_
#define VANTOREL_APP_TASKS_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// The program's short background jobs (a parse copied to the clipboard,
// the restart into a new version), each on a task of its own that the
// program owns and stops when it goes.
namespace vantorel::app {

// Tasks runs each job on a std::jthread of its own and keeps it: a job
// never holds up its caller, and none outlives the owner. Destroying it
// asks every job still running to stop and waits for them. Safe for use
// from any thread.
class Tasks {
 public:
  using Job = std::function<void(std::stop_token)>;

  Tasks() = default;
  ~Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // Start runs the job on a task of its own; the jobs that have ended are
  // let go first. After Stop it runs nothing.
  void Start(Job job);
  // Stop asks every running job to stop and waits for them to end.
  void Stop();

 private:
  // A job's task, and whether its job has returned.
  struct Running {
    std::atomic<bool> done{false};
    std::jthread task;
  };
  std::mutex mu_;
  bool stopped_ = false;               // guarded by mu_
  std::list<std::unique_ptr<Running>> running_;  // guarded by mu_
};

// WaitOrStop waits for the delay to pass; false when the stop was asked
// for first (at once, when it already was).
bool WaitOrStop(std::stop_token stop, std::chrono::steady_clock::duration delay);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_TASKS_H_
