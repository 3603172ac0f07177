#ifndef VANTOREL_APP_UPDATER_H_
#define VANTOREL_APP_UPDATER_H_

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/instance.h"
#include "core/error.h"
#include "core/time.h"
#include "live/feed.h"
#include "update/service.h"
#include "web/hub.h"
#include "web/interfaces.h"

// The updater's place in the program: the dashboard's face of it, what its
// hooks reach, the restart into a new version, and the new copy's waiting
// for the old one.
namespace vantorel::app {

// UpdateLink is the dashboard's UpdateControl over the one updater.
class UpdateLink final : public web::UpdateControl {
 public:
  explicit UpdateLink(update::Updater& u) : u_(u) {}
  core::Status Check(std::stop_token stop) override { return u_.Check(stop); }
  void Dismiss() override { u_.Dismiss(); }
  core::Status GoBack() override { return u_.GoBack(); }
  core::Status Install(std::stop_token stop) override { return u_.Install(stop); }
  void SetAutoCheck(bool on) override { u_.SetAutoCheck(on); }
  void SetTest(bool on) override { u_.SetTest(on); }
  void Skip() override { u_.Skip(); }
  update::State State() override { return u_.State(); }

 private:
  update::Updater& u_;
};

// UpdateWiring is what the updater's hooks reach, filled in while start-up
// builds the parts: the live feed (whether a fight runs) and the pages'
// hub (the "update" message). It has a lock of its own, since the
// dashboard may drive the updater before start-up has finished.
class UpdateWiring {
 public:
  explicit UpdateWiring(const core::Clock& clock = core::SystemClock::Get()) : clock_(clock) {}

  void SetFeed(std::shared_ptr<live::Feed> feed);
  void SetHub(std::shared_ptr<web::Hub> hub);

  // InCombat is true while the feed's last update shows a running fight.
  bool InCombat();
  // Changed tells the open pages that the updater's state changed; while
  // installing, at most once each 250 ms, so that the download's progress
  // does not flood them.
  void Changed(const update::State& state);

 private:
  const core::Clock& clock_;
  std::mutex mu_;
  std::shared_ptr<live::Feed> feed_;
  std::shared_ptr<web::Hub> hub_;
  // Unix milliseconds of the last broadcast.
  std::atomic<int64_t> lastSent_{0};
};

// SpawnProgram starts the executable with the arguments in its own folder,
// with no signal blocked and none of this process's files open beyond the
// standard three, and gives its process id.
core::Result<pid_t> SpawnProgram(const std::string& exe, const std::vector<std::string>& args);

// ClaimAfterUpdate claims the single instance for a copy that an update
// started: while the old copy (old) still holds it, it waits for that
// process to end and tries again, instead of handing over to a copy that
// is on its way out. Another copy holding it gives nullptr, as
// ClaimSingleInstance does.
core::Result<std::unique_ptr<Instance>> ClaimAfterUpdate(pid_t old, std::string_view folder = "");

}  // namespace vantorel::app

#endif  // VANTOREL_APP_UPDATER_H_
