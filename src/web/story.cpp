/*
 * Turns a fight's story into the values that the Story templates read. Texts are cut into plain
 * and linked parts by storyText, and times and amounts are written out here, so the templates
 * receive finished strings and flags. storyDeaths gathers the deaths, with the scripted ones of a
 * whole fight joined into one wipe, and deathsView writes them out. storyPageView puts the page
 * together from these pieces. The killing blow functions serve a fight's incoming damage tables
 * and link from there back to the Story.
 */
#include "web/story.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "regex/numbers.h"
#include "web/funcs.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kMinus = "−";  // U+2212
constexpr std::string_view kIncoming = "incoming-damage";

View flag(bool b) { return View(b); }

std::string number(double x) { return regex::FormatEQ2Number(x); }

}  // namespace

// Writes minutes and seconds. It rounds to whole seconds before splitting them, so 59.6 gives
// "1:00" and not "0:60". Minutes don't turn into hours: 3725 gives "62:05". A value that isn't
// finite counts as 0.
std::string clock(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;
  const auto whole = static_cast<int64_t>(std::floor(std::fabs(seconds) + 0.5));
  // The sign depends on the rounded value, so -0.4 gives "0:00" without a minus.
  const bool negative = seconds < 0 && whole != 0;
  return fmt::format("{}{}:{:02d}", negative ? kMinus : "", whole / 60, whole % 60);
}

// The argument is a count of seconds back, so 5 is written with a minus in front and 0 without
// one.
std::string recapBack(int64_t seconds) {
  if (seconds == 0) return "0s";
  return fmt::format("{}{}s", kMinus, seconds);
}

// The base must come without a query, as the "?" is added here. For the name Al it gives base +
// "?c=Al&view=story"; an empty name leaves out "c" and gives the whole fight's story.
std::string storyURL(std::string_view base, std::string_view name) {
  std::string out(base);
  out += "?";
  if (!name.empty()) out += "c=" + QueryEscape(name) + "&";
  out += "view=story";
  return out;
}

// Cuts the text into parts that give the whole text again when joined. The earliest name found
// wins, and at the same position the longest: with "Al" and "Aldar", the text "Aldar dies" links
// Aldar. The names are taken by value because they are sorted here.
StoryLine storyText(std::string_view text, std::vector<std::string> names, std::string_view base) {
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  StoryLine line{{}, "#encPane"};
  size_t at = 0;
  while (at <= text.size()) {
    size_t best = std::string_view::npos;
    const std::string* found = nullptr;
    for (const std::string& n : names) {
      // An empty name would be found at every position and move nothing forward, so the loop would
      // not end.
      if (n.empty()) continue;
      const size_t p = text.find(n, at);
      // Longest first, so a later name wins only from an earlier position.
      if (p != std::string_view::npos && p < best) {
        best = p;
        found = &n;
      }
    }
    // No name is left: the rest becomes one plain part. When a name ended the text, or the text is
    // empty, there is no rest and no empty part is added.
    if (found == nullptr) {
      if (at < text.size()) line.Parts.push_back({std::string(text.substr(at)), "", ""});
      break;
    }
    if (best > at) line.Parts.push_back({std::string(text.substr(at, best - at)), "", ""});
    line.Parts.push_back({*found, *found, storyURL(base, *found)});
    // The search goes on behind the name, so the parts never overlap.
    at = best + found->size();
  }
  return line;
}

StoryEntryView storyEntry(const story::Entry& e, std::string_view base) {
  return {e, storyText(e.Text, e.Names, base), e.Kind == "ability"};
}

