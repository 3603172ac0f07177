/*
 * Turns one feed update into the record the Live page draws. NewLiveView copies the fight's
 * heading, works out its length and passes that length to listView for each list, so the lists
 * agree on how long the fight was. curseRows comes last and draws on the same learner for its
 * class guesses. Without a fight, control leaves early with just the sequence number, active flag,
 * owner and address set.
 */
#include "web/live_view.h"

#include <chrono>
#include <utility>

#include "core/strings.h"
#include "discord/discord.h"
#include "engine/parse_sum.h"
#include "web/meter.h"

namespace vantorel::web {

namespace {

int64_t wholeMs(core::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

LiveListView listView(const live::List& list, double seconds, classes::Learner& learner) {
  LiveListView out;
  out.Total = list.ValueText(list.Total, seconds);
  out.Empty = std::string(live::PartEmpty(list.Part));
  out.Rows.reserve(list.Rows.size());
  for (const live::Row& row : list.Rows) {
    LiveRowView r;
    r.Rank = row.Rank;
    r.Name = row.Name;
    r.Value = list.ValueText(row.Value, seconds);
    r.Bar = row.Bar;
    r.Share = row.Share;
    // An unknown guess leaves both fields empty, and JSONFields then omits them from the row.
    if (const classes::Guess g = learner.Guess(row.Name); g.Known()) {
      r.Class = g.Name;
      r.Archetype = g.Archetype;
    }
    out.Rows.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<LiveCurseView> curseRows(const models::Encounter& fight, classes::Learner learner,
                                     const CurseSource& curses, core::Time now) {
  // Guesses made while picking out the priests are kept here, so guessOf asks the learner again
  // just for a name that was not an ally.
  std::map<std::string, classes::Guess, std::less<>> guesses;
  std::vector<std::string> healers;
  for (const auto& [name, c] : fight.Combatants) {
    if (!c.IsAlly) continue;
    classes::Guess g = learner.Guess(name);
    if (core::EqualFold(g.Archetype, "priest")) healers.push_back(name);
    guesses.emplace(name, std::move(g));
  }
  const auto guessOf = [&](std::string_view name) {
    if (auto it = guesses.find(name); it != guesses.end()) return it->second;
    return guesses.emplace(std::string(name), learner.Guess(name)).first->second;
  };
  const engine::RecastLookup recast = [&](std::string_view healer) -> core::Duration {
    return core::EqualFold(guessOf(healer).Name, "Templar") ? std::chrono::seconds(50) : std::chrono::seconds(60);
  };
  std::vector<LiveCurseView> out;
  // Casts must be set, since calling an empty std::function throws; NewLiveView tests it before
  // coming here.
  for (const engine::CurseRow& row : engine::CurseRows(healers, curses.Casts(), now, recast)) {
    LiveCurseView v;
    v.Healer = row.Healer;
    v.Archetype = guessOf(row.Healer).Archetype;
    v.Ready = row.Ready;
    v.LeftMs = wholeMs(row.Left);
    v.RecastMs = wholeMs(row.Recast);
    v.Target = row.Target;
    out.push_back(std::move(v));
  }
  return out;
}

LiveView NewLiveView(uint64_t seq, const models::Encounter* fight, bool active,
                     const std::map<std::string, live::List, std::less<>>& lists, std::string you, std::string url,
                     classes::Learner learner, const CurseSource& curses, core::Time now) {
  LiveView v;
  v.Seq = seq;
  v.Active = active;
  v.You = std::move(you);
  v.URL = std::move(url);
  if (fight == nullptr) return v;

  v.Title = fight->Title;
  v.Zone = fight->Zone;
  v.Start = fight->StartTime;
  v.DurationSec = meterLength(*fight, active, now);
  if (!active) {
    v.ChatParse = engine::FormatChatParse(fight);
    v.DiscordDPS = discord::FormatDiscordParse(fight, "dps");
    v.DiscordHeal = discord::FormatDiscordParse(fight, "heal");
  }
  // The fixed parts drive the loop, not the map, so a list under another key is dropped and a
  // missing part still gets an entry.
  for (std::string_view part : live::ListParts) {
    const auto it = lists.find(part);
    const live::List list = it != lists.end() ? it->second : live::Build(nullptr, part);
    v.Lists.emplace(std::string(part), listView(list, v.DurationSec, learner));
  }
  if (curses.Casts) {
    // The log clock, when there is one, times the curse rows alone; the fight's length above was
    // taken with the caller's now.
    const core::Time at = curses.Now ? curses.Now() : now;
    v.Curses = curseRows(*fight, learner, curses, at);
  }
  return v;
}

}  // namespace vantorel::web
