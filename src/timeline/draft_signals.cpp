// The drafter's core: the boss, its pulls, the signals in them, and the
// sorting of the signals by how steadily they come.

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/draft.h"

namespace vantorel::timeline::internal {

namespace {

using models::EventType;
using models::SwingType;

constexpr double kPullJoin = 30;     // boss lines at most this far apart share a pull
constexpr double kShortestPull = 60;  // pulls shorter than this don't count
constexpr double kMargin = 5;        // lines this far outside a pull still belong to it
constexpr double kBurstGap = 8;      // hits closer than this are one cast
constexpr double kMinPeriod = 12;
constexpr double kMaxPeriod = 800;
constexpr double kAllTheTimeBurst = 60;
constexpr double kAllTheTimePeriod = 15;
constexpr double kOneShotSpread = 8;

constexpr std::string_view kUnknown = "Unknown";
// A match that starts so is an emote whose text starts with a name: it
// names a raid member, not a moment of the boss's clock.
constexpr std::string_view kEmoteOfName = R"(emote /\w+)";

double secondsFrom(core::Time from, core::Time to) {
  return static_cast<double>((to - from).count()) / 1e9;
}

bool hasAbilitySwing(const models::CombatEvent& e) {
  if (e.Ability.empty() || e.Swing == SwingType::AutoAttack) return false;
  return e.Type == EventType::Damage || e.Type == EventType::Heal || e.Type == EventType::Miss ||
         e.Type == EventType::Status;
}

// Pull is one pull as the boss lines make it.
struct Pull {
  core::Time start;
  core::Time end;
  bool kill = false;
  int saved = -1;  // the saved pull its lines fall in
};

// savedPullOf gives the last saved pull whose start is not after t; -1
// when there is none (and, without saved pulls, for every line alike).
int savedPullOf(const std::vector<PullSpan>& spans, core::Time t) {
  int found = -1;
  for (size_t i = 0; i < spans.size(); ++i) {
    if (!spans[i].a.After(t)) found = static_cast<int>(i);
  }
  return found;
}

// SignalSet holds the signals by key, each made at its first sighting.
class SignalSet {
 public:
  explicit SignalSet(size_t pulls) : pulls_(pulls) {}

  Signal& get(const std::string& key) {
    auto it = byKey_.find(key);
    if (it != byKey_.end()) return *it->second;
    auto s = std::make_unique<Signal>();
    s->key = key;
    s->ts.assign(pulls_, {});
    s->occ.assign(pulls_, {});
    s->runs.assign(pulls_, {});
    Signal& ref = *s;
    byKey_.emplace(key, std::move(s));
    return ref;
  }
  void erase(const std::string& key) { byKey_.erase(key); }
  std::map<std::string, std::unique_ptr<Signal>>& all() { return byKey_; }

