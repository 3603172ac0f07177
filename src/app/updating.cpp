// The phases that wire the self-updater: its hooks, its face for the
// dashboard and its background loop.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <system_error>

#include "app/console.h"
#include "app/startup.h"
#include "update/update.h"

namespace vantorel::app {

namespace fs = std::filesystem;

void MakeUpdater(Program& p) {
  const Mode mode = p.run.mode;
  if (mode != Mode::kLive || !update::ParseVersion(p.version)) return;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return;
  p.update.wiring = std::make_unique<UpdateWiring>();
  UpdateWiring* wiring = p.update.wiring.get();
  update::Hooks hooks;
  hooks.InCombat = [wiring] { return wiring->InCombat(); };
  hooks.Save = [cfg = p.configPath](const update::Settings& s) {
    (void)config::Update(cfg, [&s](config::Config& c) { c.Updates = s; });
  };
  hooks.Restart = [&p](const std::string& path) -> core::Status {
    auto started = SpawnProgram(path, RestartArgs(p.args, ::getpid(), p.version, p.startFolder));
    if (!started) return core::Fail(started.error());
    // The new copy waits for this one, which leaves as the dashboard's exit
    // does, once the restart's answer has had time to reach the page.
    p.tasks.Start([routine = p.saveExit.get(), delay = p.restartDelay](std::stop_token stop) {
      // A run that ends meanwhile saves by itself.
      if (!WaitOrStop(stop, delay)) return;
      std::fputs("\nRestarting into the new version...\n", stdout);
      routine->Run();
      Exit(0);
    });
    return {};
  };
  hooks.OnAvailable = [link = p.desktop.link](const update::Manifest& m) { NotifyAvailable(*link, m); };
  // The change hook reads the state of the updater it belongs to, made
  // just below; no hook runs before New returns.
  auto self = std::make_shared<std::atomic<update::Updater*>>(nullptr);
  hooks.OnChange = [wiring, self, link = p.desktop.link] {
    update::Updater* u = self->load();
    if (u == nullptr) return;
    const update::State state = u->State();
    if (auto shell = link->Get()) shell->Controller()->SetUpdateNote(UpdateNote(state));
    wiring->Changed(state);
  };
  p.update.updater = update::New(p.version, exe.string(), p.cfg.Updates, std::move(hooks),
                                 update::Options{.UpdatedFrom = p.opts.UpdatedFrom});
  self->store(p.update.updater.get());
  p.update.updater->Cleanup();
  p.update.link = std::make_unique<UpdateLink>(*p.update.updater);
}

void StartUpdater(Program& p) {
  if (p.update.updater == nullptr) return;
  p.update.wiring->SetFeed(p.feed);
  p.update.updater->Start();
  NotifyUpdated(*p.desktop.link, p.version, p.opts.UpdatedFrom);
}

}  // namespace vantorel::app
