#include "app/updater.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "plat/spawn.h"

namespace vantorel::app {

namespace {

// While installing, the pages hear of the state at most this often.
constexpr int64_t kInstallingEveryMs = 250;

}  // namespace

void UpdateWiring::SetFeed(std::shared_ptr<live::Feed> feed) {
  std::lock_guard lock(mu_);
  feed_ = std::move(feed);
}

void UpdateWiring::SetHub(std::shared_ptr<web::Hub> hub) {
  std::lock_guard lock(mu_);
  hub_ = std::move(hub);
}

bool UpdateWiring::InCombat() {
  std::shared_ptr<live::Feed> feed;
  {
    std::lock_guard lock(mu_);
    feed = feed_;
  }
  return feed != nullptr && feed->Last().Active;
}

void UpdateWiring::Changed(const update::State& state) {
  // The controller window's update note waits for the desktop shell.
  std::shared_ptr<web::Hub> hub;
  {
    std::lock_guard lock(mu_);
    hub = hub_;
  }
  if (hub == nullptr) return;
  const int64_t now = clock_.Now().UnixNano() / 1'000'000;
  if (state.Installing && now - lastSent_.load() < kInstallingEveryMs) return;
  lastSent_.store(now);
  hub->Broadcast("update", web::Hub::Null{});
}

core::Result<pid_t> SpawnProgram(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string dir = std::filesystem::path(exe).parent_path().string();
  // The dashboard's listening socket and the single-instance lock stay
  // with this process.
  return plat::Spawn(exe, argv, {.Dir = dir.empty() ? "." : dir, .CloseOthers = true});
}

core::Result<std::unique_ptr<Instance>> ClaimAfterUpdate(pid_t old, std::string_view folder) {
  auto claim = ClaimSingleInstance(folder);
  while (claim && *claim == nullptr && update::Alive(old)) {
    // A process that has ended but is not yet reaped still answers Alive:
    // once it has ended, the claim is tried one last time.
    const bool ended = update::WaitForExit(old);
    claim = ClaimSingleInstance(folder);
    if (ended) break;
  }
  return claim;
}

}  // namespace vantorel::app
