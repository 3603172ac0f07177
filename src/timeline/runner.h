#ifndef VANTOREL_TIMELINE_RUNNER_H_
#define VANTOREL_TIMELINE_RUNNER_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/learner.h"
#include "core/time.h"
#include "models/events.h"
#include "timeline/line_text.h"
#include "timeline/match_line.h"
#include "timeline/model.h"
#include "timeline/status.h"
#include "timeline/view.h"
#include "timeline/world.h"

// The timeline runner runs loaded timelines against the game log on log
// time: every line brings its own time, and between lines the owner moves
// it on with an explicit time. It reads no clock, starts no task, holds no
// lock and calls nothing outside itself but the process's log, told when
// log time jumps; what happens is handed back as Output records. It is not
// safe for two threads at once: its owner serialises every call.
namespace vantorel::timeline {

// kWalkLimit is the longest gap in log time that is caught up a second at
// a time; no wait of a clock is meant to outlast it. A longer gap is a
// jump: one step at the new time ends what so long a silence ends.
inline constexpr core::Duration kWalkLimit = std::chrono::minutes(15);
// kJitter is how far log time may go back and be taken as lines stamped
// out of order (it is then left where it was). Further back, the clocks
// are moved back with it, each wait keeping what was left of it.
inline constexpr core::Duration kJitter = std::chrono::seconds(10);

// Input is one log line.
struct Input {
  core::Time At;                                    // the epoch of the line's head
  std::string_view Msg;                             // the line after its head, trimmed; kept by the caller
  std::vector<const models::CombatEvent*> Events;  // the line's events
  std::string Zone;                                 // the zone the caller believes current, or ""
};

// Fired is what an alert asks for.
struct Fired {
  std::string TTS;
  std::string Bar;
  std::string Sound;
  core::Duration BarFor{0};  // 0: the display's default
  std::string Color;         // "#rrggbb" or ""
  std::string Card;
};

// OutputKind is what a report is of; OutputKindName gives its word:
// "start", "stop", "rest", "sync", "seen", "ignored", "reset", "begin",
// "change", "end", "timeout", "skipped" or "alert", and "" for kNone (a
// report not made yet).
enum class OutputKind : uint8_t {
  kNone,
  kStart,
  kStop,
  kRest,
  kSync,
  kSeen,
  kIgnored,
  kReset,
  kBegin,
  kChange,
  kEnd,
  kTimeout,
  kSkipped,
  kAlert,
};
std::string_view OutputKindName(OutputKind kind);

// Output is one thing the runner reports.
struct Output {
  // Each field is set by its own initializer: without a constructor of its
  // own the compiler clears the whole record first, once for every alert.
  Output() {}

  OutputKind Kind = OutputKind::kNone;
  core::Time At;
  std::string Timeline;  // the block's or timer's name
  std::string Key;       // the clock's key
  core::Duration Elapsed{0};
  std::string Entry;
  std::string Track;
  std::string Row;
  core::Duration Drift{0};  // positive: late
  std::optional<Fired> Alert;
  // The block or timer the report is of: blocks may share a name.
  const timeline::Timeline* Block = nullptr;
};

// Item is one thing a show puts on screen.
struct Item {
  std::string Timeline;
  std::string Key;
  std::string Name;
  std::string Row;
  std::string Text;
  core::Time Since;
  core::Time Ends;
  std::string Color;
  const timeline::Timeline* Block = nullptr;  // the block showing it
};

// Upcoming is one entry still ahead on a running clock.
struct Upcoming {
  std::string Timeline;
  std::string Key;
  std::string Entry;
  core::Time At;
  bool Optional = false;
  bool First = false;
  std::string Color;
  core::Duration Warn{0};
  core::Duration Linger{0};
  const timeline::Timeline* Block = nullptr;  // the block or timer it is of
};

// Started is one running clock.
struct Started {
  std::string Timeline;
  std::string Key;
  core::Time At;
};

class Runner {
 public:
  // Feed takes one log line and gives what it caused, in this order: what
  // came due up to the line's time; the stops of blocks that the line's
  // zone, Untold stage or class took out of play; the clocks that always
  // run or run in a fight ending or beginning; then run by run, the
  // start handling of the line followed by what each clock did with it.
  std::vector<Output> Feed(const Input& in);
  // The same, with the outputs put in `out` (emptied first), whose
  // buffer a caller feeding line after line keeps.
  void Feed(const Input& in, std::vector<Output>& out);
  // Advance moves time on to `t` with no line, catching up a gap of up to
  // kWalkLimit in steps of one second, and gives what came due, sorted by
  // time. A longer gap, or a time more than kJitter before the last
  // advance, is a jump: see kWalkLimit and kJitter; each jump is told to
  // the process's log. Nothing when `t` is before the last advance by
  // kJitter or less. No call takes more than one step for a jump.
  std::vector<Output> Advance(core::Time t);
  // SetClass sets the player's class guess and where it came from. With a
  // zero time that is all (the next line looks at the class); otherwise
  // time advances to `at` and the blocks the class lets in or out start
  // or stop, and the outputs of both are given.
  std::vector<Output> SetClass(const classes::Guess& guess, std::string_view from, core::Time at);
  // Status says whether and why a loaded block runs, waits or is out of
  // play here and now.
  timeline::Status Status(const Timeline& block) const;

