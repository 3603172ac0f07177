// Boss sections of the zone guides: after a fight with named mobs, the
// zone's guide gets a "##" section for that boss, or a new zone guide is
// written.

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file.h"
#include "core/strings.h"
#include "timeline/boss.h"
#include "timeline/guide.h"
#include "timeline/guide_save.h"
#include "timeline/tags.h"
#include "triggers/engine.h"
#include "triggers/guide_names.h"

namespace vantorel::triggers {
namespace fs = std::filesystem;

namespace {

// zoneGuide reports whether a loaded file is a guide of the zone: loaded
// without an error, a guide, and its front-matter zone the zone's name in
// any case.
bool zoneGuide(const TimelineFile& f, std::string_view zoneName) {
  return f.Err.empty() && f.Guide != nullptr && core::EqualFold(f.Guide->Zone, zoneName);
}

// heading is a section's heading as the player reads it, without "## ":
// its name and its tags.
std::string heading(const timeline::Section& s) {
  const std::string tags = s.Tags.String();
  return tags.empty() ? s.Name : s.Name + " " + tags;
}

}  // namespace

BossPlace Engine::BossSection(std::string_view zone, const std::vector<std::string>& mobs) {
  const timeline::ZoneParts parts = timeline::SplitZone(zone);
  for (const TimelineFile& f : TimelineFiles()) {
    if (!zoneGuide(f, parts.Name)) continue;
    const timeline::FoundBoss found = f.Guide->FindBoss(mobs, parts.Version);
    if (found.Kind == 2) return {f.Name, heading(f.Guide->Sections[static_cast<size_t>(found.Index)])};
  }
  return {};
}

core::Result<BossAdd> Engine::AddBossSection(std::string_view zone, const std::vector<std::string>& mobs) {
  const timeline::ZoneParts parts = timeline::SplitZone(zone);
  if (parts.Name.empty() || mobs.empty()) return core::Fail("no zone or no named mob");
  // A known version goes into the heading as a tag; any other is named
  // whole on the block's zone line.
  const bool known = parts.Version.empty() || timeline::Tags().add(parts.Version).has_value();
  std::string zoneLine;
  if (!known) {
    std::string_view z = core::TrimSpace(zone);
    if (z.ends_with('.')) z.remove_suffix(1);
    zoneLine = std::string(z);
  }
  const bool untold = core::ToLowerText(parts.Version).starts_with("untold");
  auto text = timeline::BossSectionText(mobs, parts.Version, zoneLine);
  if (!text) return std::unexpected(text.error());
  std::string_view first = *text;
  first = first.substr(0, first.find('\n'));
  first.remove_prefix(std::string_view("## ").size());
  const std::string section(first);

  std::lock_guard write(tl_.write);
  std::string dir;
  std::vector<TimelineFile> files;
  {
    std::lock_guard lock(tl_.mu);
    dir = tl_.dir;
    files = tl_.files;
  }
  if (dir.empty()) return core::Fail("no timelines folder");

  const TimelineFile* sameBoss = nullptr;  // has the boss for another version
  int64_t sameAt = -1;
  const TimelineFile* sameKind = nullptr;  // untold or not, as the zone is
  for (const TimelineFile& f : files) {
    if (!zoneGuide(f, parts.Name)) continue;
    const timeline::FoundBoss found = f.Guide->FindBoss(mobs, parts.Version);
    if (found.Kind == 2) {
      return BossAdd{f.Name, heading(f.Guide->Sections[static_cast<size_t>(found.Index)]), false};
    }
    if (found.Kind == 1 && sameBoss == nullptr) {
      sameBoss = &f;
      sameAt = found.Index;
    }
    if (sameKind == nullptr && (f.Name.find("(Untold)") != std::string::npos) == untold) sameKind = &f;
  }
  const TimelineFile* target = sameBoss != nullptr ? sameBoss : sameKind;
  if (target == nullptr) return newZoneGuide(dir, parts.Name, untold, *text, section);

  const std::string name = target->Name;
  auto old = core::ReadFile((fs::path(dir) / fs::path(name)).string());
  if (!old) return std::unexpected(old.error());
  auto edited = timeline::AddSection(*old, target == sameBoss ? sameAt : -1, *text);
  if (!edited) return core::Fail(fmt::format("{}: {}", name, edited.error().message()));
  if (auto st = timeline::SaveFile(dir, name, edited->Text, wall_); !st) return std::unexpected(st.error());
  ReloadTimelines();
  return BossAdd{name, section, true};
}

core::Result<BossAdd> Engine::newZoneGuide(const std::string& dir, std::string_view zoneName, bool untold,
                                           std::string_view sectionText, std::string_view sectionName) {
  std::string base = timeline::FileName(zoneName);
  if (base.empty()) base = "zone";
  std::string title(zoneName);
  if (untold) {
    base += " (Untold)";
    title += " (Untold)";
  }
  const std::string name = "zones/" + base + ".md";
  std::error_code ec;
  if (fs::symlink_status(fs::path(dir) / fs::path(name), ec).type() != fs::file_type::not_found && !ec) {
    return core::Fail(fmt::format("{} is there but doesn't load", name));
  }
  const std::string text = fmt::format("---\nzone: {}\n---\n\n# {}\n\n{}", zoneName, title, sectionText);
  if (auto g = timeline::ParseGuide(text); !g) return core::Fail(g.error().String());
  // Exclusively: a file that appeared since the check is left alone.
  if (auto st = createExclusive(dir, name, text, name); !st) return std::unexpected(st.error());
  ReloadTimelines();
  return BossAdd{name, std::string(sectionName), true};
}

}  // namespace vantorel::triggers
