/*
 * Judges whether a mob is a boss in a zone and keeps the user's marks and surge-learnt entries in
 * a store shared by all copies of a handle. LoadMobs reads the file, drops unusable entries and
 * counts each zone's learnt bosses. Learn and Unmark then edit the tables under the store's mutex
 * and report each edit through Changed, which is what makes a later Save write. Why merges store,
 * lists and name into one verdict, and Fight and KnownBoss build on it. The functions at the end
 * recognise surge events and use no store.
 */
#include "sides/mobs.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "core/strings.h"
#include "core/utf8.h"
#include "sides/lists.h"
#include "sides/store_file.h"

namespace vantorel::sides {

template <typename V, core::RecordOf<Mob> R>
void JSONFields(V& v, R& m) {
  // These keys are the file format: an entry whose kind or by is not found under them fails the
  // filter in LoadMobs and is dropped.
  v("kind", m.Kind);
  v("by", m.By);
}

namespace {

constexpr std::string_view kBoss = "boss";
constexpr std::string_view kTrash = "trash";
constexpr std::string_view kByYou = "you";
constexpr std::string_view kBySurge = "surge";

template <typename V>
using ByName = std::map<std::string, V, std::less<>>;
using Zones = ByName<ByName<Mob>>;            // zone -> mob -> surge entry
using Marks = ByName<ByName<std::string>>;    // zone -> mob -> kind

// Shared by Learn and Learnable, so both refuse the same zones.
bool knowable(std::string_view zone) { return !zone.empty() && zone != "Unknown Zone"; }
bool validKind(std::string_view kind) { return kind == kBoss || kind == kTrash; }

// The file's form. A member or value that is null reads as empty; any
// other type does not decode.
struct File {
  Zones zones;
  Marks marks;
  bool saved = false;
};

template <typename V, core::RecordOf<File> R>
void JSONFields(V& v, R& f) {
  // Written even when empty, unlike the two members below, so a store without entries still saves
  // a "zones" object.
  v("zones", f.zones);
  v("marks", f.marks, core::Omit::kEmpty);
  v("savedFightsRead", f.saved, core::Omit::kEmpty);
}

// Searches without inserting, so a question never adds an empty zone. The result points into the
// table: use it only under the store's mutex and before the entry is changed.
template <typename V>
const V* lookup(const ByName<ByName<V>>& table, std::string_view zone, std::string_view mob) {
  auto zit = table.find(zone);
  if (zit == table.end()) return nullptr;
  auto mit = zit->second.find(mob);
  return mit == zit->second.end() ? nullptr : &mit->second;
}

template <typename V>
ByName<V>& tableOf(ByName<ByName<V>>& table, std::string_view zone) {
  auto it = table.find(zone);
  if (it == table.end()) it = table.emplace(std::string(zone), ByName<V>{}).first;
  return it->second;
}

}  // namespace

struct Mobs::State : internal::StoreFile<File> {
  // Derived from data.zones and not saved: LoadMobs counts it and Learn adjusts it. It must equal
  // the number of "boss" entries in the zone, since Why relies on it instead of scanning.
  std::map<std::string, int, std::less<>> bosses;  // zone -> surge-learnt "boss" entries
};

Mobs LoadMobs(std::string_view path) {
  Mobs m;
  m.state_ = std::make_shared<Mobs::State>();
  Mobs::State& s = *m.state_;
  s.Load(path);
  for (auto& [zone, mobs] : s.data.zones) {
    // Filtering comes before counting, so dropped entries never reach the boss count. A zone
    // emptied here stays in the table, which is why Knows also checks for emptiness.
    std::erase_if(mobs, [](const auto& e) { return e.second.By != kBySurge || !validKind(e.second.Kind); });
    for (const auto& [mob, entry] : mobs) {
      if (entry.Kind == kBoss) ++s.bosses[zone];
    }
  }
  for (auto& [zone, mobs] : s.data.marks) {
    std::erase_if(mobs, [](const auto& e) { return !validKind(e.second); });
  }
  return m;
}

Mobs NewMobs() { return LoadMobs(""); }

bool Mobs::Learn(std::string_view zone, std::string_view mob, std::string_view kind, std::string_view by) {
  if (!state_ || !knowable(zone) || mob.empty() || !validKind(kind)) return false;
  std::lock_guard lock(state_->mu);
  File& f = state_->data;
  if (by == kByYou) {
    // Repeating a mark returns before Changed, so it neither counts as a change nor causes a
    // write.
    if (const std::string* mark = lookup(f.marks, zone, mob); mark != nullptr && *mark == kind) return false;
    tableOf(f.marks, zone).insert_or_assign(std::string(mob), std::string(kind));
  } else if (by == kBySurge) {
    const Mob* old = lookup(f.zones, zone, mob);
    if (old != nullptr && old->Kind == kind) return false;
    // The count is settled while old still shows the previous kind, because insert_or_assign below
    // overwrites that entry. Relearning a zone's only boss as trash takes it from 1 to 0; a first
    // trash entry just creates a count of 0.
    int& bosses = state_->bosses[std::string(zone)];
    if (old != nullptr && old->Kind == kBoss) --bosses;
    if (kind == kBoss) ++bosses;
    tableOf(f.zones, zone).insert_or_assign(std::string(mob), Mob{std::string(kind), std::string(kBySurge)});
  } else {
    return false;
  }
  state_->Changed();
  return true;
}

bool Mobs::Unmark(std::string_view zone, std::string_view mob) {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  Marks& marks = state_->data.marks;
  auto zit = marks.find(zone);
  if (zit == marks.end()) return false;
  auto mit = zit->second.find(mob);
  if (mit == zit->second.end()) return false;
  zit->second.erase(mit);
  // Dropping the emptied zone keeps it out of the file and lets "marks" be left out once the last
  // mark is gone.
  if (zit->second.empty()) marks.erase(zit);
  state_->Changed();
  return true;
}

BossReason Mobs::Why(std::string_view zone, std::string_view mob) const {
  // Copies are taken under the lock so that it can be released before the lists and the name are
  // consulted.
  std::optional<std::string> mark;
  std::optional<Mob> surge;
  int bosses = 0;
  if (state_) {
    std::lock_guard lock(state_->mu);
    if (const std::string* m = lookup(state_->data.marks, zone, mob)) mark = *m;
    if (const Mob* m = lookup(state_->data.zones, zone, mob)) surge = *m;
    if (auto it = state_->bosses.find(zone); it != state_->bosses.end()) bosses = it->second;
  }
  // A mark settles the matter either way, so "trash" here overrules a listed boss. The reasons
  // returned are views of string literals and outlive the call.
  if (mark) return {*mark == kBoss, kByYou};
  // A listed zone answers for every mob, so surge entries and the name are not consulted there.
  if (const internal::ZoneList* zl = internal::listOf(zone)) return {zl->title.contains(mob), "list"};
  if (surge) return {surge->Kind == kBoss, kBySurge};
  // One learnt boss is enough to make the zone's unlearnt mobs trash, however their names look.
  if (bosses > 0) return {false, kBySurge};
  return {models::IsNamedMob(mob), "name"};
}

bool Mobs::KnownBoss(std::string_view zone, std::string_view mob) const {
  const BossReason r = Why(zone, mob);
  return r.Boss && r.Reason != "name";
}

bool Mobs::Learnable(std::string_view zone) const { return state_ && knowable(zone); }

uint64_t Mobs::Changes() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mu);
  return state_->changes;
}

