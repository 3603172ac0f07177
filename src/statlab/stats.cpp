/*
 * Turns recorded stat names and snapshot values into the numbers the stat lab calculates with.
 * canon yields the key form that IsPercent and statKind compare against, so a raw name has to pass
 * through it first. ranges reads snapshots through statValue, which keeps short snapshots and NaN
 * out of its sums. A stat kind pairs a log factor with its derivative per point, while invert
 * picks its formula by key, so a change to a factor needs the matching change there.
 */
#include "statlab/stats.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/strings.h"
#include "core/utf8.h"

namespace vantorel::statlab {

namespace {

double percentFactor(double v) { return std::log(1 + v / 100); }
// The derivative of percentFactor: at 150 the factor is ln 2.5, and one more point adds about
// 1/250 = 0.004 to it.
double percentPerPoint(double v) { return 1 / (100 + v); }
// Crit bonus multiplies a critical hit by itself in percent, so its factor
// is the log of that multiplier; below 1 it is read as 1.
double critFactor(double v) { return std::log(std::max(v, 1.0) / 100); }
// The floor of 1 keeps the division finite for a value of 0.
double critPerPoint(double v) { return 1 / std::max(v, 1.0); }

constexpr std::array<std::string_view, 11> kPlainStats = {
    "sta", "str", "wis", "agi", "int", "stamina", "strength", "wisdom", "agility", "intelligence", "ability_mod"};

}  // namespace

std::string canon(std::string_view name) {
  constexpr std::string_view kPrefix = "Stats.";
  // The prefix goes before lower-casing, so it matches in this exact case only.
  if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  std::string out = core::ToLowerText(name);
  std::replace(out.begin(), out.end(), ' ', '_');
  if (out == "critbonus") return "crit_bonus";
  return out;
}

bool IsPercent(std::string_view canonical) {
  // A name missing from the list, even an empty one, counts as a percent.
  return std::find(kPlainStats.begin(), kPlainStats.end(), canonical) == kPlainStats.end();
}

bool named(std::string_view ability) {
  if (ability.empty()) return false;
  return core::IsUpper(core::utf8::DecodeRune(ability).rune);
}

bool statValue(const models::StatSnapshot& s, size_t i, double* out) {
  // On false, *out keeps its old value.
  if (i >= s.Values.size() || std::isnan(s.Values[i])) return false;
  *out = s.Values[i];
  return true;
}

const models::StatSnapshot* snapshotAt(const std::vector<models::StatSnapshot>& stats, core::Time t) {
  // Finds the first snapshot later than t, so the one before it is in force. With snapshots at 0,
  // 10 and 20, t = 10 stops at 20 and gives the one at 10.
  auto it = std::upper_bound(stats.begin(), stats.end(), t,
                             [](core::Time at, const models::StatSnapshot& s) { return at < s.At; });
  return it == stats.begin() ? nullptr : &*std::prev(it);
}

std::vector<StatRange> ranges(const models::Encounter& fight) {
  std::vector<StatRange> out;
  out.reserve(fight.StatNames.size());
  for (size_t i = 0; i < fight.StatNames.size(); ++i) {
    StatRange r;
    r.Name = fight.StatNames[i];
    std::replace(r.Name.begin(), r.Name.end(), '_', ' ');
    r.Percent = IsPercent(canon(fight.StatNames[i]));
    double sum = 0;
    int64_t n = 0;
    for (const models::StatSnapshot& s : fight.Stats) {
      double v = 0;
      if (!statValue(s, i, &v)) continue;
      if (n == 0) {
        // The first reading seeds the extremes; otherwise the initial 0 would remain the minimum
        // of a stat that is always positive.
        r.First = r.Min = r.Max = v;
      } else {
        // Last still holds the previous reading here, so it may only be updated after this
        // comparison.
        if (v != r.Last) ++r.Changes;
        r.Min = std::min(r.Min, v);
        r.Max = std::max(r.Max, v);
      }
      r.Last = v;
      sum += v;
      ++n;
    }
    if (n > 0) r.Mean = sum / static_cast<double>(n);
    out.push_back(std::move(r));
  }
  return out;
}

const std::vector<StatKind>& statKinds() {
  // Built once and kept, so the pointers statKind hands out stay valid.
  static const std::vector<StatKind> kinds = {
      {"potency", "Potency", percentFactor, percentPerPoint},
      {"fervor", "Fervor", percentFactor, percentPerPoint},
      {"crit_bonus", "Crit bonus", critFactor, critPerPoint},
  };
  return kinds;
}

const StatKind* statKind(std::string_view key) {
  for (const StatKind& k : statKinds()) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

double invert(std::string_view key, double x) {
  // Crit bonus has no "1 +" in its factor: ln 2 gives 200 here, but 100 for any other key.
  if (key == "crit_bonus") return std::exp(x) * 100;
  return (std::exp(x) - 1) * 100;
}

}  // namespace vantorel::statlab
