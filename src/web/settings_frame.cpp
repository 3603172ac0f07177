/*
 * Answers the requests for the updater's panel and banner, the class chooser and closing the app.
 * The handlers make sure the port they need is there before they use it, then act on it and draw
 * the answer. Changes to the updater are broadcast through s_.Push so that open pages can follow.
 * Work that outlives its request goes to runTask, whose threads are stopped and joined when the
 * family is destroyed. Classes go from handleSetClass to the alerts; rememberClass stores them in
 * the settings and LoadClassMemory hands them back at the next run.
 */
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "config/config.h"
#include "core/strings.h"
#include "engine/tracker.h"
#include "triggers/faces.h"
#include "web/funcs.h"
#include "web/guard.h"
#include "web/hub.h"
#include "web/interfaces.h"
#include "web/pages.h"
#include "web/settings_family.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kNoUpdates = "updates aren't available here";
constexpr std::string_view kClosedPanel =
    "<section class=\"panel app-closed\"><h2>Vantorel has closed</h2><p>The fight in progress was saved. You can "
    "close this tab; start Vantorel again to pick up where you left off.</p></section>\n";

// waitFor sleeps for d, or less when stop is requested; it tells whether
// the whole time passed.
bool waitFor(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate stays false, so a spurious wake-up can't end the sleep early: only the time or
  // the stop request does. Nothing notifies cv; the overload that takes a stop token wakes it.
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

// checkWithin asks the updater to look for a release, stopping the look
// after limit. The outcome shows in the updater's state, not here.
void checkWithin(UpdateControl& u, std::chrono::milliseconds limit) {
  std::stop_source look;
  // When Check returns early, leaving the function destroys watch, which asks it to stop; waitFor
  // then returns false and the call doesn't sit out the rest of limit. look is declared first
  // because watch refers to it and must be gone before it.
  std::jthread watch([&look, limit](std::stop_token stop) {
    if (waitFor(stop, limit)) look.request_stop();
  });
  (void)u.Check(look.get_token());
}

// writeLine answers the class chooser's status line.
void writeLine(Response& w, std::string_view text) {
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  w.Write(htmlEscape(text));
}

}  // namespace

// Empty means there is no updater, which callers turn into a missing panel, a 204 or a 404. The
// release date is filled in only when a release is known.
std::optional<UpdateView> SettingsFamily::updateView() const {
  if (s_.Ports.Updates == nullptr) return std::nullopt;
  UpdateView v;
  v.State = s_.Ports.Updates->State();
  v.WentBack = wentBack(v.State.UpdatedFrom, v.State.Current);
  if (v.State.Latest) v.Released = releasedDate(v.State.Latest->Date);
  return v;
}

void SettingsFamily::handleUpdateSettings(const Request& r, Response& w) const {
  if (s_.Ports.Updates == nullptr) return Error(w, 404, kNoUpdates);
  if (r.method == "POST") {
    const auto form = parseForm(r.body);
    if (!form) return Error(w, 400, "invalid form");
    const std::string action = formField(*form, "action");
    const bool on = formField(*form, "on") == "true";
    if (action == "auto") {
      s_.Ports.Updates->SetAutoCheck(on);
    } else if (action == "skip") {
      s_.Ports.Updates->Skip();
    } else if (action == "test") {
      s_.Ports.Updates->SetTest(on);
      checkWithin(*s_.Ports.Updates, d_.CheckLimit);
    } else if (action == "check") {
      checkWithin(*s_.Ports.Updates, d_.CheckLimit);
    } else if (action == "goback") {
      // A refused step back returns before the broadcast, since nothing changed for the other
      // pages. The error is put into this answer's view only, not into the updater.
      if (auto st = s_.Ports.Updates->GoBack(); !st) {
        UpdateView v = updateView().value_or(UpdateView{});
        v.State.Error = st.error().message();
        return s_.Render.partial(w, "update_settings", updateData(v));
      }
    } else if (action == "install") {
      // The download outlives the request; the answer waits a moment so
      // that the panel already shows it.
      runTask([u = s_.Ports.Updates](std::stop_token stop) { (void)u->Install(stop); });
      std::this_thread::sleep_for(d_.InstallShow);
    }
    // Sent after the action, so a page that asks again on hearing it finds the new state.
    s_.Push.Broadcast("update", Hub::Null{});
  }
  s_.Render.partial(w, "update_settings", updateData(updateView().value_or(UpdateView{})));
}

