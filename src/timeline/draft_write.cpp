// Writing a draft as a guide the player can edit and the cycle finder can
// read back.

#include "timeline/draft_write.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/tags.h"

namespace vantorel::timeline::internal {

namespace {

// The list is sorted by count before it is cut, so the signals seen least are the ones only
// counted: of 20 the text names 12 and adds "and 8 more".
constexpr size_t kNoPeriodListed = 12;
// The limit is for one entry over all its pulls, not for each pull.
constexpr size_t kMissedListed = 5;
constexpr double kSameMoment = 1;    // members closer than this are one entry
constexpr double kStopsEarly = 2.5;  // periods of silence before a pull's end

// names counts the entry names through the whole text: the first use of a
// name writes it as it is, later ones add their count.
class entryNames {
 public:
  // Gives "Quake", then "Quake 2", "Quake 3". One object has to serve the whole draft, cycles and
  // one-shots alike, or names would repeat between them.
  std::string next(const std::string& name) {
    const int n = ++uses_[name];
    return n == 1 ? name : fmt::format("{} {}", name, n);
  }

 private:
  std::map<std::string, int> uses_;
};

size_t pullsWithCasts(const Signal& s) {
  return static_cast<size_t>(std::count_if(s.occ.begin(), s.occ.end(), [](const auto& c) { return !c.empty(); }));
}

// window is a tolerance in whole seconds, written only when above 3.
std::string window(double secs) {
  // Rounds up before comparing, so 3 gives no text and 3.2 gives "~4s".
  const double w = std::ceil(secs);
  if (w <= 3) return "";
  return fmt::format("~{}s", static_cast<int64_t>(w));
}

// Changes the cycle it writes: the members are sorted, and those that fall together are cut to
// one. A cycle written later whose note refers to this one sees only the members that stayed.
void writeCycle(std::string& out, Fit& c, const std::vector<DraftPull>& pulls, entryNames& names) {
  std::stable_sort(c.members.begin(), c.members.end(), [](const Member& x, const Member& y) { return x.at < y.at; });
  out += fmt::format("\n# Every {} s ({} times in {} pull(s)).\n", round1(c.period), c.count, pullsWithCasts(*c.s));
  if (const std::string note = withNote(c); !note.empty()) out += "# " + note + "\n";
  out += fmt::format("cycle every {}\n", round1(c.period));

  // Two members that come together are one moment of the boss's: the
  // earlier stays, the other is only named.
  std::vector<Member> kept;
  std::vector<std::string> together;
  for (const Member& m : c.members) {
    // Measured from the last member kept, not the last one seen. Of members at 10, 10.6 and 11.2
    // the second joins the first, but the third is 1.2 s from it and stays.
    if (!kept.empty() && m.at - kept.back().at < kSameMoment) {
      together.push_back(m.f->s->name);
      continue;
    }
    kept.push_back(m);
  }
  // Has to happen before the entries are written: whether all members are quiet and whether one
  // stands alone are both judged on those kept.
  c.members = std::move(kept);
  if (!together.empty()) out += fmt::format("  # (at the same moment: {})\n", core::Join(together, "; "));

  // A quiet signal may sync only where the cycle has nothing better, that is, when every member
  // left is quiet.
  const bool allQuiet = std::all_of(c.members.begin(), c.members.end(), [](const Member& m) { return m.f->s->quiet; });
  for (const Member& m : c.members) {
    const Signal& s = *m.f->s;
    if (s.weak) out += "  # unsure: a raid chat call, there only when the caller's UI sends it\n";
    const std::string name = names.next(s.name);
    const bool maySync = !s.quiet || allQuiet;
    const StopsEarly stop = stopsEarly(*m.f, pulls);
    out += fmt::format("  {} {}  {}{}\n", core::PadRight(draftClock(m.at), 6), core::Quote(name),
                       entryClauses(*m.f, name, maySync, c.members.size() == 1, m.jitter, m.spread),
                       stop.early ? "   # only until about " + draftClock(stop.at) : "");
    if (const std::string gone = missed(*m.f, pulls); !gone.empty()) {
      out += fmt::format("  #        not seen when expected: {}\n", gone);
    }
  }
}

void writeLeftOut(std::string& out, Analysis& a) {
  out += "\n# Left out (a trigger on these, not a timer):\n";
  std::stable_sort(a.noPeriod.begin(), a.noPeriod.end(), [](const Fit* x, const Fit* y) { return x->count > y->count; });
  for (size_t i = 0; i < a.noPeriod.size() && i < kNoPeriodListed; ++i) {
    const Fit& f = *a.noPeriod[i];
    out += fmt::format("#   {} ({}): {} times, no steady period (gaps {})\n", f.s->name, f.s->match, f.count,
                       gapRange(*f.s));
  }
  if (a.noPeriod.size() > kNoPeriodListed) {
    out += fmt::format("#   and {} more with no steady period\n", a.noPeriod.size() - kNoPeriodListed);
  }
  for (const Fit* f : a.looseCalls) {
    out += fmt::format("#   {} ({}): a chat call on no cycle's step (more than one curse called the same way?)\n",
                       f->s->name, f->s->match);
  }
  if (!a.tooFew.empty()) {
    std::vector<std::string> names;
    for (const Signal* s : a.tooFew) names.push_back(s->name);
    out += fmt::format("#   too few to time: {}\n", core::Join(names, "; "));
  }
  std::vector<std::string> busy;
  // Only abilities are named; other signals on this list are passed over.
  for (const Signal* s : a.allTheTime) {
    if (s->ability) busy.push_back(s->name);
  }
  if (!busy.empty()) out += fmt::format("#   all the time (every few seconds): {}\n", core::Join(busy, ", "));
}

}  // namespace

std::string draftClock(double secs) {
  if (secs < 0) secs = 0;
  // Rounds to tenths before splitting off the minutes. 59.96 becomes 600 tenths and so "1:00";
  // rounding the seconds afterwards could give 60 of them. Minutes have no upper limit: 3700 s is
  // "61:40".
  const int64_t tenths = std::llround(secs * 10);
  const int64_t s = tenths / 10;
  std::string out = fmt::format("{}:{:02}", s / 60, s % 60);
  if (const int64_t t = tenths % 10; t != 0) out += fmt::format(".{}", t);
  return out;
}

std::string round1(double x) {
  std::string out = fmt::format("{:.1f}", x);
  // Takes at most one zero and then a bare point: "40.0" becomes "40." and then "40", while "12.5"
  // stays. The zeros before the point are not touched.
  if (core::HasSuffix(out, "0")) out.pop_back();
  if (core::HasSuffix(out, ".")) out.pop_back();
  return out;
}

std::string pullStart(core::Time t) {
  // The month's name is written from a table: the process locale never
  // shapes the text.
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Local time, so the same log gives other clock times in another time zone. tm_mon counts from
  // 0, as the table does.
  const std::tm tm = t.Local();
  return fmt::format("{} {} {:02}:{:02}", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min);
}

std::string withNote(const Fit& c) {
  if (!c.with || c.members.empty() || c.with->members.empty()) return "";
  // There are words for two and three only: any withK but 2 reads as "Three times".
  const std::string_view word = c.withK == 2 ? "Twice" : "Three times";
  double at = std::numeric_limits<double>::infinity();
  for (const Member& m : c.members) at = std::min(at, m.at);
  const Member* from = nullptr;
  double dist = 0;
  for (const Member& m : c.with->members) {
    // The time since the member last came, going round the cycle. fmod keeps the sign of its first
    // argument, so ten periods are added to lift it above zero. With a period of 40, at = 5 and
    // members at 30 and 60, the distances are 375 mod 40 = 15 and 345 mod 40 = 25: the note says
    // 15 s after the one at 30.
    const double d = std::fmod(at - m.at + 10 * c.period, c.period);
    if (!from || d < dist) {
      from = &m;
      dist = d;
    }
  }
  return fmt::format("{} in each {} s cycle, {} s after {}.", word, round1(c.with->period), round1(dist),
                     from->f->s->name);
}

std::string entryClauses(const Fit& f, std::string_view name, bool maySync, bool alone, double jitter,
                         double spread) {
  const std::string match = shortMatch(*f.s, name);
  // An entry alone in its cycle may sync with a jitter of up to 3, one among others only up to
  // 1.5. A quiet signal that may not sync and a weak one are "seen" whatever their jitter.
  const bool seen = (jitter > 1.5 && (!alone || jitter > 3)) || !maySync || f.s->weak;
  std::vector<std::string> parts{(seen ? "seen " : "sync ") + match};
  // The widest of the three counts: a jitter of 2 and a spread of 4 give max(6, 3, 5), written
  // "~6s".
  if (std::string w = window(std::max({3 * jitter, 3.0, spread + 1})); !w.empty()) parts.push_back(std::move(w));
  if (f.skips > 0.1) parts.emplace_back("?");
  return core::Join(parts, "  ");
}

std::string shortMatch(const Signal& s, std::string_view name) {
  // The short form fits only when the entry's name is the ability's own. The caller passes the
  // name as written, so a second entry called "Quake 2" no longer equals "Quake" and keeps the
  // full match.
  if (s.match == fmt::format("hit {} by boss", core::Quote(name))) return "hit";
  if (s.match == "cure " + core::Quote(name)) return "cure";
  return s.match;
}

StopsEarly stopsEarly(const Fit& f, const std::vector<DraftPull>& pulls) {
  std::vector<double> lasts;
  for (size_t i = 0; i < f.s->occ.size() && i < pulls.size(); ++i) {
    if (f.s->occ[i].empty()) continue;
    const double last = f.s->occ[i].back();
    // One pull that goes against it is enough to say no. With a period of 40 s the silence must be
    // 100 s: a last cast at 120 in a pull of 300 s passes, one at 210 leaves only 90 and ends the
    // search. Pulls without casts have no say.
    if (pulls[i].Secs - last < kStopsEarly * f.period) return {};
    lasts.push_back(last);
  }
  if (lasts.empty()) return {};
  return {true, cadence::Median(lasts)};
}

std::string missed(const Fit& f, const std::vector<DraftPull>& pulls) {
  std::vector<std::string> gone;
  size_t more = 0;
  for (size_t i = 0; i < f.c.N.size() && i < pulls.size(); ++i) {
    const std::vector<int64_t>& n = f.c.N[i];
    if (n.size() < 2) continue;
    const std::set<int64_t> seen(n.begin(), n.end());
    // Looks only between a pull's first and last cast number, so casts numbered 1, 2 and 4 miss
    // just 3. What lies before the first or after the last is not reported. The numbers must be in
    // rising order for front and back to be the ends.
    for (int64_t k = n.front() + 1; k < n.back(); ++k) {
      if (seen.contains(k)) continue;
      if (gone.size() == kMissedListed) {
        ++more;
        continue;
      }
      gone.push_back(fmt::format("{} ({})", draftClock(f.c.At(i, k)), pullStart(pulls[i].Start)));
    }
  }
  if (more > 0) gone.push_back(fmt::format("and {} more", more));
  return core::Join(gone, ", ");
}

std::string gapRange(const Signal& s) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = 0;
  for (const std::vector<double>& casts : s.occ) {
    for (size_t j = 1; j < casts.size(); ++j) {
      const double step = casts[j] - casts[j - 1];
      lo = std::min(lo, step);
      hi = std::max(hi, step);
    }
  }
  // No pull has two casts at different times. Returning here also keeps the infinity that lo
  // starts with out of the text.
  if (hi == 0) return "none";
  return fmt::format("{} to {} s", round1(lo), round1(hi));
}

