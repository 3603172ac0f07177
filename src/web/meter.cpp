#include "web/meter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "regex/numbers.h"
#include "storage/storage.h"
#include "web/fights.h"
#include "web/hub.h"
#include "web/live_family.h"
#include "web/pages.h"
#include "web/view.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kLiveURL = "/encounters/live/0";
// How far the wall clock may run ahead of a running fight's last event
// before the fight's own length counts again.
constexpr double kClockLead = 30;

double perHit(int64_t count, int64_t hits) { return hits > 0 ? static_cast<double>(count) / hits * 100 : 0; }

}  // namespace

std::string formatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

double meterLength(const models::Encounter& fight, bool active, core::Time now) {
  const double length = fight.Duration();
  if (!active || fight.StartTime.IsZero()) return length;
  const double wall = core::Seconds(now - fight.StartTime);
  return wall > length && wall < length + kClockLead ? wall : length;
}

MeterView NewMeterView(const models::Encounter& fight, bool active, std::string url, classes::Learner learner,
                       classes::StageNames names, core::Time now) {
  MeterView v;
  const double length = meterLength(fight, active, now);
  v.Title = fight.Title;
  v.Zone = fight.Zone;
  v.DurationSec = length;
  v.Duration = formatDuration(length);
  v.IsActive = active;
  v.URL = std::move(url);

  double damage = 0;
  double heal = 0;
  for (const auto& [name, c] : fight.Combatants) {
    if (!c.IsAlly) continue;
    damage += c.Damage;
    heal += c.Heal;
  }
  for (const auto& [name, c] : fight.Combatants) {
    if (!c.IsAlly || (c.Damage <= 0 && c.Heal <= 0)) continue;
    MeterRow r;
    r.Name = name;
    r.Damage = regex::FormatEQ2Number(c.Damage);
    r.DamageRaw = c.Damage;
    r.DPSRaw = c.Damage / length;
    r.DPS = regex::FormatEQ2Number(r.DPSRaw);
    r.DamagePct = damage > 0 ? c.Damage / damage * 100 : 0;
    r.Heal = regex::FormatEQ2Number(c.Heal);
    r.HealRaw = c.Heal;
    r.HPSRaw = c.Heal / length;
    r.HPS = regex::FormatEQ2Number(r.HPSRaw);
    r.Deaths = c.Deaths;
    r.DamageTaken = c.DamageTaken;
    r.HealTaken = c.HealTaken;
    r.Wards = c.WardAbsorbed;
    r.PowerReplenish = c.PowerReplenish;
    r.Hits = c.Hits;
    r.Swings = c.Swings;
    r.Misses = c.Misses;
    r.Crits = c.Crits;
    r.CritPct = perHit(c.Crits, c.Hits);
    r.MultiPct = perHit(c.MultiAttacks, c.Hits);
    r.Kills = c.Kills;
    r.Cures = c.Cures;
    if (learner) {
      const classes::Guess g = learner.Guess(name);
      if (g.Known()) {
        r.Class = g.Name;
        r.Archetype = g.Archetype;
      }
    }
    if (names) r.Alias = names.Alias(name);
    v.Rows.push_back(std::move(r));
  }
  std::sort(v.Rows.begin(), v.Rows.end(), [](const MeterRow& a, const MeterRow& b) {
    if (a.DamageRaw != b.DamageRaw) return a.DamageRaw > b.DamageRaw;
    return a.Name < b.Name;
  });
  v.RaidDamage = regex::FormatEQ2Number(damage);
  v.RaidDPS = regex::FormatEQ2Number(damage / length);
  v.RaidHeal = regex::FormatEQ2Number(heal);
  return v;
}

MeterView LiveFamily::meterView(const models::Encounter& fight, bool active, std::string url) const {
  return NewMeterView(fight, active, std::move(url), *d_.Classes, *d_.Names, core::SystemClock::Get().Now());
}

std::optional<MeterView> LiveFamily::liveMeter() const {
  // The feed's last word first: an ended fight, or a running one with
  // damage.
  const live::Update u = d_.Feed->Last();
  if (u.Encounter != nullptr && !u.Active) return meterView(*u.Encounter, false, d_.EndURL());
  if (u.Encounter != nullptr && u.Encounter->TotalDamage > 0) {
    return meterView(*u.Encounter, true, std::string(kLiveURL));
  }
  if (d_.Tracker == nullptr) return std::nullopt;
  if (const engine::FightPtr open = d_.Tracker->GetCurrentSummary(); open != nullptr && open->TotalDamage > 0) {
    return meterView(*open, true, std::string(kLiveURL));
  }
  // A fight that has not dealt damage yet shows the last one that did.
  const std::vector<engine::FightPtr> done = d_.Tracker->GetEncounters();
  if (done.empty()) return std::nullopt;
  const models::Encounter& last = *done.back();
  return meterView(last, false, d_.Store != nullptr ? encounterURL(d_.Store->SessionID(), last.ID) : std::string());
}

void LiveFamily::handleLiveJSON(const Request&, Response& w) const {
  if (const std::optional<MeterView> v = liveMeter()) return writeJSON(w, *v);
  w.headers.Set("Content-Type", "application/json");
  w.body = "null\n";
}

void LiveFamily::handleOverlay(const Request&, Response& w) const {
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  auto page = d_.Render->renderTemplate("overlay", "content", View());
  if (!page) {
    core::Log().Error(fmt::format("[Web] overlay: {}", page.error().message()));
    return;
  }
  w.Write(*page);
}

void LiveFamily::broadcastMeter(const live::Update& u) const {
  if (u.Active) {
    // Built only for a page that shows it, and only once there is
    // something to show.
    if (d_.Push->ClientCount() > 0 && u.Encounter->TotalDamage > 0) {
      d_.Push->Broadcast("encounter_update", meterView(*u.Encounter, true, std::string(kLiveURL)));
    }
    return;
  }
  d_.Push->Broadcast("encounter_end", meterView(*u.Encounter, false, d_.EndURL()));
}

}  // namespace vantorel::web