  // Starts gives one record per running clock: runs in order, each run's
  // clocks in list order.
  std::vector<Started> Starts() const;
  // Shown gives what the one-value shows and lists of the running clocks
  // hold: runs in order, each run's clocks in list order.
  std::vector<Item> Shown();
  // Next gives the entries still ahead of `now` on the running clocks,
  // sorted by time; a limit above 0 keeps only that many.
  std::vector<Upcoming> Next(core::Time now, int limit);
  // Class gives the player's class guess and where it came from.
  std::pair<classes::Guess, std::string> Class() const;
  // ClassGuess and ClassFrom read the same in place; ClassSets counts their
  // changes, so that a caller asking every line can tell that they stayed
  // without comparing.
  const classes::Guess& ClassGuess() const { return world_.class_; }
  const std::string& ClassFrom() const { return world_.classFrom; }
  uint64_t ClassSets() const { return world_.classSets; }
  // Zone gives the zone as last seen, case kept; "" while none is known.
  const std::string& Zone() const { return zone_; }
  // ZoneSets counts the changes of Zone, so that a caller asking every
  // line can tell that it stayed without comparing.
  uint64_t ZoneSets() const { return zoneSets_; }
  // Running: the i-th of the timelines the runner was made with has a
  // clock running.
  bool Running(size_t i) const { return i < runs_.size() && !runs_[i]->clocks.empty(); }
  // Jumps counts the jumps of log time (see Advance), so that a caller
  // holding times of the runner's can tell when they moved.
  uint64_t Jumps() const { return jumps_; }
  // Assume takes a zone for a runner that has no zone yet, so that the
  // blocks it would run can be told before the first line; the stop
  // reports this may give are dropped. An empty name does nothing.
  void Assume(std::string_view zone);

 private:
  friend std::unique_ptr<Runner> NewRunner(Timelines timelines, std::string me);
  // Its tests and benchmarks read and drive the insides through this one
  // face (runner_testing.h).
  friend class RunnerTesting;
  // CaughtBy (caught_by.h) asks a runner of no timelines whether a text
  // match catches a sample.
  friend const Timeline* CaughtBy(const Timelines& blocks, std::string_view sample);
  Runner() = default;

  struct Run;
  struct Clock;

  // Row is one row of a list.
  struct Row {
    Vars vars;  // captures of the line that began it, or of the last replacing line
    core::Time begun;
    core::Time last;
  };
  // Occ is one occurrence of an entry: 0 outside a cycle, else the cycle
  // number from 0.
  struct Occ {
    const timeline::Entry* e = nullptr;
    int64_t k = 0;
    auto operator<=>(const Occ&) const = default;
  };
  struct AlertOcc {
    const timeline::Alert* a = nullptr;
    int64_t k = 0;
    auto operator<=>(const AlertOcc&) const = default;
  };

