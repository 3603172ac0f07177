/*
 * Turns the parse sum of a fight into a Discord message: a heading, an optional line for the
 * largest hit, a coloured table of combatants and a footer with the time. FormatParse adds up the
 * allies, builds and sorts the rows once, and then lays out the table with fewer and fewer rows
 * until the message fits the limit. Lengths are counted in code points rather than bytes, because
 * the text holds emoji and line-drawing characters.
 */
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"
#include "core/utf8.h"
#include "discord/discord.h"
#include "engine/report.h"
#include "regex/numbers.h"

namespace vantorel::discord {

namespace {

constexpr std::string_view kEsc = "\x1b";
constexpr size_t kMaxRows = 24;
constexpr size_t kMaxChars = 2000;

struct CombatantEntry {
  std::string name;
  double metricVal = 0;
  std::string metricStr;
  double pct = 0;
};

// fitName cuts or pads a name to exactly 20 characters.
std::string fitName(std::string_view name) {
  if (core::utf8::RuneCount(name) <= 20) return core::PadRight(name, 20);
  std::string out;
  size_t i = 0;
  // The name has more than 20 characters here, so 19 can be decoded without running out. With the
  // one-character ellipsis the result is 20 wide again.
  for (int n = 0; n < 19; ++n) i += core::utf8::DecodeRune(name.substr(i)).size;
  out = std::string(name.substr(0, i));
  out += "…";
  return out;
}

std::string clockOf(core::Time end) {
  // An unset end time shows the current time instead, so such a message differs from one call to
  // the next.
  const core::Time t = end.IsZero() ? core::Time::Now() : end;
  return t.Format("%H:%M:%S");
}

// cutRunes keeps the first n code points of a text.
std::string cutRunes(std::string_view s, size_t n) {
  size_t i = 0;
  // Stepping by decoded size keeps the cut between characters; an invalid byte counts as one.
  for (size_t k = 0; k < n && i < s.size(); ++k) i += core::utf8::DecodeRune(s.substr(i)).size;
  return std::string(s.substr(0, i));
}

}  // namespace

std::string FormatParse(std::string_view metric, const engine::ParseSum& sum) {
  const bool heal = metric == "heal";
  // Lengths under a second count as one second, which avoids a division by zero and inflated
  // rates: 0.2 s is treated as 1 s.
  const double secs = std::max(sum.Duration, 1.0);
  double damage = 0;
  double healing = 0;
  for (const engine::ParseAlly& a : sum.Allies) {
    damage += a.Damage;
    healing += a.Heal;
  }
  // The total is the sum over the allies listed, and the shares below are taken from it: 3000 of
  // 4000 gives 75.0%.
  const double total = heal ? healing : damage;
  const std::string titleText = sum.Title.empty() ? "Unknown Encounter" : sum.Title;
  const std::string zoneText = sum.Zone.empty() ? "Unknown Zone" : sum.Zone;

  std::string head;
  if (heal) {
    head = fmt::format("### 💖 **{}** ({}) — *{}*\n", titleText, engine::FormatDuration(secs), zoneText);
    head += fmt::format("> 🌿 **HPS:** {}/s • **Total Heal:** {}\n", regex::FormatEQ2Number(healing / secs),
                        regex::FormatEQ2Number(healing));
  } else {
    head = fmt::format("### ⚔️ **{}** ({}) — *{}*\n", titleText, engine::FormatDuration(secs), zoneText);
    head += fmt::format("> 💥 **DPS:** {}/s • **Total Damage:** {}\n", regex::FormatEQ2Number(damage / secs),
                        regex::FormatEQ2Number(damage));
  }
  const engine::ParseHit& hit = sum.MaxHit;
  if (hit.Amount > 0) {
    const std::string amount = regex::FormatEQ2Number(hit.Amount);
    // An ability is shown only together with its source; without a source just the amount is
    // printed.
    if (!hit.Source.empty() && !hit.Ability.empty()) {
      head += fmt::format("> 🎯 **Max Hit:** {} ({} - {})\n", amount, hit.Source, hit.Ability);
    } else if (!hit.Source.empty()) {
      head += fmt::format("> 🎯 **Max Hit:** {} ({})\n", amount, hit.Source);
    } else {
      head += fmt::format("> 🎯 **Max Hit:** {}\n", amount);
    }
  }
  head += "\n";

  std::vector<CombatantEntry> rows;
  for (const engine::ParseAlly& a : sum.Allies) {
    const double amount = heal ? a.Heal : a.Damage;
    // Allies with nothing in the chosen metric get no row and are also left out of the "more
    // combatants" count.
    if (!(amount > 0)) continue;
    const double rate = amount / secs;
    rows.push_back({a.Name, rate, regex::FormatEQ2Number(rate) + "/s", total > 0 ? amount / total * 100 : 0});
  }
  std::sort(rows.begin(), rows.end(),
            [](const CombatantEntry& a, const CombatantEntry& b) { return a.metricVal > b.metricVal; });

  const std::string footer = "-# Vantorel • " + clockOf(sum.End);
  const std::string rateLabel = heal ? "HPS" : "DPS";
  const std::string shareLabel = heal ? "HEAL%" : "DMG%";
  auto table = [&](size_t n) {
    std::string t = "```ansi\n";
    t += fmt::format("{}#   {} {:>12} {:>7}{}\n", fmt::format("{}[1;36m", kEsc), core::PadRight("COMBATANT", 20),
                     rateLabel, shareLabel, fmt::format("{}[0m", kEsc));
    const size_t shown = std::min(n, rows.size());
    for (size_t i = 0; i < shown; ++i) {
      const CombatantEntry& r = rows[i];
      const std::string colour = fmt::format("{}{}", kEsc, i == 0 ? "[1;33m" : "[0;37m");
      // Header, row and total line are each 45 columns wide as long as the rate fits in 12. With
      // its colour codes and line break a row costs 57 characters of the limit.
      t += fmt::format("{}{:<3} {} {:>12} {:6.1f}%{}\n", colour, i + 1, fitName(r.name),
                       core::PadLeft(r.metricStr, 12), r.pct, fmt::format("{}[0m", kEsc));
    }
    if (shown < rows.size()) {
      t += fmt::format("{}[0;30m... and {} more combatants{}[0m\n", kEsc, rows.size() - shown, kEsc);
    }
    t += fmt::format("{}[0;30m", kEsc);
    for (int i = 0; i < 48; ++i) t += "─";
    t += fmt::format("{}[0m\n", kEsc);
    t += fmt::format("{}[1;32m    {} {}  100.0%{}[0m\n", kEsc, core::PadRight("TOTAL", 20),
                     core::PadLeft(regex::FormatEQ2Number(total / secs) + "/s", 12), kEsc);
    t += "```\n";
    return t;
  };
  std::string msg;
  // Testing before the decrement makes n run from 24 down to 0 without the unsigned value wrapping
  // inside the loop. The first message that fits is the one with the most rows.
  for (size_t n = kMaxRows + 1; n-- > 0;) {
    msg = head + table(n) + footer;
    if (core::utf8::RuneCount(msg) <= kMaxChars) return msg;
  }
  // Reached when the message is too long even without rows, as with a huge title. The cut may then
  // drop the table and the footer.
  return cutRunes(msg, kMaxChars);
}

std::string FormatDiscordParse(const models::Encounter* fight, std::string_view metric) {
  if (fight == nullptr) return "";
  return FormatParse(metric, engine::ParseSumOf(*fight));
}

}  // namespace vantorel::discord
