/*
 * Builds the step run as a fight ends: it checks the setting and formats the parse on the caller's
 * thread, then hands the clipboard write and its reports to Run.
 */
#include "app/auto_copy.h"

#include <utility>

#include <fmt/format.h>

#include "engine/parse_sum.h"

namespace vantorel::app {

std::function<void(const engine::FightPtr&)> AutoCopyStep(AutoCopyDeps deps) {
  if (!deps.Print) deps.Print = [](const std::string& line) { fmt::print("{}\n", line); };
  if (!deps.PrintError) deps.PrintError = [](const std::string& line) { fmt::print(stderr, "{}\n", line); };
  // Shared ownership lets a queued copy outlive the step itself.
  return [d = std::make_shared<const AutoCopyDeps>(std::move(deps))](const engine::FightPtr& fight) {
    if (fight == nullptr) return;
    const config::AutoCopyConfig setting = d->Setting();
    if (!setting.Enabled || !setting.Wants(fight->Duration(), fight->Kind)) return;
    // The copy keeps what it needs: it may still run while the program
    // shuts down.
    d->Run([d, text = engine::FormatChatParse(fight.get())] {
      if (auto st = d->Write(text); !st) {
        d->PrintError(fmt::format("[Copy] {}", st.error().message()));
        // Stops here so that no page is told of a copy that failed.
        return;
      }
      d->Print(fmt::format("[Copy] Parse copied: {}", text));
      if (d->Notice) d->Notice(std::string(kCopyNotice));
    });
  };
}

}  // namespace vantorel::app
