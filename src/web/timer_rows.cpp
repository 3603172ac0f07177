#include "web/timer_rows.h"

#include <chrono>
#include <memory>
#include <utility>

#include "web/server.h"

namespace vantorel::web {

namespace {

int64_t millis(core::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

std::vector<TimerView> timerViews(const timers::Manager* m, core::Time now) {
  std::vector<TimerView> rows;
  if (m == nullptr) return rows;
  for (const timers::Timer& t : m->Active(now)) {
    rows.push_back(TimerView{
        .Key = t.Key,
        .Label = t.Label(),
        .Color = t.Color,
        .LeftMs = millis(t.End - now),
        .TotalMs = millis(t.End - t.Start),
        .WarnMs = millis(t.Warning),
        .Static = t.Static,
    });
  }
  return rows;
}

void Server::timerWarning(const timers::Timer& t) const {
  play(t.WarningSound);
  say(t.WarningTTS);
  timerBar(t.WarningBar, t);
}

void Server::timerEnd(const timers::Timer& t) const {
  say(t.EndTTS);
  timerBar(t.EndBar, t);
}

// timerBar shows a timer's cue text on the info bar in the timer's colour,
// for the timer's bar seconds.
void Server::timerBar(const std::string& text, const timers::Timer& t) const {
  if (text.empty() || triggers_ == nullptr) return;
  triggers_->ShowBar(triggers::BarMessage{.Text = text, .Seconds = t.BarSeconds, .Color = t.Color});
}

void Server::handleTimersJSON(const Request&, Response& w) const {
  writeJSON(w, timerViews(ports_.Timers.get(), core::Time::Now()));
}

void Server::handleTimerDismiss(const Request& r, Response& w) const {
  if (ports_.Timers != nullptr) ports_.Timers->Dismiss(r.Query("key"));
  w.status = 204;
}

}  // namespace vantorel::web
