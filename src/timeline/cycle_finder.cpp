// Finding a boss's cycles across its saved pulls, and putting them into a
// guide section.

#include "timeline/cycle_finder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>
#include <semaphore>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/file.h"
#include "core/strings.h"
#include "timeline/draft_write.h"
#include "timeline/guide.h"
#include "timeline/replay.h"
#include "timeline/runner.h"

namespace vantorel::timeline {

namespace internal {

namespace {

using models::EventType;

constexpr auto kSavedTwice = std::chrono::seconds(5);  // starts closer than this are one fight
constexpr auto kSpanLead = std::chrono::seconds(5);    // a saved pull's lines may start this early
// In seconds. The second draft asks for pulls of at least this length even when the first full
// cycle is shorter: 10 + 30 = 40 s still asks for 60 s.
constexpr double kShortestPull = 60;
constexpr std::string_view kNoBlock = "the section has no timeline block to add the cycles to";

// mergeTwice sorts the pulls and keeps one of each fight saved twice (the
// copy with more lines); it gives how many copies it counted. It points
// into the pulls rather than copying their lines.
std::vector<const SavedPull*> mergeTwice(const std::vector<SavedPull>& saved, size_t& twice) {
  std::vector<const SavedPull*> sorted;
  for (const SavedPull& p : saved) sorted.push_back(&p);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SavedPull* x, const SavedPull* y) { return x->Start < y->Start; });
  std::vector<const SavedPull*> kept;
  twice = 0;
  for (const SavedPull* p : sorted) {
    // Measured from the copy kept so far, which may have been replaced. With starts at 0, 3 and 7
    // s, the third is one more copy if the second won (7 - 3 = 4), but a fight of its own if the
    // first stayed (7 - 0 = 7).
    if (!kept.empty() && p->Start - kept.back()->Start < kSavedTwice) {
      ++twice;
      if (p->Lines.size() > kept.back()->Lines.size()) kept.back() = p;
      continue;
    }
    kept.push_back(p);
  }
  return kept;
}

// readAll reads every pull in a task of its own, at most `slots` at a
// time. Each task writes only its own slot of the result, made before the
// tasks start, and every task has ended when this returns.
core::Result<std::vector<ParsedLines>> readAll(const std::vector<const SavedPull*>& pulls, size_t slots) {
  std::vector<ParsedLines> read(pulls.size());
  // At least one slot: with none, every task would wait at the gate for ever.
  std::counting_semaphore<> gate(static_cast<std::ptrdiff_t>(std::max<size_t>(slots, 1)));
  try {
    // Declared inside the try and after read and gate, so leaving the block, normally or by an
    // exception, joins the tasks before the results are returned or the gate goes.
    std::vector<std::jthread> tasks;
    tasks.reserve(pulls.size());
    for (size_t i = 0; i < pulls.size(); ++i) {
      tasks.emplace_back([&pulls, &read, &gate, i] {
        gate.acquire();
        const std::string joined = core::Join(pulls[i]->Lines, "\n");
        core::TextReader in(joined);
        read[i] = parseDraftLines(in, pulls[i]->Me);
        gate.release();
      });
    }
  } catch (const std::exception& e) {
    // The tasks already started were joined as the list went.
    return core::Fail(fmt::format("start reading the pulls: {}", e.what()));
  }
  return read;
}

// Fills Cycles, LeftOut and Casts. Periods and times are read back from the drafted text, so they
// equal what is written there; casts and reasons come from the analysis. Needs Draft and Pulls
// set, and must run before score, which completes the entries made here.
void describe(CycleFind& out, const Analysis& a) {
  Expected<FileRead> read = ReadFile("draft.md", out.Draft);
  const Timeline* block = nullptr;
  if (read) {
    for (const auto& t : read->Timelines) {
      if (!t->Timer) {
        block = t.get();
        break;
      }
    }
  }
  if (block) {
    for (size_t i = 0; i < block->Loops.size(); ++i) {
      const Loop& loop = block->Loops[i];
      FoundCycle c;
      c.Every = core::Seconds(loop.Every);
      for (const Entry& e : loop.Entries) {
        c.Entries.push_back({e.Name, core::Seconds(loop.From + e.At), e.Sync.has_value() && !e.SeenOnly});
      }
      // Loops and analysed cycles are paired by position, so the draft must write its cycles in
      // the order of a.cycles. A loop beyond them keeps Until 0 and With empty.
      if (i < a.cycles.size()) {
        const StopsEarly stop = stopsEarly(*a.cycles[i], out.Pulls);
        if (stop.early) c.Until = stop.at;
        c.With = withNote(*a.cycles[i]);
      }
      out.Cycles.push_back(std::move(c));
    }
  }

  struct casts {
    int64_t n = 0;
    bool unsure = false;
  };
  // Summed by signal name, the key that ties the draft's entries to the analysis. occ holds a list
  // for each pull: four breaths in each of two pulls make 8.
  std::map<std::string, casts> byName;
  for (const Fit* c : a.cycles) {
    for (const Member& m : c->members) {
      casts& k = byName[m.f->s->name];
      for (const auto& occ : m.f->s->occ) k.n += static_cast<int64_t>(occ.size());
      if (m.f->s->weak) k.unsure = true;
    }
  }
  for (FoundCycle& c : out.Cycles) {
    for (FoundEntry& e : c.Entries) {
      // An entry whose name is no signal's keeps 0 casts, and so can't fit any.
      if (auto it = byName.find(e.Name); it != byName.end()) {
        e.Casts = it->second.n;
        e.Unsure = it->second.unsure;
      }
      out.Casts += e.Casts;
    }
  }

  for (const Fit* f : a.noPeriod) {
    out.LeftOut.push_back(
        fmt::format("{}: {} times, no steady period (gaps {})", f->s->name, f->count, gapRange(*f->s)));
  }
  for (const Signal* s : a.tooFew) out.LeftOut.push_back(s->name + ": too few to time");
  for (const Signal* s : a.allTheTime) {
    if (s->ability) out.LeftOut.push_back(s->name + ": all the time (every few seconds)");
  }
  for (const OneShot& o : a.oneShots) {
    out.LeftOut.push_back(
        fmt::format("{}: once a pull, at about {} (a trigger, not a cycle)", o.s->name, draftClock(o.at)));
  }
}

// Replays the draft over the lines of the pulls and sets Fits on the entries and in total. It
// needs the Cycles and Casts that describe made; a draft that doesn't read leaves Fits at 0.
void score(CycleFind& out, const DraftInput& in, std::string_view boss) {
  Expected<FileRead> read = ReadFile("draft.md", out.Draft);
  if (!read) return;
  std::unique_ptr<Runner> runner = NewRunner(read->Timelines, "");
  std::vector<Output> outputs;
  std::vector<Output> step;
  std::optional<core::Time> last;
  for (const DraftLine& l : in.lines) {
    if (!forBoss(l, boss, in.sides)) continue;
    Input line;
    line.At = l.at;
    line.Msg = l.msg;
    // The events are passed as pointers into in.lines, which mustn't change while the runner is
    // fed.
    for (const models::CombatEvent& e : l.events) line.Events.push_back(&e);
    runner->Feed(line, step);
    outputs.insert(outputs.end(), std::make_move_iterator(step.begin()), std::make_move_iterator(step.end()));
    last = l.at;
  }
  if (last) {
    // Moves the clock an hour past the last line, so that outputs still waiting for their time are
    // counted too.
    std::vector<Output> due = runner->Advance(*last + std::chrono::hours(1));
    outputs.insert(outputs.end(), std::make_move_iterator(due.begin()), std::make_move_iterator(due.end()));
  }
  std::map<std::string, int64_t> matched;
  for (const EntryStat& s : ReplayStats(outputs).Entries) matched[s.Entry] = s.Matched;
  for (FoundCycle& c : out.Cycles) {
    for (FoundEntry& e : c.Entries) {
      const auto it = matched.find(e.Name);
      // The replay also covers pulls the final draft refused, so an entry can match more than its
      // casts: 9 matches for 8 casts count as 8.
      e.Fits = std::min(e.Casts, it == matched.end() ? int64_t{0} : it->second);
      out.Fits += e.Fits;
    }
  }
}

}  // namespace

