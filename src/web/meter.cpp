/*
 * Turns a fight's combatants into the meter record and delivers it two ways: as JSON when asked,
 * and pushed through the hub as the feed reports updates. NewMeterView does the summing and
 * sorting from its arguments alone, and meterView supplies it with the server's learner, stage
 * names and clock. For a request, liveMeter picks the fight, asking the feed before the tracker,
 * while broadcastMeter uses the fight in the update it is given. The overlay page is rendered from
 * an empty View, so it carries no figures itself.
 */
#include "web/meter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "regex/numbers.h"
#include "web/render.h"
#include "web/server.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

// Polled and pushed records of a running fight share this link.
constexpr std::string_view kLiveURL = "/encounters/live/0";
// How far the wall clock may run ahead of a running fight's last event
// before the fight's own length counts again.
constexpr double kClockLead = 30;

// The cast comes before the division, which would otherwise drop the fraction: 10 of 40 gives 25,
// not 0.
double perHit(int64_t count, int64_t hits) { return hits > 0 ? static_cast<double>(count) / hits * 100 : 0; }

}  // namespace

std::string formatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Rounding before the split lets the carry reach the minutes: 119.6 becomes 120 and prints
  // "2:00", not "1:60".
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

double meterLength(const models::Encounter& fight, bool active, core::Time now) {
  const double length = fight.Duration();
  if (!active || fight.StartTime.IsZero()) return length;
  const double wall = core::Seconds(now - fight.StartTime);
  // Both bounds are strict. With a last event at 10 s, a clock at 25 s gives 25, but at 40 s the
  // result drops back to 10.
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

  // The totals need their own pass, because each row's DamagePct divides by the finished sum.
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
    // Rates use the same length the view shows, so a running fight's DPS sinks as the clock moves
    // on without new damage.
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
  // Compares DamageRaw because Damage is already formatted text. Allies who only healed tie at 0
  // and so end up last, by name.
  std::sort(v.Rows.begin(), v.Rows.end(), [](const MeterRow& a, const MeterRow& b) {
    if (a.DamageRaw != b.DamageRaw) return a.DamageRaw > b.DamageRaw;
    return a.Name < b.Name;
  });
  v.RaidDamage = regex::FormatEQ2Number(damage);
  v.RaidDPS = regex::FormatEQ2Number(damage / length);
  v.RaidHeal = regex::FormatEQ2Number(heal);
  return v;
}

MeterView Server::meterView(const models::Encounter& fight, bool active, std::string url) const {
  return NewMeterView(fight, active, std::move(url), ports_.Classes, ports_.Names, core::SystemClock::Get().Now());
}

std::optional<MeterView> Server::liveMeter() const {
  // The feed's last word first: an ended fight, or a running one with
  // damage.
  const live::Update u = feed_->Last();
  if (u.Encounter != nullptr && !u.Active) return meterView(*u.Encounter, false, EndURL());
  // A running fight without damage falls through to the tracker, which may have booked hits since
  // the feed's last update.
  if (u.Encounter != nullptr && u.Encounter->TotalDamage > 0) {
    return meterView(*u.Encounter, true, std::string(kLiveURL));
  }
  if (tracker_ == nullptr) return std::nullopt;
  if (const engine::FightPtr open = tracker_->GetCurrentSummary(); open != nullptr && open->TotalDamage > 0) {
    return meterView(*open, true, std::string(kLiveURL));
  }
  // A fight that has not dealt damage yet shows the last one that did.
  const std::vector<engine::FightPtr> done = tracker_->GetEncounters();
  if (done.empty()) return std::nullopt;
  // The reference stays valid because done holds the fight until the view is built.
  const models::Encounter& last = *done.back();
  return meterView(last, false, store_ != nullptr ? encounterURL(store_->SessionID(), last.ID) : std::string());
}

void Server::handleLiveJSON(const Request&, Response& w) const {
  if (const std::optional<MeterView> v = liveMeter()) return writeJSON(w, *v);
  w.headers.Set("Content-Type", "application/json");
  w.body = "null\n";
}

void Server::handleOverlay(const Request&, Response& w) const {
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  auto page = templates_->Render("overlay", "content", View());
  if (!page) {
    fmt::print(stderr, "[Web] overlay: {}\n", page.error().message());
    return;
  }
  w.Write(*page);
}

void Server::broadcastMeter(const live::Update& u) {
  if (u.Active) {
    // Built only for a page that shows it, and only once there is
    // something to show.
    if (hub_->ClientCount() > 0 && u.Encounter->TotalDamage > 0) {
      hub_->Broadcast("encounter_update", meterView(*u.Encounter, true, std::string(kLiveURL)));
    }
    return;
  }
  // An end goes out without the client and damage checks above.
  hub_->Broadcast("encounter_end", meterView(*u.Encounter, false, EndURL()));
}

}  // namespace vantorel::web
