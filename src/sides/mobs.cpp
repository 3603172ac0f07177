#include "sides/mobs.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "atomicfile/atomicfile.h"
#include "core/json_writer.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "sides/lists.h"
#include "sides/store_file.h"

namespace vantorel::sides {

namespace {

constexpr std::string_view kBoss = "boss";
constexpr std::string_view kTrash = "trash";
constexpr std::string_view kByYou = "you";
constexpr std::string_view kBySurge = "surge";

template <typename V>
using ByName = std::map<std::string, V, std::less<>>;
using Zones = ByName<ByName<Mob>>;            // zone -> mob -> surge entry
using Marks = ByName<ByName<std::string>>;    // zone -> mob -> kind

bool knowable(std::string_view zone) { return !zone.empty() && zone != "Unknown Zone"; }
bool validKind(std::string_view kind) { return kind == kBoss || kind == kTrash; }

// The file's members. A member or value that is null reads as empty, as
// JSON decoders do for maps and texts; any other type does not decode.
bool decodeText(const nlohmann::json& j, std::string& out) {
  if (j.is_null()) return true;
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

template <typename V, typename F>
bool decodeTable(const nlohmann::json& j, ByName<ByName<V>>& out, F decodeValue) {
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  for (const auto& [zone, mobs] : j.items()) {
    auto& dst = out[zone];
    if (mobs.is_null()) continue;
    if (!mobs.is_object()) return false;
    for (const auto& [mob, v] : mobs.items()) {
      if (!decodeValue(v, dst[mob])) return false;
    }
  }
  return true;
}

bool decodeMob(const nlohmann::json& j, Mob& m) {
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  if (auto it = j.find("kind"); it != j.end() && !decodeText(*it, m.Kind)) return false;
  if (auto it = j.find("by"); it != j.end() && !decodeText(*it, m.By)) return false;
  return true;
}

struct File {
  Zones zones;
  Marks marks;
  bool saved = false;
};

bool decodeFile(const nlohmann::json& j, File& f) {
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  if (auto it = j.find("zones"); it != j.end() && !decodeTable(*it, f.zones, decodeMob)) return false;
  if (auto it = j.find("marks"); it != j.end() && !decodeTable(*it, f.marks, decodeText)) return false;
  if (auto it = j.find("savedFightsRead"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return false;
    f.saved = it->get<bool>();
  }
  return true;
}

std::string encodeFile(const File& f) {
  core::JSONWriter w(core::JSONStyle::Indent(" "));
  w.BeginObject();
  w.Key("zones").BeginObject();
  for (const auto& [zone, mobs] : f.zones) {
    w.Key(zone).BeginObject();
    for (const auto& [mob, m] : mobs) {
      w.Key(mob).BeginObject().Field("kind", m.Kind).Field("by", m.By).EndObject();
    }
    w.EndObject();
  }
  w.EndObject();
  w.Field("marks", f.marks, core::Omit::kEmpty);
  w.Field("savedFightsRead", f.saved, core::Omit::kEmpty);
  w.EndObject();
  return w.Take();
}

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

struct Mobs::State {
  std::string path;
  // Serialises Save calls, so that an older snapshot can never be written
  // after a newer one. Taken before mu, never inside it.
  std::mutex save_mu;
  mutable std::mutex mu;  // guards the fields below
  File file;
  std::map<std::string, int, std::less<>> bosses;  // zone -> surge-learnt "boss" entries
  bool dirty = false;
  uint64_t changes = 0;  // counts every change, so Save knows if one came meanwhile

  void changed() {
    dirty = true;
    ++changes;
  }
};

Mobs LoadMobs(std::string_view path) {
  Mobs m;
  m.state_ = std::make_shared<Mobs::State>();
  Mobs::State& s = *m.state_;
  s.path = std::string(path);
  if (auto j = internal::ReadStoreFile(s.path)) {
    File f;
    if (decodeFile(*j, f)) {
      s.file = std::move(f);
    } else {
      internal::MoveAside(s.path);
    }
  }
  for (auto& [zone, mobs] : s.file.zones) {
    std::erase_if(mobs, [](const auto& e) { return e.second.By != kBySurge || !validKind(e.second.Kind); });
    for (const auto& [mob, entry] : mobs) {
      if (entry.Kind == kBoss) ++s.bosses[zone];
    }
  }
  for (auto& [zone, mobs] : s.file.marks) {
    std::erase_if(mobs, [](const auto& e) { return !validKind(e.second); });
  }
  return m;
}

Mobs NewMobs() { return LoadMobs(""); }

bool Mobs::Learn(std::string_view zone, std::string_view mob, std::string_view kind, std::string_view by) {
  if (!state_ || !knowable(zone) || mob.empty() || !validKind(kind)) return false;
  std::lock_guard lock(state_->mu);
  File& f = state_->file;
  if (by == kByYou) {
    if (const std::string* mark = lookup(f.marks, zone, mob); mark != nullptr && *mark == kind) return false;
    tableOf(f.marks, zone).insert_or_assign(std::string(mob), std::string(kind));
  } else if (by == kBySurge) {
    const Mob* old = lookup(f.zones, zone, mob);
    if (old != nullptr && old->Kind == kind) return false;
    int& bosses = state_->bosses[std::string(zone)];
    if (old != nullptr && old->Kind == kBoss) --bosses;
    if (kind == kBoss) ++bosses;
    tableOf(f.zones, zone).insert_or_assign(std::string(mob), Mob{std::string(kind), std::string(kBySurge)});
  } else {
    return false;
  }
  state_->changed();
  return true;
}

bool Mobs::Unmark(std::string_view zone, std::string_view mob) {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  Marks& marks = state_->file.marks;
  auto zit = marks.find(zone);
  if (zit == marks.end()) return false;
  auto mit = zit->second.find(mob);
  if (mit == zit->second.end()) return false;
  zit->second.erase(mit);
  if (zit->second.empty()) marks.erase(zit);
  state_->changed();
  return true;
}

BossReason Mobs::Why(std::string_view zone, std::string_view mob) const {
  std::optional<std::string> mark;
  std::optional<Mob> surge;
  int bosses = 0;
  if (state_) {
    std::lock_guard lock(state_->mu);
    if (const std::string* m = lookup(state_->file.marks, zone, mob)) mark = *m;
    if (const Mob* m = lookup(state_->file.zones, zone, mob)) surge = *m;
    if (auto it = state_->bosses.find(zone); it != state_->bosses.end()) bosses = it->second;
  }
  if (mark) return {*mark == kBoss, kByYou};
  if (const internal::ZoneList* zl = internal::listOf(zone)) return {zl->title.contains(mob), "list"};
  if (surge) return {surge->Kind == kBoss, kBySurge};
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

bool Mobs::knows(std::string_view zone) const {
  if (Listed(zone)) return true;
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  auto zit = state_->file.zones.find(zone);
  if (zit != state_->file.zones.end() && !zit->second.empty()) return true;
  auto mit = state_->file.marks.find(zone);
  return mit != state_->file.marks.end() && !mit->second.empty();
}

FightTitle Mobs::Fight(std::string_view zone, std::string_view title, std::string_view kind,
                       const std::vector<std::string>& mobs) const {
  if (kind.empty() || title.empty() || !knows(zone)) return {std::string(title), std::string(kind)};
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
  return state_->file.saved;
}

void Mobs::SetReadSaved() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->file.saved = true;
  state_->changed();
}

core::Status Mobs::Save() {
  if (!state_ || state_->path.empty()) return {};
  std::lock_guard saving(state_->save_mu);
  File snapshot;
  uint64_t at_change = 0;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->dirty) return {};
    snapshot = state_->file;
    at_change = state_->changes;
  }
  if (auto written = atomicfile::WriteFile(state_->path, encodeFile(snapshot), 0644); !written) return written;
  std::lock_guard lock(state_->mu);
  if (state_->changes == at_change) state_->dirty = false;
  return {};
}

bool RaidZone(std::string_view zone) {
  return core::HasSuffix(core::ToLowerText(models::ZoneParts(zone).Instance), "raid");
}

bool SurgeAbility(std::string_view ability) {
  const std::string lower = core::ToLowerText(ability);
  const std::string_view text = lower;
  auto isSurgeWord = [](std::string_view w) {
    return w == "surges" || w == "surging" || core::HasSuffix(w, "surge");
  };
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const core::utf8::Decoded d = core::utf8::DecodeRune(text.substr(i));
    if (!core::IsLetter(d.rune)) {  // an invalid byte splits too
      if (isSurgeWord(text.substr(start, i - start))) return true;
      start = i + d.size;
    }
    i += d.size;
  }
  return isSurgeWord(text.substr(start));
}

bool SurgeMob(std::string_view zone, const models::CombatEvent* e, const models::NameTest& is_ally) {
  if (e == nullptr || !is_ally || e->Source.empty() || e->Target.empty()) return false;
  if (!RaidZone(zone) || !SurgeAbility(e->Ability)) return false;
  if (is_ally(e->Source) || !is_ally(e->Target)) return false;
  return models::PetOwner(e->Source, is_ally).empty();
}

}  // namespace vantorel::sides