double medianOf(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::infinity();
  return cadence::Median(std::move(values));
}

// Takes each member's first cast in the pulls that have one, the median of those, then the
// earliest member, and adds one period. First slams at 5, 95 and 95 s with a period of 30 s give
// 95 + 30 = 125. A result of 0 makes findCycles skip the second draft.
double firstFullCycle(const Analysis& a) {
  const Fit* busiest = nullptr;
  for (const Fit* c : a.cycles) {
    if (!busiest || c->count > busiest->count) busiest = c;
  }
  if (!busiest) return 0;
  const Fit& c = busiest->with ? *busiest->with : *busiest;
  double first = std::numeric_limits<double>::infinity();
  for (const Member& m : c.members) {
    std::vector<double> firsts;
    for (const auto& occ : m.f->s->occ) {
      if (!occ.empty()) firsts.push_back(occ.front());
    }
    first = std::min(first, medianOf(std::move(firsts)));
  }
  if (first == std::numeric_limits<double>::infinity()) return 0;
  return first + c.period;
}

std::string cycleLines(std::string_view draft) {
  const std::vector<std::string_view> lines = core::Split(draft, "\n");
  size_t start = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (core::HasPrefix(core::TrimSpace(lines[i]), "cycle every")) {
      start = i;
      break;
    }
  }
  if (start == lines.size()) return "";
  // Takes in the one comment line right above, the cycle's heading.
  if (start > 0 && core::HasPrefix(core::TrimSpace(lines[start - 1]), "#")) --start;
  for (size_t end = start; end < lines.size(); ++end) {
    const std::string_view t = core::TrimSpace(lines[end]);
    // Both headings are matched by their text, so they must stay worded as the draft writes them.
    if (t == "```" || core::HasPrefix(t, "# At about the same time") || core::HasPrefix(t, "# Left out")) {
      const std::vector<std::string_view> cut(lines.begin() + static_cast<std::ptrdiff_t>(start),
                                              lines.begin() + static_cast<std::ptrdiff_t>(end));
      return std::string(core::TrimSpace(core::Join(cut, "\n"))) + "\n";
    }
  }
  // A cycle with no end mark after it gives nothing, rather than a cut of unknown length.
  return "";
}