 private:
  size_t pulls_;
  std::map<std::string, std::unique_ptr<Signal>> byKey_;
};

// pickBoss picks the mob the raid fought: of those attacked by at least
// 60 % of the most attackers any mob had, the most hit.
core::Result<std::string> pickBoss(const std::map<std::string, sides::NameSet>& attackers,
                                   const std::map<std::string, int64_t>& hits, const DraftInput& in,
                                   std::string_view player) {
  std::vector<const std::string*> candidates;
  size_t most = 0;
  for (const auto& [name, by] : attackers) {
    if (in.sides.Ally(name) || name == player || name == kUnknown || core::Contains(name, "'s ")) continue;
    candidates.push_back(&name);
    most = std::max(most, by.size());
  }
  const std::string* boss = nullptr;
  int64_t bossHits = -1;
  // The map walks the names in byte order, so the first of equal hits wins.
  for (const std::string* name : candidates) {
    if (attackers.at(*name).size() * 10 < most * 6) continue;
    const int64_t h = hits.at(*name);
    if (h > bossHits) {
      boss = name;
      bossHits = h;
    }
  }
  if (!boss) return core::Fail("no boss named, and none stands out in these lines: give the boss's name");
  return *boss;
}

}  // namespace

std::string addEntry(std::string_view source, std::string_view ability) {
  for (std::string_view article : {"The ", "the ", "a ", "an ", "A ", "An "}) {
    if (core::HasPrefix(source, article)) {
      source.remove_prefix(article.size());
      break;
    }
  }
  return fmt::format("{}: {}", source, ability);
}

core::Result<Drafted> DraftInput::draft(std::string_view player, std::string_view bossName,
                                        const PullFilter& filter) {
  // The raid, and who attacked whom.
  sides::NameSet raid;
  for (const std::string& n : names) {
    if (sides.Ally(n)) raid.insert(n);
  }
  std::map<std::string, sides::NameSet> attackers;
  std::map<std::string, int64_t> hits;
  std::string boss(bossName);
  auto isBoss = [&boss](std::string_view name) { return core::EqualFold(name, boss); };

  // Pulls: boss lines close together, within one saved pull.
  std::vector<Pull> pulls;
  int lastSaved = -1;
  auto addPullLine = [&](const DraftLine& l) {
    const bool bossLine =
        std::any_of(l.events.begin(), l.events.end(), [&](const auto& e) { return isBoss(e.Source) || isBoss(e.Target); });
    if (!bossLine) return;
    const int saved = savedPullOf(spans, l.at);
    if (!pulls.empty() && secondsFrom(pulls.back().end, l.at) <= kPullJoin && saved == lastSaved) {
      pulls.back().end = l.at;
    } else {
      pulls.push_back({l.at, l.at, false, saved});
    }
    lastSaved = saved;
  };

  // A named boss lets one walk over the lines find both; the events are
  // many and each walk over them costs.
  auto lastAttacked = attackers.end();
  auto lastHit = hits.end();
  for (const DraftLine& l : lines) {
    for (const models::CombatEvent& e : l.events) {
      if (e.Type != EventType::Damage && e.Type != EventType::Miss) continue;
      if (e.Source == e.Target) continue;
      // Hits on one target come in runs.
      if (lastAttacked == attackers.end() || lastAttacked->first != e.Target) {
        lastAttacked = attackers.try_emplace(e.Target).first;
        lastHit = hits.try_emplace(e.Target, 0).first;
      }
      lastAttacked->second.insert(e.Source);
      ++lastHit->second;
    }
    if (!boss.empty()) addPullLine(l);
  }

  if (boss.empty()) {
    core::Result<std::string> picked = pickBoss(attackers, hits, *this, player);
    if (!picked) return core::Fail(std::move(picked.error()));
    boss = std::move(*picked);
    for (const DraftLine& l : lines) addPullLine(l);
  }
  std::vector<Pull> counted;
  for (const Pull& p : pulls) {
    const double length = secondsFrom(p.start, p.end);
    if (filter ? filter(p.start, length) : length >= kShortestPull) counted.push_back(p);
  }
  if (counted.empty()) return core::Fail(fmt::format("no pulls of {} a minute or longer", boss));

  // The names the emote test keeps apart from the raid: who hit the boss.
  sides::NameSet hitBoss;
  for (const auto& [target, by] : attackers) {
    if (isBoss(target)) hitBoss.insert(by.begin(), by.end());
  }

  // What each line of a pull yields.
  SignalSet sigs(counted.size());
  sides::NameSet hitAbilities;
  const core::Time lastEnd = counted.back().end + std::chrono::seconds(static_cast<int64_t>(kMargin));
  for (const DraftLine& l : lines) {
    if (l.at.After(lastEnd)) continue;
    size_t pi = 0;
    while (secondsFrom(counted[pi].end, l.at) > kMargin) ++pi;
    Pull& p = counted[pi];
    const double offset = secondsFrom(p.start, l.at);
    if (offset < -kMargin) continue;
    auto yield = [&](const std::string& key) -> Signal& {
      Signal& s = sigs.get(key);
      s.ts[pi].push_back(offset);
      return s;
    };
    for (const models::CombatEvent& e : l.events) {
      if (e.Type == EventType::Kill && isBoss(e.Target)) p.kill = true;
      if (e.Type == EventType::Dispel && !e.Affliction.empty() && raid.contains(e.Target)) {
        Signal& s = yield("cure:" + e.Affliction);
        s.name = e.Affliction;
        s.match = "cure " + core::Quote(e.Affliction);
        s.ability = true;
        s.quiet = true;
      }
      if (!hasAbilitySwing(e)) continue;
      if (isBoss(e.Source)) {
        Signal& s = yield("hit:" + e.Ability);
        s.name = e.Ability;
        s.match = fmt::format("hit {} by boss", core::Quote(e.Ability));
        s.ability = true;
        hitAbilities.insert(e.Ability);
      } else if (!e.Source.empty() && e.Source != kUnknown && !sides.Ally(e.Source) && sides.Ally(e.Target)) {
        Signal& s = yield("add:" + e.Source + '\0' + e.Ability);
        s.name = addEntry(e.Source, e.Ability);
        s.match = fmt::format("hit {} by {}", core::Quote(e.Ability), core::Quote(e.Source));
        s.ability = true;
        s.quiet = true;
        hitAbilities.insert(e.Ability);
      }
    }
    if (!l.events.empty()) continue;
    if (Pattern em = emotePattern(l.msg, raid, hitBoss, boss); em.ok) {
      Signal& s = yield("emote:" + em.pattern);
      s.name = em.label;
      s.match = "emote /" + em.pattern + "/";
    } else if (Pattern call = chatCall(l.msg, raid); call.ok) {
      Signal& s = yield("chat:" + call.pattern);
      s.name = call.label;
      s.match = "chat /" + call.pattern + "/";
      s.quiet = true;
      s.weak = true;
    }
  }

  // A cure of what the boss also lands as a hit: the hit stands for it.
  std::vector<std::string> gone;
  for (const auto& [key, s] : sigs.all()) {
    if (core::HasPrefix(key, "cure:") && hitAbilities.contains(s->name)) gone.push_back(key);
  }
  for (const std::string& key : gone) sigs.erase(key);

  std::vector<std::unique_ptr<Signal>> signals;
  for (auto& [key, s] : sigs.all()) {
    for (size_t i = 0; i < counted.size(); ++i) {
      cadence::BurstTimes b = cadence::Bursts(s->ts[i], kBurstGap);
      s->occ[i] = std::move(b.Starts);
      s->runs[i] = std::move(b.Lengths);
    }
    signals.push_back(std::move(s));
  }

  Drafted out;
  out.d.Boss = boss;
  for (const Pull& p : counted) out.d.Pulls.push_back({p.start, secondsFrom(p.start, p.end), p.kill});
  for (const ZoneChange& z : zones) {
    if (!z.at.After(counted.back().start)) out.d.Zone = z.zone;
  }
  out.a = analyse(std::move(signals), counted.size());
  return out;
}

std::optional<Fit> fitPeriod(Signal& s) {
  std::optional<cadence::Fit> c = cadence::FitPeriod(s.occ, kMinPeriod, kMaxPeriod);
  if (!c) return std::nullopt;
  // Keep the first cast of each cycle: a boss that casts twice in a cycle
  // would otherwise be timed by its repeats.
  std::vector<std::vector<double>> thinned(s.occ.size());
  bool dropped = false;
  for (size_t i = 0; i < s.occ.size(); ++i) {
    for (size_t j = 0; j < s.occ[i].size(); ++j) {
      if (j > 0 && c->N[i][j] == c->N[i][j - 1]) {
        dropped = true;
        continue;
      }
      thinned[i].push_back(s.occ[i][j]);
    }
  }
  if (dropped) {
    std::optional<cadence::Fit> again = cadence::FitPeriod(thinned, kMinPeriod, kMaxPeriod);
    if (again && again->Jitter <= 3 && again->Skips <= 0.35) {
      s.occ = std::move(thinned);
      c = std::move(again);
    }
  }
  Fit f;
  f.s = &s;
  f.period = c->Period;
  f.jitter = c->Jitter;
  f.skips = c->Skips;
  f.phase = c->Phase;
  f.count = c->Count;
  f.c = std::move(*c);
  return f;
}

std::vector<OneShot> oneShots(Signal& s, size_t pulls) {
  std::vector<OneShot> out;
  for (size_t n = 0;; ++n) {
    std::vector<double> taken;
    for (const auto& casts : s.occ) {
      if (casts.size() > n) taken.push_back(casts[n]);
    }
    if (taken.size() < 2 || taken.size() * 2 < pulls) break;
    const auto [lo, hi] = std::minmax_element(taken.begin(), taken.end());
    if (*hi - *lo > kOneShotSpread) break;
    out.push_back({&s, cadence::Median(taken), *hi - *lo});
  }
  return out;
}

bool keptFit(const Fit& f) {
  size_t busiest = 0;
  for (const auto& c : f.s->occ) busiest = std::max(busiest, c.size());
  const bool steady = f.jitter <= 1.5 || (f.jitter <= 2 && f.count > 5) ||
                      (f.jitter <= std::min(3.0, 0.06 * f.period) && f.count > 9);
  return busiest > 3 && f.skips <= 0.35 && steady;
}

Analysis analyse(std::vector<std::unique_ptr<Signal>> signals, size_t pulls) {
  std::sort(signals.begin(), signals.end(), [](const auto& x, const auto& y) { return x->key < y->key; });
  Analysis a;
  std::vector<Fit*> kept;
  auto keepFit = [&a](Fit f) {
    a.fits.push_back(std::make_unique<Fit>(std::move(f)));
    return a.fits.back().get();
  };
  for (std::unique_ptr<Signal>& owned : signals) {
    Signal& s = *owned;
    a.signals.push_back(std::move(owned));
    size_t casts = 0;
    size_t pullsWith = 0;
    double longest = 0;
    for (size_t i = 0; i < s.occ.size(); ++i) {
      casts += s.occ[i].size();
      if (!s.occ[i].empty()) ++pullsWith;
      for (const double r : s.runs[i]) longest = std::max(longest, r);
    }
    if (casts == 0) continue;
    if (longest >= kAllTheTimeBurst) {
      if (!s.quiet) a.allTheTime.push_back(&s);
      continue;
    }
    std::optional<Fit> f = fitPeriod(s);
    const bool emoteOfName = core::HasPrefix(s.match, kEmoteOfName);
    if (emoteOfName && f && f->count > 3) {
      a.noPeriod.push_back(keepFit(std::move(*f)));
      continue;
    }
    if (f && f->period < kAllTheTimePeriod) {
      if (!s.quiet) a.allTheTime.push_back(&s);
      continue;
    }
    if (f && keptFit(*f)) {
      kept.push_back(keepFit(std::move(*f)));
      continue;
    }
    if (s.weak) {
      if (f && f->count > 3) a.looseCalls.push_back(keepFit(std::move(*f)));
      continue;
    }
    std::vector<OneShot> shots = oneShots(s, pulls);
    if (s.quiet) {
      a.oneShots.insert(a.oneShots.end(), shots.begin(), shots.end());
      continue;
    }
    if (!shots.empty() && !emoteOfName) {
      a.oneShots.insert(a.oneShots.end(), shots.begin(), shots.end());
    } else if (f && f->count > 3) {
      a.noPeriod.push_back(keepFit(std::move(*f)));
    } else if (!(pullsWith * 2 < pulls && casts < 3)) {
      a.tooFew.push_back(&s);
    }
  }
  groupCycles(std::move(kept), a);
  return a;
}

}  // namespace vantorel::timeline::internal
