#ifndef VANTOREL_TIMELINE_DRAFT_H_
#define VANTOREL_TIMELINE_DRAFT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadence/cadence.h"
#include "core/error.h"
#include "core/file.h"
#include "core/time.h"
#include "models/events.h"
#include "sides/sides.h"
#include "timeline/replay.h"

// The timeline drafter: a first boss timeline written from the saved log
// lines of a boss's pulls. It reads the lines (who is on the raid's side,
// the zone), settles the boss and its pulls, turns what happens in them
// into signals (the boss's abilities, its adds' abilities, cures, boss
// emotes, raid calls), fits a period to each and groups those that run on
// a clock into cycles. It reads no file and keeps nothing between calls.
namespace vantorel::timeline {

// DraftPull is one pull the draft used.
struct DraftPull {
  core::Time Start;   // the pull's first line that involves the boss
  double Secs = 0;    // from Start to its last such line
  bool Kill = false;  // the boss was killed in it
};

// Draft is what DraftTimeline gives.
struct Draft {
  std::string Boss;
  // The zone the pulls took place in, as logged (with its version in
  // brackets), or empty.
  std::string Zone;
  std::vector<DraftPull> Pulls;  // in time order
  // The draft guide, in the guide format, for the player to edit.
  std::string Text;
};

// DraftTimeline drafts a timeline from the raw log lines of a boss's pulls,
// read from `lines` (joined by line feeds, oldest first; they are not
// sorted here), logged by `player`. An empty boss lets the drafter pick the
// mob the raid fought most. A read error (a line over kMaxDraftLine is
// one) is returned as it is, and nothing is drafted.
core::Result<Draft> DraftTimeline(core::Reader& lines, std::string_view player, std::string_view boss);

// ReplayedDraft is a draft and how each of its entries kept time when it
// was replayed over the lines it was drafted from.
struct ReplayedDraft {
  Draft Drafted;
  // Empty when the draft reads as no guide, or a line was too long to
  // replay (over kMaxReplayLine).
  std::vector<EntryStat> Stats;
};

// DraftAndReplay is DraftTimeline followed by a replay of the draft over
// the same lines for the same player, with the lines read and parsed once
// for both.
core::Result<ReplayedDraft> DraftAndReplay(core::Reader& lines, std::string_view player, std::string_view boss);

// kMaxDraftLine is the longest line the drafter reads (its line end not
// counted); the line buffer starts at kDraftLineBuffer and grows to it.
inline constexpr size_t kDraftLineBuffer = size_t{64} << 10;
inline constexpr size_t kMaxDraftLine = size_t{4} << 20;

namespace internal {

// DraftLine is one log line with a valid head.
struct DraftLine {
  core::Time at;  // whole seconds
  std::string msg;
  std::vector<models::CombatEvent> events;  // may be empty
};

// ZoneChange is a Zone event met while reading.
struct ZoneChange {
  core::Time at;
  std::string zone;
};

// PullSpan is a saved pull's start and end, when the lines come from
// several saved pulls.
struct PullSpan {
  core::Time a;
  core::Time b;
};

struct Signal;
struct Fit;
struct Analysis;
struct Drafted;

// PullFilter decides which pulls count, by start and length in seconds.
using PullFilter = std::function<bool(core::Time start, double secs)>;

// DraftInput is the working record of one drafting call.
struct DraftInput {
  std::vector<DraftLine> lines;  // in the order added
  sides::Sides sides;
  sides::NameSet names;  // every name met: links, sources and targets
  std::vector<ZoneChange> zones;
  std::vector<PullSpan> spans;  // saved pulls; empty but for the cycle finder