bool forBoss(const DraftLine& l, std::string_view boss, const sides::Sides& sides) {
  if (l.events.empty()) return true;
  // One event that matters is enough. Dispels, zone events and kills pass whoever did them;
  // otherwise the boss must take part or the source must not be an ally.
  return std::any_of(l.events.begin(), l.events.end(), [&](const models::CombatEvent& e) {
    return e.Type == EventType::Dispel || e.Type == EventType::Zone || e.Type == EventType::Kill ||
           core::EqualFold(e.Source, boss) || core::EqualFold(e.Target, boss) || !sides.Ally(e.Source);
  });
}

core::Result<CycleFind> findCycles(const std::vector<SavedPull>& saved, std::string_view boss, size_t slots) {
  CycleFind out;
  out.Boss = std::string(boss);
  size_t twice = 0;
  const std::vector<const SavedPull*> pulls = mergeTwice(saved, twice);
  if (twice > 0) {
    out.Dropped.push_back(fmt::format("{} saved twice (counted once)", twice));
  }

  core::Result<std::vector<ParsedLines>> read = readAll(pulls, slots);
  if (!read) return core::Fail(std::move(read.error()));
  DraftInput in = newDraftInput();
  // Room for every pull's lines at once: adding pull after pull would
  // otherwise move all the lines before it each time.
  size_t total = 0;
  for (const ParsedLines& r : *read) total += r.lines.size();
  in.lines.reserve(total);
  for (size_t i = 0; i < pulls.size(); ++i) {
    ParsedLines& r = (*read)[i];
    // Pulls are looked at in order of start, so with several failures the earliest pull's error is
    // given.
    if (r.err) return core::Fail(std::move(*r.err));
    in.add(std::move(r.lines), pulls[i]->Me);
    in.spans.push_back({pulls[i]->Start + core::Duration(-kSpanLead), pulls[i]->End});
  }
  // Pulls that don't overlap give their lines in order already.
  auto byTime = [](const DraftLine& x, const DraftLine& y) { return x.at < y.at; };
  if (!std::is_sorted(in.lines.begin(), in.lines.end(), byTime)) {
    std::stable_sort(in.lines.begin(), in.lines.end(), byTime);
  }

  const std::string me = pulls.empty() ? std::string() : pulls.back()->Me;
  core::Result<Drafted> drafted = in.draft(me, boss);
  if (!drafted) return core::Fail(std::move(drafted.error()));
  drafted->d.Text = writeDraft(drafted->d, drafted->a);

  if (const double full = firstFullCycle(drafted->a); full > 0) {
    const double shortest = std::max(full, kShortestPull);
    size_t refused = 0;
    const PullFilter longEnough = [&refused, shortest](core::Time, double secs) {
      if (secs >= shortest) return true;
      ++refused;
      return false;
    };
    // A failed second draft, say with every pull refused, isn't an error: the first draft stands
    // and nothing is noted as too short.
    if (core::Result<Drafted> again = in.draft(me, boss, longEnough)) {
      again->d.Text = writeDraft(again->d, again->a);
      drafted = std::move(again);
      if (refused > 0) {
        out.Dropped.push_back(fmt::format("{} shorter than one full cycle ({})", refused, draftClock(full)));
      }
    }
  }

  out.Pulls = drafted->d.Pulls;
  out.Draft = drafted->d.Text;
  out.Text = cycleLines(out.Draft);
  // The order matters: describe reads the Draft and Pulls set above, score fits the entries
  // describe made, and the summary needs the sums of both.
  describe(out, drafted->a);
  score(out, in, drafted->d.Boss);
  if (!out.Text.empty()) {
    out.Text = fmt::format("# Found from {} saved pull(s): fits {} of {} casts.\n", out.Pulls.size(), out.Fits,
                           out.Casts) +
               out.Text;
  }
  return out;
}

}  // namespace internal

