/*
 * Answers five forms of the settings page: info bar, clipboard copy, streaming, saved fights and
 * theme. The view methods read the ports and settings into a record; the handlers parse the posted
 * form, act on it and render the panel's partial from such a record. For a stored setting the save
 * comes first, and the running program is switched over only if it succeeded. A failed save still
 * renders the panel, with the error text in it, while an unreadable form is answered with 400.
 */
#include <map>
#include <string>

#include <fmt/format.h>

#include "config/config.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "engine/parse_sum.h"
#include "engine/tracker.h"
#include "triggers/faces.h"
#include "web/interfaces.h"
#include "web/pages.h"
#include "web/settings_family.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kNoClipboard = "copying to the clipboard isn't available here";
constexpr std::string_view kInvalidDays = "invalid number of days";

// The info bar's test messages: a sample tell, then one on a colour of
// its own.
constexpr std::string_view kSampleTell = "Brindlewick : this is how a tell looks";
constexpr std::string_view kSecondMessage = "Second message, shown next";
constexpr std::string_view kSecondBackground = "#7A1FA2";

}  // namespace

// Gives no view both when the port is missing and when the port reports that no bar exists, so the
// page leaves the panel out in either case.
std::optional<InfoBarView> SettingsFamily::infoBarView() const {
  if (s_.Ports.InfoBar == nullptr) return std::nullopt;
  const WindowState bar = s_.Ports.InfoBar->InfoBarState();
  if (!bar.Exists) return std::nullopt;
  InfoBarView v;
  v.Visible = bar.Visible;
  v.Locked = bar.Locked;
  // Arranging, the timer strip and its style are optional abilities of the same port object, found
  // by casting it. A null result leaves the fields at their defaults, so NoneOn stays false
  // without an arranger.
  if (auto* a = dynamic_cast<OverlayArranger*>(s_.Ports.InfoBar)) {
    v.CanArrange = true;
    v.Arranging = a->Arranging();
    v.NoneOn = !a->OverlaysOn();
  }
  if (auto* t = dynamic_cast<TimerStripControl*>(s_.Ports.InfoBar)) {
    const WindowState strip = t->TimerStripState();
    v.HasStrip = strip.Exists;
    v.StripVisible = strip.Visible;
    v.StripLocked = strip.Locked;
  }
  if (auto* s = dynamic_cast<TimerStripStyler*>(s_.Ports.InfoBar)) {
    v.StripStyle = s->TimerStripStyle();
    v.HasStyle = true;
  }
  return v;
}