// An empty name means the whole fight. There the scripted deaths are folded into one wipe; when
// one player is followed, a scripted death is listed like the others, with its recap.
StoryDeaths storyDeaths(const models::Encounter& fight, std::string_view base, std::string_view name) {
  StoryDeaths out;
  std::set<std::string> killers;
  for (const story::Death& d : story::Deaths(fight)) {
    if (!name.empty() && d.Player != name) continue;
    if (!d.Scripted || !name.empty()) {
      StoryDeath sd;
      sd.Death = d;
      sd.URL = storyURL(base, d.Player);
      if (!d.Killer.empty()) sd.KillerURL = storyURL(base, d.Killer);
      if (d.Blow) {
        // The category is the one that killingBlows accepts, so the page behind this link can mark
        // the blow.
        sd.BlowURL = std::string(base) + "?a=" + QueryEscape(d.Blow->Ability) + "&c=" + QueryEscape(d.Player) +
                     "&cat=" + std::string(kIncoming);
      }
      sd.Recap = d.Recap(fight);
      out.Deaths.push_back(std::move(sd));
      continue;
    }
    // The first scripted death met sets the wipe's time; later ones only add their player and
    // killer.
    if (!out.Wipe) out.Wipe = StoryWipe{d.T, {}, {}};
    out.Wipe->Players.push_back({d.Player, d.Player, storyURL(base, d.Player)});
    // insert tells whether the killer is new, so each is listed once, in the order of first
    // appearance.
    if (!d.Killer.empty() && killers.insert(d.Killer).second) {
      out.Wipe->Killers.push_back({d.Killer, d.Killer, storyURL(base, d.Killer)});
    }
  }
  return out;
}

// Gives nothing for a category other than incoming damage. Deaths without a known blow are left
// out, so the callers below can read Blow without checking it.
std::vector<story::Death> killingBlows(const models::Encounter& fight, std::string_view player,
                                       std::string_view category) {
  std::vector<story::Death> out;
  if (category != kIncoming) return out;
  for (story::Death& d : story::Deaths(fight)) {
    if (d.Player == player && d.Blow) out.push_back(std::move(d));
  }
  return out;
}

// Gives one tip for each ability, with all its times. Two deaths to the same ability at 65 and 130
// seconds read "The killing blow at 1:05 and at 2:10: open it for the swing".
std::map<std::string, std::string> killingAbilities(const models::Encounter& fight, std::string_view player,
                                                    std::string_view category) {
  std::map<std::string, std::vector<std::string>> times;
  for (const story::Death& d : killingBlows(fight, player, category)) times[d.Blow->Ability].push_back(clock(d.T));
  std::map<std::string, std::string> out;
  for (const auto& [ability, at] : times) {
    std::string tip = "The killing blow at ";
    for (size_t i = 0; i < at.size(); ++i) tip += (i > 0 ? " and at " : "") + at[i];
    out[ability] = tip + ": open it for the swing";
  }
  return out;
}

SwingMarker killingSwings(const models::Encounter& fight, std::string_view player, std::string_view base,
                          std::string_view category) {
  std::set<int64_t> blows;
  for (const story::Death& d : killingBlows(fight, player, category)) blows.insert(d.Blow->Index);
  // Without a blow the marker itself is empty, so a caller has to test it before calling it.
  if (blows.empty()) return nullptr;
  SwingMark mark{fmt::format("The killing blow: see {}'s last seconds in the Story", player), storyURL(base, player)};
  // The marker owns its set and its text, so it doesn't refer to the fight after this call. Events
  // are matched by their index.
  return [blows = std::move(blows), mark = std::move(mark)](const models::Event& e) -> std::optional<SwingMark> {
    if (blows.contains(e.Index)) return mark;
    return std::nullopt;
  };
}

// Template views.

