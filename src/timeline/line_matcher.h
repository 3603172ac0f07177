#ifndef VANTOREL_TIMELINE_LINE_MATCHER_H_
#define VANTOREL_TIMELINE_LINE_MATCHER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "models/events.h"
#include "timeline/line_text.h"
#include "timeline/match_line.h"
#include "timeline/model.h"
#include "timeline/view.h"

// The runner's side of matching: the index of every match of the loaded
// blocks, the text record of the line being fed, and what a match gives
// on it. A line is taken once (take), its candidates read where they lie
// and marked, and every match asked of it afterwards is answered from
// that one scan. Used by one thread at a time, as its runner.
namespace vantorel::timeline {

struct Input;

namespace internal {

class Scene;
struct Clock;
struct Run;

class LineMatcher {
 public:
  // The scene gives the player's name and who is in the group and raid;
  // it must outlive the matcher.
  explicit LineMatcher(const Scene& scene);

  // add registers every match of the run's block under the run's number
  // and works out the run's alert lists; build readies the index once
  // every run is added.
  void add(const Timeline& tl, Run& into);
  void build();
  // play sets which runs are in play, by run number (1: in play): the
  // matches of runs out of play are never a line's candidates.
  void play(std::span<const char> byRun);

  // take makes the line the one being fed and scans it; rescan scans it
  // again after the runs in play changed; done ends it. stageWords: the
  // line may hold the stage notice.
  void take(const Input& in);
  void rescan(std::span<const models::CombatEvent* const> events);
  void done() { feeding_ = nullptr; }
  bool stageWords() const { return index_.watched(); }
  // text is the text record of the line last taken.
  Text& text() { return txt_; }
  // line makes the text record the message's.
  Text& line(std::string_view msg);

  // The candidates of the line last taken (ids, in the order of their
  // runs), and the run number of an id. mark notes a candidate as one that
  // may fit the line numbered lines(); marked asks it.
  std::span<const uint32_t> scanned() const { return index_.candidates(); }
  uint32_t runOf(uint32_t id) const { return index_.tag(id); }
  void nextLine() { ++lines_; }
  uint64_t lines() const { return lines_; }
  void mark(uint32_t id) { mark_[id] = lines_; }
  bool marked(uint32_t id) const { return mark_[id] == lines_; }
  // mayFit: the match is no registered one, or one marked for the line.
  bool mayFit(const Matcher& m) const;

  // matches gives one capture map per fit of the match on the line; none
  // when it doesn't fit. `held` are the asking clock's or row's captures.
  std::vector<Vars> matches(const Timeline& block, const Matcher& m, const Vars* held, std::string_view msg,
                            std::span<const models::CombatEvent* const> events);
  // candidates gives the matches of runs in play that may fit the line,
  // as index ids in the order of their runs; a match not among them
  // doesn't fit. matchOf reads an id.
  std::span<const uint32_t> candidates(std::string_view msg, std::span<const models::CombatEvent* const> events);
  const Matcher& matchOf(uint32_t id) const { return index_.matcher(id); }
  // textFit is the one fit a text match (chat, emote or line) with the
  // index id gives the clock on the line being fed, as matches would give
  // it less a fit naming another clock's key; null when it doesn't fit,
  // and for a match of another kind. What it points to holds until the
  // next call or line. With `bare` the captures are not wanted: a fit is
  // then an empty set.
  const Vars* textFit(const Clock& c, const Matcher& m, uint32_t id, const Input& in, bool bare = false);
  // catches: a text match (emote or line) passes its quick test on the
  // sample as it comes and its captures can be taken from it.
  bool catches(const Matcher& m, std::string_view sample, std::string_view lowered);

  // Counters: user patterns run, forms of the line text made.
  int64_t regexRuns() const { return regexRuns_; }
  int64_t formsMade() const { return txt_.made(); }

 private:
  bool isName(const Timeline& block, std::string_view who, std::string_view name, const Vars* held) const;
  bool whoFits(const Timeline& block, std::string_view who, std::string_view name, const Vars* held) const;
  bool quickTest(const Matcher& m);
  std::optional<Vars> textVars(const Matcher& m, std::string_view subject);
  void eventFits(const Timeline& block, const Matcher& m, const Vars* held,
                 std::span<const models::CombatEvent* const> events, std::vector<Vars>& out) const;
  void cureNoticeFits(const Timeline& block, const Matcher& m, const Vars* held, std::vector<Vars>& out);

  const Scene& scene_;
  MatchIndex index_;
  Text txt_;
  std::vector<char> playing_;   // by run number: in play
  std::vector<uint32_t> live_;  // candidates of runs in play
  // The line being fed is the lines_-th; a match may fit it while its mark
  // holds that count.
  uint64_t lines_ = 0;
  std::vector<uint64_t> mark_;  // by match id
  // A chat fit with its speaker, keeping its room from line to line.
  Vars chatFit_;
  // While a line is fed, after the text record took it: the message's
  // bytes, which the record holds.
  const char* feeding_ = nullptr;
  int64_t regexRuns_ = 0;
};

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_LINE_MATCHER_H_