// The analysis is used up in part: its lists are sorted and its cycles lose members. Whoever needs
// it as it was must read it first.
std::string writeDraft(const Draft& d, Analysis& a) {
  const ZoneParts zone = SplitZone(d.Zone);
  // A version that is a known tag goes into the heading. Any other gets a zone line with the
  // zone's full text, and a zone without a version gets neither.
  const bool known = !zone.Version.empty() && KnownTag(zone.Version);
  const bool zoneLine = !zone.Version.empty() && !known;

  std::string out;
  if (!zone.Name.empty()) out += fmt::format("---\nzone: {}\n---\n\n", zone.Name);
  const size_t kills = static_cast<size_t>(std::count_if(d.Pulls.begin(), d.Pulls.end(), [](const DraftPull& p) { return p.Kill; }));
  out += fmt::format("# {}\n\nA draft for {}, from {} pull(s)", zone.Name.empty() ? d.Boss : zone.Name, d.Boss,
                     d.Pulls.size());
  if (kills > 0) out += fmt::format(" ({} a kill)", kills);
  out += ":\n\n";
  for (const DraftPull& p : d.Pulls) {
    out += fmt::format("    {}, {}{}\n", pullStart(p.Start), draftClock(p.Secs), p.Kill ? ", the kill" : "");
  }
  out += "\nMade by the drafter from the log alone: check it, name things, add alerts.\n\n";

  // A heading's square brackets hold tags: the boss's own become round.
  std::string heading = d.Boss;
  std::replace(heading.begin(), heading.end(), '[', '(');
  std::replace(heading.begin(), heading.end(), ']', ')');
  out += fmt::format("## {}{}\n\n```timeline\n", heading, known ? " [" + zone.Version + "]" : "");
  if (zoneLine) out += fmt::format("zone  {}\n", core::Quote(d.Zone));
  // Takes the boss's real name, not the heading with its changed brackets, since this line has to
  // match the log.
  out += fmt::format("start engage {}\nstop  death boss\nstop  idle 30\n", core::Quote(d.Boss));

  entryNames names;
  for (Fit* c : a.cycles) writeCycle(out, *c, d.Pulls, names);

  std::stable_sort(a.oneShots.begin(), a.oneShots.end(), [](const OneShot& x, const OneShot& y) { return x.at < y.at; });
  if (!a.oneShots.empty()) out += "\n# At about the same time in each pull.\n";
  for (const OneShot& o : a.oneShots) {
    const std::string name = names.next(o.s->name);
    out += fmt::format("{} {}  seen {}", core::PadRight(draftClock(o.at), 6), core::Quote(name),
                       shortMatch(*o.s, name));
    // One-shots are written as "seen" throughout, with a window from their spread alone: 3 adds
    // nothing, 4.2 gives "~5s".
    if (const std::string w = window(std::max(3.0, std::ceil(o.spread))); !w.empty()) out += "  " + w;
    out += "\n";
  }

  if (!a.noPeriod.empty() || !a.tooFew.empty() || !a.allTheTime.empty() || !a.looseCalls.empty()) {
    writeLeftOut(out, a);
  }
  out += "```\n";
  return out;
}

}  // namespace vantorel::timeline::internal