namespace {

View lineView(const StoryLine& line) {
  ViewList parts;
  for (const StoryPart& p : line.Parts) {
    View v;
    v.set("text", p.Text);
    // storyText leaves the name empty on plain parts, so a name is what makes a part a link.
    v.set("link", flag(!p.Name.empty()));
    v.set("linkURL", p.URL);
    v.set("target", line.Target);
    parts.push_back(std::move(v));
  }
  View v;
  v.set("parts", parts);
  return v;
}

View partsView(const std::vector<StoryPart>& parts, std::string_view target) {
  return lineView(StoryLine{parts, std::string(target)});
}

// A steady gap is written as one time, an uneven one as a range such as "0:25–0:40". Without a
// longest gap there is nothing to tell, and a dash is shown.
std::string every(double every, bool steady, double gapMin, double gapMax) {
  if (steady && every > 0) return clock(every);
  if (gapMax > 0) return clock(gapMin) + "–" + clock(gapMax);
  return "–";
}

std::string effectText(std::string_view effect, int64_t cured) {
  std::string out(effect);
  if (cured > 0) out += fmt::format(" · cured {}×", cured);
  return out;
}

View recapView(const story::Recap& r) {
  ViewList lines;
  for (const story::RecapLine& l : r.Lines) {
    View v;
    v.set("back", recapBack(l.Back));
    v.set("source", l.Source);
    v.set("ability", l.Ability);
    // A kind other than these three is written as "absorbs", so a new kind needs a branch of its
    // own here.
    std::string what = l.Kind == "hit"       ? "hits"
                       : l.Kind == "avoided" ? "misses or is avoided"
                       : l.Kind == "heal"    ? "heals"
                                             : "absorbs";
    if (l.Count > 1) what += fmt::format(" ×{}", l.Count);
    v.set("what", what);
    v.set("blow", flag(l.Blow));
    // A line without an amount, such as a miss, shows a dash and drops the damage type.
    v.set("amount", l.Amount > 0 ? number(l.Amount) + (l.DamageType.empty() ? "" : " " + l.DamageType) : "–");
    lines.push_back(std::move(v));
  }
  View v;
  v.set("lines", lines);
  v.set("hasLines", flag(!r.Lines.empty()));
  v.set("seconds", std::to_string(r.Seconds));
  v.set("taken", number(r.Taken));
  v.set("healed", number(r.Healed));
  v.set("warded", number(r.Warded));
  return v;
}

View deathsView(const FightStoryView& s) {
  // Deaths can be shown without a story; the party is then called "group".
  const std::string party = s.Story ? s.Story->Party : "group";
  ViewList deaths;
  for (const StoryDeath& d : s.Deaths) {
    View v;
    v.set("time", clock(d.Death.T));
    v.set("player", d.Death.Player);
    v.set("playerURL", d.URL);
    v.set("linkPlayer", flag(s.Name.empty()));
    v.set("killer", d.Death.Killer);
    v.set("killerURL", d.KillerURL);
    v.set("hasKiller", flag(!d.Death.Killer.empty()));
    v.set("scripted", flag(d.Death.Scripted));
    v.set("party", party);
    // Exactly one of scripted, blow, outright and unknown is true for a death. A scripted death
    // hides its blow even when one is recorded; outright has a killer but no blow, and unknown has
    // neither.
    const bool blow = d.Death.Blow.has_value() && !d.Death.Scripted;
    v.set("blow", flag(blow));
    v.set("outright", flag(!d.Death.Scripted && !blow && !d.Death.Killer.empty()));
    v.set("unknown", flag(!d.Death.Scripted && !blow && d.Death.Killer.empty()));
    if (blow) {
      v.set("blowURL", d.BlowURL);
      // A blow without an ability name is shown as an auto attack.
      v.set("blowAbility", d.Death.Blow->Ability.empty() ? std::string("auto attack") : d.Death.Blow->Ability);
      v.set("blowAmount", number(d.Death.Blow->Amount));
      v.set("blowType", d.Death.Blow->DamageType);
    }
    v.set("recap", recapView(d.Recap));
    deaths.push_back(std::move(v));
  }
  View v;
  v.set("deaths", deaths);
  // In a wipe the single deaths may be none at all, so the wipe counts as well.
  v.set("hasDeaths", flag(!s.Deaths.empty() || s.Wipe.has_value()));
  if (s.Wipe) {
    View w;
    w.set("time", clock(s.Wipe->T));
    w.set("killers", partsView(s.Wipe->Killers, "#encPane"));
    w.set("noKillers", flag(s.Wipe->Killers.empty()));
    w.set("count", std::to_string(s.Wipe->Players.size()));
    w.set("party", party);
    ViewList players;
    for (const StoryPart& p : s.Wipe->Players) {
      View pv;
      pv.set("text", p.Text);
      pv.set("linkURL", p.URL);
      players.push_back(std::move(pv));
    }
    w.set("players", players);
    v.set("wipe", w);
  }
  return v;
}

View rowView(const story::Row& r, const FightStoryView& s) {
  View v;
  v.set("line", lineView(storyText(r.Sample, r.Names, s.Base)));
  v.set("first", clock(r.First));
  v.set("last", clock(r.Last));
  v.set("times", std::to_string(r.Times));
  v.set("count", std::to_string(r.Count));
  // The count is shown only when it says more than the number of times, and not for deaths.
  v.set("showCount", flag(r.Kind != "death" && r.Count > r.Times));
  // A constant row has no gaps worth writing, so this goes before the other forms.
  v.set("every", r.Constant ? std::string("all the time") : every(r.Every, r.Steady, r.GapMin, r.GapMax));
  v.set("effect", effectText(r.Effect, r.Cured));
  v.set("kind", r.Kind);
  const StoryOffer offer = s.Offers.Offer(r);
  v.set("caught", offer.Caught);
  v.set("hasCaught", flag(!offer.Caught.empty()));
  v.set("offerURL", offer.URL);
  v.set("hasOffer", flag(!offer.URL.empty()));
  return v;
}

}  // namespace