  // Clock is one running instance of a block.
  struct Clock {
    std::vector<Clock*> self;  // the run's clock list when it is the only one
    Run* run = nullptr;
    const View* tl = nullptr;  // the view it runs with; every refresh replaces it
    std::string key;               // the Per capture's value; "" without Per
    core::Time start;
    core::Duration shift{0};
    std::vector<core::Duration> loopShift;  // by cycle index of the block as written
    Vars vars;
    core::Time activity;
    std::map<const timeline::Entry*, core::Time> onceUntil;
    std::set<Occ> synced;
    std::set<AlertOcc> fired;
    std::map<const timeline::Track*, std::map<std::string, std::unique_ptr<Row>>> rows;
    std::map<const timeline::Static*, std::map<std::string, std::string>> statics;
  };

  // Run is one timeline's run state.
  struct Run {
    std::shared_ptr<const Timeline> tl;
    // The view of every record, made once: what runs when nothing of the
    // block is tagged.
    std::shared_ptr<const View> whole;
    // What runs here and now; null when the timeline is off or its zone
    // or own tags don't fit.
    std::shared_ptr<const View> view;
    std::map<std::string, std::unique_ptr<Clock>, std::less<>> clocks;  // by key, in byte order
    std::string zone;                                       // the timeline's Zone, lower-cased
    bool hasTags = false;
    bool quiet = false;
    core::Time stopped;
    // The clock list of a run with several clocks, rebuilt by list.
    std::vector<Clock*> many;
    // Equal to the runner's line count while some match of the run may
    // fit the line being fed; hotCount is then how many may.
    uint64_t hot = 0;
    uint32_t hotCount = 0;
    // What of the block every line looks at, whether or not a match of it
    // may fit: its boss's activity, its class limit, and the clocks that
    // begin by themselves (always, fight).
    bool boss = false;
    bool classed = false;
    bool tended = false;
    // Its place among the runs.
    uint32_t index = 0;
    // The index ids of the block's alerts' line matches, by the alert's
    // place in the block (kNoMatch for an alert without one): the alerts
    // the line can't fire are passed over without a lookup.
    std::vector<uint32_t> alertMatch;
    // The index id of the block's start match; kNoMatch without one.
    uint32_t startMatch = UINT32_MAX;
    // By the alert's place too: its firing reads none of its fit's
    // captures, so its match need only be asked whether it fits.
    std::vector<bool> alertBare;
    // The alerts of `onFor` that fire on a line ("on" with a match), in
    // its order, with what the line's pass asks of each; made once a view.
    struct OnAlert {
      const Alert* alert = nullptr;
      uint32_t id = 0;     // its match's index id
      bool bare = false;   // see alertBare
      bool text = false;   // its match reads the line's text
      // For a bare alert: what it says, the same at every firing under
      // the view (its texts and colours hold no reference), worked out at
      // its first firing.
      std::optional<Fired> said;
    };
    std::vector<OnAlert> onAlerts;
    std::shared_ptr<const View> onFor;
  };
  static constexpr uint32_t kNoMatch = UINT32_MAX;

  // begin starts a clock of the run under the key at `at`, with the
  // captures (none: an empty map), and gives its "start" report. A clock
  // running under the key must be ended first.
  Output begin(Run& run, std::string_view key, core::Time at, const Vars* vars);
  // end ends a clock at `at` and gives its "stop" report. The clock stays
  // readable until the next reap.
  Output end(Clock& c, core::Time at);
  // output makes a report of the clock with the kind and time; the caller
  // sets the kind's own fields.
  Output output(const Clock& c, OutputKind kind, core::Time at) const;
  // The same, made in place in `o`, a new Output.
  void output(Output& o, const Clock& c, OutputKind kind, core::Time at) const;
  // list gives the run's clocks: by key for a block with Per; the clock
  // under "" or none without. A single clock's list is its own and nothing
  // is allocated; a longer list holds until the run's next list.
  std::span<Clock* const> list(Run& run);
  // refresh works out every run's view again and ends the clocks of runs
  // left without one, giving their "stop" reports.
  std::vector<Output> refresh(core::Time at);

