#ifndef VANTOREL_TIMELINE_RUNNER_H_
#define VANTOREL_TIMELINE_RUNNER_H_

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
#include "timeline/world.h"

// The timeline runner runs loaded timelines against the game log on log
// time: every line brings its own time, and between lines the owner moves
// it on with an explicit time. It reads no clock, starts no task, holds no
// lock and calls nothing outside itself; what happens is handed back as
// Output records. It is not safe for two threads at once: its owner
// serialises every call.
namespace vantorel::timeline {

// Input is one log line.
struct Input {
  core::Time At;                                    // the epoch of the line's head
  std::string Msg;                                  // the line after its head, trimmed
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

// Output is one thing the runner reports.
struct Output {
  std::string Kind;  // "start", "stop", "rest", "sync", "seen", "ignored", "reset", "begin", "change",
                     // "end", "timeout", "skipped" or "alert"
  core::Time At;
  std::string Timeline;  // the block's or timer's name
  std::string Key;       // the clock's key
  core::Duration Elapsed{0};
  std::string Entry;
  std::string Track;
  std::string Row;
  core::Duration Drift{0};  // positive: late
  std::optional<Fired> Alert;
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
};

// Started is one running clock.
struct Started {
  std::string Timeline;
  std::string Key;
  core::Time At;
};

class Runner {
 public:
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
    const Timeline* tl = nullptr;  // the view it runs with; every refresh replaces it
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
    // What runs here and now; null when the timeline is off or its zone
    // doesn't fit.
    std::shared_ptr<const Timeline> view;
    std::map<std::string, std::unique_ptr<Clock>, std::less<>> clocks;  // by key, in byte order
    std::string zone;                                       // the timeline's Zone, lower-cased
    bool hasTags = false;
    bool quiet = false;
    core::Time stopped;
    // The clock list of a run with several clocks, rebuilt by list.
    std::vector<Clock*> many;
  };

  // Starts gives one record per running clock: runs in order, each run's
  // clocks in list order.
  std::vector<Started> Starts() const;
  // Class gives the player's class guess and where it came from.
  std::pair<classes::Guess, std::string> Class() const;
  // Zone gives the zone as last seen, case kept; "" while none is known.
  const std::string& Zone() const { return zone_; }
  // Assume takes a zone for a runner that has no zone yet, so that the
  // blocks it would run can be told before the first line; the stop
  // reports this may give are dropped. An empty name does nothing.
  void Assume(std::string_view zone);

  // The operations below are the runner's own, open to its package and
  // tests.

  // begin starts a clock of the run under the key at `at`, with the
  // captures (none: an empty map), and gives its "start" report. A clock
  // running under the key must be ended first.
  Output begin(Run& run, std::string_view key, core::Time at, const Vars* vars);
  // end ends a clock at `at` and gives its "stop" report. The clock stays
  // readable until the next reap.
  Output end(Clock& c, core::Time at);
  // output makes a report of the clock with the kind and time; the caller
  // sets the kind's own fields.
  Output output(const Clock& c, std::string_view kind, core::Time at) const;
  // list gives the run's clocks: by key for a block with Per; the clock
  // under "" or none without. A single clock's list is its own and nothing
  // is allocated; a longer list holds until the run's next list.
  std::span<Clock* const> list(Run& run);
  // refresh works out every run's view again and ends the clocks of runs
  // left without one, giving their "stop" reports.
  std::vector<Output> refresh(core::Time at);
  // reap frees the clocks ended since the last reap; the owner calls it
  // when it starts a new call, once no one holds an ended clock.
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
  // candidates gives the matches of live runs that may fit the line, as ids
  // of the runner's index in the order of its runs; a match not among them
  // doesn't fit. matchOf and runOf read an id.
  std::span<const uint32_t> candidates(std::string_view msg, std::span<const models::CombatEvent* const> events);
  const Matcher& matchOf(uint32_t id) const { return index_.matcher(id); }
  Run& runOf(uint32_t id) { return *runs_[index_.tag(id)]; }

  // fixYou reads "you" and "yourself" (any case) as the player's name.
  std::string_view fixYou(std::string_view name) const;
  // isName: the who test of an event's name.
  bool isName(const Timeline& block, std::string_view who, std::string_view name, const Vars* held) const;

  const std::vector<std::unique_ptr<Run>>& runs() const { return runs_; }
  const std::vector<Run*>& active() const { return active_; }
  internal::World& world() { return world_; }
  // Counters for tests: user patterns run, forms of the line text made.
  int64_t regexRuns() const { return regexRuns_; }
  int64_t formsMade() const { return txt_.made(); }

 private:
  friend std::unique_ptr<Runner> NewRunner(Timelines timelines, std::string me);
  Runner() = default;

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
  std::vector<std::string> version_;
  int64_t stage_ = 0;
  std::string class_;
  core::Time last_;
  internal::World world_;
  internal::Text txt_;
  std::vector<std::unique_ptr<Run>> runs_;
  std::vector<Run*> active_;
  std::unordered_map<const Timeline*, Run*> byTL_;

  internal::MatchIndex index_;
  std::vector<uint32_t> live_;  // candidates of live runs
  std::vector<std::unique_ptr<Clock>> ended_;
  int64_t regexRuns_ = 0;
};

// NewRunner makes a runner for the timelines (blocks and timer clocks, in
// order) and the player's name (may be empty while not known), and works
// out the views once.
std::unique_ptr<Runner> NewRunner(Timelines timelines, std::string me);

namespace internal {

// tagged: some line of the block carries zone or class tags, or some alert
// of it is off, so what runs of it depends on the zone version, stage and
// class.
bool tagged(const Timeline& block);

// quiet: nothing of the view happens with the passing of time alone.
bool quiet(const Timeline& view);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_RUNNER_H_