View storyOutcomeData(const story::Outcome& o) {
  View v;
  // An empty kind means that there is no outcome. The other values are set all the same, so the
  // template has to look at "has" first.
  v.set("has", flag(!o.Kind.empty()));
  v.set("kind", o.Kind);
  v.set("text", o.Text);
  v.set("at", clock(o.At));
  return v;
}

View storyEntryData(const StoryEntryView& e) {
  View v;
  v.set("kind", e.Entry.Kind);
  v.set("time", clock(e.Entry.T));
  v.set("line", lineView(e.Line));
  // The hits are shown only for ability entries, and only when there are some.
  v.set("counted", flag(e.Counted && e.Entry.Hits > 0));
  v.set("hits", fmt::format("{} {}", e.Entry.Hits, e.Entry.Hits == 1 ? "hit" : "hits"));
  v.set("effect", effectText(e.Entry.Effect, e.Entry.Cured));
  v.set("hasEffect", flag(!e.Entry.Effect.empty()));
  return v;
}

View storyPageView(const FightStoryView& s) {
  View v;
  // Stands in when there is no story, so the code below can read st without checking. It has to
  // live as long as the reference to it.
  const story::Story empty;
  const story::Story& st = s.Story ? *s.Story : empty;
  v.set("why", s.Why);
  v.set("hasWhy", flag(!s.Why.empty()));
  v.set("problem", st.Problem);
  v.set("hasProblem", flag(!st.Problem.empty()));
  v.set("logPath", s.LogPath);
  v.set("logName", s.LogName);
  v.set("hasLog", flag(!s.LogPath.empty()));
  // Only a missing log that comes with a reason counts as not found.
  v.set("notFound", flag(s.LogPath.empty() && !s.Why.empty()));
  v.set("following", flag(!s.Name.empty()));
  v.set("name", s.Name);
  v.set("wholeURL", storyURL(s.Base, ""));
  v.set("parseURL", s.ParseURL);
  v.set("outcome", storyOutcomeData(st.Outcome));

  std::string summary;
  // Zero deaths go first, so an empty story doesn't read as everyone dead. With 6 players, 6
  // deaths give "All 6 in the group died" and 2 give "2 of the group died".
  if (st.Died == 0) {
    summary = fmt::format("No one in the {} died", st.Party);
  } else if (st.Died >= st.Players && st.Players > 0) {
    summary = fmt::format("All {} in the {} died", st.Players, st.Party);
  } else {
    summary = fmt::format("{} of the {} died", st.Died, st.Party);
  }
  v.set("summary", summary);
  v.set("again", join(st.Again, ", "));
  v.set("hasAgain", flag(!st.Again.empty()));
  v.set("mobsTookPart", st.Mobs.size() == 1 ? std::string("1 mob took part.")
                                              : fmt::format("{} mobs took part.", st.Mobs.size()));

  ViewList lines;
  for (const story::Row& r : st.Lines()) lines.push_back(rowView(r, s));
  v.set("lines", lines);
  v.set("hasLines", flag(!lines.empty()));
  ViewList abilities;
  for (const story::Row& r : st.Abilities()) abilities.push_back(rowView(r, s));
  v.set("abilities", abilities);
  v.set("hasAbilities", flag(!abilities.empty()));
  ViewList mobs;
  for (const story::Mob& m : st.Mobs) {
    View mv;
    mv.set("line", lineView(storyText(m.Name, {m.Name}, s.Base)));
    mv.set("named", flag(m.Named));
    mv.set("first", clock(m.First));
    mv.set("times", std::to_string(m.Times));
    // The "~" marks an uneven interval, which here is one time and not a range as in the rows.
    mv.set("every", m.Every > 0 ? clock(m.Every) + (m.Steady ? "" : " ~") : std::string("–"));
    mv.set("lasts", m.Lasts > 0 ? clock(m.Lasts) : std::string("–"));
    mv.set("killed", std::to_string(m.Killed));
    mobs.push_back(std::move(mv));
  }
  v.set("mobs", mobs);
  v.set("hasMobs", flag(!mobs.empty()));

  ViewList entries;
  for (const story::Entry& e : s.Entries) entries.push_back(storyEntryData(storyEntry(e, s.Base)));
  v.set("entries", entries);
  v.set("hasEntries", flag(!entries.empty()));
  v.set("deaths", deathsView(s));

  if (s.Combat) {
    const story::Combat& c = *s.Combat;
    View cv;
    cv.set("span", clock(c.First) + " to " + clock(c.Last));
    // Sets two values for each number, such as "Damage" and "hasDamage", so the template can leave
    // out those that are zero.
    auto stat = [&](std::string_view key, double x) {
      cv.set(std::string(key), number(x));
      cv.set("has" + std::string(key), flag(x != 0));
    };
    stat("Damage", c.Damage);
    stat("Taken", c.Taken);
    stat("Healing", c.Healing);
    stat("Kills", static_cast<double>(c.Kills));
    stat("Deaths", static_cast<double>(c.Deaths));
    cv.set("victims", join(c.Victims, ", "));
    cv.set("enemy", flag(!c.Ally));
    ViewList uses;
    for (const story::AbilityUse& a : c.Abilities) {
      View av;
      av.set("name", a.Name);
      av.set("kind", a.Kind);
      av.set("effect", effectText(a.Effect, a.Cured));
      av.set("uses", std::to_string(a.Uses));
      av.set("total", number(a.Total));
      av.set("types", join(a.Types, ", "));
      uses.push_back(std::move(av));
    }
    cv.set("abilities", uses);
    v.set("combat", cv);
  }
  v.set("noCombat", flag(!s.Combat.has_value()));
  // A mob that came once gets no sentence. One that came 3 times about every minute, unevenly,
  // reads "It came 3 times, every 1:00 or so, first at ...".
  if (s.Mob && s.Mob->Times > 1) {
    const story::Mob& m = *s.Mob;
    v.set("mobSentence",
          fmt::format("It came {} times{}, first at {}, stayed about {} each time, and was killed {} times.", m.Times,
                      m.Every > 0 ? ", every " + clock(m.Every) + (m.Steady ? "" : " or so") : std::string(),
                      clock(m.First), clock(m.Lasts), m.Killed));
  }
  return v;
}

}  // namespace vantorel::web