  // tagsFit: the zone tags (one of them) fit the zone version and Untold
  // stage, and the class tags (one of them) the player's known class.
  bool tagsFit(const Tags& tags) const;
  // view gives what of the run's block runs here and now: none when the
  // block's own tags don't fit, the whole view when nothing of it is
  // tagged, else a view of what fits.
  std::shared_ptr<const View> view(const Run& run) const;

  // Feeding and advancing. Each appends its outputs to `out`.
  void advance(core::Time t, std::vector<Output>& out);
  void tend(core::Time at, std::vector<Output>& out);
  void feedTimeline(Run& run, const Input& in, std::vector<Output>& out);
  void feedClock(Clock& c, const Input& in, std::vector<Output>& out);
  // step moves every clock of the runs that time moves on to `at`.
  void step(core::Time at, std::vector<Output>& out);
  // rebase moves every time the runner holds (its clocks', rows', runs'
  // and the world's) by d, back to `now`; jumped counts a jump of log time
  // by d and tells the process's log.
  void rebase(core::Duration d, core::Time now);
  void jumped(core::Duration d);
  // ticking: some run that time moves on has a clock.
  bool ticking();
  // relist works out the runs with a clock among bossed_ and timed_ again
  // when a clock began or ended since.
  void relist();
  void advanceClock(Clock& c, core::Time at, std::vector<Output>& out);
  // on gives the fits of a match on the line for a clock: what `matches`
  // gives, less the fits whose Per capture names another clock's key.
  std::vector<Vars> on(const Clock& c, const Matcher& m, const Vars* held, const Input& in);
  // involvesBoss: an event of the line has the boss as source or target.
  static bool involvesBoss(std::string_view boss, std::span<const models::CombatEvent* const> events);

  // What a clock does with a line's entries, resets and list rows, and
  // with the passing of time for its timed alerts and rows.
  void feedEntries(Clock& c, const Input& in, std::vector<Output>& out);
  // expected is the due time of occurrence k of the entry; nearest the
  // occurrence nearest to `at` and its due time; iterationsUpTo the
  // occurrences (at most the last four) whose due time plus the offset is
  // at or before `now`; move shifts the entry's part of the clock.
  core::Time expected(const Clock& c, const Entry& e, int64_t k) const;
  std::pair<int64_t, core::Time> nearest(const Clock& c, const Entry& e, core::Time at) const;
  std::vector<int64_t> iterationsUpTo(const Clock& c, const Entry& e, core::Time now, core::Duration offset) const;
  static void move(Clock& c, const Entry& e, core::Duration d);
  void feedResets(Clock& c, const Input& in, std::vector<Output>& out);
  void feedRows(Clock& c, const Input& in, std::vector<Output>& out);
  void timedAlerts(Clock& c, core::Time now, std::vector<Output>& out);
  void expireRows(Clock& c, core::Time now, std::vector<Output>& out);
  // rowText is what a row of a list shows; rowKey the row key a set of
  // captures gives; endsRow whether an end match of the list fits the line
  // for the row.
  std::string rowText(const Clock& c, const Track& t, std::string_view key, const Row& row);
  std::string rowKey(const Clock& c, const Track& t, const Vars& vars);
  bool endsRow(Clock& c, const Track& t, std::string_view key, const Row& row, const Input& in);

  // Values. expandWith fills a text's lookups (with a clock only) and
  // capture references in; a reference to a capture the set lacks stays as
  // written, or reads "0" in field mode.
  std::string expandWith(const Clock* c, std::string_view text, const Vars& vars, bool field);
  std::string expand(const Clock& c, std::string_view text, const Vars& vars) {
    return expandWith(&c, text, vars, false);
  }
  // val is the value of one operand: an unknown capture reads "".
  std::string val(const Clock& c, std::string_view text, bool quoted, const Vars& vars);
  // lookup answers what stands between "${" and "}" from the clock's
  // lists, one-value shows and the block's maps.
  std::string lookup(const Clock& c, std::string_view inner, const Vars& vars);
  // color is the first of the value and the block's colour that reads as
  // a colour, as "#rrggbb"; "" when neither does.
  std::string color(const Clock& c, std::string_view value, const Vars& vars);