void SettingsFamily::handleUpdateBanner(const Request&, Response& w) const {
  const std::optional<UpdateView> v = updateView();
  if (!v) {
    w.status = 204;
    return;
  }
  s_.Render.partial(w, "update_banner", updateData(*v));
}

void SettingsFamily::handleUpdateDismiss(const Request&, Response& w) const {
  if (s_.Ports.Updates != nullptr) {
    s_.Ports.Updates->Dismiss();
    s_.Push.Broadcast("update", Hub::Null{});
  }
  w.status = 200;
}

void SettingsFamily::handleSetClass(const Request& r, Response& w) const {
  if (s_.Ports.Triggers.Alerts == nullptr) return writeLine(w, "Triggers aren't running.");
  const std::string character = s_.Ports.Tracker != nullptr ? s_.Ports.Tracker->GetPlayerName() : std::string();
  if (character.empty()) return writeLine(w, "No character yet: the log hasn't said whose it is.");
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  // Form decoding turns "+Templar+" into " Templar ", and the trim leaves "Templar". A field of
  // blanks alone becomes empty, which gives the choice back to the log.
  const std::string cls(core::TrimSpace(formField(*form, "class")));
  if (auto st = s_.Ports.Triggers.Alerts->SetYourClass(character, cls, "you"); !st) return writeLine(w, st.error().message());
  if (cls.empty()) return writeLine(w, "The log decides: your class shows once you cast class spells in a fight.");
  writeLine(w, cls + ": class guides for it run now. The log corrects it if you swap.");
}

void SettingsFamily::rememberClass(const std::string& character, const std::string& cls,
                                   std::string_view source) const {
  // A class that came from the settings is not written back to them, so loading the memory leaves
  // the file alone. An empty class removes the character's entry instead of storing a blank.
  if (source != "remembered" && s_.Settings.Kept() && !character.empty()) {
    // The class holds for this run whatever the outcome of the write.
    (void)s_.Settings.Update([&](config::Config& c) {
      if (cls.empty()) {
        c.LastClass.erase(character);
      } else {
        c.LastClass[character] = cls;
      }
    });
  }
  // Runs for remembered classes too, and whether or not the write worked, because the status has
  // changed either way.
  if (d_.StatusChanged) d_.StatusChanged();
}

void SettingsFamily::LoadClassMemory() const {
  if (s_.Ports.Triggers.Alerts == nullptr || !s_.Settings.Kept()) return;
  auto cfg = s_.Settings.Load();
  if (!cfg) return;
  // A class that is refused is passed over, and the other characters still get theirs.
  for (const auto& [character, cls] : cfg->LastClass) (void)s_.Ports.Triggers.Alerts->SetYourClass(character, cls, "remembered");
}

void SettingsFamily::handleAppExit(const Request& r, Response& w) const {
  if (!isLocalRequest(r)) return Error(w, 403, "Vantorel can only be closed from the PC it runs on");
  if (!s_.Ports.Exit) return Error(w, 501, "this copy can't be closed from the dashboard");
  w.headers.Set("HX-Trigger", "appExited");
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  w.Write(kClosedPanel);
  // The answer goes out when the handler returns; the exit waits for it.
  runTask([exit = s_.Ports.Exit, delay = d_.ExitDelay](std::stop_token stop) {
    // If the family is destroyed during the delay, waitFor returns false and exit isn't called.
    if (waitFor(stop, delay)) exit();
  });
}

}  // namespace vantorel::web
