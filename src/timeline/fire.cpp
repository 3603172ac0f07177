// How a running clock fires its alerts: the triggers and when lines that
// fit a line, and the one firing that every alert goes through, whatever
// made it due.

#include "timeline/line_text.h"
#include "timeline/runs.h"
#include "timeline/values.h"

namespace vantorel::timeline::internal {

namespace {

// key is the value of the Per capture in the set; "" without Per.
std::string_view key(const Timeline& t, const Vars& vars) {
  if (t.Per.empty()) return {};
  const auto it = vars.find(t.Per);
  return it == vars.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

std::vector<Run::OnAlert>& Runs::onAlerts(const Clock& c) {
  Run& run = *c.run;
  if (run.onFor.get() == c.tl) return run.onAlerts;
  // The view is held with the list, so that no later view can take its
  // place in memory and pass for it; a view that is neither the run's nor
  // its whole one is not held, and its list is made again next time.
  std::shared_ptr<const View> view;
  if (run.view.get() == c.tl) {
    view = run.view;
  } else if (run.whole.get() == c.tl) {
    view = run.whole;
  }
  const Timeline& b = *c.tl->block;
  run.onAlerts.clear();
  for (const Alert* a : c.tl->Alerts) {
    if (!a->On || a->Kind != AlertKind::kOn) continue;
    const auto at = static_cast<size_t>(a - b.Alerts.data());
    if (at >= run.alertMatch.size() || run.alertMatch[at] == kNoMatch) continue;
    run.onAlerts.push_back(Run::OnAlert{.alert = a,
                                        .id = run.alertMatch[at],
                                        .bare = at < run.alertBare.size() && run.alertBare[at],
                                        .text = isTextMatch(*a->On)});
  }
  run.onFor = std::move(view);
  return run.onAlerts;
}

void Runs::triggers(Clock& c, const Input& in, std::vector<Output>& out) {
  // Once every candidate of the run is met, no later alert can fire.
  uint32_t left = c.run->hot == matcher_.lines() ? c.run->hotCount : 0;
  for (Run::OnAlert& x : onAlerts(c)) {
    if (left == 0) break;
    // An alert whose match is no candidate of the line can't fire.
    if (!matcher_.marked(x.id)) continue;
    --left;
    const Alert* a = x.alert;
    // Text matches, the most of triggers, fit at most once, with captures
    // read once a line for every match of the pattern: those are used
    // where they lie.
    if (const Vars* fit = matcher_.textFit(c, *a->On, x.id, in, x.bare)) {
      c.activity = in.At;
      if (x.bare) {
        fireBare(c, x, in.At, out);
        continue;
      }
      if (c.vars.empty()) {
        fire(c, *a, in.At, *fit, {}, {}, {}, out);
        continue;
      }
      merged_ = *fit;
      for (const auto& [name, value] : c.vars) merged_.try_emplace(name, value);
      fire(c, *a, in.At, merged_, {}, {}, {}, out);
      continue;
    }
    if (x.text) continue;
    for (Vars& fit : on(c, *a->On, &c.vars, in)) {
      c.activity = in.At;
      // The clock's captures under the fit's: a name in both keeps the
      // fit's value.
      for (const auto& [name, value] : c.vars) fit.try_emplace(name, value);
      fire(c, *a, in.At, fit, {}, {}, {}, out);
    }
  }
}

void Runs::fireBare(Clock& c, Run::OnAlert& x, core::Time at, std::vector<Output>& out) {
  // A bare alert has no condition, action or timer, and no text of it
  // reads a capture or a lookup: only the report's own fields change
  // from one firing to the next.
  if (!x.said) {
    const size_t before = out.size();
    fire(c, *x.alert, at, Vars{}, {}, {}, {}, out);
    if (out.size() == before) return;  // it says nothing
    x.said = out.back().Alert;
    return;
  }
  Output& o = out.emplace_back();
  output(o, c, OutputKind::kAlert, at);
  o.Alert = *x.said;
}

void Runs::trackAlerts(Clock& c, const Track& t, AlertKind kind, core::Time at, const Vars& rowVars,
                         std::string_view rowKey, std::vector<Output>& out) {
  for (const Alert* a : c.tl->Alerts) {
    if (a->Kind != kind || a->track != &t) continue;
    fire(c, *a, at, over(c.vars, rowVars), {}, t.Name, rowKey, out);
  }
}

void Runs::fire(Clock& c, const Alert& a, core::Time at, const Vars& vars, std::string_view entry,
                  std::string_view track, std::string_view row, std::vector<Output>& out) {
  for (const Cond& cond : a.If) {
    if (!holds(c, vars, cond)) return;
  }
  // A trigger naming a kept timer stays quiet while the timer runs.
  if (timerKept(a, vars)) return;
  for (const Action& action : a.Actions) act(c, vars, action);
  if (a.timer) startTimer(*a.timer, at, vars, out);
  if (a.TTS.empty() && a.Bar.empty() && a.Sound.empty()) return;
  // Made in place: alerts are the report most lines give.
  Output& o = out.emplace_back();
  output(o, c, OutputKind::kAlert, at);
  // The new record's texts are empty: only those with something are set.
  if (!entry.empty()) o.Entry = entry;
  if (!track.empty()) o.Track = track;
  if (!row.empty()) o.Row = row;
  Fired& f = o.Alert.emplace();
  if (!a.TTS.empty()) f.TTS = expander_.expand(c, a.TTS, vars);
  if (!a.Bar.empty()) f.Bar = expander_.expand(c, a.Bar, vars);
  if (!a.Sound.empty()) f.Sound = a.Sound;
  f.BarFor = a.BarFor;
  if (!a.Color.empty() || !c.tl->block->Color.empty()) f.Color = expander_.color(c, a.Color, vars);
  if (!a.Card.empty()) f.Card = a.Card;
}

bool Runs::holds(const Clock& c, const Vars& vars, const Cond& cond) const {
  const std::string a = expander_.val(c, cond.A.Text, cond.A.Quoted, vars);
  const std::string b = expander_.val(c, cond.B.Text, cond.B.Quoted, vars);
  if (cond.Op == "is") return equalFold(a, b);
  if (cond.Op == "not") return !equalFold(a, b);
  if (cond.Op != "<" && cond.Op != ">" && cond.Op != "<=" && cond.Op != ">=") return false;
  std::optional<double> x = readNumber(a);
  // Nothing counts as none; anything else that is no number never compares.
  if (!x) {
    if (!a.empty()) return false;
    x = 0;
  }
  const std::optional<double> y = readNumber(b);
  if (!y) return false;
  if (cond.Op == "<") return *x < *y;
  if (cond.Op == ">") return *x > *y;
  if (cond.Op == "<=") return *x <= *y;
  return *x >= *y;
}

void Runs::act(Clock& c, const Vars& vars, const Action& a) {
  if (a.Kind == ActionKind::kClear) {
    // Rows go at once, with no end reports and no list alerts.
    if (a.staticShow) c.statics[a.staticShow].clear();
    if (a.track) c.rows[a.track].clear();
    return;
  }
  if (!a.staticShow) return;
  std::string& field = c.statics[a.staticShow][a.Field];
  if (a.Kind == ActionKind::kAdd) {
    field = plainNumber(readNumber(field).value_or(0) + a.N);
  } else if (a.Kind == ActionKind::kSet) {
    field = expander_.val(c, a.Value.Text, a.Value.Quoted, vars);
  }
}

bool Runs::timerKept(const Alert& a, const Vars& vars) const {
  if (!a.timer || !a.timer->Keep) return false;
  const auto run = byTL_.find(a.timer);
  if (run == byTL_.end()) return false;
  return run->second->clocks.contains(key(*a.timer, vars));
}

void Runs::startTimer(const Timeline& timer, core::Time at, const Vars& vars, std::vector<Output>& out) {
  const auto found = byTL_.find(&timer);
  // A timer whose block is out of play here is started by nothing.
  if (found == byTL_.end() || !found->second->view || !scene_.classOK(timer)) return;
  Run& run = *found->second;
  const std::string_view k = key(timer, vars);
  if (const auto running = run.clocks.find(k); running != run.clocks.end()) {
    if (timer.Keep) return;
    out.push_back(end(*running->second, at));
  }
  out.push_back(begin(run, k, at, &vars));
}

}  // namespace vantorel::timeline::internal
