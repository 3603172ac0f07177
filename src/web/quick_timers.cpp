/*
 * Turns the quick timer and pattern forms into settings, a started timer or a tried pattern, and
 * renders the answers. A save runs from quickTimersFromForm to saveQuickTimers, which gives the
 * settings to the engine and then to the file; quickTimersView then reads the engine again and
 * quickTimersData flattens that view for the template. The pattern tester goes a similar way,
 * through tryPattern and patternTryData. The handlers keep nothing between requests and only join
 * these steps. The alerts engine may be absent, and each function that takes it checks for null.
 */
#include "web/quick_timers.h"

#include <cmath>
#include <string>
#include <utility>

#include "config/config.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "engine/fight_reader.h"
#include "web/funcs.h"
#include "web/pages.h"
#include "web/request.h"
#include "web/routes.h"
#include "web/quick_timers_tab.h"

namespace vantorel::web {

namespace {

// The example macro line's ability and duration, also what the builder
// shows before the player types their own.
constexpr std::string_view kExampleAbility = "Putrefy";
constexpr double kExampleSeconds = 19.2;
// A quick timer lasts at most a day, as the chat tells allow.
constexpr double kMostSeconds = 86400;

View flag(bool b) { return View(b); }

std::string trimmed(const std::map<std::string, std::string>& form, std::string_view key) {
  return std::string(core::TrimSpace(formField(form, key)));
}

// number reads a settings form's number: anything that isn't a finite
// number, and anything below 0, is 0.
double number(std::string_view text) {
  // Infinity and NaN need the isfinite test, as neither is below 0. So "-2" and "x" give 0, and "
  // 3.5 " gives 3.5.
  auto v = core::ParseFloat(core::TrimSpace(text));
  if (!v || !std::isfinite(*v) || *v < 0) return 0;
  return *v;
}

std::string seconds(double s) { return core::FormatFloat(s, 'f', -1); }

}  // namespace

QuickTimersView quickTimersView(triggers::LiveAlerts* alerts) {
  QuickTimersView v;
  if (alerts != nullptr) v.Settings = alerts->QuickTimers();
  // The defaults go into this view's copy, so the engine's settings keep their empty fields and go
  // on following the defaults.
  v.Settings = v.Settings.WithDefaults();
  // One colour passed as both colour arguments keeps it out of the line: channel "mytimers" with
  // "#abcdef" gives "/tellchannel mytimers VLA Putrefy 19.2".
  v.Example = triggers::QuickMacroLine(v.Settings.Channel, kExampleAbility, v.Settings.Color, v.Settings.Color,
                                       kExampleSeconds);
  return v;
}

triggers::QuickTimerSettings quickTimersFromForm(const std::map<std::string, std::string>& form) {
  // A browser leaves an unticked box out of the form, so a missing key has to read as off.
  auto on = [&](std::string_view key) { return formField(form, key) == "true"; };
  triggers::QuickTimerSettings s;
  // Marks the settings as saved, so that even an empty form differs from never having saved: it
  // gives Set and Off, and no warning time.
  s.Set = true;
  s.Off = !on("enabled");
  s.Channel = trimmed(form, "channel");
  s.Color = core::ToLowerText(trimmed(form, "color"));
  s.Warning = number(formField(form, "warning"));
  s.WarnSay = on("warn_say");
  s.WarnText = trimmed(form, "warn_text");
  s.WarnBar = on("warn_bar");
  s.WarnBarTx = trimmed(form, "warn_bar_text");
  s.EndSay = on("end_say");
  s.EndText = trimmed(form, "end_text");
  s.EndBar = on("end_bar");
  s.EndBarTx = trimmed(form, "end_bar_text");
  s.BarSeconds = number(formField(form, "bar_seconds"));
  const std::string display = formField(form, "display");
  if (display == "hud" || display == "strip") s.Display = display;
  s.ClearOnReadyUp = on("clear_on_ready_up");
  return s;
}

core::Status saveQuickTimers(triggers::LiveAlerts* alerts, const config::Settings& file,
                             const triggers::QuickTimerSettings& settings) {
  // The engine comes first, so a file that can't be written still leaves the new settings in force
  // for this run; the returned error is only about the file.
  if (alerts != nullptr) alerts->SetQuickTimers(settings);
  return file.Update([&](config::Config& c) { c.QuickTimers = settings; });
}

std::string quickTimerTest(triggers::LiveAlerts* alerts, std::string_view name, std::string_view secondsText,
                           std::string_view color) {
  const std::string ability(core::TrimSpace(name));
  double secs = 0;
  // Text that isn't a number leaves secs at 0, which the range check below refuses like a typed 0.
  // The upper limit itself is allowed: 86400 passes, 86400.5 doesn't.
  if (auto v = core::ParseFloat(core::TrimSpace(secondsText))) secs = *v;
  if (ability.empty()) return "Type the ability's name first.";
  // NaN fails both tests, so it is refused as not above 0.
  if (!(secs > 0) || !(secs <= kMostSeconds)) return "Type how long it lasts, in seconds.";
  if (alerts == nullptr) return "Triggers aren't running.";
  std::string own = core::ToLowerText(core::TrimSpace(color));
  // A colour equal to the default leaves the timer following the default,
  // so a later change of the default colours it too.
  if (core::EqualFold(own, alerts->QuickTimers().WithDefaults().Color)) own.clear();
  alerts->StartQuick(triggers::QuickMessage{.Name = ability, .Seconds = secs, .Color = own});
  // The name goes in as typed; handleQuickTimerTest escapes the whole message for the page.
  return "Started " + ability + " (" + seconds(secs) + " s), as if the macro had been pressed.";
}

PatternTryView tryPattern(std::string_view line, std::string_view pattern, std::string_view say, std::string_view bar,
                          std::string_view player) {
  PatternTryView v{.Line = std::string(line),
                   .Pattern = std::string(pattern),
                   .Say = std::string(say),
                   .Bar = std::string(bar),
                   .Player = std::string(player)};
  if (core::TrimSpace(line).empty() && core::TrimSpace(pattern).empty()) return v;
  // The arguments are in another order than this function's own: the pattern comes before the
  // line, and the player before the two texts. The values passed share one type, so a swap would
  // still compile.
  v.Result = triggers::TryPattern(pattern, line, player, say, bar);
  if (v.Result->Matched) {
    // Plain, when filled, is the line as an emote trigger reads it, with links reduced to their
    // names, and Start and End count in it. Cutting the logged line with those offsets would mark
    // the wrong text.
    const std::string& shown = v.Result->Plain.empty() ? v.Line : v.Result->Plain;
    const auto start = static_cast<size_t>(v.Result->Start);
    const auto end = static_cast<size_t>(v.Result->End);
    v.Before = shown.substr(0, start);
    // End is one past the match. For the line "a <b> c" and the pattern "<b>", start is 2 and end
    // is 5, so the pieces are "a ", "<b>" and " c".
    v.Match = shown.substr(start, end - start);
    v.After = shown.substr(end);
  }
  return v;
}

PatternHelpView patternHelpView(std::string_view player) {
  PatternHelpView v;
  const auto examples = triggers::PatternExamples();
  v.Examples.assign(examples.begin(), examples.end());
  // Needs at least four examples, as the index isn't checked.
  const triggers::PatternExample& first = examples[3];
  // The player given by the caller is used here, not the one the example names.
  v.Try = tryPattern(first.Line, first.Pattern, first.Say, first.Bar, player);
  return v;
}

View quickTimersData(const QuickTimersView& v) {
  const triggers::QuickTimerSettings& s = v.Settings;
  View d;
  d.set("enabled", flag(!s.Off));
  d.set("channel", s.Channel);
  d.set("color", s.Color);
  // A warning of 0 means none and shows as an empty field, which number reads back as 0 on the
  // next save.
  d.set("warning", s.Warning > 0 ? seconds(s.Warning) : std::string());
  d.set("warnSay", flag(s.WarnSay));
  d.set("warnText", s.WarnText);
  d.set("warnBar", flag(s.WarnBar));
  d.set("warnBarText", s.WarnBarTx);
  d.set("endSay", flag(s.EndSay));
  d.set("endText", s.EndText);
  d.set("endBar", flag(s.EndBar));
  d.set("endBarText", s.EndBarTx);
  d.set("barSeconds", seconds(s.BarSeconds));
  // One of these three is true for each value quickTimersFromForm can store: empty, "hud" or
  // "strip".
  d.set("displayBoth", flag(s.Display.empty()));
  d.set("displayHud", flag(s.Display == "hud"));
  d.set("displayStrip", flag(s.Display == "strip"));
  d.set("clearOnReadyUp", flag(s.ClearOnReadyUp));
  d.set("example", v.Example);
  d.set("saved", flag(v.Saved));
  d.set("error", v.Error);
  d.set("hasError", flag(!v.Error.empty()));
  return d;
}

View patternTryData(const PatternTryView& v) {
  View d;
  d.set("line", v.Line);
  d.set("pattern", v.Pattern);
  d.set("say", v.Say);
  d.set("bar", v.Bar);
  d.set("player", v.Player);
  d.set("hasResult", flag(v.Result.has_value()));
  // Without a result the keys below are not set, so a template has to look at hasResult before it
  // uses them.
  if (!v.Result) return d;
  const triggers::PatternTry& r = *v.Result;
  d.set("error", r.Error);
  d.set("hasError", flag(!r.Error.empty()));
  d.set("hint", r.Hint);
  // A pattern with a mistake is neither a match nor a miss, so exactly one of hasError, matched
  // and missed is true.
  d.set("matched", flag(r.Error.empty() && r.Matched));
  d.set("missed", flag(r.Error.empty() && !r.Matched));
  d.set("notYou", flag(r.NotYou));
  d.set("plain", flag(!r.Plain.empty()));
  d.set("before", v.Before);
  d.set("match", v.Match);
  d.set("after", v.After);
  ViewList groups;
  for (const triggers::GroupValue& g : r.Groups) {
    View row;
    row.set("ref", g.Ref);
    row.set("value", g.Value);
    row.set("found", flag(g.Found));
    groups.push_back(row);
  }
  d.set("hasGroups", flag(!groups.empty()));
  d.set("groups", groups);
  // These are the texts after filling, while say and bar above stay as typed: "$1" may sit beside
  // "Gorak".
  d.set("sayFilled", r.Say);
  d.set("barFilled", r.Bar);
  d.set("hasSay", flag(!r.Say.empty()));
  d.set("hasBar", flag(!r.Bar.empty()));
  return d;
}

View patternHelpData(const PatternHelpView& v) {
  View d;
  ViewList examples;
  int n = 0;
  for (const triggers::PatternExample& e : v.Examples) {
    View row;
    row.set("n", std::to_string(++n));
    row.set("title", std::string(e.Title));
    row.set("line", std::string(e.Line));
    row.set("pattern", std::string(e.Pattern));
    row.set("say", std::string(e.Say));
    row.set("bar", std::string(e.Bar));
    row.set("player", std::string(e.Player));
    row.set("hasPlayer", flag(!e.Player.empty()));
    row.set("hasSay", flag(!e.Say.empty()));
    row.set("hasBar", flag(!e.Bar.empty()));
    row.set("note", std::string(e.Note));
    row.set("want", std::string(e.Want));
    examples.push_back(row);
  }
  d.set("examples", examples);
  d.set("try", patternTryData(v.Try));
  return d;
}

// ---- Handlers ---------------------------------------------------------------------

void QuickTimersTab::Register(RouteTable& table) const {
  table.Add("GET", "/triggers/quick", "handleQuickTimers", this, &QuickTimersTab::handleQuickTimers);
  table.Add("POST", "/triggers/quick", "handleQuickTimers", this, &QuickTimersTab::handleQuickTimers);
  table.Add("POST", "/triggers/quick/test", "handleQuickTimerTest", this, &QuickTimersTab::handleQuickTimerTest);
  table.Add("GET", "/triggers/help", "handlePatternHelp", this, &QuickTimersTab::handlePatternHelp);
  table.Add("POST", "/triggers/help/try", "handlePatternTry", this, &QuickTimersTab::handlePatternTry);
}

void QuickTimersTab::handleQuickTimers(const Request& r, Response& w) const {
  triggers::LiveAlerts* alerts = deps_.Guides.Triggers.Alerts;
  if (r.method != "POST") {
    deps_.Services->Render.partial(w, "trigger_quick", quickTimersData(quickTimersView(alerts)));
    return;
  }
  auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  const core::Status st = saveQuickTimers(alerts, deps_.Services->Settings, quickTimersFromForm(*form));
  // Read after the save, so with an engine the tab shows its new settings with defaults filled in,
  // not the raw form.
  QuickTimersView v = quickTimersView(alerts);
  v.Saved = st.has_value();
  if (!st) v.Error = st.error().message();
  deps_.Services->Render.partial(w, "trigger_quick", quickTimersData(v));
}

void QuickTimersTab::handleQuickTimerTest(const Request& r, Response& w) const {
  // A body that can't be parsed counts as an empty form, so the answer is the message about the
  // missing name, not a 400.
  const auto form = parseForm(r.body).value_or(std::map<std::string, std::string>{});
  const std::string message = quickTimerTest(deps_.Guides.Triggers.Alerts, formField(form, "name"),
                                             formField(form, "seconds"), formField(form, "macro_color"));
  w.status = 200;
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  // The message can hold the name the player typed, so it must be escaped here: "<b>Put" is shown
  // as text, not as a tag.
  w.body = "<span class=\"muted small\" role=\"status\">" + htmlEscape(message) + "</span>";
}

void QuickTimersTab::handlePatternHelp(const Request&, Response& w) const {
  const engine::EncounterTracker* tracker = deps_.Services->Ports.Tracker;
  const std::string player = tracker != nullptr ? tracker->GetPlayerName() : std::string();
  deps_.Services->Render.partial(w, "pattern_help", patternHelpData(patternHelpView(player)));
}

void QuickTimersTab::handlePatternTry(const Request& r, Response& w) const {
  auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  // Only the player is trimmed, since spaces at the ends of a line or pattern can be part of what
  // is matched.
  const PatternTryView v = tryPattern(formField(*form, "line"), formField(*form, "pattern"), formField(*form, "say"),
                                      formField(*form, "bar"), core::TrimSpace(formField(*form, "player")));
  deps_.Services->Render.partial(w, "pattern_try_result", patternTryData(v));
}

}  // namespace vantorel::web