core::Result<CycleFind> FindCycles(const std::vector<SavedPull>& pulls, std::string_view boss) {
  // hardware_concurrency may give 0 when the count isn't known.
  return internal::findCycles(pulls, boss, std::max(1u, std::thread::hardware_concurrency()));
}

core::Result<std::string> WithCycles(std::string_view section, std::string_view cycles) {
  const bool crlf = core::Contains(section, "\r\n");
  // The lines below are views into this copy, and later into added, so both must live until the
  // join.
  const std::string text = core::ReplaceAll(section, "\r\n", "\n");
  std::vector<std::string_view> lines = core::Split(text, "\n");
  size_t open = lines.size();
  size_t close = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = core::TrimSpace(lines[i]);
    if (open == lines.size()) {
      if (core::HasPrefix(t, "```") && core::TrimSpace(t.substr(3)) == "timeline") open = i;
    } else if (t == "```") {
      close = i;
      break;
    }
  }
  // Also reached when the block is opened but not closed.
  if (close == lines.size()) return core::Fail(std::string(internal::kNoBlock));
  // Blank lines before the fence go, so that exactly one stands before the cycles; the bound keeps
  // the opening fence, even in an empty block.
  while (close - 1 > open && core::TrimSpace(lines[close - 1]).empty()) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(close - 1));
    --close;
  }
  std::string added = core::ReplaceAll(cycles, "\r\n", "\n");
  while (!added.empty() && added.back() == '\n') added.pop_back();
  std::vector<std::string_view> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(close));
  out.emplace_back();
  for (std::string_view l : core::Split(added, "\n")) out.push_back(l);
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(close), lines.end());
  std::string joined = core::Join(out, "\n");
  // CRLF was turned into plain line feeds above, so this doesn't double the carriage returns.
  if (crlf) joined = core::ReplaceAll(joined, "\n", "\r\n");
  return joined;
}

}  // namespace vantorel::timeline