  // Alerts. fire is one firing: conditions, kept timers, actions, the
  // timer start, then the "alert" report.
  void fire(Clock& c, const Alert& a, core::Time at, const Vars& vars, std::string_view entry, std::string_view track,
            std::string_view row, std::vector<Output>& out);
  // triggers fires the clock's trigger and when lines that fit the line.
  void triggers(Clock& c, const Input& in, std::vector<Output>& out);
  // onAlerts gives the run's "on" alerts of the clock's view (Run::onAlerts),
  // made again when the view changed.
  std::vector<Run::OnAlert>& onAlerts(const Clock& c);
  // fireBare fires a bare "on" alert of the clock's view (Run::OnAlert):
  // what fire does for it, with what it says made once.
  void fireBare(Clock& c, Run::OnAlert& x, core::Time at, std::vector<Output>& out);
  // trackAlerts fires the list alerts of one kind for a row.
  void trackAlerts(Clock& c, const Track& t, AlertKind kind, core::Time at, const Vars& rowVars,
                   std::string_view rowKey, std::vector<Output>& out);
  bool holds(const Clock& c, const Vars& vars, const Cond& cond);
  void act(Clock& c, const Vars& vars, const Action& a);
  void startTimer(const Timeline& timer, core::Time at, const Vars& vars, std::vector<Output>& out);
  bool timerKept(const Alert& a, const Vars& vars) const;
  // reap frees the clocks ended since the last reap. Every call from
  // outside (Feed, Advance, SetClass, Assume) begins with it: an ended
  // clock stays readable to the end of the call that ended it.
  void reap() { ended_.clear(); }

  // observe learns from the line (world: fights, spells, class, group and
  // raid).
  void observe(core::Time at, std::string_view msg, std::span<const models::CombatEvent* const> events,
               std::string_view zone);
  bool inFight(core::Time at) const { return world_.inFight(at); }
  bool classOK(const Timeline& block) const { return world_.classAllows(block.Class); }
  bool inGroup(std::string_view name) const { return world_.inGroup(me_, name); }
  bool inRaid(std::string_view name) const { return world_.inRaid(me_, name); }

  // matches gives one capture map per fit of the match on the line; none
  // when it doesn't fit. `held` are the asking clock's or row's captures.
  // The time and the zone are not used.
  std::vector<Vars> matches(const Timeline& block, const Matcher& m, const Vars* held, core::Time at,
                            std::string_view msg, std::span<const models::CombatEvent* const> events,
                            std::string_view zone);
  std::vector<Vars> matches(const View& view, const Matcher& m, const Vars* held, core::Time at,
                            std::string_view msg, std::span<const models::CombatEvent* const> events,
                            std::string_view zone) {
    return matches(*view.block, m, held, at, msg, events, zone);
  }
  // candidates gives the matches of live runs that may fit the line, as ids
  // of the runner's index in the order of its runs; a match not among them
  // doesn't fit. matchOf and RunOf read an id.
  std::span<const uint32_t> candidates(std::string_view msg, std::span<const models::CombatEvent* const> events);
  const Matcher& matchOf(uint32_t id) const { return index_.matcher(id); }
  Run& RunOf(uint32_t id) { return *runs_[index_.tag(id)]; }

  // textFit is the one fit a text match (chat, emote or line) with the
  // index id gives the clock on the line being fed, as `on` would give it;
  // null when it doesn't fit, and for a match of another kind. What it
  // points to holds until the next call or line.
  // With `bare` the captures are not wanted: a fit is then an empty set.
  const Vars* textFit(const Clock& c, const Matcher& m, uint32_t id, const Input& in, bool bare = false);

  // catches: a text match (emote or line) passes its quick test on the
  // sample as it comes and its captures can be taken from it.
  bool catches(const Matcher& m, std::string_view sample, std::string_view lowered);