  // read parses the lines for the player and adds them; on a read error
  // nothing is added and the error is returned.
  core::Status read(core::Reader& in, std::string_view player);
  // add adds lines and learns the raid's side and the names from them.
  void add(std::vector<DraftLine> added, std::string_view player);
  // draft settles the boss (an empty name: the one the raid fought most)
  // and its pulls, and sorts what happened in them into the analysis.
  // Without a filter a pull counts when it lasts a minute or more.
  core::Result<Drafted> draft(std::string_view player, std::string_view boss,
                              const PullFilter& filter = nullptr);
};

DraftInput newDraftInput();

// parseDraftLines reads the lines with one parser of its own; on a read
// error it gives the lines read so far and the error.
struct ParsedLines {
  std::vector<DraftLine> lines;
  std::optional<core::Error> err;
  size_t longest = 0;  // the longest line read, a carriage return before its line feed counted
};
ParsedLines parseDraftLines(core::Reader& in, std::string_view player);

// Signal is one thing that happens again and again in the pulls.
struct Signal {
  std::string key;    // one signal per key
  std::string name;   // the entry's name
  std::string match;  // as written after sync or seen
  bool ability = false;  // an ability or a cure, not an emote or call
  bool quiet = false;    // may not set the clock alone
  bool weak = false;     // a raid chat call
  // Per pull: offsets from the pull's start of every line that yielded it,
  // the casts (first time of each burst), and each burst's length.
  std::vector<std::vector<double>> ts;
  std::vector<std::vector<double>> occ;
  std::vector<std::vector<double>> runs;
};

// Member is one fit's place in a cycle.
struct Member {
  Fit* f = nullptr;
  double offset = 0;  // after the anchor within a cycle, in [0, period)
  double jitter = 0;  // root-mean-square wander of that offset
  double at = 0;      // after the pull's start in the first cycle
  double spread = 0;  // the farthest a cast that fixed `at` lies from it
};

// Fit is a period fitted to one signal's casts.
struct Fit {
  Signal* s = nullptr;
  double period = 0;
  double jitter = 0;
  double skips = 0;
  std::vector<double> phase;  // per pull
  int64_t count = 0;
  // Set on a cycle's anchor: itself first, then the fits that joined.
  std::vector<Member> members;
  // The slower cycle this one keeps step inside, and how many of this
  // cycle's periods make one of it (2 or 3).
  Fit* with = nullptr;
  int withK = 0;
  cadence::Fit c;
};

// OneShot is a signal that comes at about the same time once per pull.
struct OneShot {
  Signal* s = nullptr;
  double at = 0;      // the typical offset from the pull's start
  double spread = 0;  // the latest minus the earliest
};

// Analysis sorts the signals. It owns them and their fits; the lists point
// into that storage, which moving the analysis keeps in place.
struct Analysis {
  std::vector<Fit*> cycles;      // anchors with their members
  std::vector<Fit*> looseCalls;  // raid calls on no cycle's step
  std::vector<OneShot> oneShots;
  std::vector<Signal*> allTheTime;  // every few seconds
  std::vector<Fit*> noPeriod;       // enough casts, no steady period
  std::vector<Signal*> tooFew;      // too few casts to time

  std::vector<std::unique_ptr<Signal>> signals;
  std::vector<std::unique_ptr<Fit>> fits;
};

// Drafted is what draft gives: the draft and the analysis behind it.
struct Drafted {
  Draft d;
  Analysis a;
};

// analyse sorts the signals, given for `pulls` pulls, into the analysis
// and groups the fits kept into cycles.
Analysis analyse(std::vector<std::unique_ptr<Signal>> signals, size_t pulls);
// fitPeriod fits a period to a signal's casts, thinning them to the first
// of each cycle when that fits better; none when nothing fits.
std::optional<Fit> fitPeriod(Signal& s);
// keptFit tells whether a fit is steady enough to run on a clock: more
// than 3 casts in its busiest pull, few skips and little jitter (more
// allowed the more casts it counted).
bool keptFit(const Fit& f);
// oneShots gives the signal's casts that come at about the same time in
// most pulls.
std::vector<OneShot> oneShots(Signal& s, size_t pulls);
// addEntry names an add's ability: the add without its article, ": ", the
// ability.
std::string addEntry(std::string_view source, std::string_view ability);

// groupCycles puts the kept fits into cycles (anchors in the order made)
// and the raid calls that join none into looseCalls.
void groupCycles(std::vector<Fit*> kept, Analysis& a);
// anchorRef is the fit's reference time in the pull: its cycle nearest to
// the typical one of all pulls.
double anchorRef(const Fit& f, size_t pull);
// Offset is what offsetFrom measured.
struct Offset {
  bool ok = false;
  double offset = 0;
  double jitter = 0;
};
// offsetFrom measures fit f's place within a cycle of period p of anchor
// a: its circular mean offset and how much it wanders.
Offset offsetFrom(const Fit& a, const Fit& f, double p);
// At is a member's time in the first cycle and how far its casts stray.
struct CycleAt {
  double at = 0;
  double spread = 0;
};
CycleAt firstCycleAt(const Fit& anchor, const Fit& f, double offset, double jitter);
// multipleOf gives k when b's period is k (1, 2 or 3) times a's; 0 when
// it is none of those or a is the slower.
int multipleOf(const Fit& a, const Fit& b);
// linkMultiples notes the cycles that run two or three times inside a
// slower one.
void linkMultiples(const std::vector<Fit*>& cycles);

// Pattern is a line's generalised pattern and its readable label.
struct Pattern {
  bool ok = false;
  std::string pattern;
  std::string label;
};
// emotePattern tells whether a message is a boss emote and gives its
// pattern and label: raid names made \w+ and "someone", numbers and
// shouted words generalised.
Pattern emotePattern(std::string_view msg, const sides::NameSet& raid, const sides::NameSet& hitBoss,
                     std::string_view boss);
// chatCall tells whether a message is a short shouted call in raid or
// group chat and gives its pattern and label.
Pattern chatCall(std::string_view msg, const sides::NameSet& raid);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_DRAFT_H_