// Carries out one action, then renders the panel afresh. An unknown action, or one whose interface
// the port lacks, changes nothing and renders with an empty message.
void SettingsFamily::handleInfoBarSettings(const Request& r, Response& w) const {
  if (s_.Ports.InfoBar == nullptr) return Error(w, 404, "no info bar");
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  auto* arranger = dynamic_cast<OverlayArranger*>(s_.Ports.InfoBar);
  auto* strip = dynamic_cast<TimerStripControl*>(s_.Ports.InfoBar);
  auto* styler = dynamic_cast<TimerStripStyler*>(s_.Ports.InfoBar);
  const std::string action = formField(*form, "action");
  std::string message;
  // Only these two words reach the branch, so a single comparison gives the visibility: "show" is
  // true, "hide" is false. The strip's pair works the same way.
  if (action == "show" || action == "hide") {
    s_.Ports.InfoBar->SetInfoBarVisible(action == "show");
  } else if (action == "lock") {
    s_.Ports.InfoBar->SetInfoBarLocked(true);
  } else if (action == "unlock") {
    s_.Ports.InfoBar->SetInfoBarLocked(false);
    message = "Unlocked: drag the bar to move it and its edges to resize it, then lock it again.";
  } else if (action == "test") {
    if (s_.Ports.Triggers.Alerts != nullptr) {
      triggers::BarMessage first;
      first.Text = std::string(kSampleTell);
      first.Seconds = 4;
      s_.Ports.Triggers.Alerts->ShowBar(first);
      triggers::BarMessage second;
      second.Text = std::string(kSecondMessage);
      second.Seconds = 3;
      second.Background = std::string(kSecondBackground);
      s_.Ports.Triggers.Alerts->ShowBar(second);
    }
    message = "Sent two test messages.";
  } else if (action == "arrange") {
    // Arranging starts only while an overlay is on, as otherwise there would be nothing to drag.
    // In that case no message is set, and NoneOn in the view read below tells the page why.
    if (arranger != nullptr && arranger->OverlaysOn()) {
      arranger->SetArranging(true);
      message = "Arranging: drag each overlay on your game screen where you want it, then click Done there or here.";
    }
  } else if (action == "arrange-done") {
    if (arranger != nullptr) arranger->SetArranging(false);
  } else if (action == "reset") {
    if (arranger != nullptr) {
      arranger->ResetOverlayPositions();
      message = "The meter, info bar and timer strip are back where they start on your main monitor.";
    }
  } else if (action == "strip-show" || action == "strip-hide") {
    if (strip != nullptr) strip->SetTimerStripVisible(action == "strip-show");
  } else if (action == "strip-lock") {
    if (strip != nullptr) strip->SetTimerStripLocked(true);
  } else if (action == "strip-unlock") {
    if (strip != nullptr) {
      strip->SetTimerStripLocked(false);
      message = "Unlocked: drag the timer strip to move it and its edges to resize it, then lock it again.";
    }
  } else if (action == "strip-style") {
    if (styler != nullptr) styler->SetTimerStripStyle(formField(*form, "style"));
  }
  // The state is read again after the action, so the panel shows what the bar now reports and not
  // what was asked for. If the bar no longer exists, a default view with everything off is
  // rendered.
  InfoBarView v = infoBarView().value_or(InfoBarView{});
  v.Message = message;
  // htmx names the element it will fill in the HX-Target header. A request aimed at the feedback
  // area gets only that smaller partial, built from the same data.
  if (r.headers.Get("HX-Target") == "infoBarFeedback") {
    return s_.Render.partial(w, "infobar_feedback", infoBarData(v));
  }
  s_.Render.partial(w, "infobar_settings", infoBarData(v));
}

engine::FightPtr SettingsFamily::lastFight() const {
  if (s_.Ports.Tracker == nullptr) return nullptr;
  // An open fight wins over finished ones. Otherwise the last element is taken, which relies on
  // the tracker listing its fights oldest first.
  if (engine::FightPtr open = s_.Ports.Tracker->GetCurrentSnapshot()) return open;
  const std::vector<engine::FightPtr> held = s_.Ports.Tracker->GetEncounters();
  return held.empty() ? nullptr : held.back();
}

std::optional<AutoCopyView> SettingsFamily::autoCopyView() const {
  // Both functions are needed: one writes the clipboard, the other reads the setting in force.
  // handleAutoCopySettings relies on this check when it calls WriteText.
  if (!s_.Ports.WriteText || !s_.Ports.AutoCopy) return std::nullopt;
  AutoCopyView v;
  v.Setting = s_.Ports.AutoCopy();
  v.Min = v.Setting.MinFightSeconds();
  return v;
}

void SettingsFamily::handleAutoCopySettings(const Request& r, Response& w) const {
  std::optional<AutoCopyView> now = autoCopyView();
  if (!now) return Error(w, 404, kNoClipboard);
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  AutoCopyView v = *now;
  // The test copies a parse at once and returns before anything is saved. The other fields of the
  // form are ignored, and the panel keeps showing the setting in force.
  if (formField(*form, "action") == "test") {
    const engine::FightPtr fight = lastFight();
    if (fight == nullptr) {
      v.Error = "No fight to copy yet.";
    } else {
      const std::string parse = engine::FormatChatParse(fight.get());
      if (auto st = s_.Ports.WriteText(parse); !st) {
        v.Error = st.error().message();
      } else {
        v.Message = "Copied:";
        v.Copied = parse;
      }
    }
    return s_.Render.partial(w, "autocopy_settings", autoCopyData(v));
  }
  config::AutoCopyConfig a;
  a.Enabled = formField(*form, "enabled") == "true";
  a.NamedOnly = formField(*form, "named_only") == "true";
  // The struct starts from its defaults, so a blank, non-numeric or negative entry leaves
  // MinSeconds at its default instead of failing the form. " 45 " is trimmed and gives 45.
  if (auto n = core::ParseInt(core::TrimSpace(formField(*form, "min_seconds"))); n && *n >= 0) a.MinSeconds = *n;
  // The view takes the submitted values before the save, so after a failure the panel still shows
  // what the user entered, beside the error.
  v.Setting = a;
  v.Min = a.MinFightSeconds();
  v.Saved = true;
  if (auto st = s_.Settings.Update([&a](config::Config& c) { c.AutoCopy = a; }); !st) {
    v.Saved = false;
    v.Error = st.error().message();
  } else if (s_.Ports.UseAutoCopy) {
    // Reached only when the save succeeded, so a failed save leaves the running auto-copy on its
    // old setting.
    s_.Ports.UseAutoCopy(a);
  }
  s_.Render.partial(w, "autocopy_settings", autoCopyData(v));
}