  // fixYou reads "you" and "yourself" (any case) as the player's name.
  std::string_view fixYou(std::string_view name) const;
  // isName: the who test of an event's name.
  bool isName(const Timeline& block, std::string_view who, std::string_view name, const Vars* held) const;

  // registerMatches adds every match of the timeline to the index, under
  // the run's number, and works out the run's alert lists.
  static void registerMatches(internal::MatchIndex& index, const Timeline& tl, Run& into);
  // line makes the text record the message's.
  internal::Text& line(std::string_view msg);
  bool quickTest(const Matcher& m);
  std::optional<Vars> textVars(const Matcher& m, std::string_view subject);
  void eventFits(const Timeline& block, const Matcher& m, const Vars* held,
                 std::span<const models::CombatEvent* const> events, std::vector<Vars>& out) const;
  void cureNoticeFits(const Timeline& block, const Matcher& m, const Vars* held, std::vector<Vars>& out);
  bool whoFits(const Timeline& block, std::string_view who, std::string_view name, const Vars* held) const;

  Timelines timelines_;
  std::string me_;
  std::string zone_;
  uint64_t zoneSets_ = 0;
  std::vector<std::string> version_;
  int64_t stage_ = 0;
  std::string class_;
  uint64_t classSeen_ = 0;  // the world's classSets when class_ was last compared
  core::Time last_;
  internal::World world_;
  internal::Text txt_;
  std::vector<std::unique_ptr<Run>> runs_;
  std::vector<Run*> active_;
  // By run index: the run has a view (is in play). The index is told of
  // every change, and leaves the matches of runs out of play out of a
  // line's candidates.
  std::vector<char> playing_;
  std::unordered_map<const Timeline*, Run*> byTL_;

  internal::MatchIndex index_;
  std::vector<uint32_t> live_;  // candidates of live runs
  std::vector<Run*> fed_;       // the runs a line is fed to, in order
  // The line being fed is the lines_-th; a match may fit it while its mark
  // holds that count.
  uint64_t lines_ = 0;
  std::vector<uint64_t> mark_;  // by match id
  // The active runs that time moves on (not quiet), and those that tend
  // looks at, in order.
  std::vector<Run*> timed_;
  std::vector<Run*> tended_;
  // Those of tended_ that tend has something to look at (a class limit or
  // no clock), in order; worked out again after a clock begins or ends.
  std::vector<Run*> waiting_;
  bool waitingStale_ = true;
  // The active runs with a boss, in order: fed every line while they have
  // a clock, for the boss's activity.
  std::vector<Run*> bossed_;
  // Those of bossed_ and of timed_ with a clock, in order; worked out
  // again (relist) after a clock begins or ends.
  std::vector<Run*> bossedLive_;
  std::vector<Run*> timedLive_;
  bool liveStale_ = true;
  std::vector<std::unique_ptr<Clock>> ended_;
  int64_t regexRuns_ = 0;
  int64_t steps_ = 0;
  uint64_t jumps_ = 0;
  // Buffers that keep their room from line to line: a chat fit with its
  // speaker, and a fit under its clock's captures.
  Vars chatFit_;
  Vars merged_;
  // While Feed runs, after the text record took the line: the message's
  // bytes, which the record holds.
  const char* feeding_ = nullptr;
};

// NewRunner makes a runner for the timelines (blocks and timer clocks, in
// order) and the player's name (may be empty while not known), and works
// out the views once.
std::unique_ptr<Runner> NewRunner(Timelines timelines, std::string me);

namespace internal {

// over gives `base` (a clock's captures) with those of `top` (a fit's or a
// row's) laid over them.
Vars over(const Vars& base, const Vars& top);

// tagged: some line of the block carries zone or class tags, or some alert
// of it is off, so what runs of it depends on the zone version, stage and
// class.
bool tagged(const Timeline& block);

// quiet: nothing of the view happens with the passing of time alone.
bool quiet(const View& view);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_RUNNER_H_
