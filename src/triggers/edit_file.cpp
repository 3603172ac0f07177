#include <mutex>
#include <string>
#include <string_view>

#include "core/file.h"
#include "triggers/engine.h"

namespace vantorel::triggers {

core::Status Engine::EditTimelineFile(std::string_view name, const GuideEdit& edit) {
  auto path = timelinePath(name);
  if (!path) return std::unexpected(path.error());
  // Held from the read to the reload, so that a save, a share or another
  // tab in between waits instead of being overwritten unseen.
  std::lock_guard write(tl_.write);
  auto text = core::ReadFile(*path);
  if (!text) return std::unexpected(text.error());
  auto edited = edit(*text);
  if (!edited) return std::unexpected(edited.error());
  if (*edited == *text) return {};
  return saveGuideLocked(name, *edited);
}

}  // namespace vantorel::triggers
