/*
 * Puts a thin public face on the internal Runs object, which holds the state of the running
 * timelines. NewRunner hands the timelines and the player's name to a new Runs, and the Runner
 * owns it from then on. Feed, Advance and SetClass pass their input on and give back the outputs,
 * while the other calls mostly read that state. This file also gives each output kind the word
 * used for it in text.
 */
#include "timeline/runner.h"

#include <utility>

#include "timeline/runs.h"

namespace vantorel::timeline {

std::string_view OutputKindName(OutputKind kind) {
  switch (kind) {
    case OutputKind::kStart: return "start";
    case OutputKind::kStop: return "stop";
    case OutputKind::kRest: return "rest";
    case OutputKind::kSync: return "sync";
    case OutputKind::kSeen: return "seen";
    case OutputKind::kIgnored: return "ignored";
    case OutputKind::kReset: return "reset";
    case OutputKind::kBegin: return "begin";
    case OutputKind::kChange: return "change";
    case OutputKind::kEnd: return "end";
    case OutputKind::kTimeout: return "timeout";
    case OutputKind::kSkipped: return "skipped";
    case OutputKind::kAlert: return "alert";
    case OutputKind::kNone: break;
  }
  // Reached for kNone and for a value outside the enum, so the result is empty but never dangling.
  return "";
}

Runner::Runner(std::unique_ptr<internal::Runs> runs) : runs_(std::move(runs)) {}
// Defined here, where runs.h makes Runs a complete type, because the unique_ptr needs that to
// delete it.
Runner::~Runner() = default;

std::unique_ptr<Runner> NewRunner(Timelines timelines, std::string me) {
  return std::unique_ptr<Runner>(new Runner(std::make_unique<internal::Runs>(std::move(timelines), std::move(me))));
}

std::vector<Output> Runner::Feed(const Input& in) {
  std::vector<Output> out;
  runs_->Feed(in, out);
  return out;
}
// Hands over the caller's own vector, so one buffer can serve many lines, as in a replay.
void Runner::Feed(const Input& in, std::vector<Output>& out) { runs_->Feed(in, out); }
std::vector<Output> Runner::Advance(core::Time t) { return runs_->Advance(t); }
std::vector<Output> Runner::SetClass(const classes::Guess& guess, std::string_view from, core::Time at) {
  return runs_->SetClass(guess, from, at);
}
timeline::Status Runner::Status(const Timeline& block) const { return runs_->Status(block); }
std::vector<Started> Runner::Starts() const { return runs_->Starts(); }
std::vector<Item> Runner::Shown() { return runs_->Shown(); }
std::vector<Upcoming> Runner::Next(core::Time now, int limit) { return runs_->Next(now, limit); }
// Returns copies, which stay as they are when the class is set again.
std::pair<classes::Guess, std::string> Runner::Class() const { return {ClassGuess(), ClassFrom()}; }
// This and ClassFrom refer into the runner's own state, so the reference must not outlive the
// runner.
const classes::Guess& Runner::ClassGuess() const { return runs_->scene().world().class_; }
const std::string& Runner::ClassFrom() const { return runs_->scene().world().classFrom; }
uint64_t Runner::ClassSets() const { return runs_->scene().world().classSets; }
const std::string& Runner::Zone() const { return runs_->scene().zone(); }
uint64_t Runner::ZoneSets() const { return runs_->scene().zoneSets(); }
bool Runner::Running(size_t i) const { return runs_->running(i); }
uint64_t Runner::Jumps() const { return runs_->jumps(); }
void Runner::Assume(std::string_view zone) { runs_->Assume(zone); }

}  // namespace vantorel::timeline