StreamSettingsView SettingsFamily::streamSettingsView() const {
  StreamSettingsView v;
  // 7182 is used only when no Port function was given.
  v.URL = fmt::format("http://localhost:{}/overlay", d_.Port ? d_.Port() : 7182);
  v.HideNames = s_.Ports.Names.Hide();
  return v;
}

void SettingsFamily::handleStreamSettings(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  StreamSettingsView v = streamSettingsView();
  // Any value other than "true" turns hiding off; a browser sends no field at all for an unticked
  // checkbox.
  v.HideNames = formField(*form, "hide_names") == "true";
  v.Saved = true;
  const bool hide = v.HideNames;
  if (auto st = s_.Settings.Update([hide](config::Config& c) { c.HidePlayerNames = hide; }); !st) {
    v.Saved = false;
    v.Error = st.error().message();
  }
  // Masking changes only once the choice is stored, so a failed save does not alter the names
  // shown in this run.
  if (v.Error.empty()) {
    classes::StageNames names = s_.Ports.Names;
    names.SetHide(v.HideNames);
  }
  s_.Render.partial(w, "stream_settings", streamData(v));
}

std::optional<KeepSettingsView> SettingsFamily::keepSettingsView() const {
  if (!s_.Settings.Kept()) return std::nullopt;
  auto cfg = s_.Settings.Load();
  if (!cfg) return std::nullopt;
  KeepSettingsView v;
  // A negative number in the settings is shown as 0, the "Forever" choice: -7 gives 0. The stored
  // number is not changed here.
  v.Days = std::max<int64_t>(cfg->SessionRetentionDays, 0);
  v.Choices = fightKeepChoices(v.Days);
  return v;
}

void SettingsFamily::handleKeepSettings(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  const auto days = core::ParseInt(core::TrimSpace(formField(*form, "days")));
  // Unlike the minimum of the auto-copy form, a bad number is refused: blank, "abc" and -1 all
  // give 400, while 0 is accepted and means forever. The same answer is given when Kept() is
  // false.
  if (!days || *days < 0 || !s_.Settings.Kept()) return Error(w, 400, kInvalidDays);
  KeepSettingsView v;
  v.Days = *days;
  // Built from the posted number, so 45 appears in the list as "45 days" and is the selected
  // entry.
  v.Choices = fightKeepChoices(*days);
  v.Saved = true;
  const int64_t n = *days;
  if (auto st = s_.Settings.Update([n](config::Config& c) { c.SessionRetentionDays = n; }); !st) {
    v.Saved = false;
    v.Error = st.error().message();
  }
  s_.Render.partial(w, "keep_settings", keepData(v));
}

ThemeSettingsView SettingsFamily::themeSettingsView() const {
  ThemeSettingsView v;
  v.Current = d_.Theme ? d_.Theme() : std::string("dark");
  v.Themes = themes();
  return v;
}

void SettingsFamily::handleThemeSettings(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  ThemeSettingsView v;
  // An unknown id is not refused but becomes "dark", and that is what gets saved.
  v.Current = themeOrDefault(formField(*form, "theme"));
  v.Themes = themes();
  v.Saved = true;
  if (auto st = s_.Settings.Update([&v](config::Config& c) { c.Theme = v.Current; }); !st) {
    v.Saved = false;
    v.Error = st.error().message();
  }
  // The theme affects the whole page and not just this panel, so after a successful save
  // HX-Refresh makes htmx reload it. After a failure there is no reload, which leaves the error in
  // view and the old theme in force.
  if (v.Error.empty()) {
    if (d_.SetTheme) d_.SetTheme(v.Current);
    w.headers.Set("HX-Refresh", "true");
  }
  s_.Render.partial(w, "theme_settings", themeData(v));
}

}  // namespace vantorel::web
