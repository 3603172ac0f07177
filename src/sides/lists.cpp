/*
 * Answers which zones have a boss list, which encounter a mob belongs to and which mobs make up an
 * encounter. The answers come from tab-separated texts of zone, boss and optional encounter,
 * parsed into one table per zone. Lookups use the built-in table unless a ScopedLists has put its
 * own in place, and unknown names come back as they were given.
 */
#include "sides/lists.h"

#include <algorithm>
#include <atomic>

#include "core/strings.h"
#include "models/naming.h"

namespace vantorel::sides {

namespace internal {

namespace {

std::atomic<const BossLists*> g_override{nullptr};

void parseFile(std::string_view text, BossLists& lists) {
  for (std::string_view line : core::Split(text, "\n")) {
    // The carriage return goes first, so that a blank CRLF line counts as empty and a boss name
    // ending the line does not keep it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string_view> f = core::Split(line, "\t");
    if (f.size() < 2 || f[0].empty() || f[1].empty()) continue;
    const std::string_view encounter = f.size() > 2 ? core::TrimSpace(f[2]) : std::string_view();
    ZoneList& zl = lists[std::string(f[0])];
    // A boss without an encounter is stored with an empty title; EncounterTitle then gives the
    // mob's own name.
    zl.title.insert_or_assign(std::string(f[1]), std::string(encounter));
    if (!encounter.empty()) zl.groups[std::string(encounter)].emplace_back(f[1]);
  }
}

const BossLists& builtin() {
  // Parsed once, at first use; the language makes concurrent first calls wait for it.
  static const BossLists lists = ParseLists(BuiltinListFiles());
  return lists;
}

const BossLists& lists() {
  const BossLists* o = g_override.load(std::memory_order_acquire);
  return o != nullptr ? *o : builtin();
}

}  // namespace

BossLists ParseLists(std::span<const core::EmbeddedFile> files) {
  std::vector<core::EmbeddedFile> sorted(files.begin(), files.end());
  // Later lines replace a boss's title and group members keep reading order, so sorting by name
  // makes the result independent of the order of differently named files.
  std::ranges::stable_sort(sorted, {}, &core::EmbeddedFile::Name);
  BossLists lists;
  for (const core::EmbeddedFile& f : sorted) parseFile(f.Data, lists);
  // An encounter named after one of the zone's bosses is led by that boss.
  for (auto& [zone, zl] : lists) {
    for (auto& [name, members] : zl.groups) {
      // With bosses "King" and "Guard", and Guard's encounter "King", the group [Guard] becomes
      // [King, Guard].
      if (zl.title.contains(name)) members.insert(members.begin(), name);
    }
  }
  return lists;
}

// The pointer leads into the table in use, so one taken from a ScopedLists table must not outlive
// that object.
const ZoneList* listOf(std::string_view zone) {
  const BossLists& all = lists();
  auto it = all.find(models::ZoneParts(zone).Name);
  return it == all.end() ? nullptr : &it->second;
}

// The address of the member itself is published, so nested scopes must end in reverse order for
// each to restore a table that still exists.
ScopedLists::ScopedLists(BossLists lists)
    : lists_(std::move(lists)), previous_(g_override.exchange(&lists_, std::memory_order_acq_rel)) {}

ScopedLists::~ScopedLists() { g_override.store(previous_, std::memory_order_release); }

}  // namespace internal

bool Listed(std::string_view zone) { return internal::listOf(zone) != nullptr; }

std::string EncounterTitle(std::string_view zone, std::string_view mob) {
  if (const internal::ZoneList* zl = internal::listOf(zone)) {
    if (auto it = zl->title.find(mob); it != zl->title.end() && !it->second.empty()) return it->second;
  }
  return std::string(mob);
}

std::vector<std::string> EncounterMobs(std::string_view zone, std::string_view title) {
  if (const internal::ZoneList* zl = internal::listOf(zone)) {
    if (auto it = zl->groups.find(title); it != zl->groups.end() && !it->second.empty()) return it->second;
  }
  return {std::string(title)};
}

}  // namespace vantorel::sides