bool Mobs::Knows(std::string_view zone) const {
  // Asked before the mutex is taken, as the lists lie outside the store.
  if (Listed(zone)) return true;
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  auto zit = state_->data.zones.find(zone);
  if (zit != state_->data.zones.end() && !zit->second.empty()) return true;
  auto mit = state_->data.marks.find(zone);
  return mit != state_->data.marks.end() && !mit->second.empty();
}

FightTitle Mobs::Fight(std::string_view zone, std::string_view title, std::string_view kind,
                       const std::vector<std::string>& mobs) const {
  if (kind.empty() || title.empty() || !Knows(zone)) return {std::string(title), std::string(kind)};
  // The title's own encounter mobs go first, so they win over other bosses in the fight. Knows and
  // Why lock for themselves, so Fight takes no lock.
  std::vector<std::string> candidates = EncounterMobs(zone, title);
  candidates.insert(candidates.end(), mobs.begin(), mobs.end());
  for (const std::string& c : candidates) {
    if (Why(zone, c).Boss) return {EncounterTitle(zone, c), "named"};
  }
  return {std::string(title), "trash"};
}

bool Mobs::ReadSaved() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mu);
  return state_->data.saved;
}

void Mobs::SetReadSaved() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->data.saved = true;
  state_->Changed();
}

core::Status Mobs::Save() {
  if (!state_) return {};
  return state_->Save();
}

bool RaidZone(std::string_view zone) {
  // A suffix test, so "Event Raid" counts as well as "Raid".
  return core::HasSuffix(core::ToLowerText(models::ZoneParts(zone).Instance), "raid");
}

bool SurgeAbility(std::string_view ability) {
  const std::string lower = core::ToLowerText(ability);
  const std::string_view text = lower;
  auto is_surge_word = [](std::string_view w) {
    return w == "surges" || w == "surging" || core::HasSuffix(w, "surge");
  };
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const core::utf8::Decoded d = core::utf8::DecodeRune(text.substr(i));
    // Bytes from start to i form the word that just ended. In "surge2power" the "2" at byte 5 ends
    // "surge", which matches; neighbouring separators give empty words, which do not.
    if (!core::IsLetter(d.rune)) {  // an invalid byte splits too
      if (is_surge_word(text.substr(start, i - start))) return true;
      start = i + d.size;
    }
    i += d.size;
  }
  // The last word has no separator after it, so it is tested here.
  return is_surge_word(text.substr(start));
}

bool SurgeMob(std::string_view zone, const models::CombatEvent* e, const models::NameTest& is_ally) {
  if (e == nullptr || !is_ally || e->Source.empty() || e->Target.empty()) return false;
  if (!RaidZone(zone) || !SurgeAbility(e->Ability)) return false;
  if (is_ally(e->Source) || !is_ally(e->Target)) return false;
  // A pet is not an ally by its own name, so its owner is looked up; an empty owner means the
  // source is nobody's pet.
  return models::PetOwner(e->Source, is_ally).empty();
}

}  // namespace vantorel::sides
